/* WM.h - window manager, show window and GL capability check.
 *
 * The window manager is the framework's only contact with the windowing
 * system (SDL2 video on this platform). It owns every top-level window, gives
 * each a double-buffered GL context, turns window-system events into one small
 * record (wm_event_t) handed to a per-window callback, and offers the desktop
 * mode, the list of display modes, full-screen mode switches and suppression
 * of the screen saver while the program runs.
 *
 * GL itself is reached through the run-time loaded table of GLTable.h, which
 * the files that call GL include themselves.
 *
 * Depends on: Base (errors, log, tracked memory, lists, switches, module
 * loader), SDL2 (video and events, in the *_sdl.cpp files only).
 * Switches read: "batch" (MSGBOX writes to standard error instead of showing
 * a message box).
 *
 * Errors: every operation clears the last error on entry; -1 / null results
 * come with the code set (ERRNOTENOUGHMEMORY, ERRWRONGPARAMETER,
 * WMERRORGLINIT, WMERRORWINDOWCREATING, WMERRORINVALIDHANDLE,
 * WMERRORUNKNOWNSCREENSIZE, WMERRORCLASSREG).
 */
#ifndef QV_WM_H
#define QV_WM_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "Base.h"

/* ------------------------------------------------------------------------ */
/* Event record                                                              */
/* ------------------------------------------------------------------------ */

/* Event types. */
enum : int {
    WMKEYEVENT = 0,    /* key.state is WMKEYPRESSED or WMKEYRELEASED */
    WMMOUSEEVENT = 1,  /* pointer motion, button or wheel */
    WMCONFEVENT = 2,   /* conf.state is WMRESIZE or WMCLOSE */
    WMEXPOSEEVENT = 3, /* never produced here; the widget toolkit's draw request */
};

/* Event states. */
enum : int {
    WMVISIBLE = 1,
    WMINVISIBLE = 2,
    WMFOCUSIN = 3,
    WMFOCUSOUT = 4,
    WMCLOSE = 5,      /* close requested, or the window is being destroyed */
    WMKEYPRESSED = 6, /* also for auto-repeat */
    WMKEYRELEASED = 7,
    WMMOUSEENTER = 8,
    WMMOUSELEAVE = 9,
    WMMOUSEMOTION = 10,
    WMMOUSEBUTTON = 11,
    WMRESIZE = 12, /* the drawing area changed size or position */
};

/* mouse.button codes. */
enum : int {
    WMBUTTONNONE = 0,
    WMBUTTONLEFTDOWN = 1,
    WMBUTTONRIGHTDOWN = 2,
    WMBUTTONMIDDLEDOWN = 3,
    WMBUTTONLEFTUP = 4,
    WMBUTTONRIGHTUP = 5,
    WMBUTTONMIDDLEUP = 6,
};

/* Key codes (key.keycode), a PC keyboard row by row; 0 is a key without code. */
enum : int {
    WM_ESC = 1,
    WM_F1,
    WM_F2,
    WM_F3,
    WM_F4,
    WM_F5,
    WM_F6,
    WM_F7,
    WM_F8,
    WM_F9,
    WM_F10,
    WM_F11,
    WM_F12,
    WM_SYSREQ,
    WM_SCRLOCK,
    WM_PAUSE,
    WM_GRAVE,
    WM_1,
    WM_2,
    WM_3,
    WM_4,
    WM_5,
    WM_6,
    WM_7,
    WM_8,
    WM_9,
    WM_0,
    WM_MINUS,
    WM_EQUAL,
    WM_BACKSPACE,
    WM_INSERT,
    WM_HOME,
    WM_PAGEUP,
    WM_PAD_LOCK,
    WM_PAD_SLASH,
    WM_PAD_ASTERISK,
    WM_PAD_MINUS,
    WM_TAB,
    WM_Q,
    WM_W,
    WM_E,
    WM_R,
    WM_T,
    WM_Y,
    WM_U,
    WM_I,
    WM_O,
    WM_P,
    WM_LBRACKET,
    WM_RBRACKET,
    WM_ENTER,
    WM_DELETE,
    WM_END,
    WM_PAGEDOWN,
    WM_PAD_7,
    WM_PAD_8,
    WM_PAD_9,
    WM_PAD_PLUS,
    WM_CAPSLOCK,
    WM_A,
    WM_S,
    WM_D,
    WM_F,
    WM_G,
    WM_H,
    WM_J,
    WM_K,
    WM_L,
    WM_SEMICOLON,
    WM_APOSTROPHE,
    WM_NUMBERSIGN,
    WM_PAD_4,
    WM_PAD_5,
    WM_PAD_6,
    WM_LSHIFT,
    WM_BACKSLASH,
    WM_Z,
    WM_X,
    WM_C,
    WM_V,
    WM_B,
    WM_N,
    WM_M,
    WM_COMMA,
    WM_PERIOD,
    WM_SLASH,
    WM_RSHIFT,
    WM_UP,
    WM_PAD_1,
    WM_PAD_2,
    WM_PAD_3,
    WM_PAD_ENTER,
    WM_LCTRL,
    WM_LALT,
    WM_SPACE,
    WM_RALT,
    WM_RCTRL,
    WM_LEFT,
    WM_DOWN,
    WM_RIGHT,
    WM_PAD_0,
    WM_PAD_PERIOD,
    WM_LMETA,
    WM_RMETA,
    WM_MENU,
    WM_SHIFT,
    WM_CTRL,
    WM_APPLE,
    WM_ALT, /* WM_ALT = 109 */
};

