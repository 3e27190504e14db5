/* wm_sdl.cpp - native windows, GL contexts and event translation over SDL2.
 *
 * A window record's handle is its SDL_Window; DC names the same window once
 * the GL context exists, HGL the SDL_GLContext. The pixel format of the
 * reference platform becomes the SDL GL attributes, set before the window is
 * made because X11 fixes the visual at creation. */
#include "wm_local.h"
#include "GLTable.h"

#include <SDL.h>

#include <cstdlib>
#include <vector>

namespace {

/* SDL scancode -> WM_ key code; 512 entries, every unlisted key gives 0. */
struct KeyTable {
    unsigned char code[SDL_NUM_SCANCODES] = {};
    KeyTable()
    {
        static const struct {
            int sc, wm;
        } map[] = {
            {SDL_SCANCODE_ESCAPE, WM_ESC},
            {SDL_SCANCODE_F1, WM_F1},
            {SDL_SCANCODE_F2, WM_F2},
            {SDL_SCANCODE_F3, WM_F3},
            {SDL_SCANCODE_F4, WM_F4},
            {SDL_SCANCODE_F5, WM_F5},
            {SDL_SCANCODE_F6, WM_F6},
            {SDL_SCANCODE_F7, WM_F7},
            {SDL_SCANCODE_F8, WM_F8},
            {SDL_SCANCODE_F9, WM_F9},
            {SDL_SCANCODE_F10, WM_F10},
            {SDL_SCANCODE_F11, WM_F11},
            {SDL_SCANCODE_F12, WM_F12},
            {SDL_SCANCODE_SCROLLLOCK, WM_SCRLOCK},
            {SDL_SCANCODE_PAUSE, WM_PAUSE},
            {SDL_SCANCODE_GRAVE, WM_GRAVE},
            {SDL_SCANCODE_1, WM_1},
            {SDL_SCANCODE_2, WM_2},
            {SDL_SCANCODE_3, WM_3},
            {SDL_SCANCODE_4, WM_4},
            {SDL_SCANCODE_5, WM_5},
            {SDL_SCANCODE_6, WM_6},
            {SDL_SCANCODE_7, WM_7},
            {SDL_SCANCODE_8, WM_8},
            {SDL_SCANCODE_9, WM_9},
            {SDL_SCANCODE_0, WM_0},
            {SDL_SCANCODE_MINUS, WM_MINUS},
            {SDL_SCANCODE_EQUALS, WM_EQUAL},
            {SDL_SCANCODE_BACKSPACE, WM_BACKSPACE},
            {SDL_SCANCODE_INSERT, WM_INSERT},
            {SDL_SCANCODE_HOME, WM_HOME},
            {SDL_SCANCODE_PAGEUP, WM_PAGEUP},
            {SDL_SCANCODE_NUMLOCKCLEAR, WM_PAD_LOCK},
            {SDL_SCANCODE_KP_DIVIDE, WM_PAD_SLASH},
            {SDL_SCANCODE_KP_MULTIPLY, WM_PAD_ASTERISK},
            {SDL_SCANCODE_KP_MINUS, WM_PAD_MINUS},
            {SDL_SCANCODE_TAB, WM_TAB},
            {SDL_SCANCODE_Q, WM_Q},
            {SDL_SCANCODE_W, WM_W},
            {SDL_SCANCODE_E, WM_E},
            {SDL_SCANCODE_R, WM_R},
            {SDL_SCANCODE_T, WM_T},
            {SDL_SCANCODE_Y, WM_Y},
            {SDL_SCANCODE_U, WM_U},
            {SDL_SCANCODE_I, WM_I},
            {SDL_SCANCODE_O, WM_O},
            {SDL_SCANCODE_P, WM_P},
            {SDL_SCANCODE_LEFTBRACKET, WM_LBRACKET},
            {SDL_SCANCODE_RIGHTBRACKET, WM_RBRACKET},
            {SDL_SCANCODE_RETURN, WM_ENTER},
            {SDL_SCANCODE_RETURN2, WM_ENTER},
            {SDL_SCANCODE_DELETE, WM_DELETE},
            {SDL_SCANCODE_END, WM_END},
            {SDL_SCANCODE_PAGEDOWN, WM_PAGEDOWN},
            {SDL_SCANCODE_KP_7, WM_PAD_7},
            {SDL_SCANCODE_KP_8, WM_PAD_8},
            {SDL_SCANCODE_KP_9, WM_PAD_9},
            {SDL_SCANCODE_KP_PLUS, WM_PAD_PLUS},
            {SDL_SCANCODE_CAPSLOCK, WM_CAPSLOCK},
            {SDL_SCANCODE_A, WM_A},
            {SDL_SCANCODE_S, WM_S},
            {SDL_SCANCODE_D, WM_D},
            {SDL_SCANCODE_F, WM_F},
            {SDL_SCANCODE_G, WM_G},
            {SDL_SCANCODE_H, WM_H},
            {SDL_SCANCODE_J, WM_J},
            {SDL_SCANCODE_K, WM_K},
            {SDL_SCANCODE_L, WM_L},
            {SDL_SCANCODE_SEMICOLON, WM_SEMICOLON},
            {SDL_SCANCODE_APOSTROPHE, WM_APOSTROPHE},
            /* The extra key beside the left Shift of 102/105-key keyboards. */
            {SDL_SCANCODE_NONUSBACKSLASH, WM_NUMBERSIGN},
            /* ISO keyboards report the key left of Enter here; it sits where
               the backslash key of other keyboards is. */
            {SDL_SCANCODE_NONUSHASH, WM_BACKSLASH},
            {SDL_SCANCODE_KP_4, WM_PAD_4},
            {SDL_SCANCODE_KP_5, WM_PAD_5},
            {SDL_SCANCODE_KP_6, WM_PAD_6},
            {SDL_SCANCODE_BACKSLASH, WM_BACKSLASH},
            {SDL_SCANCODE_Z, WM_Z},
            {SDL_SCANCODE_X, WM_X},
            {SDL_SCANCODE_C, WM_C},
            {SDL_SCANCODE_V, WM_V},
            {SDL_SCANCODE_B, WM_B},
            {SDL_SCANCODE_N, WM_N},
            {SDL_SCANCODE_M, WM_M},
            {SDL_SCANCODE_COMMA, WM_COMMA},
            {SDL_SCANCODE_PERIOD, WM_PERIOD},
            {SDL_SCANCODE_SLASH, WM_SLASH},
            {SDL_SCANCODE_UP, WM_UP},
            {SDL_SCANCODE_KP_1, WM_PAD_1},
            {SDL_SCANCODE_KP_2, WM_PAD_2},
            {SDL_SCANCODE_KP_3, WM_PAD_3},
            /* Keypad Enter is reported as the main Enter key. */
            {SDL_SCANCODE_KP_ENTER, WM_ENTER},
            {SDL_SCANCODE_SPACE, WM_SPACE},
            {SDL_SCANCODE_LEFT, WM_LEFT},
            {SDL_SCANCODE_DOWN, WM_DOWN},
            {SDL_SCANCODE_RIGHT, WM_RIGHT},
            {SDL_SCANCODE_KP_0, WM_PAD_0},
            {SDL_SCANCODE_KP_PERIOD, WM_PAD_PERIOD},
            /* Modifiers are reported as the generic keys, not left/right. */
            {SDL_SCANCODE_LSHIFT, WM_SHIFT},
            {SDL_SCANCODE_RSHIFT, WM_SHIFT},
            {SDL_SCANCODE_LCTRL, WM_CTRL},
            {SDL_SCANCODE_RCTRL, WM_CTRL},
            {SDL_SCANCODE_LALT, WM_ALT},
            {SDL_SCANCODE_RALT, WM_ALT},
            {SDL_SCANCODE_LGUI, WM_APPLE},
            {SDL_SCANCODE_RGUI, WM_APPLE},
        };
        for (const auto &m : map)
            code[m.sc] = static_cast<unsigned char>(m.wm);
    }
};

const KeyTable &keyTable()
{
    static const KeyTable table;
    return table;
}

wm_window_t *windowFromID(Uint32 id)
{
    SDL_Window *sw = SDL_GetWindowFromID(id);
    if (!sw)
        return nullptr;
    for (SYS_List_t *n = wmWindowList; n; n = n->next) {
        wm_window_t *w = static_cast<wm_window_t *>(n->data);
        if (w->handle == sw)
            return w;
    }
    return nullptr;
}

SDL_Window *sdlWindow(const wm_window_t *win)
{
    return static_cast<SDL_Window *>(win->handle);
}

void setGLAttributes(void)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (ScreenDepth > 0 && ScreenDepth <= 16) {
        /* A 16-bit desktop: colour as deep as the desktop, no alpha. */
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, ScreenDepth == 16 ? 6 : 5);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    } else {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    }
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

} // namespace

