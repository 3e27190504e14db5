/* radiobutton.cpp - RADIOBUTTON: one of a group (same GID) is set. */
#include "widgets_local.h"

/* Clear every RADIOBUTTON of SET with GID, then set W. */
static void radio_select(wdgList set, wdgi_t *w)
{
    for (SYS_List_t *n = set; n; n = n->next) {
        wdgi_t *o = static_cast<wdgi_t *>(n->data);
        if (o->type == WDG_RADIOBUTTON && o->gid == w->gid)
            o->value_int = 0;
    }
    w->value_int = 1;
}

static int radio_init(wdgi_t *w, int num, char **names, char **values)
{
    if (wdg_InitCheck(w, num, names, values, "[widget][radiobutton][%s:%d:%s()]  ! requested font do not be there.\n"))
        return -1;
    if (w->value_int)
        radio_select(w->widget_list, w);
    WDG_LOG("[radiobutton]", " - new widget: %s (%d) : %d, %d, %d %dx%d '%s'\n", w->widget->name, w->type, w->x, w->y,
            w->z, w->w, w->h, w->title ? w->title : "");
    return 0;
}

static void radio_click(wdgi_t *w, wm_event_t *ev)
{
    if (ev->mouse.left_button)
        radio_select(wdg_SetOf(w), w);
}

static int radio_event(wdgi_t *w, wm_event_t *ev)
{
    return wdg_CheckEvent(w, ev, radio_click);
}

widget_t widget_radiobutton = {"RADIOBUTTON", WDG_RADIOBUTTON, radio_init, radio_event};
