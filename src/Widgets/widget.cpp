/* widget.cpp - widget sets: loading, showing, drawing, events, lookups and
   the single-widget operations. */
#include "widgets_local.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

int dlg_counter = 100000000;
static int wdg_load_counter = 0;

widget_t *widgets[] = {&widget_window, &widget_button,   &widget_img,   &widget_frame,    &widget_line,
                       &widget_label,  &widget_font,     &widget_group, &widget_checkbox, &widget_radiobutton,
                       &widget_style,  &widget_progress, nullptr};

/* ---- helpers shared by the kinds ---- */

void wdg_FreeStr(char *&s)
{
    if (s)
        SYS_MemFree(s);
    s = nullptr;
}

void wdg_SetStr(char *&s, const char *text)
{
    char *copy = text ? SYS_StrDup(text) : nullptr;
    wdg_FreeStr(s);
    s = copy;
}

char *wdg_MakeName(const char *prefix, int z)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%s%d", prefix, z);
    return SYS_StrDup(buf);
}

wdgi_t *wdg_FindID(wdgList set, int id)
{
    for (SYS_List_t *n = set; n; n = n->next) {
        wdgi_t *w = static_cast<wdgi_t *>(n->data);
        if (w->id == id)
            return w;
    }
    return nullptr;
}

wdgList wdg_SetOf(const wdgi_t *w)
{
    if (w->parent) {
        wdgList set = reinterpret_cast<wdgList>(wmOptions(w->parent, WMGETPARAM, 0));
        if (set)
            return set;
    }
    return w->widget_list;
}

int wdg_Send(wdgi_t *w, int type)
{
    wm_event_t ev{};
    ev.type = type;
    return w->widget->event(w, &ev);
}

int wdg_WindowHeight(const wdgi_t *w)
{
    wm_window_t *win = w->parent ? w->parent : w->window;
    return win ? static_cast<int>(wmOptions(win, WMGETWINDOWHEIGHT, 0)) : 0;
}

int wdg_Mouse(wdgi_t *w, wm_event_t *ev, void (*step)(wdgi_t *, wm_event_t *), bool reset_pressed)
{
    if (!w->show || w->disabled)
        return 0;
    w->over = 0;
    if (reset_pressed)
        w->pressed = 0;
    int mx = ev->mouse.x, my = ev->mouse.y;
    if (!(w->x < mx && mx < w->x + w->w && w->y < my && my < w->y + w->h))
        return 0;
    w->over = 1;
    if (step)
        step(w, ev);
    if (w->event_callback)
        w->event_callback(w, ev);
    return 1;
}

int wdg_TakeFont(wdgi_t *w)
{
    if (!w->font_id)
        return 0;
    wdgi_t *f = wdg_FindID(w->widget_list, w->font_id);
    if (!f)
        return -1;
    w->style.font = f->style.font;
    return 0;
}

txBitmap *wdg_NewTextBitmap(int w, int h)
{
    w = w > 0 ? w : 1;
    h = h > 0 ? h : 1;
    // A LABEL's size comes from the widget set: one larger than the image
    // loader's pixel budget gets no text bitmap, as when its memory cannot be
    // had, instead of up to a gigabyte for a few bytes of XML.
    if (static_cast<int64_t>(w) * h > txOptions(TXGETMAXPIXELS, 0)) {
        WDG_LOG("", " ! text bitmap of %dx%d is over the pixel budget.\n", w, h);
        return nullptr;
    }
    return txCreateDummy(2, w, h);
}

void wdg_RenderTitle(wdgi_t *w, const char *text)
{
    if (!w->bmp)
        return;
    memset(w->bmp->image[0], 0, static_cast<size_t>(w->bmp->imagesize[0]));
    if (text && *text && w->style.font) {
        ftRender(w->style.font, w->bmp, text, &w->title_w, &w->title_h);
    } else {
        w->title_w = 0;
        w->title_h = 0;
    }
}

