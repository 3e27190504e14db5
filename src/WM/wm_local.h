/* wm_local.h - internals shared by the window manager's sources.
 *
 * WM.cpp holds the platform-neutral part (records, options, the init
 * sequence, event building); the *_sdl.cpp files hold the SDL2 services
 * (native windows and events, GL context, display modes, screen saver,
 * message box). */
#ifndef QV_WM_LOCAL_H
#define QV_WM_LOCAL_H

#include "WM.h"

/* Log lines of the window manager: "[wm]" + sub-tag + "[file:line:func()] ". */
#define WM_LOG(subtag, fmt, ...) SYS_DBG(2, "[wm]" subtag, fmt __VA_OPT__(, ) __VA_ARGS__)

/* Is WIN a record of wmWindowList? */
bool wm_IsKnown(const wm_window_t *win);
/* Hands EV to the window's callback (when set). */
void wm_Dispatch(wm_window_t *win, wm_event_t *ev);
/* Fills the common mouse members (button flags, position, deltas) of EV. */
void wm_FillMouse(wm_window_t *win, wm_event_t *ev, int x, int y);

/* --- native windows and events (wm_sdl.cpp) --- */
int wm_VideoStart(void); /* 0, or -1 */
void wm_VideoStop(void);
int wm_NativeCreate(wm_window_t *win); /* 0, -1 window failed, -2 context failed */
void wm_NativeDestroy(wm_window_t *win);
void wm_NativeHide(wm_window_t *win);
void wm_NativeSetTitle(wm_window_t *win);
void wm_NativeApplyStyle(wm_window_t *win);
void wm_NativeSetSizePos(wm_window_t *win);
void wm_NativeShowCursor(int show);
void wm_NativeFullscreen(wm_window_t *win, int on);
void wm_NativeSwap(wm_window_t *win);
void wm_NativeMakeCurrent(wm_window_t *win);
void wm_NativeHandleEvents(void);

/* --- GL library of the window manager (wgl_sdl.cpp) --- */
int wglInit(void); /* 0, or -1 */
void wglDone(void);

/* --- GL/GLU table loaders (gltable_loader.cpp) --- */
const char *gl_LibraryName(void); /* "libGL.so.1" */
dlLib gl_Library(void);           /* the GL library, opened once; null on failure */
/* Other library names (null keeps one): lets tests provoke a missing library. */
void gl_SetLibraryNames(const char *gl, const char *glu);
void gl_Unload(void); /* close the GL library, empty its table */
void glu_Unload(void);

/* --- display modes (dm_sdl.cpp) --- */
void dmInit(void);
void dmDone(void);
/* Mode chosen by wmSetVideoMode, for windows that go full screen. */
bool dm_PendingMode(int *w, int *h, int *depth, float *freq);

/* --- screen saver (dpms_sdl.cpp) --- */
void dpmsInit(void);
void dpmsEnable(int on);
void dpmsDone(void);

#endif
