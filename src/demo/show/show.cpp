// The show's main program: start-up, frame loop, pictures on request and
// shut-down; see show.h for the contract.
#include "demo/show/show.h"

#include "demo/export/capture.h"
#include "demo/show/frame.h"
#include "demo/show/loading.h"
#include "demo/paths/paths.h"
#include "demo/show/memory.h"
#include "demo/show/schedule.h"
#include "demo/show/smallfont.h"
#include "demo/show/sync.h"

#include "Base.h"
#include "Music.h"
#include "TL.h"
#include "WM.h"

#include "Dialogs.h"
#include "GLTable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

int32_t FIS_WINDOW_WIDTH = 800, FIS_WINDOW_HEIGHT = 600;
int32_t FIS_WINDOW_FULLSCREEN = 0;
int32_t FIS_SCREEN_HEIGHT = 0;
int32_t FIS_DEBUG = 0;
int32_t FRAMES = 0;
int32_t FPSTIME = 0;
std::string FPS = "0";
std::string FPSSTR;

int32_t SHOW_SPEED = 1;
int64_t SHOW_FRAMESDRAWN = 0;
void (*SHOW_AFTERWINDOW)(void) = nullptr;

// When the setup dialog ended: the dialog the window manager shows is
// wrapped so that its end is noted (the start-up time a person waits for
// counts from there).
static std::chrono::steady_clock::time_point g_setupended;
static WM_SHOWCFG_t g_setupdialog = nullptr;
static int32_t noted_setup(void)
{
    const int32_t r = g_setupdialog ? g_setupdialog() : 0;
    g_setupended = std::chrono::steady_clock::now();
    return r;
}

int32_t SHOW_SINCESETUP(void)
{
    return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_setupended).count());
}

void SHOW_FPSUPDATE(int32_t T)
{
    ++FRAMES;
    if (T - FPSTIME >= 200) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f",
                      static_cast<double>(FRAMES) / static_cast<double>(T - FPSTIME) * 1000.0);
        FPS = text;
        FPSTIME = T;
        FRAMES = 0;
    }
    FPSSTR = "FPS : [" + FPS + "]";
}

int32_t SHOW_CLOCK(void)
{
    if (CAPTURE_CLOCKFIXED())
        return CAPTURE_CLOCKAT(SHOW_FRAMESDRAWN); // "-fps": a frame counter
    const int64_t t = static_cast<int64_t>(SYS_TimerGet()) * SHOW_SPEED;
    return static_cast<int32_t>(std::min<int64_t>(t, INT32_MAX));
}

void GLBUG(void)
{
    GLenum err = glGetError();
    while (err != GL_NO_ERROR) {
        const GLubyte *text = gluErrorString(err);
        char fallback[40];
        std::snprintf(fallback, sizeof fallback, "GL error 0x%04x", static_cast<unsigned>(err));
        MSGBOX(text ? reinterpret_cast<const char *>(text) : fallback);
        err = glGetError();
    }
}

void SHOW_DRAWFRAME(int32_t T)
{
    const int32_t W = FIS_WINDOW_WIDTH, H = FIS_WINDOW_HEIGHT;
    // 1, 2: the whole window cleared, then the 16:9 band.
    glViewport(0, 0, W, H);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    LOADING_BANDVIEWPORT();
    // 3: clock and music-sync values.
    SYNC_SETCLOCK(T);
    SYNC_UPDATETRACKS();
    // 4-6: the part and the overlays.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 1.0f);
    SCHEDULE_DRAW();
    SCHEDULE_OVERLAYS();
    // 7, 8: frame rate, swap interval.
    SHOW_FPSUPDATE(TIME);
    if (wglSwapIntervalEXT)
        wglSwapIntervalEXT(CFG_VSYNC ? 1 : 0);
    // 9: screen-space state.
    glDisable(GL_LIGHTING);
    glViewport(0, 0, W, H);
    glColor3f(1.0f, 1.0f, 1.0f);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    // 10: debug overlay and seek keys.
    if (FIS_DEBUG) {
        DEBUGOVERLAY(FPSSTR);
        SYNC_SEEKKEYS();
    }
}