int wmKeycodeFromScancode(int scancode)
{
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return keyTable().code[scancode];
}

int wm_VideoStart(void)
{
    /* A close request of the last window is a window event like any other,
       not a request to quit the program; SDL_QUIT then only means a signal
       or the end of the session. */
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    /* No display: SDL's off-screen driver on purpose (windows and GL contexts
       that nobody sees, for the unattended modes), not whatever driver its
       probing order happens to leave. SDL_VIDEODRIVER still wins. */
    const char *driver = getenv("SDL_VIDEODRIVER");
    if (!wmHaveDisplay() && !(driver && *driver))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        WM_LOG("", " ! unable to start the windowing system: %s\n", SDL_GetError());
        return -1;
    }
    return 0;
}

void wm_VideoStop(void)
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

int wm_NativeCreate(wm_window_t *win)
{
    if (win->handle)
        return 0;
    setGLAttributes();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (!(win->style & WMSTYLE_CAPTION))
        flags |= SDL_WINDOW_BORDERLESS;
    if (win->style & WMSTYLE_SIZEBOX)
        flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window *sw = SDL_CreateWindow(win->title ? win->title : "", win->x, win->y, win->w, win->h, flags);
    if (!sw) {
        WM_LOG("[gl]", "error in choose pixel format.\n");
        WM_LOG("", " ! window creation failed: %s\n", SDL_GetError());
        return -1;
    }
    win->handle = sw;
    wm_NativeShowCursor(win->hide_mouse ? 0 : 1);
    if (win->show != -1) {
        SDL_ShowWindow(sw);
        SDL_RaiseWindow(sw);
    }

    /* The context. */
    win->DC = sw;
    win->PixelFormat = 1;
    win->SPF = 1;
    SDL_GLContext ctx = SDL_GL_CreateContext(sw);
    if (!ctx) {
        WM_LOG("[gl]", "error in GL context creating.\n");
        return -2;
    }
    win->HGL = ctx;
    if (SDL_GL_MakeCurrent(sw, ctx) != 0) {
        WM_LOG("[gl]", "error in context switching.\n");
        return -2;
    }
    glLoadExtensions();
    if (win->fullscreen)
        wm_NativeFullscreen(win, 1);
    return 0;
}

