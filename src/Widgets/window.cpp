/* window.cpp - WINDOW: owns the set's window, clears it, sets the projection
   and draws the optional background image. */
#include "widgets_local.h"
#include "GLTable.h"

static int window_init(wdgi_t *w, int num, char **names, char **values)
{
    w->w = 640;
    w->h = 480;
    w->x = -1;
    w->y = -1;
    w->style = wdg_style_window;
    int sw = static_cast<int>(wmOptions(nullptr, WMGETSCREENWIDTH, 0));
    int sh = static_cast<int>(wmOptions(nullptr, WMGETSCREENHEIGHT, 0));
    if (wdgProcessDefaultParams(w, num, names, values, 1) != 0)
        return -1;
    if (w->w < 1 || w->h < 1 || w->w > WDG_MAXWINDOWSIDE || w->h > WDG_MAXWINDOWSIDE) {
        WDG_LOG("[window]", " ! window size %dx%d is out of range (1..%d).\n", w->w, w->h, WDG_MAXWINDOWSIDE);
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (w->x == -1)
        w->x = (sw - w->w) / 2;
    if (w->y == -1)
        w->y = (sh - w->h) / 2;
    w->window = wmCreateWindow(w->x, w->y, w->w, w->h);
    if (!w->window)
        return -1;
    wmOptions(w->window, WMSETTITLE, w->title ? w->title : "");
    wmOptions(w->window, WMSETEVENTHANDLER, widget_callback);
    wmOptions(w->window, WMSETRESIZEABLE, w->resizeable);
    wmOptions(w->window, 109, w->dnd);
    WDG_LOG("[window]", " - new widget: WINDOW (%d) : %d, %d %dx%d (%d)\n", w->id, w->x, w->y, w->w, w->h, w->fs);
    return 0;
}

static void window_draw(wdgi_t *w, wm_event_t *ev)
{
    if (!w->window->handle)
        return;
    wmActiveGLPlane(w->window);
    const int W = static_cast<int>(wmOptions(w->window, WMGETWINDOWWIDTH, 0));
    const int H = static_cast<int>(wmOptions(w->window, WMGETWINDOWHEIGHT, 0));
    glViewport(0, 0, W, H);
    glClearColor(w->style.bc.r, w->style.bc.g, w->style.bc.b, w->style.bc.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glLineWidth(1);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (w->bg_texture && tmActivate(w->bg_texture) == 0 && tmGetNode(w->bg_texture)->uploaded) {
        wdg_Color(w->style.fc);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, static_cast<float>(H));
        glTexCoord2f(0, 1);
        glVertex2f(0, 0);
        glTexCoord2f(1, 1);
        glVertex2f(static_cast<float>(W), 0);
        glTexCoord2f(1, 0);
        glVertex2f(static_cast<float>(W), static_cast<float>(H));
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    if (w->event_callback)
        w->event_callback(w, ev);
}

static int window_event(wdgi_t *w, wm_event_t *ev)
{
    switch (ev->type) {
        case WDGSHOWEVENT:
            if (!w->show)
                return 0;
            WDG_LOG("[window]", " - show window.\n");
            if (wmShowWindow(w->window) != 0)
                return 0;
            WDG_LOG("[window]", " - load texutre.\n");
            if (w->bg_texture)
                tmLoad(w->bg_texture, w->bg_filter);
            window_draw(w, ev);
            return 0;
        case WMEXPOSEEVENT:
            if (w->show)
                window_draw(w, ev);
            return 0;
        case WDGHIDEEVENT:
            WDG_LOG("[window]", " ! hide window (%s).\n", w->title ? w->title : "");
            wmHideWindow(w->window);
            return 0;
        case WDGUNLOADEVENT:
            if (w->window) {
                /* The set is going away: the close notice of the destruction
               must not reach its widgets. */
                wmOptions(w->window, WMSETPARAM, static_cast<intptr_t>(0));
                wmDestroyWindow(w->window);
            }
            w->window = nullptr;
            wdg_FreeStr(w->title);
            if (w->bg_texture)
                tmUnload(w->bg_texture);
            wdg_FreeStr(w->bg_texture);
            wdg_FreeStr(w->texture);
            wdg_FreeStr(w->name);
            return 0;
        case WMKEYEVENT:
        case WMMOUSEEVENT:
        case WMCONFEVENT:
        case 4:
            if (ev->conf.state == WMFOCUSIN && w->window && w->window->handle)
                wmActiveGLPlane(w->window);
            if (w->event_callback)
                w->event_callback(w, ev);
            return 1;
        default: return 0;
    }
}

widget_t widget_window = {"WINDOW", WDG_WINDOW, window_init, window_event};
