/* frame.cpp - FRAME: a rectangle with background and border. */
#include "widgets_local.h"
#include "GLTable.h"

static int frame_init(wdgi_t *w, int num, char **names, char **values)
{
    w->aspect = 1;
    w->style = wdg_style_frame;
    if (wdgProcessDefaultParams(w, num, names, values, 1) != 0)
        return -1;
    WDG_LOG("[frame]", " - new widget: %s (%d) : %d, %d, %d %dx%d\n", w->widget->name, w->type, w->x, w->y, w->z, w->w,
            w->h);
    return 0;
}

static int frame_event(wdgi_t *w, wm_event_t *ev)
{
    if (ev->type == WDGSHOWEVENT && w->w && !w->h)
        w->h = static_cast<int>(w->w * w->aspect);
    if (ev->type == WMEXPOSEEVENT && w->show) {
        glDisable(GL_TEXTURE_2D);
        wdgDrawBg(w);
        wdgDrawBorder(w);
    }
    return 0;
}

widget_t widget_frame = {"FRAME", WDG_FRAME, frame_init, frame_event};
