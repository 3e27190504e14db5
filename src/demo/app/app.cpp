// The program's modes; see app.h.
#include "demo/app/app.h"

#include "demo/export/capture.h"
#include "demo/options/options.h"
#include "demo/show/live.h"
#include "demo/show/show.h"

#include "Base.h"
#include "WM.h"
#include "GLTable.h"

#include <cstdio>
#include <string>

namespace {

// The real-time show: the setup dialog, all parts behind the loading bar, the
// music, the frame loop on the timer (or on the frame counter of -fps).
int play(int argc, char **argv, const OPTIONS &o)
{
    // A person is needed for the dialog and to watch: without a display there
    // is none, and the unattended modes are the way.
    if (!wmHaveDisplay()) {
        // A run that could not have the memory says so first, display or not.
        const std::string memory = SHOW_MEMORYPROBLEM(SHOW_ALLPARTS);
        if (!memory.empty()) {
            std::fprintf(stderr, "Error! %s\n", memory.c_str());
            return 1;
        }
        std::fputs("No display found (DISPLAY and WAYLAND_DISPLAY are unset): start the show in a desktop session, "
                   "or use -shot, -capture, -video or -bench, which need none.\n",
                   stderr);
        return 1;
    }
    SHOW_SETUP setup;
    setup.PARTS = SHOW_ALLPARTS;
    setup.DEBUG = o.DEBUG;
    setup.SYNCEDITOR = o.SYNCEDITOR;
    setup.SYNCADDRESS = o.SYNCADDRESS;
    setup.DATA = o.DATA;
    const int code = SHOW_OPEN(argc, argv, setup);
    if (code >= 0)
        return code;
    SHOW_LOAD();
    // 22, 23: the frame loop and the shut-down.
    SHOW_CLOCKSOURCE clock;
    clock.SPEED = o.SPEED;
    if (o.FPSGIVEN) {
        clock.FPS = o.FPS;
        clock.FROM = o.FROM;
    }
    // The play keys (and -loop) run on the timer; a clock that counts frames
    // (-fps) plays straight through.
    if ((o.LIVE || o.DEBUG || o.LOOPTO > 0) && !o.FPSGIVEN) {
        LIVE_PLAYSETUP live;
        live.LIVE = o.LIVE;
        live.LOOPFROM = o.LOOPFROM;
        live.LOOPTO = o.LOOPTO;
        if (o.LIVE)
            LIVE_START(o.DATA);
        LIVE_PLAY(clock, live);
        LIVE_STOP();
    } else {
        SHOW_LOOP(clock);
    }
    SHOW_CLOSE();
    return 0;
}

// The GL renderer's line, from a context of a window that is never shown.
std::string renderer_line(void)
{
    wm_window_t *win = wmCreateWindow(0, 0, 64, 64);
    if (!win)
        return "";
    wmOptions(win, WMSETHIDDEN, 1);
    std::string line;
    if (wmShowWindow(win) == 0 && glGetString) {
        const GLubyte *renderer = glGetString(GL_RENDERER), *version = glGetString(GL_VERSION);
        if (renderer && version)
            line = std::string("GL renderer \"") + reinterpret_cast<const char *>(renderer) + "\" version \"" +
                   reinterpret_cast<const char *>(version) + "\"\n";
    }
    wmDestroyWindow(win);
    return line;
}

} // namespace

int DEMO_VERSION(int ARGC, char **ARGV)
{
    // Only what the lines need of the framework: no dialog, no data pack
    // opened, nothing written; a fatal problem of the window manager or the
    // GL library goes to standard error.
    BASE_UNITINIT(ARGC, ARGV);
    SYS_CfgAdd("-batch");
    const std::string hash = SHOW_PACKHASH(SHOW_PACKFILE());
    std::printf("driftmarrow %s pack %s commit %s\n", OPTIONS_VERSIONTEXT, hash.empty() ? "missing" : hash.c_str(),
                OPTIONS_COMMIT);
    std::fflush(stdout);
    if (wmInit() == 0 && glLoad() == 0) {
        std::fputs(renderer_line().c_str(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

int DEMO_MAIN(int ARGC, char **ARGV)
{
    OPTIONS o;
    std::string error;
    const int code = OPTIONS_PARSE(ARGC, ARGV, &o, &error);
    if (code >= 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return code;
    }
    switch (o.MODE) {
        case OPTIONS_HELP: std::fputs(OPTIONS_HELPTEXT().c_str(), stdout); return 0;
        case OPTIONS_VERSION: return DEMO_VERSION(ARGC, ARGV);
        case OPTIONS_SHOTS: return CAPTURE_SHOTS(ARGC, ARGV, o);
        case OPTIONS_CAPTURE:
        case OPTIONS_VIDEO:
        case OPTIONS_BENCH: return CAPTURE_MAIN(ARGC, ARGV, o);
        case OPTIONS_MUSIC: return CAPTURE_MUSIC(ARGC, ARGV, o);
        case OPTIONS_SHOW: break;
    }
    return play(ARGC, ARGV, o);
}