struct wm_window_t;

typedef struct wm_mouse_t {
    int state; /* always 0 */
    int button;
    int left_button, right_button, middle_button;
    int wheel_up, wheel_down;
    int x, y;
    int delta_x, delta_y;
} wm_mouse_t;

typedef struct wm_key_t {
    int state;
    int keycode;
    int c; /* always 0 */
} wm_key_t;

typedef struct wm_conf_t {
    int state;
    int x, y, w, h;
} wm_conf_t;

typedef struct wm_dnd_t {
    int state;
    int size;
    void *data;
} wm_dnd_t;

/* One event; every event starts as a record cleared to zero. */
typedef struct wm_event_t {
    int type;
    struct wm_window_t *window;
    wm_mouse_t mouse;
    wm_key_t key;
    wm_conf_t conf;
    wm_dnd_t dnd;
} wm_event_t;

/* The show's modules name the same record WM_EVENT_T (they never read dnd). */
typedef wm_event_t WM_EVENT_T;

/* Event callback of a window; the result is ignored. */
typedef int (*wm_callback_t)(wm_event_t *event);

/* ------------------------------------------------------------------------ */
/* Window record                                                             */
/* ------------------------------------------------------------------------ */

/* Style bits kept in wm_window_t::style (the reference platform's values). */
enum : uint32_t {
    WMSTYLE_POPUP = 0x80000000u,
    WMSTYLE_VISIBLE = 0x10000000u,
    WMSTYLE_CAPTION = 0x00C00000u, /* title bar and border */
    WMSTYLE_SYSMENU = 0x00080000u,
    WMSTYLE_SIZEBOX = 0x00040000u, /* sizing border */
    WMSTYLE_MINIMIZEBOX = 0x00020000u,
    WMSTYLE_DECORATED =
        WMSTYLE_POPUP | WMSTYLE_VISIBLE | WMSTYLE_CAPTION | WMSTYLE_SYSMENU | WMSTYLE_SIZEBOX | WMSTYLE_MINIMIZEBOX,
};

/* One window; made by wmCreateWindow, freed by wmDestroyWindow. */
typedef struct wm_window_t {
    void *handle; /* SDL_Window*, null until wmShowWindow */
    int x, y;     /* drawing-area position on the screen */
    int w, h;     /* drawing-area size */
    int fullscreen;
    int FSAA; /* never set or read */
    int show; /* -1 (WMSETHIDDEN): the window is never put on the screen */
    int hideTitle;
    int resizeable;
    uint32_t style;
    int Alt, Shift, Control, NumLock, CapsLock; /* reserved */
    unsigned char KeyTable[256];                /* reserved */
    int hide_mouse;
    int prev_mouse_x, prev_mouse_y;
    int left_button, middle_button, right_button;
    void *PFD;       /* unused on this platform (SDL GL attributes instead) */
    void *DC;        /* the drawable: the SDL_Window* once the context exists */
    int PixelFormat; /* 1 once the GL attributes were applied */
    void *HGL;       /* SDL_GLContext */
    int SPF;
    wm_callback_t callback;
    char *title; /* owned copy */
    void *param;
} wm_window_t;

