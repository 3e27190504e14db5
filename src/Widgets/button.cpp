/* button.cpp - BUTTON: a text button, or an image button whose image holds
   four states stacked vertically (normal, over, pressed, disabled). */
#include "widgets_local.h"
#include "GLTable.h"

static int button_init(wdgi_t *w, int num, char **names, char **values)
{
    w->aspect = 1;
    w->style = wdg_style_button;
    if (wdgProcessDefaultParams(w, num, names, values, 1) != 0)
        return -1;
    if (w->texture) {
        WDG_LOG("[button]", " button texture: %s\n", w->texture);
    } else {
        if (wdg_TakeFont(w) != 0) {
            WDG_LOG("[button]", " ! requested font do not be there.\n");
            wdg_FreeStr(w->title);
            errSetLastError(ERRWRONGPARAMETER);
            return -1;
        }
        w->bmp = wdg_NewTextBitmap(512, 64);
        wdg_RenderTitle(w, w->title);
        w->name = wdg_MakeName("label-", w->z);
    }
    WDG_LOG("[button]", " - new widget: %s (%d) : %s %d, %d, %d %dx%d fontid: %d '%s' '%s' %dx%d\n", w->widget->name,
            w->type, w->bg_texture ? w->bg_texture : "(null)", w->x, w->y, w->z, w->w, w->h, w->font_id,
            w->title ? w->title : "", w->name ? w->name : "", w->title_w, w->title_h);
    return 0;
}

static void button_press(wdgi_t *w, wm_event_t *ev)
{
    if (ev->mouse.left_button)
        w->pressed = 1;
}

static void button_draw(wdgi_t *w)
{
    const int Y = wdg_WindowHeight(w) - w->y;
    TM_Node_t *node = w->texture ? tmGetNode(w->texture) : nullptr;
    if (w->texture && node && node->uploaded) {
        int s = w->disabled ? 3 : w->pressed ? 2 : w->over ? 1 : 0;
        tmActivate(w->texture);
        glDisable(GL_BLEND);
        wdg_Color(w->style.fc);
        const float t0 = s / 4.0f, t1 = (s + 1) / 4.0f;
        const float x1 = static_cast<float>(w->x), x2 = static_cast<float>(w->x + w->w);
        const float y1 = static_cast<float>(Y), y2 = static_cast<float>(Y - w->h);
        glBegin(GL_QUADS);
        glTexCoord2f(0, t0);
        glVertex2f(x1, y1);
        glTexCoord2f(1, t0);
        glVertex2f(x2, y1);
        glTexCoord2f(1, t1);
        glVertex2f(x2, y2);
        glTexCoord2f(0, t1);
        glVertex2f(x1, y2);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        return;
    }
    /* Text buttons, and image buttons whose image could not be loaded. */
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    wdgDrawBg(w);
    wdgDrawBorder(w);
    if (w->bmp)
        wdgDrawText(w->x + (w->w - w->title_w) / 2, Y - (w->h - w->title_h) / 2, w);
}

static int button_event(wdgi_t *w, wm_event_t *ev)
{
    switch (ev->type) {
        case WMMOUSEEVENT: return wdg_Mouse(w, ev, button_press, true);
        case WDGSHOWEVENT:
            if (w->texture && tmLoad(w->texture, 1) >= 0) {
                /* The image's size when there is one; a missing image keeps the
               size the set gave. */
                txBitmap *b = tmGetBitmap(w->texture);
                if (b) {
                    w->w = b->width;
                    w->h = b->height / 4;
                }
            }
            return 0;
        case WMEXPOSEEVENT:
            if (w->show)
                button_draw(w);
            return 0;
        case WDGUPDATEEVENT:
            if (w->bmp) {
                wdg_RenderTitle(w, w->title);
                tmReloadFromBitmap(w->name, w->bmp);
            }
            return 0;
        case WDGUNLOADEVENT:
            wdg_DropText(w);
            if (w->texture)
                tmUnload(w->texture);
            wdg_FreeStr(w->title);
            wdg_FreeStr(w->name);
            return 0;
        default: return 0;
    }
}

widget_t widget_button = {"BUTTON", WDG_BUTTON, button_init, button_event};