void wm_NativeDestroy(wm_window_t *win)
{
    SDL_Window *sw = sdlWindow(win);
    if (win->HGL) {
        if (SDL_GL_GetCurrentContext() == win->HGL)
            SDL_GL_MakeCurrent(sw, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(win->HGL));
        win->HGL = nullptr;
    }
    win->DC = nullptr;
    if (sw)
        SDL_DestroyWindow(sw);
    win->handle = nullptr;
}

void wm_NativeHide(wm_window_t *win)
{
    SDL_HideWindow(sdlWindow(win));
}

void wm_NativeSetTitle(wm_window_t *win)
{
    SDL_SetWindowTitle(sdlWindow(win), win->title ? win->title : "");
}

void wm_NativeApplyStyle(wm_window_t *win)
{
    SDL_Window *sw = sdlWindow(win);
    bool visible = (SDL_GetWindowFlags(sw) & SDL_WINDOW_SHOWN) != 0;
    if (visible)
        SDL_HideWindow(sw);
    SDL_SetWindowBordered(sw, (win->style & WMSTYLE_CAPTION) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(sw, (win->style & WMSTYLE_SIZEBOX) ? SDL_TRUE : SDL_FALSE);
    if (visible)
        SDL_ShowWindow(sw);
}

void wm_NativeSetSizePos(wm_window_t *win)
{
    SDL_Window *sw = sdlWindow(win);
    SDL_SetWindowPosition(sw, win->x, win->y);
    SDL_SetWindowSize(sw, win->w, win->h);
    if (win->show != -1)
        SDL_ShowWindow(sw);
}

void wm_NativeShowCursor(int show)
{
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void wm_NativeFullscreen(wm_window_t *win, int on)
{
    SDL_Window *sw = sdlWindow(win);
    if (!on) {
        SDL_SetWindowFullscreen(sw, 0);
        return;
    }
    int w, h, depth;
    float freq;
    if (dm_PendingMode(&w, &h, &depth, &freq)) {
        /* A mode chosen with wmSetVideoMode: a real mode switch. */
        SDL_DisplayMode want{}, got{};
        want.w = w;
        want.h = h;
        want.refresh_rate = static_cast<int>(freq);
        int display = SDL_GetWindowDisplayIndex(sw);
        if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &got))
            SDL_SetWindowDisplayMode(sw, &got);
        if (SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN) == 0)
            return;
        WM_LOG("", " ! full screen at %dx%d refused: %s\n", w, h, SDL_GetError());
    }
    /* No mode switch asked for: full screen at the desktop mode. */
    if (SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        WM_LOG("", " ! full screen refused: %s\n", SDL_GetError());
}

