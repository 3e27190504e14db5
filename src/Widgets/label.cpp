/* label.cpp - LABEL: a text on its own background, in a bitmap of the
   widget's size. */
#include "widgets_local.h"
#include "GLTable.h"

static int label_init(wdgi_t *w, int num, char **names, char **values)
{
    w->w = 256;
    w->h = 32;
    w->depth = 1;
    w->style = wdg_style_line;
    if (wdgProcessDefaultParams(w, num, names, values, 1) != 0)
        return -1;
    if (wdg_TakeFont(w) != 0) {
        WDG_LOG("[label]", " ! font id not found.\n");
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    w->name = wdg_MakeName("label-", w->z);
    w->bmp = wdg_NewTextBitmap(w->w, w->h);
    WDG_LOG("[label]", " - new widget: %s (%d) : %d, %d, %d %dx%d title: '%s'\n   - texture id: %s\n", w->widget->name,
            w->type, w->x, w->y, w->z, w->title_w, w->title_h, w->title ? w->title : "", w->name);
    return 0;
}

/* Background colour, then the title in the text colour. */
static void label_render(wdgi_t *w)
{
    if (!w->bmp)
        return;
    wdgFillColor(w->bmp->image[0], w->bmp->imagesize[0], &w->style.bc);
    w->title_w = w->title_h = 0;
    if (w->style.font && w->title && *w->title) {
        ftSetColor(w->style.font, wdgGetColor32(&w->style.tc));
        ftRender(w->style.font, w->bmp, w->title, &w->title_w, &w->title_h);
    }
}

static int label_event(wdgi_t *w, wm_event_t *ev)
{
    switch (ev->type) {
        case WDGSHOWEVENT:
            label_render(w);
            if (w->bmp)
                tmLoadFromBitmap(w->name, w->bmp, 1);
            return 0;
        case WDGUPDATEEVENT:
            label_render(w);
            if (w->bmp)
                tmReloadFromBitmap(w->name, w->bmp);
            return 0;
        case WMEXPOSEEVENT:
            if (w->show) {
                wdgDrawText(w->x, wdg_WindowHeight(w) - w->y, w);
                glDisable(GL_TEXTURE_2D);
            }
            return 0;
        case WDGUNLOADEVENT:
            wdg_DropText(w);
            wdg_FreeStr(w->name);
            wdg_FreeStr(w->title);
            wdg_FreeStr(w->texture);
            wdg_FreeStr(w->bg_texture);
            return 0;
        default: return 0;
    }
}

widget_t widget_label = {"LABEL", WDG_LABEL, label_init, label_event};
