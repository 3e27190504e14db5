/* Widgets.h - widget toolkit.
 *
 * A dialog is a widget set: a flat list of widgets read from an XML file
 * (through the file layer, so it may lie in the pack). Each start tag whose
 * name is a widget kind (compared without regard to case) makes one widget;
 * its attributes are the widget's parameters. The set's first WINDOW widget
 * owns a window of the window manager; the other widgets draw into it in list
 * order. Text goes through the font renderer into 32-bit bitmaps, shown as
 * textures of the texture cache.
 *
 * Coordinates: x, y are pixels of the window's drawing area from its top
 * left, y downwards; drawing uses GL height Y = window height - y.
 *
 * Errors: Base's last-error convention; ERRWRONGPARAMETER answers every null
 * argument, lookups that find nothing give ERRNOTFOUND.
 */
#ifndef QV_WIDGETS_H
#define QV_WIDGETS_H

#include <cstdint>

#include "Base.h"
#include "FR.h"
#include "TL.h"
#include "TM.h"
#include "WM.h"

typedef struct widget_color_t {
    float r, g, b, a;
} widget_color_t;

typedef struct widget_style_t {
    widget_color_t btc, bbc, blc, brc; /* borders: top, bottom, left, right */
    widget_color_t fc;                 /* foreground */
    widget_color_t bc;                 /* background */
    widget_color_t oc;                 /* background under the pointer */
    widget_color_t tc;                 /* text */
    int font_size;
    int font_bold, font_italic;
    int font_encoding;
    char *font_path; /* owned */
    ftFont_t *font;  /* shared; owned by FONT and STYLE widgets */
    int f_background;
    int f_border;
    int f_onmouse;
    int text_halign, text_valign; /* STYLE's alignments (-1 none) */
} widget_style_t;

typedef SYS_List_t *wdgList;
struct widget_t;
struct wdgi_t;

typedef int (*widget_event_callback_t)(struct wdgi_t *widget, wm_event_t *event);

/* One widget (tracked allocation "new widget", zero-filled). */
typedef struct wdgi_t {
    wdgList widget_list;     /* the set when this widget was made (null for the first) */
    struct widget_t *widget; /* kind */
    wm_window_t *parent;     /* the set's WINDOW window it draws into */
    wm_window_t *window;     /* WINDOW widgets: the window they own */
    int resizeable, dnd;
    int gid;
    int id;
    char *name;  /* owned; cache key of the text bitmap */
    char *title; /* owned */
    int type;
    char *texture;    /* SRC, owned */
    char *bg_texture; /* BG, owned */
    int bg_filter;
    int x, y, x2, y2;
    int z;
    int w, h;
    int title_w, title_h;
    int size;
    float aspect;
    float depth;
    int nr_wids;
    int *wids;
    int show;
    int over;
    int fs;
    int disabled;
    int pressed;
    int value_int;
    float value_float;
    char *value_char;
    widget_style_t style;
    int font_id;
    txBitmap *bmp; /* text bitmap (owned), or the cache's image for IMG */
    widget_event_callback_t event_callback;
} wdgi_t;

typedef struct widget_t {
    const char *name;
    int type;
    int (*init)(wdgi_t *widget, int num, char **names, char **values);
    int (*event)(wdgi_t *widget, wm_event_t *event);
} widget_t;

typedef struct widget_param_t {
    const char *name;
    int param;
} widget_param_t;

/* Kind codes. */
enum : int {
    WDG_WINDOW = 0,
    WDG_BUTTON = 1,
    WDG_IMG = 2,
    WDG_FRAME = 3,
    WDG_LINE = 4,
    WDG_LABEL = 5,
    WDG_FONT = 6,
    WDG_GROUP = 7,
    WDG_CHECKBOX = 8,
    WDG_RADIOBUTTON = 9,
    WDG_STYLE = 10,
    WDG_PROGRESS = 11,
};

/* The toolkit's own event types (WMEXPOSEEVENT 3 comes from WM.h). */
enum : int {
    WDGUNLOADEVENT = 5,
    WDGSHOWEVENT = 6,
    WDGHIDEEVENT = 7,
    WDGENABLEEVENT = 8,
    WDGDISABLEEVENT = 9,
    WDGUPDATEEVENT = 10,
};

/* Parameter codes of the default table. */
enum : int {
    WP_WIDTH = 1,
    WP_HEIGHT,
    WP_X,
    WP_Y,
    WP_TITLE,
    WP_ID,
    WP_FULLSCREEN,
    WP_BGCOLOR,
    WP_BGFILTER,
    WP_BG,
    WP_SRC,
    WP_ASPECT,
    WP_FGCOLOR,
    WP_X2,
    WP_Y2,
    WP_DEPTH,
    WP_OCOLOR,
    WP_COLOR,
    WP_NAME,
    WP_SIZE,
    WP_BOLD,
    WP_ITALIC,
    WP_FONTID,
    WP_ENCODING,
    WP_FONTNAME,
    WP_WID,
    WP_GCOLOR,
    WP_GID,
    WP_STYLE,
    WP_VALUE,
    WP_RESIZEABLE,
    WP_DND,
};

