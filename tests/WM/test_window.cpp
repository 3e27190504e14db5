// Native windows, GL context, events and display modes under a real display
// (a private Xvfb server when DISPLAY is unset, Mesa's software renderer).
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "WM.h"
#include "XvfbSession.h"
#include "GLTable.h"

namespace {

// The core library and the window manager, started once for the process.
class WmEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        SYS_BaseInit(nullptr, 0, nullptr, nullptr);
        if (!qvtest::EnsureDisplay())
            return;
        started = wmInit() == 0;
    }
    static bool started;
};
bool WmEnvironment::started = false;
::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new WmEnvironment);

#define REQUIRE_WM()                                                                                                   \
    do {                                                                                                               \
        QVTEST_REQUIRE_DISPLAY();                                                                                      \
        ASSERT_TRUE(WmEnvironment::started) << "wmInit failed";                                                        \
    } while (0)

std::vector<wm_event_t> gEvents;

int recordEvent(wm_event_t *ev)
{
    gEvents.push_back(*ev);
    return 0;
}

// The recorded events of one type: the window system may add events of its
// own (exposure, moves) at any time, so tests look only at the kind they push.
std::vector<wm_event_t> eventsOfType(int type)
{
    std::vector<wm_event_t> out;
    for (const wm_event_t &e : gEvents)
        if (e.type == type)
            out.push_back(e);
    return out;
}

Uint32 idOf(wm_window_t *win)
{
    return SDL_GetWindowID(static_cast<SDL_Window *>(win->handle));
}

void drainEvents()
{
    // Let the server settle, then drop whatever the window system queued.
    for (int i = 0; i < 5; ++i) {
        wmHandleEvents();
        SDL_Delay(10);
    }
    gEvents.clear();
}

