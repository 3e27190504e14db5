// The 4 x 6 font and the debug overlay's texts: the font table, the texture
// image built from it, characters drawn on screen pixel for pixel, INTTOSTR,
// the status line and the level bars.
#include "demo/show/smallfont.h"

#include "GLTable.h"
#include "XvfbSession.h"
#include "demo/show/sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace {

::testing::Environment *const xvfb_env = ::testing::AddGlobalTestEnvironment(new qvtest::XvfbEnvironment);

// Pixel (x, y) of the font image, y from the top.
bool font_pixel(int x, int y)
{
    return GETSMALLFONT(y * 8 + x / 8, x % 8) != 0;
}

bool glyph_pixel(int code, int x, int y)
{
    const int i = code - 32;
    return font_pixel(4 * (i % 16) + x, 6 * (i / 16) + y);
}

TEST(SmallFontTable, FirstRowsAsPublished)
{
    const uint8_t rows[3][8] = {{0x40, 0xaa, 0x24, 0x64, 0x24, 0x0a, 0x00, 0x80},
                                {0x40, 0xea, 0x8c, 0x2a, 0x42, 0x44, 0x00, 0x80},
                                {0x40, 0xa0, 0x46, 0x0c, 0x42, 0xee, 0xe0, 0x40}};
    for (int r = 0; r < 3; ++r)
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(SMALLFONTS[r * 8 + b], rows[r][b]) << r << "," << b;
}

TEST(SmallFontTable, GetSmallFontExpandsBits)
{
    // 0xaa: bits 1, 3, 5, 7 set.
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(GETSMALLFONT(1, bit), bit % 2 ? 255 : 0) << bit;
    EXPECT_EQ(GETSMALLFONT(-1, 0), 0);
    EXPECT_EQ(GETSMALLFONT(288, 0), 0);
    EXPECT_EQ(GETSMALLFONT(0, 8), 0);
}

TEST(SmallFontTable, EveryPrintableGlyphIsDrawnAndDistinct)
{
    std::set<std::vector<bool>> seen;
    for (int c = 33; c <= 126; ++c) {
        std::vector<bool> cell;
        int lit = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 4; ++x) {
                cell.push_back(glyph_pixel(c, x, y));
                lit += glyph_pixel(c, x, y);
                // Column 0 is the gap between characters.
                if (x == 0) {
                    EXPECT_FALSE(glyph_pixel(c, x, y)) << static_cast<char>(c);
                }
            }
        EXPECT_GT(lit, 0) << static_cast<char>(c);
        EXPECT_TRUE(seen.insert(cell).second) << "same shape as another character: " << static_cast<char>(c);
    }
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_FALSE(glyph_pixel(' ', x, y));
            EXPECT_TRUE(glyph_pixel(127, x, y)) << "block " << x << "," << y;
        }
}

TEST(SmallFontTable, TextureImageIsOneBytePerPixel)
{
    std::vector<uint8_t> block(4096, 0x5a);
    SMALLFONT_BUILDIMAGE(block.data());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t want = y < 36 && font_pixel(x, y) ? 255 : 0;
            ASSERT_EQ(block[y * 64 + x], want) << x << "," << y;
        }
}

TEST(SmallFontText, IntToStr)
{
    const struct {
        int32_t value;
        const char *text;
    } cases[] = {{0, "0"},
                 {-5, "-5"},
                 {7, "7"},
                 {185000, "185000"},
                 {std::numeric_limits<int32_t>::min(), "-2147483648"},
                 {std::numeric_limits<int32_t>::max(), "2147483647"}};
    for (const auto &c : cases)
        EXPECT_EQ(INTTOSTR(c.value), c.text);
}

TEST(SmallFontText, StatusLine)
{
    SYNC_SETCLOCK(60000);
    EXPECT_EQ(SMALLFONT_STATUSLINE(TIME, TIME2, "FPS : [59.88]", ROW, ORDER),
              "60000 56254 frame : 1500 FPS : [59.88] 40 / 5");
    EXPECT_EQ(SMALLFONT_STATUSLINE(0, 0, "FPS : [0]", 0, 0), "0 0 frame : 0 FPS : [0] 0 / 0");
    EXPECT_EQ(SMALLFONT_STATUSLINE(1, 2, std::string(300, 'x'), 3, 4).size(), 255u);
}

