/* WM.cpp - window manager: window records, options, start-up sequence and
 * the platform-neutral half of event building.
 *
 * The SDL2 services sit in files of their own: wm_sdl.cpp (native windows,
 * events, GL context), wgl_sdl.cpp (GL library, entry-point query, swap
 * interval), dm_sdl.cpp (display modes), dpms_sdl.cpp (screen saver),
 * msgbox_sdl.cpp (fatal message box).
 *
 * wmOptions: 0 WMGETVCARDNAME, 1 WMGETVCARDMEM, 5..8 the desktop mode (no
 * window needed); 3 WMSETEVENTHANDLER, 4 WMSETSIZEPOS, 9..12 the window's
 * size and position, 13 WMGETSIZEPOS, 100 WMHIDEMOUSE, 101 WMSETFULLSCREEN,
 * 102 WMSETTITLE, 103 WMSETTRANSPARENCY (no effect), 104 WMHIDETITLE,
 * 105/106 WMSETPARAM/WMGETPARAM, 108 WMSETRESIZEABLE, 109 WMSETHIDDEN, 200 WMVSYNC (no
 * effect). Any other id with a window does nothing and returns 0.
 */
#include "wm_local.h"
#include "GLTable.h"

#include <cstring>

static_assert(WM_LSHIFT == 75 && WM_UP == 88 && WM_RIGHT == 100 && WM_ALT == 109, "key codes follow the keyboard rows");

/* ---- process-wide state ---- */
SYS_List_t *wmWindowList = nullptr;
int ScreenWidth = 0, ScreenHeight = 0, ScreenDepth = 0, ScreenFreq = 0;
char *VCardName = nullptr;
int VCardMem = 0;
int switch_mode = 0;
static bool wm_started = false;

bool wm_IsKnown(const wm_window_t *win)
{
    if (!win)
        return false;
    for (SYS_List_t *n = wmWindowList; n; n = n->next)
        if (n->data == win)
            return true;
    return false;
}

void wm_Dispatch(wm_window_t *win, wm_event_t *ev)
{
    ev->window = win;
    if (win->callback)
        win->callback(ev);
}

void wm_FillMouse(wm_window_t *win, wm_event_t *ev, int x, int y)
{
    ev->type = WMMOUSEEVENT;
    ev->mouse.left_button = win->left_button;
    ev->mouse.middle_button = win->middle_button;
    ev->mouse.right_button = win->right_button;
    ev->mouse.x = x;
    ev->mouse.y = y;
    ev->mouse.delta_x = x - win->prev_mouse_x;
    ev->mouse.delta_y = y - win->prev_mouse_y;
    win->prev_mouse_x = x;
    win->prev_mouse_y = y;
}

int wmInit(void)
{
    errClear();
    WM_LOG("", "  - initialize WGL subsystem...\n");
    if (wglInit() != 0) {
        WM_LOG("", " ! FATAL ERROR in WGL initialization.\n");
        errSetLastError(WMERRORGLINIT);
        return -1;
    }
    WM_LOG("", " ...done.\n");
    if (glLoad() != 0) {
        WM_LOG("", " ! FATAL ERROR in OpenGL initialization.\n");
        errSetLastError(WMERRORGLINIT);
        return -1;
    }
    /* No adapter query libraries on this platform: the adapter name is taken
       from the GL renderer string when the first context exists, the video
       memory stays 0 (unknown). */
    WM_LOG("", "  - initialize adapter query (GL renderer)...\n");
    WM_LOG("", " ...done.\n");

    /* The windowing system must run before the screen saver and the desktop
       mode can be read; its start takes the place of the window class. */
    if (wm_VideoStart() != 0) {
        errSetLastError(WMERRORCLASSREG);
        return -1;
    }
    dpmsInit();
    dmInit();
    wm_started = true;
    errClear();
    return 0;
}

int wmDone(void)
{
    errClear();
    if (!wm_started)
        return 0;
    while (wmWindowList)
        wmDestroyWindow(static_cast<wm_window_t *>(wmWindowList->data));
    dmDone();
    dpmsDone();
    wglDone();
    wm_VideoStop();
    if (VCardName)
        SYS_MemFree(VCardName);
    VCardMem = 0;
    wm_started = false;
    errClear();
    return 0;
}

