// The show's own start-up, frame drawing and shut-down, and its description
// for the host; see show.h.
#include "demo/show/show.h"
#include "demo/show/show_local.h"

#include "demo/paths/paths.h"
#include "demo/show/live.h"
#include "demo/show/loading.h"
#include "demo/show/memory.h"
#include "demo/show/schedule.h"
#include "demo/show/smallfont.h"
#include "demo/show/sync.h"
#include "demo/show/tracks.h"
#include "demo/options/options.h"

#include "Base.h"
#include "Host.h"
#include "Music.h"
#include "TL.h"
#include "WM.h"

#include "Dialogs.h"
#include "ModernOpenGL.h"
#include "GLTable.h"

#include <algorithm>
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
    // 10: debug overlay (the host handles the seek keys).
    if (FIS_DEBUG)
        DEBUGOVERLAY(FPSSTR);
    return part;
}

void SHOW_REQUIREGL(void)
{
    // The host has checked the context and the framebuffer objects.
    if (!GLHAVEPIXELSHADER || !GLHAVEVERTEXSHADER || !glCreateShaderObjectARB || !glLinkProgramARB)
        MSGBOX("The OpenGL driver lacks shader objects (GL_ARB_vertex_shader, GL_ARB_fragment_shader).");
}

namespace {

// Whether OPEN ran, and whether PREPARE had the paths' memory.
bool g_opened = false;
bool g_reserved = false;

// The show's end of a frame (the host has handled the window's events): the
// GL error check (a pending error ends the program) and the heap's upkeep.
void frame_done(void)
{
    GLBUG();
    SHOW_HEAPAFTERFRAME(SHOW_FRAMESDRAWN);
    ++SHOW_FRAMESDRAWN;
}

// Before the framework starts: the particle paths' memory depends on
// nothing the start-up decides. It is taken first and backed by a thread of
// its own while the framework starts (its processor speed measurement mostly
// sleeps), the setup dialog waits and the window and the loading proceed,
// work that would otherwise hold up the precomputation. A run that cannot
// have it ends before its window is made (before_window: the message waits
// for the framework's switches).
void prepare(const HOST_SETUP &SETUP)
{
    SHOW_OPENED = SETUP;
    SHOW_OPENED.PARTS &= SHOW_ALLPARTS;
    g_opened = false;
    SHOW_MEMORYSETUP();
    g_reserved = PATHS_RESERVE(PATHS_PARTICLES, SHOW_OPENED.PARTS);
}

void before_window(const HOST_SETUP &)
{
    // The reservation's failure is final: the memory would not be there later
    // either, and the window and the renderer would only make it worse.
    if (!g_reserved)
        MSGBOX(PATHS_NOMEMORYTEXT(SHOW_OPENED.PARTS));
    // The GL renderer's room beside the paths, before its context (the setup
    // dialog's included) is made: a driver short of address space there may
    // crash rather than fail.
    if (!SHOW_ADDRESSROOM(SHOW_RENDERERMEMORY())) {
        PATHS_FREE();
        MSGBOX("Not enough memory for the GL renderer beside the particle paths (" +
               std::to_string(SHOW_RENDERERMEMORY() >> 20) + " MB more needed).");
    }
}

std::string memory_problem(const HOST_SETUP &)
{
    return SHOW_MEMORYPROBLEM(SHOW_ALLPARTS);
}

void close_show(void)
{
    if (!g_opened) {
        PATHS_FREE(); // stops the backing under way
        return;
    }
    g_opened = false;
    SYS_DBG(DBG_NORMAL, "[demo]", "frames drawn: %lld, show time: %d ms\n", static_cast<long long>(SHOW_FRAMESDRAWN),
            TIME);
    LIVE_STOPRECOMPUTE();
}

void part_range(int32_t PART, int32_t *START, int32_t *END)
{
    *START = LIVE_PARTSTART(PART);
    *END = LIVE_PARTEND(PART);
}

SyncTracks *tracks(void)
{
    return &SHOWTRACKS();
}

HOST_DESC make_description(void)
{
    HOST_DESC d;
    d.NAME = "driftmarrow";
    d.TITLE = "a real-time audiovisual show";
    d.VERSION = OPTIONS_VERSIONTEXT;
    d.COMMIT = OPTIONS_COMMIT;
    d.PACK = "driftmarrow.dat";
    d.WINDOWTITLE = "demo";
    d.LENGTHMS = MUSICLENGTH;
    d.ROWSPERSECOND = SHOWTRACK_ROWSPERSECOND;
    d.SONG = "music.ogg";
    d.PARTCOUNT = 6;
    d.PROBLEM = memory_problem;
    d.PREPARE = prepare;
    d.BEFOREWINDOW = before_window;
    d.OPEN = SHOW_OPEN;
    d.DRAW = SHOW_DRAWFRAME;
    d.FRAMEDONE = frame_done;
    d.CLOSE = close_show;
    d.PARTAT = SHOW_PARTAT;
    d.PARTRANGE = part_range;
    d.TRACKS = tracks;
    d.BETWEENFRAMES = LIVE_STEP;
    d.DRAWMESSAGES = LIVE_DRAWMESSAGES;
    d.STARTSCLOCK = true;
    return d;
}

} // namespace

std::string SHOW_MEMORYPROBLEM(uint32_t PARTS)
{
    const bool reserved = PATHS_RESERVE(PATHS_PARTICLES, PARTS);
    PATHS_FREE();
    return reserved ? std::string() : PATHS_NOMEMORYTEXT(PARTS);
}

const HOST_DESC &SHOW_DESCRIPTION(void)
{
    static const HOST_DESC desc = make_description();
    return desc;
}

int SHOW_OPEN(const HOST_SETUP &)
{
    // 4, 5: the window (the host's: the setup dialog's size, or the frame of
    // an unattended run) and the debug switch.

    g_opened = true;
    HOST_AREA(&FIS_WINDOW_WIDTH, &FIS_WINDOW_HEIGHT);
    FIS_WINDOW_FULLSCREEN = CFG_FS;
    SHOW_REQUIREGL();
    FIS_DEBUG = SHOW_OPENED.DEBUG;
    if (SHOW_AFTERWINDOW)
        SHOW_AFTERWINDOW();
    LIVE_KINDS();
    // 6-21: loading, precomputation, music and clock.
    LOADING_SEQUENCE();
    HOST_STARTUPFIGURES(LOADING_MS, LOADING_PRECOMPUTE_MS);
    return -1;
}

int SHOW_TRACKFILECHANGED(const char *NAME)
{
    return SHOWTRACKS_FILECHANGED(SHOWTRACKS(), NAME);
}