TEST(SmallFontText, BarLengths)
{
    const std::string eq(36, '='), hash(42, '#');
    const struct {
        float value;
        size_t eq_len, hash_len;
    } cases[] = {
        {0.0f, 0, 0},
        {0.53f, 8, 8}, // 8.48
        {1.0f, 16, 16},
        {0.03125f, 0, 0}, // 0.5 rounds to even 0
        {0.09375f, 2, 2}, // 1.5 rounds to even 2
        {2.5f, 36, 40},
        {3.0f, 36, 42}, // beyond a bar: the whole bar
        {-0.5f, 0, 0},
        {-100.0f, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {std::numeric_limits<float>::infinity(), 36, 42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SMALLFONT_BAR(eq, c.value), std::string(c.eq_len, '='));
        EXPECT_EQ(SMALLFONT_BAR(hash, c.value), std::string(c.hash_len, '#'));
    }
}

TEST(SmallFontText, LoudnessAndNoteRows)
{
    std::memset(TRACKS, 0, sizeof TRACKS);
    std::memset(TRACKNOTE, 0, sizeof TRACKNOTE);
    TRACKS[2] = 0.53f;
    TRACKS[20] = -0.5f; // note track 1, envelope below 0
    TRACKNOTE[1] = 61;
    TRACKS[41] = 1.0f;
    EXPECT_EQ(SMALLFONT_LOUDNESSLINE(2), "2 ========");
    EXPECT_EQ(SMALLFONT_LOUDNESSLINE(16), "16 ");
    EXPECT_EQ(SMALLFONT_NOTELINE(20), "20-61 ");
    EXPECT_EQ(SMALLFONT_NOTELINE(19), "19-0 ");
    EXPECT_EQ(SMALLFONT_NOTELINE(41), "41-0 ################");
    std::memset(TRACKS, 0, sizeof TRACKS);
    std::memset(TRACKNOTE, 0, sizeof TRACKNOTE);
}

// In an 800 x 600 viewport with identity matrices a text cell is exactly
// 4 x 6 pixels, so the screen must show the glyphs texel for texel.
class SmallFontGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVTEST_REQUIRE_DISPLAY();
        ASSERT_TRUE(win_.open(800, 600)) << win_.error();
        ASSERT_TRUE(SMALLFONT_INITTEXTURE());
        EXPECT_EQ(MINIFONTS, nullptr);
        ASSERT_NE(MINIFONTTXT, 0u);
        glViewport(0, 0, 800, 600);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
    }
    void TearDown() override
    {
        if (MINIFONTTXT) {
            GLuint t = MINIFONTTXT;
            glDeleteTextures(1, &t);
            MINIFONTTXT = 0;
        }
        win_.close();
    }
    // Red byte at (x, y) counted from the top left of the window.
    int screen(int x, int y) const { return pixels_[3 * (x + 800 * (599 - y))]; }
    void read()
    {
        pixels_.assign(800 * 600 * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
    }
    // Expects glyph CODE in text column COL, row ROW.
    void expect_glyph(int code, int col, int row)
    {
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(screen(4 * col + x, 6 * row + y) > 127, glyph_pixel(code, x, y))
                    << "code " << code << " at " << x << "," << y;
    }
    qvtest::GLTestWindow win_;
    std::vector<uint8_t> pixels_;
};

TEST_F(SmallFontGL, StringsShowTheirGlyphs)
{
    glBindTexture(GL_TEXTURE_2D, MINIFONTTXT);
    glEnable(GL_TEXTURE_2D);
    const std::string text = std::string("A!g~") + char(127) + char(10) + char(200) + "0";
    DRAWSMALLSTRING(text, 3, 2, false);
    // PIXEL: the same placement given in projection units (column 3 at row 9).
    DRAWSMALLSTRING("Zq", 3 * 0.01f - 1.0f, 1.0f - 9 * 0.02f, true);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    read();
    const int codes[] = {'A', '!', 'g', '~', 127, ' ', ' ', '0'}; // 10 and 200: blank cells
    for (int i = 0; i < 8; ++i)
        expect_glyph(codes[i], 3 + i, 2);
    expect_glyph('Z', 3, 9);
    expect_glyph('q', 4, 9);
    // Nothing outside the cells that were drawn.
    int lit_elsewhere = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const bool in_row2 = y >= 12 && y < 18 && x >= 12 && x < 44;
            const bool in_row9 = y >= 54 && y < 60 && x >= 12 && x < 20;
            if (!in_row2 && !in_row9 && screen(x, y))
                ++lit_elsewhere;
        }
    EXPECT_EQ(lit_elsewhere, 0);
}

TEST_F(SmallFontGL, OverlayDrawsStatusAndBars)
{
    std::memset(TRACKS, 0, sizeof TRACKS);
    TRACKS[0] = 1.0f; // row 3: "0 " and 16 "="
    SYNC_SETCLOCK(60000);
    DEBUGOVERLAY("FPS : [59.88]");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    read();
    expect_glyph('6', 1, 1);
    expect_glyph('0', 2, 1);
    expect_glyph('0', 1, 3);
    for (int i = 0; i < 16; ++i)
        expect_glyph('=', 3 + i, 3);
    expect_glyph(' ', 19, 3);
    expect_glyph('1', 1, 22); // "19-0 "
    expect_glyph('9', 2, 22);
    expect_glyph('-', 3, 22);
    std::memset(TRACKS, 0, sizeof TRACKS);
    glDisable(GL_BLEND);
}

} // namespace
