/* FR.h - font renderer.
 *
 * Keeps the TrueType faces that widget sets name (read whole into memory
 * through the file layer, so they may come from a pack) and writes one line
 * of text with a face, size, colour and alignment into a caller's txBitmap,
 * blending the glyphs' coverage over what the bitmap holds.
 *
 * Faces are opened by format plug-ins; the table holds one, "TTF", over
 * FreeType 2. Texts are decoded by the font's encoding: 1 ISO 8859-1 and
 * 2 ISO 8859-2 through the core library's converter, 20 UTF-8 and 30
 * ("UNICODE") as UTF-8 byte sequences decoded to code points (a text handed
 * over as char* cannot hold UCS-2 units with zero bytes).
 *
 * Glyph pixels that would fall outside the target bitmap are clipped. A text
 * without any inked glyph (blanks only) reports a height of the tallest glyph
 * bitmap, never a negative one.
 *
 * Switch: "debug-fr" (detail lines, level 2). Errors: the last-error
 * convention of Base (cleared on entry, -1/null with a code on failure).
 */
#ifndef QV_FR_H
#define QV_FR_H

#include <cstdint>

#include "Base.h"
#include "TL.h"

struct ftFont_t;

/* One loaded face. */
typedef struct ftFontFace_t {
    char *name;            /* key (owned copy); a file's name exactly as given */
    int bold;              /* style flag bit 1 */
    int italic;            /* style flag bit 0 */
    int scalable;          /* face flag bit 0 */
    int kerning;           /* face flag bit 6 */
    unsigned char *buffer; /* the whole font file (owned); FreeType reads it */
    int buffer_size;
    int type;   /* 0: TrueType plug-in */
    void *face; /* FT_Face */
    int (*render)(struct ftFont_t *font, txBitmap *bmp, const char *text, int *w, int *h);
} ftFontFace_t;

/* One face format. */
typedef struct ftFontPlugin_t {
    const char *name;
    int (*init)(void);
    int (*done)(void);
    int (*add_font)(ftFontFace_t *face);
    int (*render)(struct ftFont_t *font, txBitmap *bmp, const char *text, int *w, int *h);
} ftFontPlugin_t;

/* A face with drawing settings (made by ftNewfont, released by ftFree). */
typedef struct ftFont_t {
    ftFontFace_t *font; /* selected face, null until ftSetFont finds one */
    int encoding;       /* 1, 2, 20, 30 */
    uint32_t color;     /* 0xRRGGBBAA */
    int h_align;        /* 0 left, 1 right, 2 centre, -1 at x */
    int v_align;        /* 3 top, 2 middle, 4 bottom, -1 at y */
    int x, y;           /* origin when the alignment is -1 */
    char *name;         /* face name last asked for (owned) */
    int size;           /* pixels per em; 10 in a new font */
    int weight;         /* stored only */
    int italic;         /* stored only */
} ftFont_t;

/* Encodings accepted by fonts. */
enum : int { FT_ISO88591 = 1, FT_ISO88592 = 2, FT_UTF8 = 20, FT_UNICODE = 30 };

extern ftFontPlugin_t *plugins[];
extern ftFontPlugin_t plugin_ttf;
extern SYS_List_t *FR_Fonts; /* faces, newest first */
extern int FR_debug;

/* Start the plug-ins ("debug-fr" read here; FR_SWITCHES declared). 0, or -1
   with the plug-in's code. */
int ftInit(void);
/* The switch read here ("debug-fr"), for SYS_CfgDeclare. */
extern const SYS_SWITCH_t FR_SWITCHES[];
/* Stop the plug-ins and release every face. Returns 0. */
int ftDone(void);
/* Face of that name, or null with ERRNOTFOUND. */
ftFontFace_t *ftGetByName(const char *name);
/* Add SIZE bytes at DATA (a tracked buffer the face takes over) as face NAME.
   0 (also when NAME exists already: DATA is then not taken), -1 with
   ERRNOHANDLER when no plug-in accepts the data, ERRNOTENOUGHMEMORY. */
int ftAddFontFace(const char *name, unsigned char *data, int size);
/* Read the file NAME through the file layer and add it as face NAME. 0, or
   -1 (the file layer reported a missing file through the error callback). */
int ftAddFontFile(const char *name);
/* New font, size 10; null with ERRWRONGPARAMETER for another encoding than
   1, 2, 20, 30, or ERRNOTENOUGHMEMORY. */
ftFont_t *ftNewfont(int encoding, uint32_t color, int h_align, int v_align);
/* Release the font (not its face). -1 with ERRWRONGPARAMETER for null. */
int ftFree(ftFont_t *font);
/* Store the settings and select face NAME; -1 with ERRNOTFOUND (font->font
   becomes null) or ERRWRONGPARAMETER. */
int ftSetFont(ftFont_t *font, const char *name, int size, int weight, int italic);
/* Setters: 0, or -1 with ERRWRONGPARAMETER for null or a value out of range
   (nothing changes then). ftSetPos sets both alignments to -1. */
int ftSetSize(ftFont_t *font, int size);
int ftSetEncoding(ftFont_t *font, int encoding);
int ftSetHAlign(ftFont_t *font, int align);
int ftSetVAlign(ftFont_t *font, int align);
int ftSetPos(ftFont_t *font, int x, int y);
int ftSetColor(ftFont_t *font, uint32_t color);
int ftSetWeight(ftFont_t *font, int weight);
int ftSetItalic(ftFont_t *font, int italic);
/* Draw TEXT into BMP; its width (sum of the advances) and height through W
   and H (either may be null). Empty text: 0, nothing touched. -1 with
   ERRWRONGPARAMETER (null argument), ERRNOHANDLER (no face), or the render
   operation's code (ERRTLWRONGBITMAPTYPE for a bitmap it cannot draw into). */
int ftRender(ftFont_t *font, txBitmap *bmp, const char *text, int *w, int *h);

/* The TrueType plug-in's operations. */
int FR_Init(void);
int FR_Done(void);
int FR_AddFontFace(ftFontFace_t *face);
int FR_Render(ftFont_t *font, txBitmap *bmp, const char *text, int *w, int *h);

/* Decode TEXT (N bytes) of ENCODING into at most MAX code points at OUT;
   returns the count. UTF-8 sequences that are broken give U+FFFD each. */
int FR_DecodeText(int encoding, const char *text, int n, uint32_t *out, int max);

#endif
