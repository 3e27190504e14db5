/* init.cpp - the show window: setup dialog, creation, callback, destruction. */
#include "wm_local.h"
#include "GLTable.h"

#include <cstdio>
#include <string>

wm_window_t *WINDOW = nullptr;
int32_t WM_QUIT = 0;
int WM_KEY = 0;
int WM_KEYPRESS = 0;
int WMMOUSEX = 0, WMMOUSEY = 0;

int32_t CFG_QUIT = 0;
int32_t CFG_W = 0;
int32_t CFG_H = 0;
int32_t CFG_NOSOUND = 0;
int32_t CFG_VSYNC = -1;
int32_t CFG_FS = -1;
int32_t CFG_TQ = 0;
WM_SHOWCFG_t WM_SHOWCFG = nullptr;

/* The dialog's choices when it is not there: its start values, and the fixed
   window size of windowed mode. */
static int32_t wm_DefaultSetup(void)
{
    CFG_W = 800;
    CFG_H = 600;
    if (!CFG_FS) {
        CFG_W = 1024;
        CFG_H = 576;
    }
    return 0;
}

void CREATEWINDOW(const char *TITLE, int32_t &W, int32_t &H, int32_t &FS)
{
    LOG("creatwindow");
    int32_t r = WM_SHOWCFG ? WM_SHOWCFG() : wm_DefaultSetup();
    if (r != 0)
        SYS_SYSEXIT(0);
    LOG("creatwindow2");
    W = CFG_W;
    H = CFG_H;
    FS = CFG_FS;
    if (FS) {
        /* A size the display has no mode for: the nearest one it has, so that
           the drawing area is the size the show draws for. */
        int w = W, h = H;
        if (wmNearestVideoMode(&w, &h)) {
            LOG("[cfg] no " + std::to_string(W) + "x" + std::to_string(H) + " mode: full screen at " +
                std::to_string(w) + "x" + std::to_string(h));
            fprintf(stderr, "The display has no %d x %d mode: full screen at %d x %d.\n", W, H, w, h);
            W = CFG_W = w;
            H = CFG_H = h;
        }
    }
    int x = 0, y = 0;
    if (!FS) {
        x = (static_cast<int>(wmOptions(nullptr, WMGETSCREENWIDTH, 0)) - W) / 2;
        y = (static_cast<int>(wmOptions(nullptr, WMGETSCREENHEIGHT, 0)) - H) / 2;
    }
    WINDOW = wmCreateWindow(x, y, W, H);
    if (!WINDOW)
        MSGBOX("Unable to create window.");
    wmOptions(WINDOW, WMSETTITLE, TITLE);
    wmOptions(WINDOW, WMSETEVENTHANDLER, WINDOW_CALLBACK);
    LOG(" - set view mode.");
    if (FS) {
        wmFadeScreen(WMFADESCREENIN, 0.5f);
        wmOptions(WINDOW, WMHIDEMOUSE, 1);
        wmSetVideoMode(W, H, 32, 0);
    }
    if (wmShowWindow(WINDOW) != 0) {
        const bool context = errGetLastError() == WMERRORGLINIT;
        MSGBOX(context ? "Unable to create an OpenGL context for the window."
                       : "Unable to create window (" + std::to_string(W) + " x " + std::to_string(H) + ").");
    }
    GLINITEXT();
    wmOptions(WINDOW, WMVSYNC, CFG_VSYNC);
    for (int i = 0; i < 4 && glClearColor && glClear; ++i) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        wmSwapBuffers(WINDOW);
    }
    if (FS) {
        wmOptions(WINDOW, WMHIDETITLE, 1);
        wmOptions(WINDOW, WMSETFULLSCREEN, 1);
        wmFadeRelease();
    }
}

int WINDOW_CALLBACK(WM_EVENT_T *EVENT)
{
    if (!EVENT)
        return 0;
    switch (EVENT->type) {
        case WMKEYEVENT:
            WM_KEY = EVENT->key.keycode;
            if (EVENT->key.state == WMKEYPRESSED)
                WM_KEYPRESS = EVENT->key.keycode;
            if (WM_KEY == WM_ESC)
                WM_QUIT = -1;
            break;
        case WMMOUSEEVENT:
            WMMOUSEX = EVENT->mouse.x;
            WMMOUSEY = EVENT->mouse.y;
            break;
        case WMCONFEVENT:
            if (EVENT->conf.state == WMCLOSE) {
                WM_QUIT = -1;
            } else if (EVENT->conf.state == WMRESIZE) {
                wmActiveGLPlane(EVENT->window);
                if (glViewport)
                    glViewport(0, 0, EVENT->conf.w, EVENT->conf.h);
            }
            break;
        default: break;
    }
    return 0;
}

void DESTROYWINDOW(void)
{
    if (CFG_FS)
        wmFadeScreen(WMFADESCREENOUT, 4.0f);
    if (WINDOW) {
        wmHideWindow(WINDOW);
        wmDestroyWindow(WINDOW);
        WINDOW = nullptr;
    }
    if (CFG_FS)
        wmFadeRelease();
}