/* A display mode. */
typedef struct wm_videomode_t {
    int w, h;
    int depth;  /* bits per pixel */
    float freq; /* Hz, 0 when unknown */
} wm_videomode_t;

/* The show's name of the same record. */
struct WM_VIDEOMODE_T {
    int32_t W, H, D;
    float F;
};

/* wmOptions ids. */
enum : int {
    WMGETVCARDNAME = 0,
    WMGETVCARDMEM = 1,
    WMSETEVENTHANDLER = 3,
    WMSETSIZEPOS = 4,
    WMGETSCREENWIDTH = 5,
    WMGETSCREENHEIGHT = 6,
    WMGETSCREENDEPTH = 7,
    WMGETSCREENFREQ = 8,
    WMGETWINDOWWIDTH = 9,
    WMGETWINDOWHEIGHT = 10,
    WMGETWINDOWX = 11,
    WMGETWINDOWY = 12,
    WMGETSIZEPOS = 13,
    WMHIDEMOUSE = 100,
    WMSETFULLSCREEN = 101,
    WMSETTITLE = 102,
    WMSETTRANSPARENCY = 103,
    WMHIDETITLE = 104,
    WMSETPARAM = 105,
    WMGETPARAM = 106,
    WMSETRESIZEABLE = 108,
    WMSETHIDDEN = 109, /* non-zero: never shown, before or after wmShowWindow (a GL context nobody sees) */
    WMVSYNC = 200,
};

/* wmFadeScreen directions. */
enum : int { WMFADESCREENIN = 0, WMFADESCREENOUT = 1 };

/* ------------------------------------------------------------------------ */
/* Process-wide state                                                        */
/* ------------------------------------------------------------------------ */

extern SYS_List_t *wmWindowList;      /* all windows, newest first */
extern int ScreenWidth, ScreenHeight; /* desktop mode read by wmInit */
extern int ScreenDepth, ScreenFreq;
extern char *VCardName; /* adapter name (GL renderer), null when unknown */
extern int VCardMem;    /* MB; 0 (unknown on this platform) */
extern int switch_mode; /* 1 after a successful wmSetVideoMode */

/* ------------------------------------------------------------------------ */
/* Window manager                                                            */
/* ------------------------------------------------------------------------ */

/* Starts the window manager: SDL video, the GL library and table, the desktop
   mode, the screen saver held off. 0, or -1 with WMERRORGLINIT (GL library or
   table) or WMERRORCLASSREG (the windowing system could not be started). */
int wmInit(void);
/* Releases the GL library, restores the screen saver and the display mode,
   stops SDL video. Returns 0. */
int wmDone(void);

/* New window record (no native window yet) at the front of wmWindowList;
   null with ERRNOTENOUGHMEMORY. */
wm_window_t *wmCreateWindow(int x, int y, int w, int h);
/* Queries or sets one property (table in the header comment of WM.cpp).
   Options 0, 1 and 5..8 ignore WIN; the others give -1 with
   WMERRORINVALIDHANDLE for a null WIN. VALUE is an int or a pointer. */
intptr_t wmOptions(wm_window_t *win, int option, intptr_t value);
template <class T>
inline intptr_t wmOptions(wm_window_t *win, int option, T *value)
{
    return wmOptions(win, option, reinterpret_cast<intptr_t>(value));
}
/* Creates and shows the native window with its GL context current and logs
   the GL description. 0, or -1 with WMERRORWINDOWCREATING / WMERRORGLINIT
   (ERRWRONGPARAMETER for null). */
int wmShowWindow(wm_window_t *win);
/* Hides the native window. 0, or -1 with ERRWRONGPARAMETER for null. */
int wmHideWindow(wm_window_t *win);
/* Hides and destroys the window and frees the record (its callback receives
   WMCLOSE first). 0, or -1 with ERRWRONGPARAMETER for null or unknown. */
