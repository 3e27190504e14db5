// The program: the command line, the mode it asks for, the start-up and the
// shut-down of the show, the version lines; see Host.h.
#include "host_local.h"

#include "Base.h"
#include "Dialogs.h"
#include "Music.h"
#include "Sync.h"
#include "TL.h"
#include "WM.h"
#include "GLTable.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

HOST_STATE &host_state(void)
{
    static HOST_STATE state;
    return state;
}

const HOST_DESC &HOST_DESCRIPTION(void)
{
    return host_state().DESC;
}

const HOST_OPTIONS &HOST_RECORD(void)
{
    return host_state().OPTIONS;
}

void HOST_AREA(int32_t *W, int32_t *H)
{
    if (W)
        *W = host_state().AREAW;
    if (H)
        *H = host_state().AREAH;
}

std::string HOST_PACKFILE(const HOST_DESC &DESC)
{
    const std::string file = DESC.PACK ? DESC.PACK : std::string(DESC.NAME) + ".dat";
    char *pack = SYS_PathGet(PATH_SYSDIR, file.c_str());
    const std::string name = pack ? pack : "";
    if (pack)
        SYS_MemFree(pack);
    return name;
}

std::string HOST_PACKPROBLEM(const std::string &PACK, const std::string &FALLBACK)
{
    const size_t slash = PACK.find_last_of('/');
    const std::string name = slash == std::string::npos ? PACK : PACK.substr(slash + 1);
    std::string dir = slash == std::string::npos ? std::string(".") : PACK.substr(0, slash);
    if (dir.empty())
        dir = "/";
    const std::string file = name.empty() ? FALLBACK : name;
    std::error_code ec;
    if (PACK.empty() || !std::filesystem::exists(PACK, ec))
        return file + " not found beside the program (" + dir + ").";
    if (SYS_FilePackOpen(PACK.c_str()) != 0)
        return file + " beside the program (" + dir + ") cannot be read.";
    return "";
}

std::string HOST_FILEHASH(const std::string &NAME)
{
    std::ifstream f(NAME, std::ios::binary);
    if (NAME.empty() || !f)
        return "";
    std::vector<char> piece(size_t{1} << 20);
    uint64_t h = 0xcbf29ce484222325ull; // FNV-1a, 64 bits
    while (f) {
        f.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::streamsize n = f.gcount();
        for (std::streamsize i = 0; i < n; ++i) {
            h ^= static_cast<unsigned char>(piece[static_cast<size_t>(i)]);
            h *= 0x100000001b3ull;
        }
    }
    if (f.bad())
        return "";
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

void HOST_STARTUPFIGURES(int32_t LOADINGMS, int32_t PRECOMPUTEMS)
{
    host_state().LOADINGMS = LOADINGMS;
    host_state().PRECOMPUTEMS = PRECOMPUTEMS;
}

int32_t HOST_SINCESETUP(void)
{
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                      host_state().SETUPENDED)
                                    .count());
}

namespace {

// The setup dialog the window manager shows is wrapped so that its end is
// noted (the start-up time a person waits for counts from there).
int32_t noted_setup(void)
{
    HOST_STATE &s = host_state();
    const int32_t r = s.SETUPDIALOG ? s.SETUPDIALOG() : 0;
    s.SETUPENDED = std::chrono::steady_clock::now();
    return r;
}

// The dialog's settings of an unattended run, set in place of the dialog:
// its start values (high texture quality unless the run asks for less) in a
// window, without sound and without vertical sync.
int32_t unattended_setup(void)
{
    CFG_FS = 0;
    CFG_W = 1024;
    CFG_H = 576;
    CFG_NOSOUND = -1;
    CFG_VSYNC = 0;
    CFG_TQ = host_state().SETUP.TQ;
    LOG("[cfg] unattended: window, nosound, vsync off, texture quality " + std::to_string(CFG_TQ));
    host_state().SETUPENDED = std::chrono::steady_clock::now();
    return 0;
}

// The GL features every show needs, checked once the window exists: a
// current context and framebuffer objects. A missing one ends the program
// through MSGBOX with its name (exit code 1).
void require_gl(void)
{
    const GLubyte *version = glGetString ? glGetString(GL_VERSION) : nullptr;
    if (!version)
        MSGBOX("No OpenGL context: the show window has none.");
    if (!GLHAVEFRAMEBUFFEROBJECT || !glGenFramebuffersEXT || !glBindFramebufferEXT || !glFramebufferTexture2DEXT)
        MSGBOX("The OpenGL driver lacks framebuffer objects (GL_EXT_framebuffer_object).");
}

} // namespace