wm_window_t *wmCreateWindow(int x, int y, int w, int h)
{
    errClear();
    wm_window_t *win = static_cast<wm_window_t *>(SYS_MemGet(sizeof(wm_window_t), "New Window"));
    if (!win) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    memset(win, 0, sizeof *win);
    win->x = x;
    win->y = y;
    win->w = w;
    win->h = h;
    win->style = WMSTYLE_DECORATED;
    SYS_List_t *list = SYS_ListAddFirst(wmWindowList, win);
    if (!list) {
        SYS_MemFree(win);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    wmWindowList = list;
    return win;
}

static void wm_SetResizeable(wm_window_t *win, int value)
{
    win->resizeable = value;
    if (value)
        win->style |= WMSTYLE_SIZEBOX;
    else
        win->style &= ~static_cast<uint32_t>(WMSTYLE_SIZEBOX);
}

intptr_t wmOptions(wm_window_t *win, int option, intptr_t value)
{
    errClear();
    switch (option) {
        case WMGETVCARDNAME: return reinterpret_cast<intptr_t>(VCardName);
        case WMGETVCARDMEM: return VCardMem;
        case WMGETSCREENWIDTH: return ScreenWidth;
        case WMGETSCREENHEIGHT: return ScreenHeight;
        case WMGETSCREENDEPTH: return ScreenDepth;
        case WMGETSCREENFREQ: return ScreenFreq;
        default: break;
    }
    if (!win) {
        errSetLastError(WMERRORINVALIDHANDLE);
        return -1;
    }
    switch (option) {
        case WMSETEVENTHANDLER: win->callback = reinterpret_cast<wm_callback_t>(value); return 0;
        case WMSETSIZEPOS: {
            const wm_conf_t *c = reinterpret_cast<const wm_conf_t *>(value);
            if (!c) {
                errSetLastError(ERRWRONGPARAMETER);
                return -1;
            }
            win->x = c->x;
            win->y = c->y;
            win->w = c->w;
            win->h = c->h;
            if (win->handle)
                wm_NativeSetSizePos(win);
            return 0;
        }
        case WMGETWINDOWWIDTH: return win->w;
        case WMGETWINDOWHEIGHT: return win->h;
        case WMGETWINDOWX: return win->x;
        case WMGETWINDOWY: return win->y;
        case WMGETSIZEPOS: {
            wm_conf_t *c = reinterpret_cast<wm_conf_t *>(value);
            if (c) {
                c->x = win->x;
                c->y = win->y;
                c->w = win->w;
                c->h = win->h;
            }
            return 0;
        }
        case WMHIDEMOUSE:
            win->hide_mouse = static_cast<int>(value);
            if (wm_started)
                wm_NativeShowCursor(value ? 0 : 1);
            return 0;
        case WMSETFULLSCREEN:
            win->fullscreen = value ? 1 : 0;
            if (win->handle)
                wm_NativeFullscreen(win, win->fullscreen);
            return 0;
        case WMSETTITLE:
            if (win->title)
                SYS_MemFree(win->title);
            win->title = value ? SYS_StrDup(reinterpret_cast<const char *>(value)) : nullptr;
            if (win->handle)
                wm_NativeSetTitle(win);
            return 0;
        case WMHIDETITLE:
            win->hideTitle = static_cast<int>(value);
            if (value)
                win->style &= ~static_cast<uint32_t>(WMSTYLE_DECORATED);
            else
                win->style |= WMSTYLE_DECORATED;
            if (win->handle)
                wm_NativeApplyStyle(win);
            return 0;
        case WMSETPARAM: win->param = reinterpret_cast<void *>(value); return 0;
        case WMGETPARAM: return reinterpret_cast<intptr_t>(win->param);
        case WMSETRESIZEABLE:
            wm_SetResizeable(win, static_cast<int>(value));
            if (win->handle)
                wm_NativeApplyStyle(win);
            return 0;
        case WMSETHIDDEN: win->show = value ? -1 : 0; return 0;
        case WMSETTRANSPARENCY:
        case WMVSYNC:
        default: return 0;
    }
}

static void wm_LogGLDescription(void)
{
    auto str = [](GLenum name) -> const char * {
        const GLubyte *s = glGetString ? glGetString(name) : nullptr;
        return s ? reinterpret_cast<const char *>(s) : "(null)";
    };
    auto num = [](GLenum name) -> int {
        GLint v = 0;
        if (glGetIntegerv)
            glGetIntegerv(name, &v);
        return v;
    };
    WM_LOG("", " - GL_VENDOR: %s\n", str(GL_VENDOR));
    WM_LOG("", " - GL_RENDERER: %s\n", str(GL_RENDERER));
    WM_LOG("", " - GL_VERSION: %s\n", str(GL_VERSION));
    WM_LOG("", " - GL_SHADING_LANGUAGE_VERSION: %s\n", str(GL_SHADING_LANGUAGE_VERSION));
    WM_LOG("", " - GL_EXTENSIONS: %s\n", str(GL_EXTENSIONS));
    WM_LOG("", " - GL_MAX_TEXTURE_UNITS: %d\n", num(GL_MAX_TEXTURE_UNITS));
    WM_LOG("", " - GL_MAX_VERTEX_ATTRIBS_ARB: %d\n", num(GL_MAX_VERTEX_ATTRIBS_ARB));
    WM_LOG("", " - GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB: %d\n", num(GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB));
    WM_LOG("", " - GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB: %d\n", num(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB));
    WM_LOG("", " - GL_MAX_VARYING_FLOATS_ARB: %d\n", num(GL_MAX_VARYING_FLOATS_ARB));
    WM_LOG("", " - GL_MAX_TEXTURE_IMAGE_UNITS_ARB: %d\n", num(GL_MAX_TEXTURE_IMAGE_UNITS_ARB));
    WM_LOG("", " - GL_MAX_TEXTURE_COORDS_ARB: %d\n", num(GL_MAX_TEXTURE_COORDS_ARB));
    WM_LOG("", " - GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB: %d\n", num(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB));
    WM_LOG("", " - GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB: %d\n", num(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB));
    /* The adapter name of this platform is the GL renderer string. */
    if (!VCardName && glGetString) {
        const GLubyte *r = glGetString(GL_RENDERER);
        if (r)
            VCardName = SYS_StrDup(reinterpret_cast<const char *>(r));
    }
}

int wmShowWindow(wm_window_t *win)
{
    errClear();
    if (!win) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    wm_SetResizeable(win, win->resizeable);
    int r = wm_NativeCreate(win);
    if (r == -1) {
        errSetLastError(WMERRORWINDOWCREATING);
        return -1;
    }
    if (r != 0) {
        errSetLastError(WMERRORGLINIT);
        return -1;
    }
    wm_LogGLDescription();
    errClear();
    return 0;
}

int wmHideWindow(wm_window_t *win)
{
    errClear();
    if (!win) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (win->handle)
        wm_NativeHide(win);
    return 0;
}

int wmDestroyWindow(wm_window_t *win)
{
    errClear();
    if (!win || !wm_IsKnown(win)) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (win->handle) {
        /* The callback hears that its window is going away. */
        wm_event_t ev{};
        ev.type = WMCONFEVENT;
        ev.conf.state = WMCLOSE;
        wm_Dispatch(win, &ev);
        wm_NativeHide(win);
        wm_NativeShowCursor(1);
        wm_NativeDestroy(win);
    }
    wmWindowList = SYS_ListDelItem(wmWindowList, win);
    if (win->title)
        SYS_MemFree(win->title);
    SYS_MemFree(win);
    errClear();
    return 0;
}

void wmHandleEvents(void)
{
    if (wm_started)
        wm_NativeHandleEvents();
}

void wmSwapBuffers(wm_window_t *win)
{
    if (win && win->handle)
        wm_NativeSwap(win);
}

void wmActiveGLPlane(wm_window_t *win)
{
    if (win && win->handle)
        wm_NativeMakeCurrent(win);
}

void wmFadeScreen(int way, float sec)
{
    (void)way;
    (void)sec;
    errClear();
}

void wmFadeRelease(void)
{
    errClear();
}

int wmNearestVideoMode(int *w, int *h)
{
    errClear();
    if (!w || !h)
        return 0;
    SYS_List_t *modes = wmGetVideoModes();
    if (!modes)
        return 0;
    bool listed = false, found = false;
    int bw = 0, bh = 0; /* the smallest mode at least as large */
    int lw = 0, lh = 0; /* the largest mode */
    for (SYS_List_t *n = modes; n; n = n->next) {
        const wm_videomode_t *m = static_cast<const wm_videomode_t *>(n->data);
        const long long area = static_cast<long long>(m->w) * m->h;
        listed = listed || (m->w == *w && m->h == *h);
        if (m->w >= *w && m->h >= *h && (!found || area < static_cast<long long>(bw) * bh)) {
            bw = m->w;
            bh = m->h;
            found = true;
        }
        if (area > static_cast<long long>(lw) * lh) {
            lw = m->w;
            lh = m->h;
        }
    }
    wmFreeVideoModes(modes);
    if (listed || lw <= 0)
        return 0;
    *w = found ? bw : lw;
    *h = found ? bh : lh;
    return 1;
}