void wdg_DropText(wdgi_t *w)
{
    if (w->bmp && w->name)
        tmUnload(w->name);
    if (w->bmp)
        txFree(&w->bmp);
    w->bmp = nullptr;
}

void wdg_FreeFields(wdgi_t *w)
{
    if ((w->type == WDG_FONT || w->type == WDG_STYLE) && w->style.font)
        ftFree(w->style.font);
    w->style.font = nullptr;
    wdg_FreeStr(w->style.font_path);
    wdg_FreeStr(w->title);
    wdg_FreeStr(w->name);
    wdg_FreeStr(w->texture);
    wdg_FreeStr(w->bg_texture);
    wdg_FreeStr(w->value_char);
    if (w->wids)
        SYS_MemFree(w->wids);
    w->nr_wids = 0;
    if (w->type != WDG_IMG && w->bmp)
        txFree(&w->bmp);
    w->bmp = nullptr;
}

/* ---- loading ---- */

static wdgi_t *firstWindow(wdgList set)
{
    for (SYS_List_t *n = set; n; n = n->next) {
        wdgi_t *w = static_cast<wdgi_t *>(n->data);
        if (w->type == WDG_WINDOW)
            return w;
    }
    return nullptr;
}

/* What one load has built so far: the set, its last node (widgets are added
   at the end without walking the list, so a set of many widgets loads in
   time in proportion to its size) and its first window. */
struct wdg_loading_t {
    wdgList set;
    SYS_List_t *last;
    wdgi_t *window;
};

static int wdg_StartTag(SYS_XML_t *xml, const char *tag, int num, char **names, char **values)
{
    wdg_loading_t *loading = static_cast<wdg_loading_t *>(xml->param);
    for (int k = 0; widgets[k]; ++k) {
        widget_t *kind = widgets[k];
        if (strcasecmp(kind->name, tag) != 0)
            continue;
        wdgList set = loading->set;
        wdgi_t *win = loading->window;
        wdgi_t *w = static_cast<wdgi_t *>(SYS_MemGet(sizeof(wdgi_t), "new widget"));
        if (!w)
            continue;
        w->parent = win ? win->window : nullptr;
        w->widget = kind;
        w->type = kind->type;
        w->widget_list = set;
        w->z = wdg_load_counter + dlg_counter;
        wdg_load_counter += 1;
        if (kind->init(w, num, names, values) != 0) {
            WDG_LOG("", " ! error in initialization: %s\n", kind->name);
            /* Whatever the failed init made stays the widget's: release it. */
            wdg_FreeFields(w);
            SYS_MemFree(w);
            continue;
        }
        SYS_List_t *l = SYS_ListAddLast(loading->last, w);
        if (!l) {
            wdg_FreeFields(w);
            SYS_MemFree(w);
            continue;
        }
        loading->last = loading->last ? loading->last->next : l;
        if (!loading->set)
            loading->set = l;
        if (!loading->window && w->type == WDG_WINDOW)
            loading->window = w;
    }
    return 0;
}

int wdgInit(void)
{
    errClear();
    return 0;
}

/* Why the last wdgLoad failed ("" after one that succeeded). */
static std::string wdg_load_error;

static wdgList wdg_LoadFailed(int code, const std::string &text)
{
    wdg_load_error = text;
    WDG_LOG("", " ! %s\n", text.c_str());
    errSetLastError(code);
    return nullptr;
}

/* A tag whose ">" never comes cuts the set short: the reader ends there and
   the widgets after it are lost. Returns where it starts, or null. */
static const char *wdg_OpenTag(const char *text)
{
    const char *lt = strrchr(text, '<');
    return lt && !strchr(lt, '>') ? lt : nullptr;
}