int HOST_OPEN(const HOST_DESC &DESC, int ARGC, char **ARGV, const HOST_SETUP &SETUP)
{
    HOST_STATE &s = host_state();
    if (&DESC != &s.DESC)
        s.DESC = DESC;
    const HOST_DESC &desc = s.DESC;
    s.SETUP = SETUP;
    s.PREPARED = true;
    if (desc.PREPARE)
        desc.PREPARE(SETUP);
    // The modules register their init and exit procedures.
    BASE_UNITINIT(ARGC, ARGV);
    WM_Register();
    GL_Register();
    GLU_Register();
    TL_Register();
    DLG_Register(); // error callback and setup dialog
    s.SETUPENDED = std::chrono::steady_clock::now();
    if (SETUP.UNATTENDED) {
        // Nobody answers a dialog or a message box, and nothing may play: the
        // dialog's settings are set in its place, fatal messages go to
        // standard error ("batch", the switch the window manager and the
        // dialogs read for that), and the sound service never opens the
        // device.
        SYS_CfgAdd("-batch");
        sndEnable(0);
        WM_SHOWCFG = unattended_setup;
    } else if (WM_SHOWCFG && WM_SHOWCFG != noted_setup) {
        s.SETUPDIALOG = WM_SHOWCFG;
        WM_SHOWCFG = noted_setup;
    }

    // The framework up, the data: the pack next to the program, and a data
    // directory mapped over it (its files come first; what it lacks, the
    // dialog sets say, still comes from the pack).
    SYS_SYSINIT();
    const std::string pack = HOST_PACKFILE(desc);
    if (SETUP.DATA.empty()) {
        // Without its pack the show has none of its files, the message box's
        // own included: the window manager's box names the pack.
        const std::string problem = HOST_PACKPROBLEM(pack, desc.PACK ? desc.PACK : std::string(desc.NAME) + ".dat");
        if (!problem.empty()) {
            HOST_CLOSE();
            MSGBOX(problem);
        }
    } else {
        if (!pack.empty() && SYS_FilePackOpen(pack.c_str()) != 0)
            LOG("[host] data pack not opened: " + pack);
        // The directory's files are found by their paths below it, as the
        // pack's entries are by their names.
        if (SYS_FilePackOpen(SETUP.DATA.c_str()) != 0) {
            std::fprintf(stderr, "The data directory %s cannot be read.\n", SETUP.DATA.c_str());
            HOST_CLOSE();
            return 1;
        }
        LOG("[host] data directory: " + SETUP.DATA);
    }
    INITDLG();

    if (desc.BEFOREWINDOW)
        desc.BEFOREWINDOW(SETUP);
    // The setup dialog and the window.
    int32_t fullscreen = 0;
    s.AREAW = 800;
    s.AREAH = 600;
    CREATEWINDOW(desc.WINDOWTITLE ? desc.WINDOWTITLE : desc.NAME, s.AREAW, s.AREAH, fullscreen);
    s.WINDOW = true;
    require_gl();
    // The unattended modes draw the frames of their own size off-screen, from
    // the loading screen on; a size this GL cannot draw ends the run now.
    if (SETUP.UNATTENDED) {
        const std::string refused = HOST_FRAMECHECK(SETUP.WIDTH, SETUP.HEIGHT, HOST_FRAMEGLLIMITS());
        if (!refused.empty()) {
            std::fprintf(stderr, "%s\n", refused.c_str());
            HOST_CLOSE();
            return 2;
        }
        if (!HOST_FRAMEBEGIN(SETUP.WIDTH, SETUP.HEIGHT))
            MSGBOX("Unable to create the frame (" + std::to_string(SETUP.WIDTH) + " x " + std::to_string(SETUP.HEIGHT) +
                   ").");
    } else if (wglSwapIntervalEXT) {
        // The real-time show waits for the display's vertical blank when the
        // dialog asks for it (a show may set it again every frame).
        wglSwapIntervalEXT(CFG_VSYNC ? 1 : 0);
    }
    const int code = desc.OPEN ? desc.OPEN(SETUP) : -1;
    if (code >= 0) {
        HOST_CLOSE();
        return code;
    }
    // The tracks' rows are the description's unless the show set its own
    // (an exact rate of rows per so many milliseconds, say) to the same.
    SyncTracks *tracks = desc.TRACKS ? desc.TRACKS() : nullptr;
    if (tracks && desc.ROWSPERSECOND > 0 && std::fabs(tracks->rowsPerSecond() - desc.ROWSPERSECOND) > 1e-9)
        tracks->setRowsPerSecond(desc.ROWSPERSECOND);
    return -1;
}