extern widget_t *widgets[];           /* the twelve kinds, null-terminated */
extern const widget_param_t params[]; /* default parameter table */
extern int dlg_counter;               /* 100000000 at start, +1 per wdgLoad */

/* Sets. */
int wdgInit(void);
/* Loads a set from an XML file (type 1, desc its name) or text (type 0).
   Null when the file cannot be opened (the file layer's code), when a tag
   never closes (ERRDATACORRUPTED: the widgets after it would be lost) or
   when the set has no window (ERRNOTFOUND); wdgGetLoadError then says why. */
wdgList wdgLoad(int type, const char *desc);
/* Why the last wdgLoad failed, naming the file: "Error in cfg.xml, line 40:
   a tag that never closes (...).", "Error in cfg.xml: the widget set has no
   WINDOW widget.", "Unable to open cfg.xml."; "" after a load that
   succeeded. The text is also logged. */
const char *wdgGetLoadError(void);
int wdgUnload(wdgList set);
int wdgShow(wdgList set);
int wdgHide(wdgList set);
int wdgDraw(wdgList set);
int wdgHandleEvent(wdgList set);
wdgi_t *wdgGetByID(wdgList set, int id);
wdgi_t *wdgGetByType(wdgList set, int type);
int wdgSetDefaultEventCB(wdgList set, widget_event_callback_t cb);
int wdgSetEventCB(wdgi_t *widget, widget_event_callback_t cb);

/* Single widgets. */
int wdgSetTitle(wdgi_t *widget, const char *text);
int wdgSetTextureName(wdgi_t *widget, const char *name);
int wdgGetPos(wdgi_t *widget, int *x, int *y);
int wdgGetSize(wdgi_t *widget, int *w, int *h);
int wdgSetPos(wdgi_t *widget, int x, int y);
int wdgSetSize(wdgi_t *widget, int w, int h);
int wdgShowWidget(wdgi_t *widget);
int wdgHideWidget(wdgi_t *widget);
int wdgEnableWidget(wdgi_t *widget);
int wdgDisableWidget(wdgi_t *widget);
int wdgDrawWidget(wdgi_t *widget);
int wdgUpdate(wdgi_t *widget);
int wdgGetValueInt(wdgi_t *widget);
float wdgGetValueFloat(wdgi_t *widget);
char *wdgGetValueChar(wdgi_t *widget);

/* Colours: 8-bit components (low 8 bits of each argument), or a colour text. */
int wdgSetFgColor(wdgi_t *w, int r, int g, int b, int a);
int wdgSetBgColor(wdgi_t *w, int r, int g, int b, int a);
int wdgSetOverColor(wdgi_t *w, int r, int g, int b, int a);
int wdgSetTextColor(wdgi_t *w, int r, int g, int b, int a);
int wdgSetBorderTopColor(wdgi_t *w, int r, int g, int b, int a);
int wdgSetBorderBottomColor(wdgi_t *w, int r, int g, int b, int a);
int wdgSetBorderLeftColor(wdgi_t *w, int r, int g, int b, int a);
int wdgSetBorderRightColor(wdgi_t *w, int r, int g, int b, int a);
int wdgSetFgColorStr(wdgi_t *w, const char *text);
int wdgSetBgColorStr(wdgi_t *w, const char *text);
int wdgSetOverColorStr(wdgi_t *w, const char *text);
int wdgSetTextColorStr(wdgi_t *w, const char *text);
int wdgSetBorderTopColorStr(wdgi_t *w, const char *text);
int wdgSetBorderBottomColorStr(wdgi_t *w, const char *text);
int wdgSetBorderLeftColorStr(wdgi_t *w, const char *text);
int wdgSetBorderRightColorStr(wdgi_t *w, const char *text);

/* Helpers. */
uint32_t wdgGetColor32(const widget_color_t *c);
uint32_t wdgGetColor32r(const widget_color_t *c);
void wdgFillColor(void *pixels, int bytes, const widget_color_t *c);
widget_color_t wdgParseColor(const char *text);
int wdgGetParam(const widget_param_t *table, const char *name);
int wdgGetBool(const char *text);
int wdgGetEncoding(const char *text);
int wdgGetAlign(const char *text);
int wdgProcessParams(const widget_param_t *table, wdgi_t *widget, int num, char **names, char **values, int strict);
int wdgProcessDefaultParams(wdgi_t *widget, int num, char **names, char **values, int strict);

/* Drawing primitives. */
int wdgDrawBorder(wdgi_t *widget);
int wdgDrawBg(wdgi_t *widget);
int wdgDrawText(int x, int y, wdgi_t *widget);

/* Window-manager callback of every set's window. */
int widget_callback(wm_event_t *event);

#endif
