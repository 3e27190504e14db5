// The show's main program: start-up, frame drawing, the real-time frame loop
// and shut-down; see show.h for the contract the modes use.
#include "demo/show/show.h"
#include "demo/show/show_local.h"

#include "demo/paths/paths.h"
#include "demo/show/frame.h"
#include "demo/show/loading.h"
#include "demo/show/memory.h"
#include "demo/show/schedule.h"
#include "demo/show/smallfont.h"
#include "demo/show/sync.h"
#include "demo/show/tracks.h"

#include "Base.h"
#include "Music.h"
#include "TL.h"
#include "WM.h"

#include "Dialogs.h"
#include "ModernOpenGL.h"
#include "GLTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

int32_t FIS_WINDOW_WIDTH = 800, FIS_WINDOW_HEIGHT = 600;
int32_t FIS_WINDOW_FULLSCREEN = 0;
int32_t FIS_SCREEN_HEIGHT = 0;
int32_t FIS_DEBUG = 0;
int32_t FRAMES = 0;
int32_t FPSTIME = 0;
std::string FPS = "0";
std::string FPSSTR;

int64_t SHOW_FRAMESDRAWN = 0;
SHOW_SETUP SHOW_OPENED;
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

// The dialog's settings of an unattended run, set in place of the dialog:
// its start values (high texture quality unless the run asks for less) in a
// window, without sound and without vertical sync.
static int32_t unattended_setup(void)
{
    CFG_FS = 0;
    CFG_W = 1024;
    CFG_H = 576;
    CFG_NOSOUND = -1;
    CFG_VSYNC = 0;
    CFG_TQ = SHOW_OPENED.TQ;
    LOG("[cfg] unattended: window, nosound, vsync off, texture quality " + std::to_string(CFG_TQ));
    g_setupended = std::chrono::steady_clock::now();
    return 0;
}

int32_t SHOW_SINCESETUP(void)
{
    return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_setupended).count());
}

SHOW_STARTUPTIMES SHOW_STARTUP(void)
{
    SHOW_STARTUPTIMES t;
    t.LOADINGMS = LOADING_MS;
    t.PRECOMPUTEMS = LOADING_PRECOMPUTE_MS;
    return t;
}

int32_t SHOW_PARTAT(int32_t T)
{
    return SCHEDULE_PARTOF(SYNC_ORDERAT(T));
}

