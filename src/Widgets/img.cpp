/* img.cpp - IMG: an image, tinted by the foreground colour. */
#include "widgets_local.h"
#include "GLTable.h"

static int img_init(wdgi_t *w, int num, char **names, char **values)
{
    w->aspect = 1;
    if (wdgProcessDefaultParams(w, num, names, values, 1) != 0)
        return -1;
    if (!w->texture)
        WDG_LOG("[img]", " ! widget_img: texture is not defined.\n");
    WDG_LOG("[img]", " - new widget: %s (%d) : %s %d, %d, %d %dx%d %d\n", w->widget->name, w->type,
            w->texture ? w->texture : "(null)", w->x, w->y, w->z, w->w, w->h, w->bg_filter);
    return 0;
}

static int img_event(wdgi_t *w, wm_event_t *ev)
{
    switch (ev->type) {
        case WDGSHOWEVENT:
            if (w->show && w->texture && tmLoad(w->texture, w->bg_filter) >= 0) {
                w->bmp = tmGetBitmap(w->texture);
                if (w->bmp && w->bmp->width > 0 && w->bmp->height > 0) {
                    if (w->w && !w->h)
                        w->h = static_cast<int>(static_cast<float>(w->w) / w->bmp->width * w->bmp->height * w->aspect);
                    if (!w->w)
                        w->w = w->bmp->width;
                    if (!w->h)
                        w->h = w->bmp->height;
                }
            }
            return 0;
        case WMEXPOSEEVENT: {
            if (!w->show || !w->texture)
                return 0;
            TM_Node_t *node = tmGetNode(w->texture);
            if (!node || !node->uploaded)
                return 0;
            const float Y = static_cast<float>(wdg_WindowHeight(w) - w->y);
            tmActivate(w->texture);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            wdg_Color(w->style.fc);
            const float x1 = static_cast<float>(w->x), x2 = static_cast<float>(w->x + w->w);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex2f(x1, Y);
            glTexCoord2f(1, 0);
            glVertex2f(x2, Y);
            glTexCoord2f(1, 1);
            glVertex2f(x2, Y - w->h);
            glTexCoord2f(0, 1);
            glVertex2f(x1, Y - w->h);
            glEnd();
            glDisable(GL_BLEND);
            glDisable(GL_TEXTURE_2D);
            return 0;
        }
        case WMMOUSEEVENT:
            if (!w->show || w->disabled)
                return 0;
            w->over = 0;
            if (w->x < ev->mouse.x && ev->mouse.x < w->x + w->w && w->y < ev->mouse.y && ev->mouse.y < w->y + w->h) {
                ev->mouse.x = ev->mouse.x - w->x - 1;
                ev->mouse.y = ev->mouse.y - w->y - 1;
                w->over = 1;
                if (w->event_callback)
                    w->event_callback(w, ev);
                return 1;
            }
            return 0;
        case WDGUNLOADEVENT:
            if (w->texture)
                tmUnload(w->texture);
            w->bmp = nullptr; /* the cache's bitmap */
            wdg_FreeStr(w->texture);
            return 0;
        default: return 0;
    }
}

widget_t widget_img = {"IMG", WDG_IMG, img_init, img_event};