uint32_t HOST_PARTSOF(const HOST_DESC &DESC, const HOST_OPTIONS &O)
{
    auto bit = [&DESC](int32_t t) -> uint32_t {
        const int32_t part = DESC.PARTAT ? DESC.PARTAT(t) : 1;
        return part >= 1 && part <= HOST_MAXPARTS ? 1u << (part - 1) : 0u;
    };
    uint32_t parts = 0;
    if (O.MODE == HOST_MODE_SHOTS) {
        for (const HOST_SHOT &s : O.SHOTS)
            parts |= bit(s.MS);
        return parts;
    }
    if (!O.UNATTENDED())
        return 0xffffffffu;
    const int64_t frames = HOST_FRAMECOUNT(O.FROM, O.TO, O.FPS);
    for (int64_t n = 0; n < frames; ++n)
        parts |= bit(HOST_FRAMETIME(O.FROM, O.FPS, n));
    return parts;
}

int host_openunattended(int ARGC, char **ARGV, const HOST_OPTIONS &O)
{
    HOST_SETUP setup;
    setup.UNATTENDED = true;
    setup.WIDTH = O.WIDTH;
    setup.HEIGHT = O.HEIGHT;
    setup.TQ = O.TQ;
    setup.PARTS = HOST_PARTSOF(host_state().DESC, O);
    setup.DEBUG = O.DEBUG;
    setup.DATA = O.DATA;
    return HOST_OPEN(host_state().DESC, ARGC, ARGV, setup);
}

bool HOST_ENDFRAME(void)
{
    WM_KEY = 0;
    WM_KEYPRESS = 0;
    wmHandleEvents();
    if (host_state().DESC.FRAMEDONE)
        host_state().DESC.FRAMEDONE();
    return !WM_QUIT;
}

void HOST_CLOSE(void)
{
    HOST_STATE &s = host_state();
    HOST_EDITORSTOP();
    if (s.PREPARED && s.DESC.CLOSE)
        s.DESC.CLOSE();
    s.PREPARED = false;
    if (!s.WINDOW)
        return;
    // Stops the sound and a decoding that may still be under way.
    if (CFG_NOSOUND == 0)
        MUSIC_FREE();
    HOST_FRAMEEND();
    DESTROYWINDOW();
    s.WINDOW = false;
}

HOST_PICTURE HOST_PICTUREAREA(void)
{
    HOST_PICTURE p;
    HOST_AREA(&p.WIDTH, &p.HEIGHT);
    HOST_BANDROWS(p.WIDTH, p.HEIGHT, &p.BANDY, &p.BANDROWS);
    p.READBUFFER = HOST_FRAMEREADBUFFER();
    return p;
}

namespace {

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

int host_version(int ARGC, char **ARGV)
{
    // Only what the lines need of the framework: no dialog, no data pack
    // opened, nothing written; a fatal problem of the window manager or the
    // GL library goes to standard error.
    const HOST_DESC &desc = host_state().DESC;
    BASE_UNITINIT(ARGC, ARGV);
    SYS_CfgAdd("-batch");
    const std::string hash = HOST_FILEHASH(HOST_PACKFILE(desc));
    std::printf("%s %s pack %s commit %s\n", desc.NAME, desc.VERSION, hash.empty() ? "missing" : hash.c_str(),
                desc.COMMIT);
    std::fflush(stdout);
    if (wmInit() == 0 && glLoad() == 0) {
        std::fputs(renderer_line().c_str(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

int HOST_MAIN(const HOST_DESC &DESC, int ARGC, char **ARGV)
{
    HOST_STATE &s = host_state();
    s.DESC = DESC;
    HOST_OPTIONS o;
    std::string error;
    const int code = HOST_PARSE(DESC, ARGC, ARGV, &o, &error);
    if (code >= 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return code;
    }
    s.OPTIONS = o;
    switch (o.MODE) {
        case HOST_MODE_HELP: std::fputs(HOST_HELPTEXT(DESC).c_str(), stdout); return 0;
        case HOST_MODE_VERSION: return host_version(ARGC, ARGV);
        case HOST_MODE_SHOTS: return host_shots(ARGC, ARGV, o);
        case HOST_MODE_CAPTURE:
        case HOST_MODE_VIDEO:
        case HOST_MODE_BENCH: return host_frames(ARGC, ARGV, o);
        case HOST_MODE_MUSIC: return host_music(ARGC, ARGV, o);
        case HOST_MODE_SHOW: break;
    }
    return host_play(ARGC, ARGV, o);
}