void pushKey(wm_window_t *win, bool down, SDL_Scancode sc, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = idOf(win);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void pushMotion(wm_window_t *win, int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = idOf(win);
    e.motion.x = x;
    e.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void pushButton(wm_window_t *win, bool down, Uint8 button, int x, int y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = idOf(win);
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void pushWheel(wm_window_t *win, int dy, int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = idOf(win);
    e.wheel.y = dy;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void pushWindowEvent(wm_window_t *win, Uint8 what, int d1 = 0, int d2 = 0)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = idOf(win);
    e.window.event = what;
    e.window.data1 = d1;
    e.window.data2 = d2;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// A shown window with the recording callback.
class WmWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_WM();
        win = wmCreateWindow(40, 30, 320, 240);
        ASSERT_NE(win, nullptr);
        wmOptions(win, WMSETTITLE, "before show");
        ASSERT_EQ(wmShowWindow(win), 0);
        drainEvents();
        wmOptions(win, WMSETEVENTHANDLER, recordEvent);
    }
    void TearDown() override
    {
        if (win && wm_IsKnownForTest(win))
            wmDestroyWindow(win);
        gEvents.clear();
    }
    static bool wm_IsKnownForTest(wm_window_t *w)
    {
        for (SYS_List_t *n = wmWindowList; n; n = n->next)
            if (n->data == w)
                return true;
        return false;
    }
    wm_window_t *win = nullptr;
};

TEST_F(WmWindow, ShowTitleHideDestroy)
{
    SDL_Window *sw = static_cast<SDL_Window *>(win->handle);
    ASSERT_NE(sw, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sw), "before show");
    EXPECT_NE(SDL_GetWindowFlags(sw) & SDL_WINDOW_SHOWN, 0u);
    EXPECT_NE(win->HGL, nullptr);

    EXPECT_EQ(wmOptions(win, WMSETTITLE, "retitled"), 0);
    EXPECT_STREQ(SDL_GetWindowTitle(sw), "retitled");

    EXPECT_EQ(wmHideWindow(win), 0);
    EXPECT_NE(SDL_GetWindowFlags(sw) & SDL_WINDOW_HIDDEN, 0u);

    Uint32 id = idOf(win);
    EXPECT_EQ(wmDestroyWindow(win), 0);
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
    for (SYS_List_t *n = wmWindowList; n; n = n->next)
        EXPECT_NE(n->data, win);
    ASSERT_FALSE(gEvents.empty());
    EXPECT_EQ(gEvents.back().type, WMCONFEVENT) << "the callback hears the window go";
    EXPECT_EQ(gEvents.back().conf.state, WMCLOSE);
    win = nullptr;
}

// A window asked to stay hidden gets its GL context without ever being put
// on the screen, also when it is resized or restyled.
TEST(WmHiddenWindow, GetsAContextButIsNeverShown)
{
    REQUIRE_WM();
    wm_window_t *hidden = wmCreateWindow(10, 10, 64, 64);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(wmOptions(hidden, WMSETHIDDEN, 1), 0);
    ASSERT_EQ(wmShowWindow(hidden), 0);
    SDL_Window *sw = static_cast<SDL_Window *>(hidden->handle);
    ASSERT_NE(sw, nullptr);
    EXPECT_NE(hidden->HGL, nullptr);
    EXPECT_NE(glGetString(GL_RENDERER), nullptr);
    EXPECT_EQ(SDL_GetWindowFlags(sw) & SDL_WINDOW_SHOWN, 0u);
    wm_conf_t pos{};
    pos.x = pos.y = 20;
    pos.w = pos.h = 80;
    wmOptions(hidden, WMSETSIZEPOS, reinterpret_cast<intptr_t>(&pos));
    wmOptions(hidden, WMHIDETITLE, 1);
    EXPECT_EQ(SDL_GetWindowFlags(sw) & SDL_WINDOW_SHOWN, 0u);
    EXPECT_EQ(wmDestroyWindow(hidden), 0);
}

TEST_F(WmWindow, GLContextIsCurrentAndDescribed)
{
    EXPECT_EQ(SDL_GL_GetCurrentContext(), win->HGL);
    ASSERT_NE(glGetString, nullptr);
    const GLubyte *version = glGetString(GL_VERSION);
    ASSERT_NE(version, nullptr);
    EXPECT_GE(version[0], '2') << version;
    ASSERT_NE(VCardName, nullptr) << "adapter name from the GL renderer";
    EXPECT_STREQ(VCardName, reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    EXPECT_EQ(reinterpret_cast<const char *>(wmOptions(nullptr, WMGETVCARDNAME, 0)), VCardName);

    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    EXPECT_GE(bits, 24);
    GLint db = 0;
    glGetIntegerv(GL_DOUBLEBUFFER, &db);
    EXPECT_EQ(db, GL_TRUE);
}

TEST_F(WmWindow, CapabilityCheckFindsShadersAndFramebuffers)
{
    GLINITEXT();
    EXPECT_TRUE(GLHAVEFRAMEBUFFEROBJECT);
    EXPECT_TRUE(GLHAVEVERTEXSHADER);
    EXPECT_TRUE(GLHAVEPIXELSHADER);
    EXPECT_TRUE(GLHAVEMULTITEXTURE);
    EXPECT_GE(GLTEXTUREMAXSIZE, 1024);
    EXPECT_NE(glGenFramebuffersEXT, nullptr);
    EXPECT_NE(glBlitFramebufferEXT, nullptr);
    EXPECT_NE(glCreateShader, nullptr);
    EXPECT_NE(glCreateShaderObjectARB, nullptr);
    EXPECT_NE(glActiveTextureARB, nullptr);
    EXPECT_NE(wglSwapIntervalEXT, nullptr);
    // Xvfb's GLX may lack swap control; the entry answers like the platform
    // call (1 success, 0 refusal) and a success is visible through the getter.
    int32_t set = wglSwapIntervalEXT(0);
    EXPECT_TRUE(set == 0 || set == 1);
    if (set == 1) {
        EXPECT_EQ(wglGetSwapIntervalEXT(), 0);
    }
    GLDEBUGSTRING("marker"); // no-op without the debugger extension, must not crash

    // The entry points work: a framebuffer object can be made and bound.
    GLuint fbo = 0;
    glGenFramebuffersEXT(1, &fbo);
    EXPECT_NE(fbo, 0u);
    glDeleteFramebuffersEXT(1, &fbo);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WmWindow, GluTableIsLoaded)
{
    ASSERT_EQ(gluLoad(), 0);
    ASSERT_NE(gluErrorString, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(gluErrorString(GL_INVALID_ENUM)), "invalid enumerant");
    EXPECT_NE(gluBuild2DMipmaps, nullptr);
    EXPECT_NE(gluPerspective, nullptr);
}

TEST_F(WmWindow, KeyPressRepeatAndRelease)
{
    pushKey(win, true, SDL_SCANCODE_RIGHT);
    pushKey(win, true, SDL_SCANCODE_RIGHT, true);
    pushKey(win, false, SDL_SCANCODE_RIGHT);
    pushKey(win, true, SDL_SCANCODE_KP_ENTER);
    pushKey(win, true, SDL_SCANCODE_RSHIFT);
    wmHandleEvents();
    gEvents = eventsOfType(WMKEYEVENT);
    ASSERT_EQ(gEvents.size(), 5u);
    const int states[] = {WMKEYPRESSED, WMKEYPRESSED, WMKEYRELEASED, WMKEYPRESSED, WMKEYPRESSED};
    const int codes[] = {100, 100, 100, WM_ENTER, WM_SHIFT};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(gEvents[i].type, WMKEYEVENT);
        EXPECT_EQ(gEvents[i].window, win);
        EXPECT_EQ(gEvents[i].key.state, states[i]) << i;
        EXPECT_EQ(gEvents[i].key.keycode, codes[i]) << i;
        EXPECT_EQ(gEvents[i].key.c, 0);
        EXPECT_EQ(gEvents[i].mouse.x, 0) << "unused members are zero";
    }
}

TEST_F(WmWindow, MouseMotionButtonsAndDeltas)
{
    pushMotion(win, 10, 20);
    pushButton(win, true, SDL_BUTTON_LEFT, 12, 25);
    pushMotion(win, 15, 22);
    pushButton(win, false, SDL_BUTTON_LEFT, 15, 22);
    pushButton(win, true, SDL_BUTTON_RIGHT, 15, 22);
    pushButton(win, false, SDL_BUTTON_RIGHT, 15, 22);
    pushButton(win, true, SDL_BUTTON_MIDDLE, 1, 1);
    pushButton(win, false, SDL_BUTTON_MIDDLE, 1, 1);
    pushButton(win, true, SDL_BUTTON_X1, 1, 1); // no code: dropped
    wmHandleEvents();
    gEvents = eventsOfType(WMMOUSEEVENT);
    ASSERT_EQ(gEvents.size(), 8u);
    struct Want {
        int button, left, right, middle, x, y, dx, dy;
    } want[] = {
        {0, 0, 0, 0, 10, 20, 10, 20}, // first deltas from (0, 0)
        {1, 1, 0, 0, 12, 25, 2, 5},   {0, 1, 0, 0, 15, 22, 3, -3}, {4, 0, 0, 0, 15, 22, 0, 0},
        {2, 0, 1, 0, 15, 22, 0, 0},   {5, 0, 0, 0, 15, 22, 0, 0},  {3, 0, 0, 1, 1, 1, -14, -21},
        {6, 0, 0, 0, 1, 1, 0, 0},
    };
    for (size_t i = 0; i < 8; ++i) {
        const wm_mouse_t &m = gEvents[i].mouse;
        EXPECT_EQ(gEvents[i].type, WMMOUSEEVENT) << i;
        EXPECT_EQ(m.state, 0) << i;
        EXPECT_EQ(m.button, want[i].button) << i;
        EXPECT_EQ(m.left_button, want[i].left) << i;
        EXPECT_EQ(m.right_button, want[i].right) << i;
        EXPECT_EQ(m.middle_button, want[i].middle) << i;
        EXPECT_EQ(m.x, want[i].x) << i;
        EXPECT_EQ(m.y, want[i].y) << i;
        EXPECT_EQ(m.delta_x, want[i].dx) << i;
        EXPECT_EQ(m.delta_y, want[i].dy) << i;
    }
}

TEST_F(WmWindow, WheelReportsDirectionWithoutButton)
{
    pushWheel(win, 1, 5, 6);
    pushWheel(win, -2, 5, 6);
    wmHandleEvents();
    gEvents = eventsOfType(WMMOUSEEVENT);
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[0].type, WMMOUSEEVENT);
    EXPECT_EQ(gEvents[0].mouse.button, 0);
    EXPECT_EQ(gEvents[0].mouse.wheel_up, 1);
    EXPECT_EQ(gEvents[0].mouse.wheel_down, 0);
    EXPECT_EQ(gEvents[0].mouse.x, 5);
    EXPECT_EQ(gEvents[1].mouse.wheel_up, 0);
    EXPECT_EQ(gEvents[1].mouse.wheel_down, 1);
}

