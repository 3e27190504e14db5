/* utils.cpp - parameter tables and the value formats of the widget XML. */
#include "widgets_local.h"

#include <cstdlib>
#include <strings.h>

const widget_param_t params[] = {
    {"WIDTH", WP_WIDTH},
    {"HEIGHT", WP_HEIGHT},
    {"X", WP_X},
    {"Y", WP_Y},
    {"TITLE", WP_TITLE},
    {"ID", WP_ID},
    {"FULLSCREEN", WP_FULLSCREEN},
    {"BGCOLOR", WP_BGCOLOR},
    {"FGCOLOR", WP_FGCOLOR},
    {"OCOLOR", WP_OCOLOR},
    {"COLOR", WP_COLOR},
    {"GCOLOR", WP_GCOLOR},
    {"BGFILTER", WP_BGFILTER},
    {"BG", WP_BG},
    {"SRC", WP_SRC},
    {"ASPECT", WP_ASPECT},
    {"X2", WP_X2},
    {"Y2", WP_Y2},
    {"DEPTH", WP_DEPTH},
    {"NAME", WP_NAME},
    {"SIZE", WP_SIZE},
    {"BOLD", WP_BOLD},
    {"ITALIC", WP_ITALIC},
    {"FONTID", WP_FONTID},
    {"ENCODING", WP_ENCODING},
    {"FONTNAME", WP_FONTNAME},
    {"WID", WP_WID},
    {"GID", WP_GID},
    {"STYLE", WP_STYLE},
    {"VALUE", WP_VALUE},
    {"RESIZEABLE", WP_RESIZEABLE},
    {"DND", WP_DND},
    {nullptr, 0},
};

int wdgGetParam(const widget_param_t *table, const char *name)
{
    errClear();
    if (table && name)
        for (int i = 0; table[i].name; ++i)
            if (strcasecmp(table[i].name, name) == 0)
                return table[i].param;
    errSetLastError(ERRWRONGPARAMETER);
    return -1;
}

int wdgGetBool(const char *text)
{
    if (!text)
        return 0;
    if (strcmp(text, "1") == 0)
        return 1;
    static const char *yes[] = {"true", "yes", "on", "enable"};
    for (const char *y : yes)
        if (strcasecmp(text, y) == 0)
            return 1;
    return 0;
}

int wdgGetEncoding(const char *text)
{
    errClear();
    static const struct {
        const char *n;
        int v;
    } t[] = {{"UNICODE", 30}, {"UTF8", 20}, {"ISO-8859-1", 1}, {"ISO88591", 1}, {"ISO-8859-2", 2}, {"ISO88592", 2}};
    if (text)
        for (auto &e : t)
            if (strcasecmp(text, e.n) == 0)
                return e.v;
    errSetLastError(ERRWRONGPARAMETER);
    return -1;
}

int wdgGetAlign(const char *text)
{
    errClear();
    static const struct {
        const char *n;
        int v;
    } t[] = {{"none", -1}, {"top", 3}, {"bottom", 4}, {"center", 2}, {"middle", 2}, {"left", 0}, {"right", 1}};
    if (text)
        for (auto &e : t)
            if (strcasecmp(text, e.n) == 0)
                return e.v;
    errSetLastError(ERRWRONGPARAMETER);
    return -1;
}

static int bgFilter(const char *v)
{
    static const char *names[] = {"nearest", "linear", "mipmap_nearest", "mipmap_linear"};
    for (int i = 0; i < 4; ++i)
        if (v && strcasecmp(v, names[i]) == 0)
            return i;
    return 1;
}

/* VALUE: empty -> value_int 0; digits -> value_int; digits with a "." ->
   value_float; anything else is kept as text. */
static void setValue(wdgi_t *w, const char *v)
{
    if (!v || !*v) {
        w->value_int = 0;
        return;
    }
    bool digits = true, dot = false;
    for (const char *p = v; *p; ++p) {
        if (*p == '.')
            dot = true;
        else if (*p < '0' || *p > '9')
            digits = false;
    }
    if (digits && !dot)
        w->value_int = atoi(v);
    else if (digits && dot)
        w->value_float = static_cast<float>(atof(v));
    else
        wdg_SetStr(w->value_char, v);
}

int wdgProcessParams(const widget_param_t *table, wdgi_t *w, int num, char **names, char **values, int strict)
{
    errClear();
    if (!table || !w || (num > 0 && (!names || !values))) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    for (int i = 0; i < num; ++i) {
        const char *v = values[i] ? values[i] : "";
        int code = wdgGetParam(table, names[i]);
        bool handled = true;
        switch (code) {
            case WP_WIDTH: w->w = atoi(v); break;
            case WP_HEIGHT: w->h = atoi(v); break;
            case WP_X: w->x = atoi(v); break;
            case WP_Y: w->y = atoi(v); break;
            case WP_TITLE: wdg_SetStr(w->title, v); break;
            case WP_ID: w->id = atoi(v); break;
            case WP_FULLSCREEN: w->fs = atoi(v); break;
            case WP_BGCOLOR: w->style.bc = wdgParseColor(v); break;
            case WP_FGCOLOR: w->style.fc = wdgParseColor(v); break;
            case WP_OCOLOR: w->style.oc = wdgParseColor(v); break;
            case WP_COLOR: w->style.tc = wdgParseColor(v); break;
            case WP_BGFILTER: w->bg_filter = bgFilter(v); break;
            case WP_BG: wdg_SetStr(w->bg_texture, v); break;
            case WP_SRC: wdg_SetStr(w->texture, v); break;
            case WP_ASPECT: w->aspect = static_cast<float>(atof(v)); break;
            case WP_X2: w->x2 = atoi(v); break;
            case WP_Y2: w->y2 = atoi(v); break;
            case WP_DEPTH: w->depth = static_cast<float>(atof(v)); break;
            case WP_NAME: wdg_SetStr(w->name, v); break;
            case WP_SIZE: w->style.font_size = atoi(v); break;
            case WP_BOLD: w->style.font_bold = wdgGetBool(v); break;
            case WP_ITALIC: w->style.font_italic = wdgGetBool(v); break;
            case WP_FONTID: w->font_id = atoi(v); break;
            case WP_ENCODING: w->style.font_encoding = wdgGetEncoding(v); break;
            case WP_FONTNAME: wdg_SetStr(w->style.font_path, v); break;
            case WP_WID: break;
            case WP_GID: w->gid = atoi(v); break;
            case WP_STYLE: {
                wdgi_t *s = wdg_FindID(w->widget_list, atoi(v));
                if (!s || s->type != WDG_STYLE) {
                    WDG_LOG("[utils]", " ! requested item isn't style.\n");
                    errSetLastError(ERRWRONGPARAMETER);
                    return -1;
                }
                /* The style's font path stays the style's: the copy shares the
               font and keeps its own path pointer out of it. */
                char *own_path = w->style.font_path;
                w->style = s->style;
                w->style.font_path = own_path;
                break;
            }
            case WP_VALUE: setValue(w, v); break;
            case WP_RESIZEABLE: w->resizeable = wdgGetBool(v); break;
            case WP_DND: w->dnd = wdgGetBool(v); break;
            default: handled = false; break;
        }
        if (!handled) {
            errSetLastError(ERRWRONGPARAMETER);
            if (strict) {
                WDG_LOG("[utils]", " ! unknown parameter: %s(%s)\n", names[i] ? names[i] : "", v);
                return -1;
            }
        }
    }
    return 0;
}

int wdgProcessDefaultParams(wdgi_t *w, int num, char **names, char **values, int strict)
{
    return wdgProcessParams(params, w, num, names, values, strict);
}
