/* fr_ttf.cpp - the "TTF" plug-in: TrueType faces from memory through FreeType. */
#include "FR.h"

#include <climits>
#include <cstring>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_TRUETYPE_TABLES_H

static FT_Library library = nullptr;

int FR_Init(void)
{
    if (library)
        return 0;
    if (FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        errSetLastError(ERRINITIALISATIONERROR);
        return -1;
    }
    return 0;
}

int FR_Done(void)
{
    return 0;
}

int FR_AddFontFace(ftFontFace_t *face)
{
    FT_Face f = nullptr;
    if (!library || FT_New_Memory_Face(library, face->buffer, face->buffer_size, 0, &f) != 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    face->face = f;
    face->type = 0;
    face->render = FR_Render;
    face->bold = (f->style_flags & 2) ? 1 : 0;
    face->italic = (f->style_flags & 1) ? 1 : 0;
    face->scalable = (f->face_flags & 1) ? 1 : 0;
    face->kerning = (f->face_flags & (1 << 6)) ? 1 : 0;
    int lvl = SYS_DBGLEVEL(FR_debug);
    SYS_DBG(lvl, "[fr][ttf]", "New font: '%s' (b: %d i: %d s: %d k: %d)\n", face->name, face->bold, face->italic,
            face->scalable, face->kerning);
    if (f->face_flags & (1 << 2))
        SYS_DBG(lvl, "[fr][ttf]", " ! added font is fixed width\n");
    SYS_DBG(lvl, "[fr][ttf]", " - encodings:\n");
    for (int i = 0; i < f->num_charmaps; ++i) {
        uint32_t tag = static_cast<uint32_t>(f->charmaps[i]->encoding);
        char t[4] = {static_cast<char>(tag & 0xFF), static_cast<char>((tag >> 8) & 0xFF),
                     static_cast<char>((tag >> 16) & 0xFF), static_cast<char>(tag >> 24)};
        SYS_DBG(lvl, "[fr][ttf]", "   - %.4s\n", t);
    }
    FT_Select_Charmap(f, FT_ENCODING_UNICODE);
    return 0;
}

/* Line height used for vertical centring and bottom alignment. */
static int calc_ppem_for_height(FT_Face f, int size)
{
    long ppem = static_cast<long>(size * 62.0 / 81.0) + 1;
    long scale = 1;
    TT_OS2 *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    TT_HoriHeader *hori = static_cast<TT_HoriHeader *>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
    if (!os2) {
        SYS_DbgPrintfEx(SYS_DBGLEVEL(FR_debug), "[fr][ttf][%s:%d:%s()]  ! Warning: pOS2 table is NULL.\n",
                        SYS_FILE_BASE, __LINE__, __func__);
    } else if (!hori) {
        SYS_DbgPrintfEx(SYS_DBGLEVEL(FR_debug), "[fr][ttf][%s:%d:%s()]  ! Warning: pHori table is NULL.\n",
                        SYS_FILE_BASE, __LINE__, __func__);
    } else {
        long sum = static_cast<long>(os2->usWinAscent) + os2->usWinDescent;
        long alt = static_cast<long>(hori->Ascender) - hori->Descender;
        if (sum != 0)
            scale = ppem * f->units_per_EM / sum;
        else if (alt != 0)
            scale = ppem * f->units_per_EM / alt;
    }
    double upem = f->units_per_EM ? f->units_per_EM : 1;
    return static_cast<int>(f->bbox.yMax / upem * scale + 1) - static_cast<int>(f->bbox.yMin / upem * scale - 1) + 5;
}

namespace {
struct Glyph {
    FT_Glyph glyph = nullptr;
    int left = 0, top = 0, right = 0, kern = 0;
};
} // namespace

int FR_Render(ftFont_t *font, txBitmap *bmp, const char *text, int *w, int *h)
{
    if (static_cast<unsigned>(bmp->type) > 3 || static_cast<unsigned>(bmp->subtype) > 3 || !bmp->image[0] ||
        (bmp->bpp != 8 && bmp->bpp != 24 && bmp->bpp != 32) || bmp->width <= 0 || bmp->height <= 0) {
        errSetLastError(ERRTLWRONGBITMAPTYPE);
        return -1;
    }
    int lvl = SYS_DBGLEVEL(FR_debug);
    SYS_DBG(lvl, "[fr][ttf]", " - rendering: %s...\n", text);
    ftFontFace_t *ff = font->font;
    FT_Face face = static_cast<FT_Face>(ff->face);
    if (ff->scalable)
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(font->size) * 64, 0, 0);
    else
        SYS_DBG(lvl, "[fr][ttf]", "!!!! WARNING : unable to set font size.\n");
    int LH = calc_ppem_for_height(face, font->size);

    int n = static_cast<int>(strlen(text));
    std::vector<uint32_t> codes(n + 1);
    int count = FR_DecodeText(font->encoding, text, n, codes.data(), n);
    std::vector<Glyph> glyphs(count);

    auto release = [&]() {
        for (Glyph &g : glyphs)
            if (g.glyph)
                FT_Done_Glyph(g.glyph);
    };
    int width = 0, maxrows = 0, mintop = INT_MAX;
    FT_UInt previous = 0;
    for (int i = 0; i < count; ++i) {
        FT_UInt idx = FT_Get_Char_Index(face, codes[i]);
        FT_Load_Glyph(face, idx, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
        int kern = 0;
        if (i > 0 && ff->kerning && codes[i] && codes[i - 1]) {
            FT_Vector k{};
            FT_Get_Kerning(face, previous, idx, FT_KERNING_DEFAULT, &k);
            kern = static_cast<int>((k.x + 32) >> 6);
        }
        previous = idx;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
            SYS_DBG(lvl, "[fr][ttf]", " ! FT_Render_Glyph 0x%04x (char '%c') failed.\n", codes[i],
                    i < n ? text[i] : '?');
            release();
            errSetLastError(ERRWRONGPARAMETER);
            return -1;
        }
        FT_Glyph g = nullptr;
        if (FT_Get_Glyph(slot, &g) != 0 || FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
            if (g)
                FT_Done_Glyph(g);
            release();
            errSetLastError(ERRWRONGPARAMETER);
            return -1;
        }
        FT_BitmapGlyph bg = reinterpret_cast<FT_BitmapGlyph>(g);
        Glyph &G = glyphs[i];
        G.glyph = g;
        G.left = bg->left;
        G.top = bg->top;
        G.right = static_cast<int>(slot->advance.x >> 6) - G.left;
        G.kern = kern;
        width += G.left + G.right;
        maxrows = std::max(maxrows, static_cast<int>(bg->bitmap.rows));
        if (G.top != 0 && G.top < mintop)
            mintop = G.top;
    }
    /* Blanks only: no glyph has a top, so the tallest bitmap is the height. */
    if (mintop == INT_MAX)
        mintop = maxrows;
    int th = 2 * maxrows - mintop;
    if (th < 0)
        th = 0;
    if (w)
        *w = width;
    if (h)
        *h = th;
    SYS_DBG(lvl, "[fr][ttf]", " - bitmap size: %dx%d, top: %d\n", width, th, mintop);

    const int W = bmp->width, H = bmp->height;
    int x0, y0;
    switch (font->h_align) {
        case 0: x0 = 0; break;
        case 1: x0 = W - width; break;
        case 2: x0 = (W - width) / 2; break;
        default: x0 = font->x; break;
    }
    switch (font->v_align) {
        case 3: y0 = 0; break;
        case 2: y0 = (H - LH) / 2; break;
        case 4: y0 = H - LH; break;
        default: y0 = font->y; break;
    }

    const int B = bmp->bpp / 8;
    const unsigned R = font->color >> 24, G_ = (font->color >> 16) & 0xFF, Bl = (font->color >> 8) & 0xFF,
                   A = font->color & 0xFF;
    unsigned char *img = bmp->image[0];
    int pen = 0;
    for (int k = 0; k < count; ++k) {
        Glyph &G = glyphs[k];
        if (k >= 1)
            pen += G.kern + G.left;
        const FT_Bitmap &fb = reinterpret_cast<FT_BitmapGlyph>(G.glyph)->bitmap;
        for (int r = 0; r < static_cast<int>(fb.rows); ++r) {
            int py = y0 + maxrows - G.top + r;
            if (py < 0 || py >= H)
                continue; /* clipped: never written outside the bitmap */
            const unsigned char *src = fb.buffer + static_cast<long>(r) * fb.pitch;
            for (int c = 0; c < static_cast<int>(fb.width); ++c) {
                unsigned v = src[c];
                int px = x0 + pen + c;
                if (!v || px < 0 || px >= W)
                    continue;
                unsigned char *p = img + (static_cast<size_t>(py) * W + px) * B;
                unsigned a = v * A / 255, D = 255 - a;
                p[0] = static_cast<unsigned char>((R * a + p[0] * D) / 255);
                if (B != 1) {
                    p[1] = static_cast<unsigned char>((G_ * a + p[1] * D) / 255);
                    p[2] = static_cast<unsigned char>((Bl * a + p[2] * D) / 255);
                }
                if (B != 1 && B != 3)
                    p[3] = static_cast<unsigned char>((p[3] * D + 255 * a) / 255);
            }
        }
        pen += G.right;
    }
    release();
    return 0;
}