TEST_F(WmWindow, ResizeAndCloseRequest)
{
    pushWindowEvent(win, SDL_WINDOWEVENT_SIZE_CHANGED, 500, 400);
    pushWindowEvent(win, SDL_WINDOWEVENT_CLOSE);
    wmHandleEvents();
    // Moves reported by the window system itself would also be WMRESIZE
    // events (with the position reset); keep only the pushed ones.
    bool foreignMove = false;
    std::vector<wm_event_t> conf;
    for (const wm_event_t &e : eventsOfType(WMCONFEVENT)) {
        if (e.conf.state == WMCLOSE || e.conf.w == 500)
            conf.push_back(e);
        else
            foreignMove = true;
    }
    gEvents = conf;
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[0].type, WMCONFEVENT);
    EXPECT_EQ(gEvents[0].conf.state, WMRESIZE);
    EXPECT_EQ(gEvents[0].conf.w, 500);
    EXPECT_EQ(gEvents[0].conf.h, 400);
    EXPECT_EQ(gEvents[0].conf.x, 0);
    EXPECT_EQ(win->w, 500);
    EXPECT_EQ(win->h, 400);
    if (!foreignMove) {
        EXPECT_EQ(win->x, 40) << "a size change keeps the position";
    }
    EXPECT_EQ(gEvents[1].type, WMCONFEVENT);
    EXPECT_EQ(gEvents[1].conf.state, WMCLOSE);
    // The callback decides: the window is still there.
    EXPECT_NE(SDL_GetWindowFromID(idOf(win)), nullptr);
    EXPECT_TRUE(wm_IsKnownForTest(win));
}