uint32_t SHOW_PARTBITAT(int32_t T)
{
    return PATHS_PARTBIT(SHOW_PARTAT(T));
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

void GLBUG(void)
{
    GLenum err = glGetError();
    while (err != GL_NO_ERROR) {
        const GLubyte *text = gluErrorString(err);
        char fallback[40];
        std::snprintf(fallback, sizeof fallback, "GL error 0x%04x", static_cast<unsigned>(err));
        // A program that did not compile or link is the likely cause: its
        // problem names the file.
        const std::string shaders = SHADERPROBLEMS();
        MSGBOX(std::string(text ? reinterpret_cast<const char *>(text) : fallback) +
               (shaders.empty() ? "" : " (" + shaders + ")"));
        err = glGetError();
    }
}

int32_t SHOW_DRAWFRAME(int32_t T)
{
    const int32_t W = FIS_WINDOW_WIDTH, H = FIS_WINDOW_HEIGHT;
    // 1, 2: the whole window cleared, then the 16:9 band.
    glViewport(0, 0, W, H);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    LOADING_BANDVIEWPORT();
    // 3: clock and music-sync values.
    SYNC_SETCLOCK(T);
    SYNC_UPDATETRACKS();
    const int32_t part = SCHEDULE_PARTOF(ORDER);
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
    return part;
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

bool SHOW_ENDFRAME(void)
{
    WM_KEY = 0;
    WM_KEYPRESS = 0;
    wmHandleEvents();
    GLBUG();
    SHOW_HEAPAFTERFRAME(SHOW_FRAMESDRAWN);
    ++SHOW_FRAMESDRAWN;
    return !WM_QUIT;
}

void SHOW_LOOP(const SHOW_CLOCKSOURCE &CLOCK)
{
    // TIME is 0 before the first frame; the test uses the frame just drawn.
    const int64_t first = SHOW_FRAMESDRAWN;
    while (!WM_QUIT && TIME < MUSICLENGTH) {
        SHOW_DRAWFRAME(SHOW_CLOCKAT(CLOCK, SHOW_FRAMESDRAWN - first));
        wmSwapBuffers(WINDOW);
        glFlush();
        // The frame is finished before the next one starts: a software renderer
        // would otherwise queue frames, each pass in working memory of its own
        // that it keeps for good.
        glFinish();
        SHOW_ENDFRAME();
        SHOWTRACKS_EDITORUPDATE(TIME, CLOCK.FPS > 0 ? 0 : CLOCK.SPEED);
        SYS_Sleep(1);
    }
}

void SHOW_CLOSE(void)
{
    SYS_DBG(DBG_NORMAL, "[demo]", "frames drawn: %lld, show time: %d ms\n", static_cast<long long>(SHOW_FRAMESDRAWN),
            TIME);
    SHOWTRACKS_EDITORSTOP();
    // Stops the sound and a decoding that may still be under way.
    if (CFG_NOSOUND == 0)
        MUSIC_FREE();
    FRAME_END();
    DESTROYWINDOW();
}

SHOW_PICTURE SHOW_PICTUREAREA(void)
{
    SHOW_PICTURE p;
    p.WIDTH = FIS_WINDOW_WIDTH;
    p.HEIGHT = FIS_WINDOW_HEIGHT;
    FRAME_BANDROWS(p.WIDTH, p.HEIGHT, &p.BANDY, &p.BANDROWS);
    p.READBUFFER = FRAME_READBUFFER();
    return p;
}

std::string SHOW_MEMORYPROBLEM(uint32_t PARTS)
{
    const bool reserved = PATHS_RESERVE(PATHS_PARTICLES, PARTS);
    PATHS_FREE();
    return reserved ? std::string() : PATHS_NOMEMORYTEXT(PARTS);
}

int SHOW_OPEN(int ARGC, char **ARGV, const SHOW_SETUP &SETUP)
{
    SHOW_OPENED = SETUP;
    SHOW_MEMORYSETUP();
    // The particle paths' memory depends on nothing the start-up decides: it
    // is taken first and backed by a thread of its own while the framework
    // starts (its processor speed measurement mostly sleeps), the setup dialog
    // waits and the window and the loading proceed, work that would otherwise
    // hold up the precomputation. A run that cannot have it ends before
    // anything else is made (the message waits for the switches below).
    const bool reserved = PATHS_RESERVE(PATHS_PARTICLES, SETUP.PARTS);
    // 1: the modules register their init and exit procedures.
    BASE_UNITINIT(ARGC, ARGV);
    WM_Register();
    GL_Register();
    GLU_Register();
    TL_Register();
    DLG_Register(); // error callback and setup dialog
    g_setupended = std::chrono::steady_clock::now();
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
        g_setupdialog = WM_SHOWCFG;
        WM_SHOWCFG = noted_setup;
    }
    // The reservation's failure is final: the memory would not be there later
    // either, and the window and the renderer would only make it worse.
    if (!reserved)
        MSGBOX(PATHS_NOMEMORYTEXT(SETUP.PARTS));

    // 2, 3: framework up, the data pack next to the program.
    SYS_SYSINIT();
    if (!SETUP.DATA.empty()) {
        // The directory's files are found by their paths below it, as the
        // pack's entries are by their names.
        if (SYS_FilePackOpen(SETUP.DATA.c_str()) != 0) {
            std::fprintf(stderr, "The data directory %s cannot be read.\n", SETUP.DATA.c_str());
            PATHS_FREE();
            return 1;
        }
        LOG("[demo] data directory: " + SETUP.DATA);
    } else {
        // Without its pack the show has none of its files, the message
        // box's own included: the window manager's box names the pack.
        const std::string problem = SHOW_PACKPROBLEM(SHOW_PACKFILE());
        if (!problem.empty()) {
            PATHS_FREE();
            MSGBOX(problem);
        }
    }
    INITDLG();

    // 4, 5: setup dialog and window, debug switch.
    FIS_WINDOW_WIDTH = 800;
    FIS_WINDOW_HEIGHT = 600;
    FIS_WINDOW_FULLSCREEN = 0;
    // The GL renderer's room beside the paths, before its context (the setup
    // dialog's included) is made: a driver short of address space there may
    // crash rather than fail.
    if (!SHOW_ADDRESSROOM(SHOW_RENDERERMEMORY())) {
        PATHS_FREE();
        MSGBOX("Not enough memory for the GL renderer beside the particle paths (" +
               std::to_string(SHOW_RENDERERMEMORY() >> 20) + " MB more needed).");
    }
    CREATEWINDOW("demo", FIS_WINDOW_WIDTH, FIS_WINDOW_HEIGHT, FIS_WINDOW_FULLSCREEN);
    SHOW_REQUIREGL();
    // The unattended modes draw the frames of their own size off-screen, from
    // the loading screen on; a size this GL cannot draw ends the run now.
    if (SETUP.UNATTENDED) {
        const std::string refused = FRAME_CHECK(SETUP.WIDTH, SETUP.HEIGHT, FRAME_GLLIMITS());
        if (!refused.empty()) {
            std::fprintf(stderr, "%s\n", refused.c_str());
            PATHS_FREE(); // stops the backing under way
            DESTROYWINDOW();
            return 2;
        }
        if (!FRAME_BEGIN(SETUP.WIDTH, SETUP.HEIGHT))
            MSGBOX("Unable to create the frame (" + std::to_string(SETUP.WIDTH) + " x " + std::to_string(SETUP.HEIGHT) +
                   ").");
    }
    FIS_DEBUG = SETUP.DEBUG;
    if (SHOW_AFTERWINDOW)
        SHOW_AFTERWINDOW();
    return -1;
}

void SHOW_LOAD(void)
{
    // 6-21: loading, precomputation, music and clock.
    LOADING_SEQUENCE();
    // An editor host that is not found leaves the show without one (a message
    // says so); the address itself was checked with the command line.
    // Under -data the editor saves into the data directory: the show reads
    // its tracks there, and a live show's watcher sees the save.
    if (SHOW_OPENED.SYNCEDITOR)
        SHOWTRACKS_EDITORSTART(SHOW_OPENED.SYNCADDRESS, SHOW_OPENED.DATA.empty() ? "." : SHOW_OPENED.DATA);
}

int SHOW_TRACKFILECHANGED(const char *NAME)
{
    return SHOWTRACKS_FILECHANGED(SHOWTRACKS(), NAME);
}
