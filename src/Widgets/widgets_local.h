/* widgets_local.h - internals shared by the widget kinds. */
#ifndef QV_WIDGETS_LOCAL_H
#define QV_WIDGETS_LOCAL_H

#include "Widgets.h"

#include <cstring>

/* Log line of the toolkit: "[widget]" + the kind's tag, then the position. */
#define WDG_LOG(tag, fmt, ...) SYS_DBG(2, "[widget]" tag, fmt __VA_OPT__(, ) __VA_ARGS__)

/* Bounds of sizes a widget set gives: a text size beyond any dialog's (glyphs
   of that many pixels would cost FreeType and the text bitmaps hundreds of
   megabytes for a few bytes of XML) and a window side beyond any display. */
constexpr int WDG_MAXFONTSIZE = 512;
constexpr int WDG_MAXWINDOWSIDE = 16384;

extern widget_t widget_window, widget_button, widget_img, widget_frame, widget_line, widget_label, widget_font,
    widget_group, widget_checkbox, widget_radiobutton, widget_style, widget_progress;

/* Default styles of the kinds. */
extern const widget_style_t wdg_style_window, wdg_style_frame, wdg_style_line, wdg_style_button, wdg_style_progress;

/* The whole set a widget belongs to: its window's set once loading ended,
   else the list as it was when the widget was made. */
wdgList wdg_SetOf(const wdgi_t *w);
/* First widget of SET with ID (no error code). */
wdgi_t *wdg_FindID(wdgList set, int id);
/* Send a toolkit event of TYPE (record cleared to zero) to W. */
int wdg_Send(wdgi_t *w, int type);
/* GL height of the widget's window (0 without one). */
int wdg_WindowHeight(const wdgi_t *w);
/* The shared mouse handling of BUTTON, CHECKBOX, RADIOBUTTON, PROGRESS:
   STEP runs when the pointer is inside; RESET_PRESSED clears pressed. */
int wdg_Mouse(wdgi_t *w, wm_event_t *ev, void (*step)(wdgi_t *, wm_event_t *), bool reset_pressed);
/* FONTID lookup of the text kinds: 0, or -1 when an id is given but no
   widget has it. */
int wdg_TakeFont(wdgi_t *w);
/* A new 32-bit text bitmap, cleared. */
txBitmap *wdg_NewTextBitmap(int w, int h);
/* Clear the text bitmap and render the title into it (title_w/title_h). */
void wdg_RenderTitle(wdgi_t *w, const char *text);
/* "label-<z>" / "progress-<z>" as a new tracked name. */
char *wdg_MakeName(const char *prefix, int z);
/* Colour as glColor4f. */
void wdg_Color(const widget_color_t &c);
/* One quad from (x1, y1) to (x2, y2) in GL coordinates. */
void wdg_Quad(float x1, float y1, float x2, float y2);
/* Shared drawing of CHECKBOX and RADIOBUTTON. */
void wdg_DrawCheck(wdgi_t *w);
/* Free the text bitmap of a widget and remove its texture from the cache. */
void wdg_DropText(wdgi_t *w);
/* Release every field a widget owns (strings, member list, text bitmap,
   the font of FONT and STYLE widgets); safe after the kind's unload. */
void wdg_FreeFields(wdgi_t *w);
/* FONT and STYLE: add the font file, make the font, select face FACE. 0; -1
   when no font could be made; -2 with ERRWRONGPARAMETER for a size outside
   0..WDG_MAXFONTSIZE (nothing made). */
int wdg_MakeFont(wdgi_t *w, const char *face, int h_align, int v_align);
/* CHECKBOX and RADIOBUTTON: shared init (FONT_ERROR is the kind's log
   format for a missing font) and event handling (STEP: the click). */
int wdg_InitCheck(wdgi_t *w, int num, char **names, char **values, const char *font_error);
int wdg_CheckEvent(wdgi_t *w, wm_event_t *ev, void (*step)(wdgi_t *, wm_event_t *));
/* PROGRESS: bar width in pixels and the percentage text (at most 15
   characters) for the widget's value. */
int wdg_ProgressBarWidth(const wdgi_t *w);
void wdg_ProgressText(const wdgi_t *w, char *out, size_t size);
/* Free a tracked string field. */
void wdg_FreeStr(char *&s);
/* Replace a string field by a copy of TEXT. */
void wdg_SetStr(char *&s, const char *text);

#endif
