/* style.cpp - STYLE: a named style that other widgets copy with the STYLE
   attribute (colours, flags and the font). Draws nothing. */
#include "widgets_local.h"

#include <cstdlib>

static const widget_param_t style_params[] = {
    {"BAC", 0},
    {"BTC", 1},
    {"BBC", 2},
    {"BLC", 3},
    {"BRC", 4},
    {"FC", 5},
    {"BC", 6},
    {"TC", 7},
    {"OC", 8},
    {"FONT-SIZE", 10},
    {"FONT-BOLD", 11},
    {"FONT-ITALIC", 12},
    {"FONT-ENCODING", 13},
    {"FONT-PATH", 14},
    {"TEXT-VALIGN", 15},
    {"TEXT-HALIGN", 16},
    {"BACKGROUND", 17},
    {"BORDER", 18},
    {"ONMOUSE", 19},
    {nullptr, 0},
};

static int style_init(wdgi_t *w, int num, char **names, char **values)
{
    wdgProcessDefaultParams(w, num, names, values, 0);
    w->style.f_background = w->style.f_border = w->style.f_onmouse = 1;
    /* Without TEXT-HALIGN / TEXT-VALIGN the font draws left and top, as the
       FONT kind does. */
    w->style.text_halign = 0;
    w->style.text_valign = 3;
    bool path = false;
    for (int i = 0; i < num; ++i) {
        const char *v = values[i] ? values[i] : "";
        widget_style_t &s = w->style;
        switch (wdgGetParam(style_params, names[i])) {
            case 0: s.btc = s.bbc = s.blc = s.brc = wdgParseColor(v); break;
            case 1: s.btc = wdgParseColor(v); break;
            case 2: s.bbc = wdgParseColor(v); break;
            case 3: s.blc = wdgParseColor(v); break;
            case 4: s.brc = wdgParseColor(v); break;
            case 5: s.fc = wdgParseColor(v); break;
            case 6: s.bc = wdgParseColor(v); break;
            case 7: s.tc = wdgParseColor(v); break;
            case 8: s.oc = wdgParseColor(v); break;
            case 10: s.font_size = atoi(v); break;
            case 11: s.font_bold = atoi(v); break;
            case 12: s.font_italic = atoi(v); break;
            case 13: s.font_encoding = wdgGetEncoding(v); break;
            case 14:
                wdg_SetStr(s.font_path, v);
                path = true;
                break;
            case 15: s.text_valign = wdgGetAlign(v); break;
            case 16: s.text_halign = wdgGetAlign(v); break;
            case 17: s.f_background = wdgGetBool(v); break;
            case 18: s.f_border = wdgGetBool(v); break;
            case 19: s.f_onmouse = wdgGetBool(v); break;
            default: break;
        }
    }
    errClear();
    const int made = path ? wdg_MakeFont(w, w->style.font_path, w->style.text_halign, w->style.text_valign) : 0;
    if (made == -2)
        return -1;
    if (made != 0) {
        WDG_LOG("[style]", " ! not enough memory for font.\n");
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    WDG_LOG("[style]", " - new widget: %s (%d) : %s id: %d\n", w->widget->name, w->type,
            w->style.font_path ? w->style.font_path : "(null)", w->id);
    return 0;
}

static int style_event(wdgi_t *w, wm_event_t *ev)
{
    if (ev->type == WDGUNLOADEVENT) {
        if (w->style.font)
            ftFree(w->style.font);
        w->style.font = nullptr;
        wdg_FreeStr(w->style.font_path);
        wdg_FreeStr(w->name);
    }
    return 0;
}

widget_t widget_style = {"STYLE", WDG_STYLE, style_init, style_event};
