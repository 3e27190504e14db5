/* checkbox.cpp - CHECKBOX: a box with a text; a click inside toggles it. */
#include "widgets_local.h"

/* Shared by CHECKBOX and RADIOBUTTON: default style, parameters, font and
   the 512 x 64 text bitmap. TAG names the kind in the log. */
int wdg_InitCheck(wdgi_t *w, int num, char **names, char **values, const char *font_error)
{
    w->aspect = 1;
    w->style = wdg_style_button;
    if (wdgProcessDefaultParams(w, num, names, values, 1) != 0)
        return -1;
    if (wdg_TakeFont(w) != 0) {
        SYS_DbgPrintfEx(2, font_error, SYS_FILE_BASE, __LINE__, __func__);
        wdg_FreeStr(w->title);
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    w->bmp = wdg_NewTextBitmap(512, 64);
    wdg_RenderTitle(w, w->title);
    w->name = wdg_MakeName("label-", w->z);
    return 0;
}

int wdg_CheckEvent(wdgi_t *w, wm_event_t *ev, void (*step)(wdgi_t *, wm_event_t *))
{
    switch (ev->type) {
        case WMMOUSEEVENT: return wdg_Mouse(w, ev, step, false);
        case WMEXPOSEEVENT:
            if (w->show)
                wdg_DrawCheck(w);
            return 0;
        case WDGUPDATEEVENT:
            if (w->bmp) {
                tmUnload(w->name);
                wdg_RenderTitle(w, w->title);
            }
            return 0;
        case WDGUNLOADEVENT:
            wdg_DropText(w);
            wdg_FreeStr(w->title);
            wdg_FreeStr(w->name);
            return 0;
        default: return 0;
    }
}

static int checkbox_init(wdgi_t *w, int num, char **names, char **values)
{
    if (wdg_InitCheck(w, num, names, values, "[widget][checkbox][%s:%d:%s()]  ! requested font do not be there.\n"))
        return -1;
    WDG_LOG("[checkbox]", " - new widget: %s (%d) : %s %d, %d, %d %dx%d fontid: %d '%s' '%s' %dx%d\n", w->widget->name,
            w->type, w->bg_texture ? w->bg_texture : "(null)", w->x, w->y, w->z, w->w, w->h, w->font_id,
            w->title ? w->title : "", w->name, w->title_w, w->title_h);
    return 0;
}

static void checkbox_toggle(wdgi_t *w, wm_event_t *ev)
{
    if (ev->mouse.left_button)
        w->value_int = w->value_int == 0 ? 1 : 0;
}

static int checkbox_event(wdgi_t *w, wm_event_t *ev)
{
    return wdg_CheckEvent(w, ev, checkbox_toggle);
}

widget_t widget_checkbox = {"CHECKBOX", WDG_CHECKBOX, checkbox_init, checkbox_event};