void SHOW_REQUIREGL(void)
{
    const GLubyte *version = glGetString ? glGetString(GL_VERSION) : nullptr;
    if (!version)
        MSGBOX("No OpenGL context: the show window has none.");
    if (!GLHAVEFRAMEBUFFEROBJECT || !glGenFramebuffersEXT || !glBindFramebufferEXT || !glFramebufferTexture2DEXT)
        MSGBOX("The OpenGL driver lacks framebuffer objects (GL_EXT_framebuffer_object).");
    if (!GLHAVEPIXELSHADER || !GLHAVEVERTEXSHADER || !glCreateShaderObjectARB || !glLinkProgramARB)
        MSGBOX("The OpenGL driver lacks shader objects (GL_ARB_vertex_shader, GL_ARB_fragment_shader).");
}

void SHOW_LOOP(void)
{
    // TIME is 0 before the first frame; the test uses the frame just drawn.
    while (!WM_QUIT && TIME < MUSICLENGTH) {
        SHOW_DRAWFRAME(SHOW_CLOCK());
        wmSwapBuffers(WINDOW);
        glFlush();
        // The frame is finished before the next one starts: a software renderer
        // would otherwise queue frames, each pass in working memory of its own
        // that it keeps for good.
        glFinish();
        WM_KEY = 0;
        wmHandleEvents();
        GLBUG();
        SYS_Sleep(1);
        SHOW_HEAPAFTERFRAME(SHOW_FRAMESDRAWN);
        ++SHOW_FRAMESDRAWN;
    }
}

void SHOW_SHUTDOWN(void)
{
    SYS_DBG(DBG_NORMAL, "[demo]", "frames drawn: %lld, show time: %d ms\n", static_cast<long long>(SHOW_FRAMESDRAWN),
            TIME);
    // Stops the sound and a decoding that may still be under way.
    if (CFG_NOSOUND == 0)
        MUSIC_FREE();
    FRAME_END();
    DESTROYWINDOW();
}

bool SHOW_SAVEBAND(const std::string &FILENAME)
{
    const int32_t W = FIS_WINDOW_WIDTH;
    // A band taller than the drawing area is cut at the top and the bottom.
    int32_t y0 = 0, h = 0;
    FRAME_BANDROWS(W, FIS_WINDOW_HEIGHT, &y0, &h);
    if (W <= 0 || h <= 0)
        return false;
    txBitmap *bmp = txCreateDummy(TXBGR, W, h); // red, green, blue bytes
    if (!bmp)
        return false;
    const size_t row = static_cast<size_t>(W) * 3;
    uint8_t *pixels = bmp->image[0];
    glReadBuffer(FRAME_READBUFFER());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, y0, W, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    // GL rows run bottom-up, the bitmap's top-down: swapped in place (one row
    // of room instead of a second picture).
    std::vector<uint8_t> spare(row);
    for (int32_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        uint8_t *a = pixels + row * static_cast<size_t>(top);
        uint8_t *b = pixels + row * static_cast<size_t>(bottom);
        std::memcpy(spare.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, spare.data(), row);
    }
    const bool ok = TXSAVE(TXPNG, FILENAME, bmp) == 0;
    txFree(&bmp);
    return ok;
}

std::vector<SHOW_SHOTREQUEST> SHOW_PARSESHOTS(int ARGC, char **ARGV, std::string *ERROR)
{
    std::vector<SHOW_SHOTREQUEST> shots;
    for (int i = 1; i < ARGC; ++i) {
        const char *a = ARGV[i];
        if (!SYS_CfgIsSwitch(a, "shot")) {
            // Values of other switches are not switches ("-capture -shot" names a directory).
            if (const SYS_SWITCH_t *row = SYS_CfgFind(a))
                i += row->values;
            continue;
        }
        if (i + 2 >= ARGC) {
            if (ERROR)
                *ERROR = "-shot needs a time in ms and a file name.";
            return {};
        }
        char *end = nullptr;
        errno = 0;
        const long ms = std::strtol(ARGV[i + 1], &end, 10);
        if (end == ARGV[i + 1] || *end != 0 || errno != 0 || ms < 0 || ms > MUSICLENGTH) {
            if (ERROR)
                *ERROR = std::string("-shot needs a show time in ms from 0 to ") + std::to_string(MUSICLENGTH) +
                         ", not \"" + ARGV[i + 1] + "\" (see -help)";
            return {};
        }
        shots.push_back({static_cast<int32_t>(ms), ARGV[i + 2]});
        i += 2;
    }
    return shots;
}

