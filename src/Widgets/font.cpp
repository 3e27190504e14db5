/* font.cpp - FONT: loads a font for the widgets that name its id in FONTID. */
#include "widgets_local.h"

/* Shared by FONT and STYLE: add the file, make the font and select the face
   named NAME. 0, -1 when no font could be made, -2 for a size out of range. */
int wdg_MakeFont(wdgi_t *w, const char *face, int h_align, int v_align)
{
    if (w->style.font_size < 0 || w->style.font_size > WDG_MAXFONTSIZE) {
        WDG_LOG("", " ! font size %d is out of range (0..%d).\n", w->style.font_size, WDG_MAXFONTSIZE);
        errSetLastError(ERRWRONGPARAMETER);
        return -2;
    }
    if (w->style.font_path)
        ftAddFontFile(w->style.font_path);
    w->style.font = ftNewfont(w->style.font_encoding, 0xFFFFFFFFu, h_align, v_align);
    if (!w->style.font)
        return -1;
    if (face)
        ftSetFont(w->style.font, face, w->style.font_size, w->style.font_bold ? 800 : 100, w->style.font_italic);
    return 0;
}

static int font_init(wdgi_t *w, int num, char **names, char **values)
{
    if (wdgProcessDefaultParams(w, num, names, values, 1) != 0)
        return -1;
    const int made = wdg_MakeFont(w, w->name, 0, 3);
    if (made == -2)
        return -1;
    if (made != 0) {
        WDG_LOG("[font]", " ! not enough memory for font.\n");
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    WDG_LOG("[font]", " - new widget: %s (%d) : %s id: %d bold: %d italic: %d encoding: %d\n", w->widget->name, w->type,
            w->name ? w->name : "(null)", w->id, w->style.font_bold, w->style.font_italic, w->style.font_encoding);
    if (w->style.font_path)
        WDG_LOG("[font]", "   - font file: %s\n", w->style.font_path);
    return 0;
}

static int font_event(wdgi_t *w, wm_event_t *ev)
{
    if (ev->type == WDGUNLOADEVENT) {
        if (w->style.font)
            ftFree(w->style.font);
        w->style.font = nullptr;
        wdg_FreeStr(w->name);
    }
    return 0;
}

widget_t widget_font = {"FONT", WDG_FONT, font_init, font_event};
