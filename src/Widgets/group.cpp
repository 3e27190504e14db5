/* group.cpp - GROUP: passes show, hide, enable and disable to its members. */
#include "widgets_local.h"

#include <strings.h>

static int group_init(wdgi_t *w, int num, char **names, char **values)
{
    if (wdgProcessDefaultParams(w, num, names, values, 1) != 0)
        return -1;
    // The member list is sized once for all WID attributes of the element.
    int members = 0;
    for (int i = 0; i < num; ++i)
        if (names[i] && strcasecmp(names[i], "WID") == 0)
            ++members;
    if (members > 0) {
        int *list = SYS_MemRealloc(w->wids, sizeof(int) * (static_cast<size_t>(w->nr_wids) + members), "WID list");
        if (!list)
            return -1;
        w->wids = list;
    }
    for (int i = 0; i < num; ++i)
        if (names[i] && strcasecmp(names[i], "WID") == 0)
            w->wids[w->nr_wids++] = atoi(values[i] ? values[i] : "");
    WDG_LOG("[group]", " - new widget: %s (%d) : id: %d\n", w->widget->name, w->type, w->id);
    return 0;
}

static int group_event(wdgi_t *w, wm_event_t *ev)
{
    switch (ev->type) {
        case WMEXPOSEEVENT:
        case WDGSHOWEVENT:
        case WDGHIDEEVENT:
        case WDGENABLEEVENT:
        case WDGDISABLEEVENT: {
            wdgList set = wdg_SetOf(w);
            for (int i = 0; i < w->nr_wids; ++i) {
                wdgi_t *m = wdg_FindID(set, w->wids[i]);
                if (!m || m == w)
                    continue;
                if (m->type == WDG_GROUP) {
                    wdg_Send(m, ev->type);
                    break;
                }
                switch (ev->type) {
                    case WDGSHOWEVENT: m->show = 1; break;
                    case WDGHIDEEVENT: m->show = 0; break;
                    case WDGENABLEEVENT: m->disabled = 0; break;
                    case WDGDISABLEEVENT: m->disabled = 1; break;
                    default: break;
                }
            }
            return 0;
        }
        case WDGUNLOADEVENT:
            if (w->wids)
                SYS_MemFree(w->wids);
            w->nr_wids = 0;
            return 0;
        default: return 0;
    }
}

widget_t widget_group = {"GROUP", WDG_GROUP, group_init, group_event};
