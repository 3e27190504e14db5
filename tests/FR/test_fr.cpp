// Font renderer: faces from files and memory, font settings, ftRender's
// metrics, origin, alignment, blending and clipping, and text decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "FR.h"

namespace {

const char *kFontDir = "/usr/share/fonts/truetype/dejavu";
const char *kFontName = "DejaVuSans.ttf"; // as mapped from kFontDir
const char *kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FR : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(0, ftInit());
        ASSERT_EQ(0, SYS_FilePackOpen(kFontDir));
        ASSERT_EQ(0, ftAddFontFile(kFontName));
    }
    void TearDown() override
    {
        for (ftFont_t *f : fonts_)
            ftFree(f);
        for (txBitmap *b : bitmaps_)
            txFree(&b);
    }
    ftFont_t *font(int size = 20, uint32_t color = 0xFFFFFFFFu, int encoding = FT_UTF8)
    {
        ftFont_t *f = ftNewfont(encoding, color, 0, 3);
        EXPECT_NE(nullptr, f);
        EXPECT_EQ(0, ftSetFont(f, kFontName, size, 100, 0));
        fonts_.push_back(f);
        return f;
    }
    txBitmap *bitmap(int type, int w, int h)
    {
        txBitmap *b = txCreateDummy(type, w, h);
        EXPECT_NE(nullptr, b);
        bitmaps_.push_back(b);
        return b;
    }
    std::vector<ftFont_t *> fonts_;
    std::vector<txBitmap *> bitmaps_;
};

// Columns and rows that hold any non-zero byte of the first channel.
struct Ink {
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
};
Ink InkOf(const txBitmap *b)
{
    Ink k;
    const int B = b->bpp / 8;
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x)
            if (b->image[0][(static_cast<size_t>(y) * b->width + x) * B]) {
                k.left = std::min(k.left, x);
                k.right = std::max(k.right, x);
                k.top = std::min(k.top, y);
                k.bottom = std::max(k.bottom, y);
            }
    return k;
}

