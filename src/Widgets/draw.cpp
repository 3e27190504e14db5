/* draw.cpp - the drawing primitives shared by the widget kinds. */
#include "widgets_local.h"
#include "GLTable.h"

void wdg_Color(const widget_color_t &c)
{
    glColor4f(c.r, c.g, c.b, c.a);
}

void wdg_Quad(float x1, float y1, float x2, float y2)
{
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
}

int wdgDrawBorder(wdgi_t *w)
{
    errClear();
    if (!w) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (!w->style.f_border)
        return 0;
    const float Y = static_cast<float>(wdg_WindowHeight(w) - w->y);
    const float x = static_cast<float>(w->x), wd = static_cast<float>(w->w), h = static_cast<float>(w->h);
    auto quad = [](const widget_color_t &c, float x1, float y1, float x2, float y2) {
        wdg_Color(c);
        glVertex2f(x1, y1);
        glVertex2f(x2, y1);
        glVertex2f(x2, y2);
        glVertex2f(x1, y2);
    };
    glBegin(GL_QUADS);
    quad(w->style.blc, x, Y, x + 1, Y - h + 1);
    quad(w->style.btc, x, Y, x + wd, Y - 1);
    quad(w->style.brc, x + wd - 1, Y, x + wd, Y - h + 1);
    quad(w->style.bbc, x, Y - h, x + wd, Y - h + 1);
    glEnd();
    return 0;
}

int wdgDrawBg(wdgi_t *w)
{
    errClear();
    if (!w) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (!(w->style.f_background || (w->over && w->style.f_onmouse)))
        return 0;
    const float Y = static_cast<float>(wdg_WindowHeight(w) - w->y);
    wdg_Color(w->over ? w->style.oc : w->style.bc);
    wdg_Quad(static_cast<float>(w->x), Y, static_cast<float>(w->x + w->w), Y - w->h);
    return 0;
}

int wdgDrawText(int x, int y, wdgi_t *w)
{
    errClear();
    if (!w) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (!w->bmp || !w->name)
        return 0;
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
    if (tmLoadFromBitmap(w->name, w->bmp, 1) < 0)
        return -1;
    wdg_Color(w->style.tc);
    const float u = static_cast<float>(w->title_w) / w->bmp->width;
    const float v = static_cast<float>(w->title_h) / w->bmp->height;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    glBegin(GL_QUADS);
    glTexCoord2f(0, v);
    glVertex2f(fx, fy - w->title_h);
    glTexCoord2f(u, v);
    glVertex2f(fx + w->title_w, fy - w->title_h);
    glTexCoord2f(u, 0);
    glVertex2f(fx + w->title_w, fy);
    glTexCoord2f(0, 0);
    glVertex2f(fx, fy);
    glEnd();
    glDisable(GL_BLEND);
    return 0;
}

void wdg_DrawCheck(wdgi_t *w)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    wdgDrawBg(w);
    wdgDrawBorder(w);
    const int Y = wdg_WindowHeight(w) - w->y;
    const float B = static_cast<float>(Y - (w->h - 10) / 2);
    const float x = static_cast<float>(w->x);
    wdg_Color(w->style.fc);
    wdg_Quad(x + 5, B, x + 15, B - 10);
    wdg_Color(w->style.bc);
    wdg_Quad(x + 6, B - 1, x + 14, B - 9);
    if (w->value_int) {
        wdg_Color(w->style.fc);
        wdg_Quad(x + 8, B - 3, x + 13, B - 8);
    }
    wdgDrawText(w->x + 20, Y - (w->h - w->title_h) / 2 - 1, w);
}