int wmDestroyWindow(wm_window_t *win);
/* Processes every pending event without waiting; callbacks run inside. */
void wmHandleEvents(void);
/* Presents the back buffer of WIN. */
void wmSwapBuffers(wm_window_t *win);
/* Makes WIN's GL context current on the calling thread. */
void wmActiveGLPlane(wm_window_t *win);
/* No fade is performed; both only clear the last error. */
void wmFadeScreen(int way, float sec);
void wmFadeRelease(void);

/* New list of wm_videomode_t (tracked, owned by the caller, tag
   "wmGetVideoModes") in the order the display reports them; null when none. */
SYS_List_t *wmGetVideoModes(void);
/* Frees a list from wmGetVideoModes with its records. */
void wmFreeVideoModes(SYS_List_t *modes);
/* Selects a full-screen display mode (FREQ 0: any rate). 0 on success or when
   the desktop is in that mode already; -1 with WMERRORUNKNOWNSCREENSIZE when
   the display does not offer it. Full-screen windows switch at once; a window
   made full screen later (WMSETFULLSCREEN) switches then. */
int wmSetVideoMode(int w, int h, int depth, float freq);
/* Returns the display to the desktop mode when a mode was switched. */
void wmResetVideoMode(void);

/* Translation of an SDL scancode (0..511) to a WM_ key code; 0 for none. */
int wmKeycodeFromScancode(int scancode);

/* 1 when a display can be reached (DISPLAY or WAYLAND_DISPLAY is set), else
   0. Without one the window manager draws off-screen: windows and GL
   contexts exist, nobody sees them. */
int wmHaveDisplay(void);
/* The full-screen size that the display has nearest to W x H: W x H itself
   when listed, else the smallest listed mode at least as large on both sides,
   else the largest listed mode. 1 when *W, *H were changed, 0 when W x H is
   listed or no mode list can be had (then they are left alone). */
int wmNearestVideoMode(int *w, int *h);

/* ------------------------------------------------------------------------ */
/* Binding layer of the show (registry level SYS_WM)                         */
/* ------------------------------------------------------------------------ */

/* "Window manager ...": wmInit, MSGBOX("WM initialization error.") on failure. */
void SYSWMINIT(void);
/* "Uninit window manager ...": does nothing. */
void SYSWMDONE(void);
/* Registers SYSWMINIT / SYSWMDONE at level SYS_WM (called by the main program)
   and declares WM_SWITCHES. */
void WM_Register(void);
/* The switches read here ("batch"), for SYS_CfgDeclare. */
extern const SYS_SWITCH_t WM_SWITCHES[];

/* Fatal error: writes STR (cut to 255 characters) to standard error as
   "Error! STR" and to the log, shows it in a modal message box with the
   caption "Error!" and ends the program through SYS_SYSEXIT(1). Without a
   display, or with the switch "batch", no box is shown; nothing ever waits
   for a person then. SIGTERM, SIGINT or SIGHUP while the box is up end the
   program with exit code 1. */
[[noreturn]] void MSGBOX(const std::string &STR);
/* For a box that waits for a person in an event loop of its own: from now on
   SIGTERM, SIGINT and SIGHUP only note that the program was told to end
   (wmEndSignalled returns the signal, else 0); the loop checks it and ends
   the program with exit code 1. */
void wmCatchEndSignals(void);
int wmEndSignalled(void);

/* ------------------------------------------------------------------------ */
/* Show window (module init)                                                 */
/* ------------------------------------------------------------------------ */

extern wm_window_t *WINDOW;    /* the show window, null until CREATEWINDOW */
extern int32_t WM_QUIT;        /* true once Escape or a close request came */
extern int WM_KEY;             /* code of the latest key event */
extern int WM_KEYPRESS;        /* code of the latest key press (0: none since
                                  the caller cleared it, as it clears WM_KEY):
                                  a toggle acts once per keystroke */
extern int WMMOUSEX, WMMOUSEY; /* pointer position of the latest mouse event */

/* Settings chosen in the setup dialog (the dialog module fills them; start
   values as listed). CREATEWINDOW reads CFG_W, CFG_H, CFG_FS, CFG_VSYNC;
   DESTROYWINDOW reads CFG_FS; the show reads CFG_NOSOUND, CFG_VSYNC, CFG_TQ. */