TEST_F(WmWindow, StyleOptionsReachTheNativeWindow)
{
    SDL_Window *sw = static_cast<SDL_Window *>(win->handle);
    EXPECT_EQ(SDL_GetWindowFlags(sw) & SDL_WINDOW_RESIZABLE, 0u) << "shown without a sizing border unless asked";
    EXPECT_EQ(SDL_GetWindowFlags(sw) & SDL_WINDOW_BORDERLESS, 0u);

    EXPECT_EQ(wmOptions(win, WMHIDETITLE, 1), 0);
    EXPECT_NE(SDL_GetWindowFlags(sw) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_NE(SDL_GetWindowFlags(sw) & SDL_WINDOW_SHOWN, 0u) << "shown again after the change";
    EXPECT_EQ(wmOptions(win, WMHIDETITLE, 0), 0);
    EXPECT_EQ(SDL_GetWindowFlags(sw) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_NE(SDL_GetWindowFlags(sw) & SDL_WINDOW_RESIZABLE, 0u) << "full decoration includes the sizing border";
    EXPECT_EQ(wmOptions(win, WMSETRESIZEABLE, 0), 0);
    EXPECT_EQ(SDL_GetWindowFlags(sw) & SDL_WINDOW_RESIZABLE, 0u);

    wm_conf_t to{0, 5, 6, 200, 100};
    EXPECT_EQ(wmOptions(win, WMSETSIZEPOS, &to), 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(sw, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
}

TEST_F(WmWindow, QuitRequestAsksEveryWindowToClose)
{
    wm_window_t *other = wmCreateWindow(0, 0, 50, 50);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(wmShowWindow(other), 0);
    drainEvents();
    wmOptions(other, WMSETEVENTHANDLER, recordEvent);
    SDL_Event e{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    wmHandleEvents();
    std::vector<wm_event_t> closes;
    for (const wm_event_t &ev : eventsOfType(WMCONFEVENT))
        if (ev.conf.state == WMCLOSE)
            closes.push_back(ev);
    gEvents = closes;
    ASSERT_EQ(gEvents.size(), 2u);
    for (const wm_event_t &ev : gEvents) {
        EXPECT_EQ(ev.type, WMCONFEVENT);
        EXPECT_EQ(ev.conf.state, WMCLOSE);
    }
    EXPECT_NE(gEvents[0].window, gEvents[1].window);
    wmOptions(other, WMSETEVENTHANDLER, 0);
    EXPECT_EQ(wmDestroyWindow(other), 0);
}

TEST_F(WmWindow, DestroyedWindowReceivesNoEvents)
{
    Uint32 id = idOf(win);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.keysym.scancode = SDL_SCANCODE_A;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    ASSERT_EQ(wmDestroyWindow(win), 0);
    win = nullptr;
    gEvents.clear();
    wmHandleEvents();
    EXPECT_TRUE(eventsOfType(WMKEYEVENT).empty());
}

TEST(WmDisplay, DesktopModeAndModeList)
{
    REQUIRE_WM();
    EXPECT_GT(ScreenWidth, 0);
    EXPECT_GT(ScreenHeight, 0);
    EXPECT_GE(ScreenDepth, 24);
    SYS_List_t *modes = wmGetVideoModes();
    ASSERT_NE(modes, nullptr);
    bool desktop = false;
    for (SYS_List_t *n = modes; n; n = n->next) {
        auto *m = static_cast<wm_videomode_t *>(n->data);
        EXPECT_GT(m->w, 0);
        EXPECT_GT(m->h, 0);
        if (m->w == ScreenWidth && m->h == ScreenHeight)
            desktop = true;
    }
    EXPECT_TRUE(desktop) << "the desktop mode is among the listed modes";
    wmFreeVideoModes(modes);
}

TEST(WmDisplay, SwitchToDesktopModeIsNoChangeAndUnknownModeFails)
{
    REQUIRE_WM();
    switch_mode = 0;
    EXPECT_EQ(wmSetVideoMode(ScreenWidth, ScreenHeight, ScreenDepth, static_cast<float>(ScreenFreq)), 0);
    EXPECT_EQ(switch_mode, 0);
    wmResetVideoMode(); // nothing to restore
    EXPECT_EQ(wmSetVideoMode(12345, 77, 32, 0), -1);
    EXPECT_EQ(errGetLastError(), WMERRORUNKNOWNSCREENSIZE);
    EXPECT_EQ(switch_mode, 0);
}

// The show window: setup defaults, centring, clearing, callback, destruction.
class ShowWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_WM();
        WM_QUIT = 0;
        WM_KEY = 0;
        WM_SHOWCFG = nullptr;
    }
    void TearDown() override
    {
        DESTROYWINDOW();
        CFG_FS = -1;
        WM_SHOWCFG = nullptr;
    }
};

TEST_F(ShowWindow, WindowedIsCentredClearedAndReadsBack)
{
    CFG_FS = 0;
    int32_t W = 0, H = 0, FS = 1;
    CREATEWINDOW("demo", W, H, FS);
    ASSERT_NE(WINDOW, nullptr);
    EXPECT_EQ(W, 1024);
    EXPECT_EQ(H, 576);
    EXPECT_EQ(FS, 0);
    EXPECT_EQ(WINDOW->x, (ScreenWidth - 1024) / 2);
    EXPECT_EQ(WINDOW->y, (ScreenHeight - 576) / 2);
    EXPECT_STREQ(WINDOW->title, "demo");
    EXPECT_EQ(WINDOW->callback, &WINDOW_CALLBACK);

    // Clear to a colour for a few frames and read a pixel back.
    for (int frame = 0; frame < 3; ++frame) {
        glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        unsigned char px[4] = {};
        glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(px[0], 255);
        EXPECT_NEAR(px[1], 128, 1);
        EXPECT_EQ(px[2], 0);
        wmSwapBuffers(WINDOW);
        wmHandleEvents();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShowWindow, SetupHookChoosesTheSize)
{
    WM_SHOWCFG = [] {
        CFG_W = 640;
        CFG_H = 360;
        CFG_FS = 0;
        return int32_t{0};
    };
    int32_t W = 0, H = 0, FS = 1;
    CREATEWINDOW("demo", W, H, FS);
    ASSERT_NE(WINDOW, nullptr);
    EXPECT_EQ(W, 640);
    EXPECT_EQ(H, 360);
    EXPECT_EQ(WINDOW->w, 640);
}

TEST_F(ShowWindow, CallbackTracksKeysQuitMouseAndViewport)
{
    CFG_FS = 0;
    int32_t W = 0, H = 0, FS = 0;
    CREATEWINDOW("demo", W, H, FS);
    ASSERT_NE(WINDOW, nullptr);
    drainEvents();

    pushKey(WINDOW, true, SDL_SCANCODE_A);
    wmHandleEvents();
    EXPECT_EQ(WM_KEY, WM_A);
    EXPECT_FALSE(WM_QUIT);

    pushKey(WINDOW, true, SDL_SCANCODE_ESCAPE);
    wmHandleEvents();
    EXPECT_EQ(WM_KEY, 1);
    EXPECT_TRUE(WM_QUIT) << "Escape press ends the show";
    WM_KEY = 0;
    pushKey(WINDOW, false, SDL_SCANCODE_ESCAPE);
    wmHandleEvents();
    EXPECT_EQ(WM_KEY, 1);

    // The latest press apart: a keystroke whose press and release come in
    // one batch, and a release alone.
    WM_KEY = WM_KEYPRESS = 0;
    pushKey(WINDOW, true, SDL_SCANCODE_SPACE);
    pushKey(WINDOW, false, SDL_SCANCODE_SPACE);
    wmHandleEvents();
    EXPECT_EQ(WM_KEY, WM_SPACE);
    EXPECT_EQ(WM_KEYPRESS, WM_SPACE);
    WM_KEY = WM_KEYPRESS = 0;
    pushKey(WINDOW, false, SDL_SCANCODE_L);
    wmHandleEvents();
    EXPECT_EQ(WM_KEY, WM_L);
    EXPECT_EQ(WM_KEYPRESS, 0) << "a release is no press";

    pushMotion(WINDOW, 33, 44);
    wmHandleEvents();
    EXPECT_EQ(WMMOUSEX, 33);
    EXPECT_EQ(WMMOUSEY, 44);

    pushWindowEvent(WINDOW, SDL_WINDOWEVENT_SIZE_CHANGED, 300, 200);
    wmHandleEvents();
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[0], 0);
    EXPECT_EQ(vp[1], 0);
    EXPECT_EQ(vp[2], 300);
    EXPECT_EQ(vp[3], 200);

    WM_QUIT = 0;
    pushWindowEvent(WINDOW, SDL_WINDOWEVENT_CLOSE);
    wmHandleEvents();
    EXPECT_TRUE(WM_QUIT) << "a close request ends the show";
    EXPECT_NE(WINDOW, nullptr);
}

// A full-screen size the display has no mode for takes the nearest one it
// has; under our Xvfb the 1920 x 1080 desktop is the only mode.
TEST(WmDisplay, NearestModeOfSizesTheDisplayLacks)
{
    REQUIRE_WM();
    int w = ScreenWidth, h = ScreenHeight;
    EXPECT_EQ(wmNearestVideoMode(&w, &h), 0) << "the desktop mode is listed";
    EXPECT_EQ(w, ScreenWidth);
    EXPECT_EQ(h, ScreenHeight);
    EXPECT_EQ(wmNearestVideoMode(nullptr, &h), 0);
    if (!qvtest::SharedXvfb().startedServer())
        return; // another display lists modes of its own
    struct Case {
        int w, h, ew, eh;
    } cases[] = {
        {800, 600, 1920, 1080}, // the smallest mode at least as large
        {1919, 1080, 1920, 1080},
        {1921, 1080, 1920, 1080}, // none is as large: the largest
        {99999, 99999, 1920, 1080},
    };
    for (const Case &c : cases) {
        int cw = c.w, ch = c.h;
        EXPECT_EQ(wmNearestVideoMode(&cw, &ch), 1) << c.w << "x" << c.h;
        EXPECT_EQ(cw, c.ew);
        EXPECT_EQ(ch, c.eh);
    }
}

TEST_F(ShowWindow, FullScreenWindowCoversTheDisplay)
{
    CFG_FS = -1;
    int32_t W = 0, H = 0, FS = 0;
    CREATEWINDOW("demo", W, H, FS);
    ASSERT_NE(WINDOW, nullptr);
    // 800 x 600, or the display's nearest mode when it lists no such mode:
    // the drawing area is the size the show is told.
    int ew = 800, eh = 600;
    wmNearestVideoMode(&ew, &eh);
    EXPECT_EQ(W, ew);
    EXPECT_EQ(H, eh);
    EXPECT_EQ(CFG_W, ew);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window *>(WINDOW->handle), &dw, &dh);
    EXPECT_EQ(dw, W);
    EXPECT_EQ(dh, H);
    EXPECT_NE(FS, 0);
    EXPECT_EQ(WINDOW->x, 0);
    EXPECT_EQ(WINDOW->y, 0);
    EXPECT_EQ(WINDOW->fullscreen, 1);
    EXPECT_EQ(WINDOW->hide_mouse, 1);
    EXPECT_EQ(WINDOW->style & WMSTYLE_CAPTION, 0u) << "decoration removed";
    SDL_Window *sw = static_cast<SDL_Window *>(WINDOW->handle);
    EXPECT_NE(SDL_GetWindowFlags(sw) & SDL_WINDOW_FULLSCREEN, 0u);
}

TEST_F(ShowWindow, DestroyTwiceIsHarmless)
{
    CFG_FS = 0;
    int32_t W = 0, H = 0, FS = 0;
    CREATEWINDOW("demo", W, H, FS);
    ASSERT_NE(WINDOW, nullptr);
    DESTROYWINDOW();
    EXPECT_EQ(WINDOW, nullptr);
    DESTROYWINDOW();
    EXPECT_EQ(WINDOW, nullptr);
}

} // namespace

namespace {

// The shared GL test window gives other modules' tests a current context with
// the table loaded, and can be opened again after closing.
TEST(GLTestWindowHelper, OpensWithCurrentContextAndTable)
{
    REQUIRE_WM();
    for (int round = 0; round < 2; ++round) {
        qvtest::GLTestWindow w;
        ASSERT_TRUE(w.open(64, 32)) << w.error();
        EXPECT_EQ(SDL_GL_GetCurrentContext(), w.glContext());
        ASSERT_NE(glGetString, nullptr);
        EXPECT_NE(glGetString(GL_VERSION), nullptr);
        EXPECT_NE(glGenFramebuffersEXT, nullptr);
        GLint vp[4] = {};
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[2], 64);
        EXPECT_EQ(vp[3], 32);
        w.close();
        EXPECT_FALSE(w.isOpen());
    }
}

} // namespace