wdgList wdgLoad(int type, const char *desc)
{
    errClear();
    wdg_load_error.clear();
    dlg_counter += 1;
    wdg_load_counter = 0;
    if (!desc) {
        wdg_load_error = "No widget set named.";
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    const std::string name = type == 1 ? std::string(desc) : std::string("the widget text");
    SYS_XML_t *xml = SYS_XMLOpen(type, desc);
    if (!xml) {
        int code = errGetLastError();
        return wdg_LoadFailed(code ? code : ERRFILENOTFOUND,
                              type == 1 ? "Unable to open " + name + "." : "The widget set cannot be read.");
    }
    if (const char *open = wdg_OpenTag(xml->buffer)) {
        int line = 1;
        for (const char *p = xml->buffer; p < open; ++p)
            line += *p == '\n';
        std::string tag(open, strcspn(open, "\r\n"));
        if (tag.size() > 40)
            tag = tag.substr(0, 40) + "...";
        SYS_XMLClose(xml);
        return wdg_LoadFailed(ERRDATACORRUPTED, "Error in " + name + ", line " + std::to_string(line) +
                                                    ": a tag that never closes (\"" + tag + "\").");
    }
    wdg_loading_t loading{nullptr, nullptr, nullptr};
    SYS_XMLSetCB(xml, wdg_StartTag, nullptr, nullptr, &loading);
    SYS_XMLParse(xml);
    wdgList set = loading.set;
    wdgi_t *win = loading.window;
    SYS_XMLClose(xml);
    errClear();
    if (win && win->window) {
        wmOptions(win->window, WMSETPARAM, set);
    } else {
        /* A set without a window cannot be shown or drawn: it is released
           and the load fails. */
        if (set)
            wdgUnload(set);
        return wdg_LoadFailed(ERRNOTFOUND, "Error in " + name + ": the widget set has no " +
                                               (win ? "window that could be made." : "WINDOW widget."));
    }
    return set;
}

const char *wdgGetLoadError(void)
{
    return wdg_load_error.c_str();
}

int wdgUnload(wdgList set)
{
    errClear();
    if (!set) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    WDG_LOG("", " - unload widget set.\n");
    for (SYS_List_t *n = set; n; n = n->next) {
        wdgi_t *w = static_cast<wdgi_t *>(n->data);
        wdg_Send(w, WDGUNLOADEVENT);
        wdg_FreeFields(w);
    }
    for (SYS_List_t *n = set; n; n = n->next) {
        wdgi_t *w = static_cast<wdgi_t *>(n->data);
        SYS_MemFree(w);
    }
    SYS_ListRemove(set);
    return 0;
}

/* ---- sets ---- */

static int needSet(wdgList set)
{
    errClear();
    if (!set) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return 0;
}

int wdgShow(wdgList set)
{
    if (needSet(set))
        return -1;
    for (SYS_List_t *n = set; n; n = n->next) {
        wdgi_t *w = static_cast<wdgi_t *>(n->data);
        w->show = 1;
        wdg_Send(w, WDGSHOWEVENT);
    }
    return wdgDraw(set);
}

int wdgHide(wdgList set)
{
    if (needSet(set))
        return -1;
    for (SYS_List_t *n = set; n; n = n->next) {
        wdgi_t *w = static_cast<wdgi_t *>(n->data);
        w->show = 0;
        wdg_Send(w, WDGHIDEEVENT);
    }
    return 0;
}

int wdgDraw(wdgList set)
{
    if (needSet(set))
        return -1;
    wdgi_t *win = firstWindow(set);
    if (!win || !win->window || !win->window->handle) {
        errSetLastError(ERRNOTFOUND);
        return -1;
    }
    wmActiveGLPlane(win->window);
    for (SYS_List_t *n = set; n; n = n->next)
        wdg_Send(static_cast<wdgi_t *>(n->data), WMEXPOSEEVENT);
    wmSwapBuffers(win->window);
    return 0;
}

int wdgHandleEvent(wdgList set)
{
    if (needSet(set))
        return -1;
    wmHandleEvents();
    return wdgDraw(set) == 0 ? 0 : -1;
}

wdgi_t *wdgGetByID(wdgList set, int id)
{
    if (needSet(set))
        return nullptr;
    wdgi_t *w = wdg_FindID(set, id);
    if (!w)
        errSetLastError(ERRNOTFOUND);
    return w;
}

wdgi_t *wdgGetByType(wdgList set, int type)
{
    if (needSet(set))
        return nullptr;
    for (SYS_List_t *n = set; n; n = n->next) {
        wdgi_t *w = static_cast<wdgi_t *>(n->data);
        if (w->type == type)
            return w;
    }
    errSetLastError(ERRNOTFOUND);
    return nullptr;
}

int wdgSetDefaultEventCB(wdgList set, widget_event_callback_t cb)
{
    if (needSet(set))
        return -1;
    for (SYS_List_t *n = set; n; n = n->next)
        static_cast<wdgi_t *>(n->data)->event_callback = cb;
    return 0;
}

int widget_callback(wm_event_t *event)
{
    if (!event || !event->window)
        return 0;
    wdgList set = reinterpret_cast<wdgList>(wmOptions(event->window, WMGETPARAM, 0));
    for (SYS_List_t *n = set; n; n = n->next) {
        wdgi_t *w = static_cast<wdgi_t *>(n->data);
        w->widget->event(w, event);
    }
    return 0;
}

/* ---- single widgets ---- */

static int needW(wdgi_t *w)
{
    errClear();
    if (!w) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return 0;
}

int wdgUpdate(wdgi_t *w)
{
    if (needW(w))
        return -1;
    wdg_Send(w, WDGUPDATEEVENT);
    errClear();
    return 0;
}

int wdgSetEventCB(wdgi_t *w, widget_event_callback_t cb)
{
    if (needW(w))
        return -1;
    w->event_callback = cb;
    return 0;
}

int wdgSetTitle(wdgi_t *w, const char *text)
{
    if (needW(w) || !text) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    wdg_SetStr(w->title, text);
    return wdgUpdate(w);
}

int wdgSetTextureName(wdgi_t *w, const char *name)
{
    if (needW(w) || !name) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    wdg_SetStr(w->texture, name);
    return wdgUpdate(w);
}

int wdgGetPos(wdgi_t *w, int *x, int *y)
{
    if (needW(w))
        return -1;
    if (x)
        *x = w->x;
    if (y)
        *y = w->y;
    return 0;
}

int wdgGetSize(wdgi_t *w, int *width, int *height)
{
    if (needW(w))
        return -1;
    if (width)
        *width = w->w;
    if (height)
        *height = w->h;
    return 0;
}

int wdgSetPos(wdgi_t *w, int x, int y)
{
    if (needW(w))
        return -1;
    w->x = x;
    w->y = y;
    return wdgUpdate(w);
}

int wdgSetSize(wdgi_t *w, int width, int height)
{
    if (needW(w))
        return -1;
    w->w = width;
    w->h = height;
    return wdgUpdate(w);
}

static int setFlag(wdgi_t *w, int *field, int value, int event)
{
    if (needW(w))
        return -1;
    *field = value;
    wdg_Send(w, event);
    return 0;
}

int wdgShowWidget(wdgi_t *w)
{
    return setFlag(w, w ? &w->show : nullptr, 1, WDGSHOWEVENT);
}
int wdgHideWidget(wdgi_t *w)
{
    return setFlag(w, w ? &w->show : nullptr, 0, WDGHIDEEVENT);
}
int wdgEnableWidget(wdgi_t *w)
{
    return setFlag(w, w ? &w->disabled : nullptr, 0, WDGENABLEEVENT);
}
int wdgDisableWidget(wdgi_t *w)
{
    return setFlag(w, w ? &w->disabled : nullptr, 1, WDGDISABLEEVENT);
}
int wdgDrawWidget(wdgi_t *w)
{
    return setFlag(w, w ? &w->disabled : nullptr, 0, WMEXPOSEEVENT);
}

int wdgGetValueInt(wdgi_t *w)
{
    if (needW(w))
        return -1;
    return w->value_int;
}

float wdgGetValueFloat(wdgi_t *w)
{
    if (needW(w))
        return -1;
    return w->value_float;
}

char *wdgGetValueChar(wdgi_t *w)
{
    if (needW(w))
        return nullptr;
    return w->value_char;
}