extern int32_t CFG_QUIT;    /* 0: dialog open, 1 accepted, 2 cancelled */
extern int32_t CFG_W;       /* 0 */
extern int32_t CFG_H;       /* 0 */
extern int32_t CFG_NOSOUND; /* false */
extern int32_t CFG_VSYNC;   /* true (-1) */
extern int32_t CFG_FS;      /* true (-1) */
extern int32_t CFG_TQ;      /* 0 high, 1 medium, 2 low */

/* The setup dialog, set by the dialog module: fills the CFG_ variables and
   returns 0 (non-zero ends the program). While null, CREATEWINDOW takes the
   dialog's defaults: 800 x 600 full screen, or 1024 x 576 when CFG_FS is false. */
typedef int32_t (*WM_SHOWCFG_t)(void);
extern WM_SHOWCFG_t WM_SHOWCFG;

/* Runs the setup dialog, then creates, shows and clears the show window; on
   return W, H, FS hold the chosen size and full-screen choice and WINDOW's GL
   context is current. Ends the program when the window record cannot be made. */
void CREATEWINDOW(const char *TITLE, int32_t &W, int32_t &H, int32_t &FS);
/* Callback of the show window: WM_KEY, WM_QUIT, WMMOUSEX/Y, the viewport. */
int WINDOW_CALLBACK(WM_EVENT_T *EVENT);
/* Hides and destroys WINDOW (and forgets it). */
void DESTROYWINDOW(void);

/* ------------------------------------------------------------------------ */
/* GL and GLU units of the show (registry levels SYS_GL, SYS_GLU)            */
/* ------------------------------------------------------------------------ */

/* Capability results of GLINITEXT (0 until it runs). */
extern int32_t GLHAVEARRAYLOCKING, GLHAVECUBEMAP, GLHAVEMULTITEXTURE, GLHAVETEXTUREENVCOMBINE, GLHAVETEXTUREENVDOT3,
    GLHAVETEXTURECOMPRESSION, GLHAVEANISO, GLHAVEFSAA, GLHAVEPIXELSHADER, GLHAVEVERTEXSHADER, GLHAVEFRAMEBUFFEROBJECT,
    GLHAVEDXT1, GLHAVEDXT3, GLHAVEDXT5;
extern int32_t GLTEXTUREMAXSIZE;

/* Swap interval of the current context (SDL_GL_SetSwapInterval); set by
   GLINITEXT. Returns 1 on success, 0 on failure. */
typedef int32_t (*WGLSWAPINTERVALEXT_t)(int32_t interval);
extern WGLSWAPINTERVALEXT_t wglSwapIntervalEXT;
typedef int32_t (*WGLGETSWAPINTERVALEXT_t)(void);
extern WGLGETSWAPINTERVALEXT_t wglGetSwapIntervalEXT;

/* "GL unit ...": glLoad; MSGBOX("OpenGL lib not found.") when it fails. */
void SYSGLINIT(void);
/* "Uninit GL unit ...": closes the GL library. */
void SYSGLDONE(void);
/* "GLU unit ...": gluLoad; MSGBOX("Sorry, OpenGL Utils lib not loaded. Please
   check your configuraion.") when it fails. */
void SYSGLUINIT(void);
/* "Uninit GLU unit ...": closes the GLU library. */
void SYSGLUDONE(void);
/* Register the two units at levels SYS_GL and SYS_GLU. */
void GL_Register(void);
void GLU_Register(void);

/* The current context's entry-point query for NAME (null when unknown). */
void *GETPROC(const char *NAME);
/* Capability check with a current context: extension flags, texture size
   limit with the renderer overrides, DXT formats, extension entry points.
   Always returns false. */
int32_t GLINITEXT(void);
/* Passes S to glStringMarkerGREMEDY when the driver offers it. */
void GLDEBUGSTRING(const char *S);

/* Texture size limit for renderer R: the driver's LIMIT, or 1024 for the
   chips named in the overrides; LOGLINE receives the override's log line
   (empty when none applies). */
int32_t GL_RendererTextureLimit(const char *R, int32_t limit, std::string *logline);
/* DXT flags from a compressed-format list (GLint values); returns the log
   text after "supported DXTC modes (N):" (" DXT1 DXT3 DXT5" in list order). */
std::string GL_ScanDXTFormats(const int32_t *formats, int count, int32_t *dxt1, int32_t *dxt3, int32_t *dxt5);

#endif /* QV_WM_H */
