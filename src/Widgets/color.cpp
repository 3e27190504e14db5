/* color.cpp - colour values, packing and the colour setters. */
#include "widgets_local.h"

#include <cstdlib>

widget_color_t wdgParseColor(const char *text)
{
    unsigned long v = text ? strtoul(text, nullptr, 16) : 0;
    uint32_t c = static_cast<uint32_t>(v);
    const float k = 0.003921569f;
    return {k * ((c >> 24) & 0xFF), k * ((c >> 16) & 0xFF), k * ((c >> 8) & 0xFF), k * (c & 0xFF)};
}

static uint32_t comp(float v)
{
    float x = v * 255.0f;
    if (x < 0)
        x = 0;
    if (x > 255)
        x = 255;
    return static_cast<uint32_t>(x);
}

static uint32_t rgba(const widget_color_t *c)
{
    return comp(c->r) << 24 | comp(c->g) << 16 | comp(c->b) << 8 | comp(c->a);
}

static uint32_t abgr(const widget_color_t *c)
{
    return comp(c->a) << 24 | comp(c->b) << 16 | comp(c->g) << 8 | comp(c->r);
}

uint32_t wdgGetColor32(const widget_color_t *c)
{
    if (!c)
        return 0;
    return txOptions(TXGETBYTEORDER, 0) == 1 ? rgba(c) : abgr(c);
}

uint32_t wdgGetColor32r(const widget_color_t *c)
{
    if (!c)
        return 0;
    return txOptions(TXGETBYTEORDER, 0) == 1 ? abgr(c) : rgba(c);
}

void wdgFillColor(void *pixels, int bytes, const widget_color_t *c)
{
    if (!pixels || !c || bytes < 4)
        return;
    uint32_t v = wdgGetColor32r(c);
    uint32_t *p = static_cast<uint32_t *>(pixels);
    for (int i = 0; i < bytes / 4; ++i)
        p[i] = v;
}

static int set8(wdgi_t *w, widget_color_t widget_style_t::*field, int r, int g, int b, int a)
{
    errClear();
    if (!w) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    const float k = 0.003921569f;
    w->style.*field = {k * (r & 0xFF), k * (g & 0xFF), k * (b & 0xFF), k * (a & 0xFF)};
    return wdgUpdate(w);
}

static int setStr(wdgi_t *w, widget_color_t widget_style_t::*field, const char *text)
{
    errClear();
    if (!w || !text) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    w->style.*field = wdgParseColor(text);
    return wdgUpdate(w);
}

#define WDG_COLOR_SETTERS(Name, field)                                                                                 \
    int wdgSet##Name(wdgi_t *w, int r, int g, int b, int a)                                                            \
    {                                                                                                                  \
        return set8(w, &widget_style_t::field, r, g, b, a);                                                            \
    }                                                                                                                  \
    int wdgSet##Name##Str(wdgi_t *w, const char *text)                                                                 \
    {                                                                                                                  \
        return setStr(w, &widget_style_t::field, text);                                                                \
    }

WDG_COLOR_SETTERS(FgColor, fc)
WDG_COLOR_SETTERS(BgColor, bc)
WDG_COLOR_SETTERS(OverColor, oc)
WDG_COLOR_SETTERS(TextColor, tc)
WDG_COLOR_SETTERS(BorderTopColor, btc)
WDG_COLOR_SETTERS(BorderBottomColor, bbc)
WDG_COLOR_SETTERS(BorderLeftColor, blc)
WDG_COLOR_SETTERS(BorderRightColor, brc)