const SYS_SWITCH_t SHOW_SWITCHES[] = {
    {"help", 0, 0, 0, nullptr, "this list"},
    {"debug", 0, 0, 0, nullptr, "debug overlay; arrows, Home, Page Up/Down seek"},
    {"shot", 2, 0, MUSICLENGTH, "MS FILE", "after loading, save the frame at show time MS as a PNG and end"},
    {"speed", 1, 1, 100000, "N", "run the show clock N times as fast"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

void SHOW_DECLARESWITCHES(void)
{
    for (const SYS_SWITCH_t *table : {SHOW_SWITCHES, DLG_SWITCHES, WM_SWITCHES, CAPTURE_SWITCHES, BASE_SWITCHES,
                                      TL_SWITCHES, FR_SWITCHES, TM_SWITCHES})
        SYS_CfgDeclare(table);
}

std::string SHOW_HELPTEXT(void)
{
    SHOW_DECLARESWITCHES();
    return "driftmarrow - a real-time audiovisual show\n"
           "Switches (written with -, -- or /, any case; -shot may be given several times):\n" +
           SYS_CfgHelp() +
           "Exit codes: 0 done, 1 a failure (a missing or damaged file, no display, no GL), 2 wrong switches.\n";
}

// True when the switch NAME is on the command line.
static bool has_switch(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i)
        if (SYS_CfgIsSwitch(argv[i], name))
            return true;
    return false;
}

// "-help" (0), the declared switches and the "-shot" requests (2 with one
// line on standard error); -1 with *SHOTS filled when all is well.
static int show_switches(int argc, char **argv, std::vector<SHOW_SHOTREQUEST> *shots)
{
    SHOW_DECLARESWITCHES();
    if (has_switch(argc, argv, "help")) {
        std::fputs(SHOW_HELPTEXT().c_str(), stdout);
        return 0;
    }
    std::string error;
    if (SYS_CfgCheck(argc, argv, &error) == 0)
        *shots = SHOW_PARSESHOTS(argc, argv, &error);
    if (error.empty())
        return -1;
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
}

int SHOW_CHECKARGS(int ARGC, char **ARGV)
{
    std::vector<SHOW_SHOTREQUEST> shots;
    const int code = show_switches(ARGC, ARGV, &shots);
    if (code >= 0)
        return code;
    std::string error;
    CAPTURE_OPTIONS capture;
    if (!CAPTURE_PARSE(ARGC, ARGV, &capture, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (!shots.empty() && capture.MODE != CAPTURE_NONE) {
        std::fputs("Give -shot or one of -capture, -video and -bench, not both (see -help).\n", stderr);
        return 2;
    }
    // A run that needs a person (the setup dialog, the show on screen) cannot
    // have one without a display; the unattended modes draw off-screen.
    if (!wmHaveDisplay() && shots.empty() && capture.MODE == CAPTURE_NONE) {
        std::fputs("No display found (DISPLAY and WAYLAND_DISPLAY are unset): start the show in a desktop session, "
                   "or use -shot, -capture, -video or -bench, which need none.\n",
                   stderr);
        return 1;
    }
    return -1;
}

// Draws the requested frames after the start-up and saves them.
static int show_shots(const std::vector<SHOW_SHOTREQUEST> &shots)
{
    int failed = 0;
    for (const SHOW_SHOTREQUEST &s : shots) {
        SHOW_DRAWFRAME(s.MS);
        glFinish();
        GLBUG();
        if (SHOW_SAVEBAND(s.FILE)) {
            LOG("[demo] picture at " + std::to_string(s.MS) + " ms: " + s.FILE);
        } else {
            std::fprintf(stderr, "Unable to write the picture %s.\n", s.FILE.c_str());
            failed = 1;
        }
        wmSwapBuffers(WINDOW);
        WM_KEY = 0;
        wmHandleEvents();
    }
    return failed;
}

int SHOW_OPEN(int ARGC, char **ARGV, std::vector<SHOW_SHOTREQUEST> *SHOTS)
{
    std::vector<SHOW_SHOTREQUEST> shots;
    const int code = show_switches(ARGC, ARGV, &shots);
    if (code >= 0)
        return code;
    // The start-up changes to the program's directory: the pictures' names are
    // taken from the working directory now, and a directory that is not there
    // is said before anything starts.
    for (SHOW_SHOTREQUEST &s : shots) {
        std::error_code ec;
        s.FILE = std::filesystem::absolute(s.FILE, ec).string();
        const std::filesystem::path dir = std::filesystem::path(s.FILE).parent_path();
        if (ec || !std::filesystem::is_directory(dir, ec)) {
            std::fprintf(stderr, "Unable to write the picture %s: no directory %s.\n", s.FILE.c_str(), dir.c_str());
            return 1;
        }
    }
    if (SHOTS)
        *SHOTS = shots;

    SHOW_MEMORYSETUP();
    // The particle paths' memory depends on nothing the start-up decides: it
    // is taken first and backed by a thread of its own while the framework
    // starts (its processor speed measurement mostly sleeps), the setup dialog
    // waits and the window and the loading proceed, work that would otherwise
    // hold up the precomputation. Nothing is logged yet: when the memory is
    // missing, the precomputation tries again and says so.
    PATHS_RESERVE();
    // 1: the modules register their init and exit procedures.
    BASE_UNITINIT(ARGC, ARGV);
    WM_Register();
    GL_Register();
    GLU_Register();
    TL_Register();
    DLG_Register(); // error callback and setup dialog
    g_setupended = std::chrono::steady_clock::now();
    if (WM_SHOWCFG && WM_SHOWCFG != noted_setup) {
        g_setupdialog = WM_SHOWCFG;
        WM_SHOWCFG = noted_setup;
    }
    const intptr_t speed = SYS_CfgGet("speed", CFG_INT);
    if (speed > 1)
        SHOW_SPEED = static_cast<int32_t>(std::min<intptr_t>(speed, 100000));

    // 2, 3: framework up, the data pack next to the program.
    SYS_SYSINIT();
    char *pack = SYS_PathGet(PATH_SYSDIR, "driftmarrow.dat");
    if (pack) {
        if (SYS_FilePackOpen(pack) != 0)
            LOG(std::string("[demo] data pack not opened: ") + pack);
        SYS_MemFree(pack);
    }
    INITDLG();

    // 4, 5: setup dialog and window, debug switch.
    FIS_WINDOW_WIDTH = 800;
    FIS_WINDOW_HEIGHT = 600;
    FIS_WINDOW_FULLSCREEN = 0;
    CREATEWINDOW("demo", FIS_WINDOW_WIDTH, FIS_WINDOW_HEIGHT, FIS_WINDOW_FULLSCREEN);
    SHOW_REQUIREGL();
    // The unattended modes draw the frames of their own size off-screen, from
    // the loading screen on; a size this GL cannot draw ends the run now.
    CAPTURE_OPTIONS offline;
    std::string error;
    if (!shots.empty() || (CAPTURE_PARSE(ARGC, ARGV, &offline, &error) && offline.MODE != CAPTURE_NONE)) {
        int32_t w = 0, h = 0;
        FRAME_SIZEOF(ARGC, ARGV, &w, &h);
        const std::string refused = FRAME_CHECK(w, h, FRAME_GLLIMITS());
        if (!refused.empty()) {
            std::fprintf(stderr, "%s\n", refused.c_str());
            DESTROYWINDOW();
            return 2;
        }
        if (!FRAME_BEGIN(w, h))
            MSGBOX("Unable to create the frame (" + std::to_string(w) + " x " + std::to_string(h) + ").");
    }
    FIS_DEBUG = SYS_CfgGet("debug", CFG_BOOL) > 0;
    if (SHOW_AFTERWINDOW)
        SHOW_AFTERWINDOW();
    return -1;
}

int SHOW_START(int ARGC, char **ARGV, std::vector<SHOW_SHOTREQUEST> *SHOTS)
{
    const int code = SHOW_OPEN(ARGC, ARGV, SHOTS);
    if (code >= 0)
        return code;
    // 6-21: loading, precomputation, music and clock.
    LOADING_SEQUENCE();
    return -1;
}

int SHOW_MAIN(int ARGC, char **ARGV)
{
    std::vector<SHOW_SHOTREQUEST> shots;
    const int checked = SHOW_CHECKARGS(ARGC, ARGV);
    if (checked >= 0)
        return checked;
    const int offline = CAPTURE_MAIN(ARGC, ARGV); // -capture, -video, -bench
    if (offline >= 0)
        return offline;
    const int code = SHOW_START(ARGC, ARGV, &shots);
    if (code >= 0)
        return code;
    if (!shots.empty()) {
        const int failed = show_shots(shots);
        SHOW_SHUTDOWN();
        return failed;
    }
    // 22, 23: the frame loop and the shut-down.
    SHOW_LOOP();
    SHOW_SHUTDOWN();
    return 0;
}