// Sum of the advances of TEXT at SIZE pixels, straight from FreeType.
int Advances(const char *text, int size)
{
    FT_Library lib;
    FT_Face face;
    EXPECT_EQ(0, FT_Init_FreeType(&lib));
    EXPECT_EQ(0, FT_New_Face(lib, kFontPath, 0, &face));
    FT_Set_Char_Size(face, 0, size * 64, 0, 0);
    int sum = 0;
    for (const char *p = text; *p; ++p) {
        FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
        sum += static_cast<int>(face->glyph->advance.x >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return sum;
}

// ---- faces -------------------------------------------------------------------

TEST_F(FR, SameFileNameAddsOneFaceAnotherSpellingASecond)
{
    size_t before = 0;
    for (SYS_List_t *n = FR_Fonts; n; n = n->next)
        ++before;
    EXPECT_EQ(0, ftAddFontFile(kFontName));
    size_t again = 0;
    for (SYS_List_t *n = FR_Fonts; n; n = n->next)
        ++again;
    EXPECT_EQ(before, again);
    EXPECT_EQ(0, ftAddFontFile(kFontPath));
    ftFontFace_t *a = ftGetByName(kFontName), *b = ftGetByName(kFontPath);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(1, a->scalable);
    EXPECT_EQ(0, a->bold);
    EXPECT_EQ(0, a->italic);
    EXPECT_EQ(nullptr, ftGetByName("nothing.ttf"));
    EXPECT_EQ(ERRNOTFOUND, errGetLastError());
}

TEST_F(FR, DataNoPluginAcceptsIsRefusedAndNotKept)
{
    unsigned char *junk = static_cast<unsigned char *>(SYS_MemGet(64, "junk"));
    memset(junk, 0x5A, 64);
    EXPECT_EQ(-1, ftAddFontFace("junk.ttf", junk, 64));
    EXPECT_EQ(ERRNOHANDLER, errGetLastError());
    EXPECT_EQ(nullptr, ftGetByName("junk.ttf"));
    SYS_MemFree(junk); // refused data stays the caller's
}

TEST_F(FR, MissingFontFileFails)
{
    EXPECT_EQ(-1, ftAddFontFile("no-such-font.ttf"));
    EXPECT_NE(0, errGetLastError());
    EXPECT_EQ(nullptr, ftGetByName("no-such-font.ttf"));
}

// ---- fonts and setters -------------------------------------------------------

TEST_F(FR, NewFontAcceptsOnlyKnownEncodings)
{
    for (int enc : {1, 2, 20, 30}) {
        ftFont_t *f = ftNewfont(enc, 0x11223344u, 2, 4);
        ASSERT_NE(nullptr, f) << enc;
        EXPECT_EQ(enc, f->encoding);
        EXPECT_EQ(0x11223344u, f->color);
        EXPECT_EQ(10, f->size);
        EXPECT_EQ(nullptr, f->font);
        ftFree(f);
    }
    for (int enc : {0, 3, 21, 31, -1}) {
        EXPECT_EQ(nullptr, ftNewfont(enc, 0, 0, 3)) << enc;
        EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    }
    EXPECT_EQ(-1, ftFree(nullptr));
}

TEST_F(FR, SettersRefuseValuesOutsideTheirSetAndChangeNothing)
{
    struct Case {
        int (*set)(ftFont_t *, int);
        int ftFont_t::*field;
        std::vector<int> good, bad;
    } cases[] = {
        {ftSetHAlign, &ftFont_t::h_align, {0, 1, 2}, {-1, 3}},
        {ftSetVAlign, &ftFont_t::v_align, {2, 3, 4}, {1, 5}},
        {ftSetEncoding, &ftFont_t::encoding, {1, 2, 20, 30}, {3, 0}},
    };
    ftFont_t *f = ftNewfont(FT_UTF8, 0, 0, 3);
    for (auto &c : cases) {
        for (int v : c.good) {
            EXPECT_EQ(0, c.set(f, v));
            EXPECT_EQ(v, f->*c.field);
        }
        int kept = f->*c.field;
        for (int v : c.bad) {
            EXPECT_EQ(-1, c.set(f, v)) << v;
            EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
            EXPECT_EQ(kept, f->*c.field);
        }
        EXPECT_EQ(-1, c.set(nullptr, c.good[0]));
    }
    EXPECT_EQ(0, ftSetPos(f, 7, 9));
    EXPECT_EQ(-1, f->h_align);
    EXPECT_EQ(-1, f->v_align);
    EXPECT_EQ(7, f->x);
    EXPECT_EQ(9, f->y);
    ftFree(f);
}

TEST_F(FR, SetFontUnknownFaceKeepsSettingsAndClearsFace)
{
    ftFont_t *f = font();
    EXPECT_EQ(-1, ftSetFont(f, "Missing.ttf", 33, 800, 1));
    EXPECT_EQ(ERRNOTFOUND, errGetLastError());
    EXPECT_EQ(nullptr, f->font);
    EXPECT_EQ(33, f->size);
    EXPECT_EQ(800, f->weight);
    EXPECT_STREQ("Missing.ttf", f->name);
    EXPECT_EQ(-1, ftSetFont(nullptr, kFontName, 1, 1, 1));
    EXPECT_EQ(-1, ftSetFont(f, nullptr, 1, 1, 1));
}

// ---- render: arguments ---------------------------------------------------------

TEST_F(FR, RenderArgumentErrors)
{
    ftFont_t *f = font();
    txBitmap *b = bitmap(2, 64, 32);
    int w = 0;
    EXPECT_EQ(-1, ftRender(nullptr, b, "A", &w, nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, ftRender(f, nullptr, "A", &w, nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, ftRender(f, b, nullptr, &w, nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());

    ftFont_t *noface = ftNewfont(FT_UTF8, 0xFFFFFFFFu, 0, 3);
    fonts_.push_back(noface);
    ftSetFont(noface, "Missing.ttf", 12, 100, 0);
    EXPECT_EQ(-1, ftRender(noface, b, "A", &w, nullptr));
    EXPECT_EQ(ERRNOHANDLER, errGetLastError());

    txBitmap *odd = bitmap(2, 64, 32);
    odd->subtype = 4; // paletted: not a target
    EXPECT_EQ(-1, ftRender(f, odd, "A", &w, nullptr));
    EXPECT_EQ(ERRTLWRONGBITMAPTYPE, errGetLastError());
    odd->subtype = -1;
    EXPECT_EQ(-1, ftRender(f, odd, "A", &w, nullptr));
    EXPECT_EQ(ERRTLWRONGBITMAPTYPE, errGetLastError());
}

TEST_F(FR, EmptyTextTouchesNothing)
{
    ftFont_t *f = font();
    txBitmap *b = bitmap(2, 16, 16);
    memset(b->image[0], 0x33, b->imagesize[0]);
    int w = -7, h = -8;
    EXPECT_EQ(0, ftRender(f, b, "", &w, &h));
    EXPECT_EQ(-7, w);
    EXPECT_EQ(-8, h);
    for (int i = 0; i < b->imagesize[0]; ++i)
        ASSERT_EQ(0x33, b->image[0][i]);
}

// ---- render: metrics and origin -----------------------------------------------

TEST_F(FR, WidthIsTheSumOfAdvancesAndInkStartsAtColumnZero)
{
    for (const char *text : {"H", "Hello", "WAVE", "driftmarrow 1920"}) {
        SCOPED_TRACE(text);
        ftFont_t *f = font(24);
        txBitmap *b = bitmap(2, 512, 64);
        int w = 0, h = 0;
        ASSERT_EQ(0, ftRender(f, b, text, &w, &h));
        EXPECT_EQ(Advances(text, 24), w);
        Ink k = InkOf(b);
        EXPECT_EQ(0, k.left) << "the first glyph is drawn without its left bearing";
        EXPECT_GT(h, 0);
        EXPECT_LE(k.right, w) << "ink stays within the reported width";
    }
}

TEST_F(FR, HeightIsTwiceTheTallestGlyphLessTheLowestTop)
{
    // "x" alone: rows == top, so the height is its row count.
    ftFont_t *f = font(30);
    txBitmap *b = bitmap(2, 256, 64);
    int w = 0, h = 0;
    ASSERT_EQ(0, ftRender(f, b, "x", &w, &h));
    Ink k = InkOf(b);
    EXPECT_EQ(k.bottom - k.top + 1, h);
    // With "Hx" the tallest bitmap is H's, the lowest top is x's: the text
    // is pushed down by (H rows - x top).
    int hx = 0;
    txBitmap *b2 = bitmap(2, 256, 64);
    ASSERT_EQ(0, ftRender(f, b2, "Hx", &w, &hx));
    Ink k2 = InkOf(b2);
    int rowsH = k2.bottom - k2.top + 1;
    EXPECT_EQ(2 * rowsH - h, hx);
}

TEST_F(FR, BlankTextReportsWidthAndANonNegativeHeight)
{
    ftFont_t *f = font(20);
    txBitmap *b = bitmap(2, 128, 32);
    int w = -1, h = -1;
    ASSERT_EQ(0, ftRender(f, b, "   ", &w, &h));
    EXPECT_EQ(Advances("   ", 20), w);
    EXPECT_GE(h, 0);
    EXPECT_EQ(-1, InkOf(b).right) << "blanks draw nothing";
}

TEST_F(FR, AlignmentPlacesTheText)
{
    const int W = 300, H = 60;
    struct Case {
        int h_align, v_align;
    } cases[] = {{0, 3}, {1, 3}, {2, 2}, {0, 4}};
    for (auto c : cases) {
        SCOPED_TRACE(::testing::Message() << c.h_align << "/" << c.v_align);
        ftFont_t *f = font(18);
        f->h_align = c.h_align;
        f->v_align = c.v_align;
        txBitmap *b = bitmap(2, W, H);
        int w = 0, h = 0;
        ASSERT_EQ(0, ftRender(f, b, "Align", &w, &h));
        Ink k = InkOf(b);
        int x0 = c.h_align == 0 ? 0 : c.h_align == 1 ? W - w : (W - w) / 2;
        EXPECT_EQ(x0, k.left);
        if (c.v_align == 3) {
            EXPECT_LT(k.top, 8);
        } else if (c.v_align == 4) {
            EXPECT_GT(k.bottom, H / 2);
        } else {
            EXPECT_NEAR((k.top + k.bottom) / 2, H / 2, 10);
        }
    }
    // Explicit origin.
    ftFont_t *f = font(18);
    ftSetPos(f, 40, 10);
    txBitmap *b = bitmap(2, W, H);
    ASSERT_EQ(0, ftRender(f, b, "Align", nullptr, nullptr));
    EXPECT_EQ(40, InkOf(b).left);
}

// ---- render: blending into 8-, 24- and 32-bit targets -------------------------

TEST_F(FR, BlendsColourBytesByTargetDepth)
{
    struct Case {
        int type; // txCreateDummy type: 3 -> 8 bits, 1 -> 24, 2 -> 32
        int bpp;
    } cases[] = {{3, 8}, {1, 24}, {2, 32}};
    const uint32_t color = 0xC8641EFFu; // R 200, G 100, B 30, opaque
    for (auto c : cases) {
        SCOPED_TRACE(c.bpp);
        ftFont_t *f = font(28, color);
        txBitmap *b = bitmap(c.type, 200, 48);
        ASSERT_EQ(c.bpp, b->bpp);
        memset(b->image[0], 10, b->imagesize[0]);
        ASSERT_EQ(0, ftRender(f, b, "Ml", nullptr, nullptr));
        const int B = c.bpp / 8;
        bool full = false;
        for (int i = 0; i < b->width * b->height; ++i) {
            const unsigned char *p = b->image[0] + static_cast<size_t>(i) * B;
            if (p[0] == 10) { // untouched pixel: every byte kept
                for (int k = 1; k < B; ++k)
                    ASSERT_EQ(10, p[k]);
                continue;
            }
            if (p[0] == 200) { // full coverage: the colour itself
                full = true;
                if (B >= 3) {
                    EXPECT_EQ(100, p[1]);
                    EXPECT_EQ(30, p[2]);
                }
                if (B == 4) {
                    EXPECT_EQ(255, p[3]);
                }
            }
            // Partial coverage lies between the old byte and the colour.
            ASSERT_GE(p[0], 10);
            ASSERT_LE(p[0], 200);
            if (B >= 3) {
                ASSERT_LE(p[2], 30);
            }
        }
        EXPECT_TRUE(full) << "stems of M and l are fully covered";
    }
}

TEST_F(FR, ColourAlphaScalesCoverage)
{
    ftFont_t *f = font(28, 0xFFFFFF80u); // half-transparent white
    txBitmap *b = bitmap(3, 100, 48);
    ASSERT_EQ(0, ftRender(f, b, "l", nullptr, nullptr));
    int maxv = 0;
    for (int i = 0; i < b->imagesize[0]; ++i)
        maxv = std::max(maxv, static_cast<int>(b->image[0][i]));
    EXPECT_EQ(255 * (255 * 128 / 255) / 255, maxv);
}

TEST_F(FR, GlyphsOutsideTheBitmapAreClipped)
{
    // A bitmap inside a guarded buffer: nothing may be written around it.
    const int W = 20, H = 10, guard = 4096;
    std::vector<unsigned char> mem(guard + W * H * 4 + guard, 0xAB);
    txBitmap b{};
    b.type = 2;
    b.subtype = 2;
    b.width = W;
    b.height = H;
    b.bpp = 32;
    b.mipmap = 1;
    b.imagesize[0] = W * H * 4;
    b.image[0] = mem.data() + guard;
    memset(b.image[0], 0, b.imagesize[0]);
    for (auto pos : {std::pair{-8, -6}, std::pair{5, 4}, std::pair{-100, 0}, std::pair{0, 30}}) {
        ftFont_t *f = font(40);
        ftSetPos(f, pos.first, pos.second);
        int w = 0;
        EXPECT_EQ(0, ftRender(f, &b, "Wide text that does not fit", &w, nullptr));
        EXPECT_GT(w, W);
    }
    for (int i = 0; i < guard; ++i) {
        ASSERT_EQ(0xAB, mem[i]) << "before the bitmap, byte " << i;
        ASSERT_EQ(0xAB, mem[guard + W * H * 4 + i]) << "after the bitmap, byte " << i;
    }
    bool inked = false;
    for (int i = 0; i < W * H * 4; ++i)
        inked |= b.image[0][i] != 0;
    EXPECT_TRUE(inked) << "the visible part is drawn";
}

// ---- encodings -----------------------------------------------------------------

TEST_F(FR, Utf8AndLatin1DrawTheSameGlyphs)
{
    ftFont_t *u = font(24, 0xFFFFFFFFu, FT_UTF8);
    ftFont_t *l = font(24, 0xFFFFFFFFu, FT_ISO88591);
    txBitmap *bu = bitmap(3, 200, 40), *bl = bitmap(3, 200, 40);
    int wu = 0, wl = 0;
    ASSERT_EQ(0, ftRender(u, bu, "caf\xC3\xA9 \xC3\x97", &wu, nullptr)); // "café ×"
    ASSERT_EQ(0, ftRender(l, bl, "caf\xE9 \xD7", &wl, nullptr));
    EXPECT_EQ(wl, wu);
    EXPECT_EQ(0, memcmp(bu->image[0], bl->image[0], bu->imagesize[0]));
    EXPECT_GT(wu, Advances("caf", 24)) << "the accented letter has a glyph of its own";
}

TEST(FRDecode, CodePointsByEncoding)
{
    struct Case {
        int enc;
        const char *text;
        std::vector<uint32_t> codes;
    } cases[] = {
        {FT_UTF8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0x41, 0xE9, 0x20AC, 0x1F600}},
        {FT_UNICODE, "\xC5\x91z", {0x151, 0x7A}},
        {FT_UTF8,
         "a\x80"
         "b",
         {0x61, 0xFFFD, 0x62}},                  // stray continuation byte
        {FT_UTF8, "\xE2\x82", {0xFFFD, 0xFFFD}}, // cut sequence
        {FT_ISO88591, "\xE9\xFF", {0xE9, 0xFF}},
        {FT_ISO88592, "\xF5", {0x151}}, // o with double acute
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint32_t> out(32);
        int n = FR_DecodeText(c.enc, c.text, static_cast<int>(strlen(c.text)), out.data(), 32);
        out.resize(n);
        EXPECT_EQ(c.codes, out);
    }
}

} // namespace
