/* progress.cpp - PROGRESS: a bar of value_float (0..1) with its percentage. */
#include "widgets_local.h"
#include "GLTable.h"

#include <cstdio>

static int progress_init(wdgi_t *w, int num, char **names, char **values)
{
    w->depth = 1;
    w->style = wdg_style_progress;
    w->name = wdg_MakeName("progress-", w->z);
    if (wdgProcessDefaultParams(w, num, names, values, 1) != 0)
        return -1;
    w->bmp = wdg_NewTextBitmap(512, 64);
    WDG_LOG("[progress]", " - new widget: %s (%d) : %d,%d %d,%d %f\n", w->widget->name, w->type, w->x, w->y, w->w, w->h,
            static_cast<double>(w->value_float));
    return 0;
}

int wdg_ProgressBarWidth(const wdgi_t *w)
{
    int L = w->w - 3 > 0 ? w->w - 3 : 0;
    float v = w->value_float > 0 ? w->value_float : 0;
    return v > 1 ? L : static_cast<int>(L * v);
}

void wdg_ProgressText(const wdgi_t *w, char *out, size_t size)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%.1f%%", static_cast<double>(w->value_float) * 100.0);
    size_t n = size < 16 ? size : 16;
    if (n == 0)
        return;
    size_t i = 0;
    for (; i + 1 < n && buf[i]; ++i)
        out[i] = buf[i];
    out[i] = 0;
}

static void press(wdgi_t *w, wm_event_t *ev)
{
    if (ev->mouse.left_button)
        w->pressed = 1;
}

static int progress_event(wdgi_t *w, wm_event_t *ev)
{
    switch (ev->type) {
        case WMMOUSEEVENT: return wdg_Mouse(w, ev, press, true);
        case WMEXPOSEEVENT: {
            if (!w->show)
                return 0;
            const int Y = wdg_WindowHeight(w) - w->y;
            glDisable(GL_TEXTURE_2D);
            glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
            wdgDrawBg(w);
            wdgDrawBorder(w);
            const int bar = wdg_ProgressBarWidth(w);
            wdg_Color(w->style.fc);
            wdg_Quad(static_cast<float>(w->x + 2), static_cast<float>(Y - 2), static_cast<float>(w->x + 2 + bar),
                     static_cast<float>(Y - w->h + 2));
            char text[16];
            wdg_ProgressText(w, text, sizeof text);
            wdg_RenderTitle(w, text);
            if (w->bmp && !tmGetNode(w->name))
                tmLoadFromBitmap(w->name, w->bmp, 1);
            else if (w->bmp)
                tmReloadFromBitmap(w->name, w->bmp);
            wdgDrawText(w->x + (w->w - w->title_w) / 2, Y - (w->h - w->title_h) / 2 - 2, w);
            glDisable(GL_TEXTURE_2D);
            return 0;
        }
        case WDGUNLOADEVENT:
            wdg_DropText(w);
            wdg_FreeStr(w->name);
            return 0;
        default: return 0;
    }
}

widget_t widget_progress = {"PROGRESS", WDG_PROGRESS, progress_init, progress_event};
