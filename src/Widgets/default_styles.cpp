/* default_styles.cpp - default styles of the widget kinds. */
#include "widgets_local.h"

static constexpr widget_color_t C(int r, int g, int b, int a)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

static constexpr widget_color_t NONE = {0, 0, 0, 0};

static constexpr widget_style_t make(widget_color_t fc, widget_color_t bc, widget_color_t oc, widget_color_t tc, int bg,
                                     int border, int onmouse)
{
    widget_style_t s{};
    s.btc = s.bbc = s.blc = s.brc = NONE;
    s.fc = fc;
    s.bc = bc;
    s.oc = oc;
    s.tc = tc;
    s.f_background = bg;
    s.f_border = border;
    s.f_onmouse = onmouse;
    return s;
}

const widget_style_t wdg_style_window = make(NONE, C(33, 43, 59, 255), NONE, NONE, 1, 0, 0);
const widget_style_t wdg_style_frame = make(C(121, 129, 142, 255), C(51, 64, 81, 255), NONE, NONE, 1, 1, 0);
const widget_style_t wdg_style_line = make(C(121, 129, 142, 255), NONE, NONE, NONE, 0, 0, 0);
const widget_style_t wdg_style_button =
    make(C(121, 129, 142, 255), C(51, 64, 81, 255), C(121, 129, 142, 255), C(255, 255, 255, 255), 1, 1, 1);
const widget_style_t wdg_style_progress =
    make(C(121, 129, 142, 255), C(51, 64, 81, 255), C(121, 129, 142, 255), C(255, 255, 255, 255), 1, 1, 0);