void wm_NativeSwap(wm_window_t *win)
{
    SDL_GL_SwapWindow(sdlWindow(win));
}

void wm_NativeMakeCurrent(wm_window_t *win)
{
    if (win->HGL)
        SDL_GL_MakeCurrent(sdlWindow(win), static_cast<SDL_GLContext>(win->HGL));
}

static void translateEvent(const SDL_Event &e)
{
    wm_event_t ev{};
    wm_window_t *win = nullptr;
    switch (e.type) {
        case SDL_QUIT: {
            /* A signal or the end of the session: every window is asked to close.
           Callbacks may destroy windows, so the list is copied first. */
            std::vector<wm_window_t *> all;
            for (SYS_List_t *n = wmWindowList; n; n = n->next)
                all.push_back(static_cast<wm_window_t *>(n->data));
            for (wm_window_t *w : all) {
                if (!wm_IsKnown(w) || !w->handle)
                    continue;
                wm_event_t q{};
                q.type = WMCONFEVENT;
                q.conf.state = WMCLOSE;
                wm_Dispatch(w, &q);
            }
            return;
        }
        case SDL_WINDOWEVENT:
            win = windowFromID(e.window.windowID);
            if (!win)
                return;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    ev.type = WMCONFEVENT;
                    ev.conf.state = WMCLOSE;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    /* New drawing-area size; the position stays. */
                    win->w = e.window.data1;
                    win->h = e.window.data2;
                    ev.type = WMCONFEVENT;
                    ev.conf.state = WMRESIZE;
                    ev.conf.w = win->w;
                    ev.conf.h = win->h;
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    /* The drawing area in its own coordinates: x and y become 0. */
                    win->x = 0;
                    win->y = 0;
                    SDL_GetWindowSize(static_cast<SDL_Window *>(win->handle), &win->w, &win->h);
                    ev.type = WMCONFEVENT;
                    ev.conf.state = WMRESIZE;
                    ev.conf.w = win->w;
                    ev.conf.h = win->h;
                    break;
                default: return;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            win = windowFromID(e.key.windowID);
            if (!win)
                return;
            ev.type = WMKEYEVENT;
            ev.key.state = e.type == SDL_KEYDOWN ? WMKEYPRESSED : WMKEYRELEASED;
            ev.key.keycode = wmKeycodeFromScancode(e.key.keysym.scancode);
            break;
        case SDL_MOUSEMOTION:
            win = windowFromID(e.motion.windowID);
            if (!win)
                return;
            wm_FillMouse(win, &ev, e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            win = windowFromID(e.button.windowID);
            if (!win)
                return;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            int button;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT:
                    win->left_button = down;
                    button = down ? WMBUTTONLEFTDOWN : WMBUTTONLEFTUP;
                    break;
                case SDL_BUTTON_RIGHT:
                    win->right_button = down;
                    button = down ? WMBUTTONRIGHTDOWN : WMBUTTONRIGHTUP;
                    break;
                case SDL_BUTTON_MIDDLE:
                    win->middle_button = down;
                    button = down ? WMBUTTONMIDDLEDOWN : WMBUTTONMIDDLEUP;
                    break;
                default: return; /* extra buttons have no code */
            }
            wm_FillMouse(win, &ev, e.button.x, e.button.y);
            ev.mouse.button = button;
            break;
        }
        case SDL_MOUSEWHEEL: {
            win = windowFromID(e.wheel.windowID);
            if (!win)
                return;
            int dy = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                dy = -dy;
            if (dy == 0)
                return; /* horizontal scrolling has no member */
            wm_FillMouse(win, &ev, e.wheel.mouseX, e.wheel.mouseY);
            if (dy > 0)
                ev.mouse.wheel_up = 1;
            else
                ev.mouse.wheel_down = 1;
            break;
        }
        default: return;
    }
    wm_Dispatch(win, &ev);
}

void wm_NativeHandleEvents(void)
{
    SDL_Event e;
    while (SDL_PollEvent(&e))
        translateEvent(e);
}
