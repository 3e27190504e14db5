/* line.cpp - LINE: one line between two points. */
#include "widgets_local.h"
#include "GLTable.h"

static int line_init(wdgi_t *w, int num, char **names, char **values)
{
    w->depth = 1;
    w->style = wdg_style_line;
    if (wdgProcessDefaultParams(w, num, names, values, 1) != 0)
        return -1;
    WDG_LOG("[line]", " - new widget: %s (%d) : %d, %d %d, %d %f\n", w->widget->name, w->type, w->x, w->y, w->x2, w->y2,
            static_cast<double>(w->depth));
    return 0;
}

static int line_event(wdgi_t *w, wm_event_t *ev)
{
    if (ev->type == WMEXPOSEEVENT && w->show) {
        const int H = wdg_WindowHeight(w);
        glDisable(GL_TEXTURE_2D);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        glLineWidth(w->depth);
        wdg_Color(w->style.fc);
        glBegin(GL_LINES);
        glVertex2f(static_cast<float>(w->x), static_cast<float>(H - w->y));
        glVertex2f(static_cast<float>(w->x2), static_cast<float>(H - w->y2));
        glEnd();
        glLineWidth(1);
    }
    return 0;
}

widget_t widget_line = {"LINE", WDG_LINE, line_init, line_event};
