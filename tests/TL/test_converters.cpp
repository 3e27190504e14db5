// Pixel converters and the box-average shrink.
#include "tl_test_support.h"

#include <cstring>

namespace {

// A single-level bitmap of the given depth and pixels.
txBitmap *bitmapOf(int width, int height, int bpp, const Bytes &pixels)
{
    txBitmap *b = txCreateDummy(bpp == 8 ? 3 : bpp == 32 ? 2 : 0, width, height);
    if (b && bpp == 16) { // no dummy type for 2-byte pixels: reuse a 24-bit level
        b->bpp = 16;
        b->subtype = -1;
    }
    EXPECT_NE(b, nullptr);
    EXPECT_LE(pixels.size(), static_cast<size_t>(b->imagesize[0]));
    memcpy(b->image[0], pixels.data(), pixels.size());
    if (bpp == 16)
        b->imagesize[0] = static_cast<int>(pixels.size());
    return b;
}

TEST(ConverterTest, SwapRedBlueOnEveryLevelAndRefuseGrey)
{
    txBitmap *b = bitmapOf(2, 1, 24, {1, 2, 3, 4, 5, 6});
    b->mipmap = 2;
    b->image[1] = static_cast<unsigned char *>(_SYS_MemGet(3, "test", __LINE__, "level 1"));
    b->imagesize[1] = 3;
    memcpy(b->image[1], "\x07\x08\x09", 3);
    ASSERT_EQ(txBGR2RGB(b), 0);
    EXPECT_EQ(level0(b), (Bytes{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(Bytes(b->image[1], b->image[1] + 3), (Bytes{9, 8, 7}));
    EXPECT_EQ(b->type, 0);
    txFree(&b);

    txBitmap *rgba = bitmapOf(1, 1, 32, {1, 2, 3, 4});
    ASSERT_EQ(txBGR2RGB(rgba), 0);
    EXPECT_EQ(level0(rgba), (Bytes{3, 2, 1, 4}));
    txFree(&rgba);

    txBitmap *grey = bitmapOf(2, 1, 8, {1, 2});
    EXPECT_EQ(txBGR2RGB(grey), -1);
    EXPECT_EQ(errGetLastError(), ERRTLUNKNOWNFORMAT);
    EXPECT_EQ(level0(grey), (Bytes{1, 2}));
    txFree(&grey);
}

TEST(ConverterTest, DepthChanges)
{
    struct Case {
        const char *name;
        int bpp;
        Bytes in;
        int (*convert)(txBitmap *);
        int rc, outBpp, outSubtype;
        Bytes out;
    } cases[] = {
        {"32to24", 32, {1, 2, 3, 4, 5, 6, 7, 8}, tx32to24, 0, 24, 0, {1, 2, 3, 5, 6, 7}},
        {"32to24 on 24", 24, {1, 2, 3, 4, 5, 6}, tx32to24, 0, 24, 0, {1, 2, 3, 4, 5, 6}},
        {"24to32", 24, {1, 2, 3, 4, 5, 6}, tx24to32, 0, 32, 0, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"24to32 on 8", 8, {1, 2}, tx24to32, 0, 8, TXLUMINANCE, {1, 2}},
        {"8to24", 8, {1, 2}, tx8to24, 0, 24, 0, {1, 1, 1, 2, 2, 2}},
        {"8to24 on 24", 24, {1, 2, 3, 4, 5, 6}, tx8to24, -1, 24, 0, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case &c : cases) {
        txBitmap *b = bitmapOf(2, 1, c.bpp, c.in);
        EXPECT_EQ(c.convert(b), c.rc) << c.name;
        if (c.rc) {
            EXPECT_EQ(errGetLastError(), ERRTLWRONGBITMAPFORMAT) << c.name;
        }
        EXPECT_EQ(b->bpp, c.outBpp) << c.name;
        EXPECT_EQ(b->subtype, c.outSubtype) << c.name;
        EXPECT_EQ(b->imagesize[0], static_cast<int>(c.out.size())) << c.name;
        EXPECT_EQ(level0(b), c.out) << c.name;
        txFree(&b);
    }
}

TEST(ConverterTest, KeepOneChannel)
{
    for (int channel = 0; channel < 3; channel++) {
        txBitmap *b = bitmapOf(2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8});
        ASSERT_EQ(tx24to8(b, channel), 0);
        EXPECT_EQ(b->bpp, 8);
        EXPECT_EQ(b->subtype, TXLUMINANCE);
        EXPECT_EQ(level0(b), (Bytes{static_cast<uint8_t>(1 + channel), static_cast<uint8_t>(5 + channel)}));
        txFree(&b);
    }
    txBitmap *grey = bitmapOf(1, 1, 8, {1});
    EXPECT_EQ(tx24to8(grey, 0), -1);
    EXPECT_EQ(errGetLastError(), ERRTLWRONGBITMAPFORMAT);
    txFree(&grey);
    txBitmap *rgb = bitmapOf(1, 1, 24, {1, 2, 3});
    EXPECT_EQ(tx24to8(rgb, 3), -1); // would read into the next pixel
    EXPECT_EQ(level0(rgb), (Bytes{1, 2, 3}));
    txFree(&rgb);
}

TEST(ConverterTest, IntensityWeightedAndPlain)
{
    // Pixels (b0, b1, b2) = (100, 200, 50) and (255, 255, 255).
    txBitmap *b = bitmapOf(2, 1, 24, {100, 200, 50, 255, 255, 255});
    txBitmap *w = txIntensity(b, 1);
    txBitmap *p = txIntensity(b, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(p, nullptr);
    // (77*100 + 150*200 + 29*50) >> 8 = 39150 >> 8 = 152; (77+150+29)*255 >> 8 = 255.
    EXPECT_EQ(Bytes(w->image[0], w->image[0] + 2), (Bytes{152, 255}));
    // (100 + 200 + 50) / 3 = 116.
    EXPECT_EQ(Bytes(p->image[0], p->image[0] + 2), (Bytes{116, 255}));
    EXPECT_EQ(w->imagesize[0], 2);
    EXPECT_EQ(w->width, 2);
    EXPECT_EQ(w->height, 1);
    EXPECT_EQ(b->bpp, 24); // the source stays
    txFree(&w);
    txFree(&p);
    txFree(&b);

    EXPECT_EQ(txIntensity(nullptr, 1), nullptr);
    EXPECT_EQ(errGetLastError(), ERRTLUNKNOWNFORMAT);
    txBitmap *grey = bitmapOf(1, 1, 8, {1});
    EXPECT_EQ(txIntensity(grey, 1), nullptr);
    EXPECT_EQ(errGetLastError(), ERRTLWRONGBITMAPFORMAT);
    txFree(&grey);
}

TEST(ConverterTest, PaletteExpansionAndInvert)
{
    Bytes palette(1024, 0);
    palette[4 * 2] = 10, palette[4 * 2 + 1] = 20, palette[4 * 2 + 2] = 30, palette[4 * 2 + 3] = 99;
    palette[4 * 255] = 1, palette[4 * 255 + 1] = 2, palette[4 * 255 + 2] = 3;
    const Bytes indices = {2, 255, 0};
    Bytes out(9, 0xAA);
    txPalette8toRBG24(indices.data(), out.data(), 3, palette.data());
    EXPECT_EQ(out, (Bytes{10, 20, 30, 1, 2, 3, 0, 0, 0}));

    txBitmap *b = bitmapOf(2, 1, 8, {0x0F, 0xFF});
    ASSERT_EQ(txInvert(b), 0);
    EXPECT_EQ(level0(b), (Bytes{0xF0, 0x00}));
    txFree(&b);
}

TEST(ConverterTest, ScaleAveragesBoxes)
{
    struct Case {
        int w, h, bpp;
        Bytes in;
        int tw, th;
        Bytes out;
    } cases[] = {
        // 4 x 2 grey to 2 x 1: means of 2 x 2 boxes.
        {4, 2, 8, {0, 10, 100, 200, 20, 30, 50, 51}, 2, 1, {15, 100}},
        // 3 x 1 RGB to 2 x 1: x 0 and 1 go to target 0, x 2 to target 1.
        {3, 1, 24, {10, 20, 30, 20, 40, 61, 7, 8, 9}, 2, 1, {15, 30, 45, 7, 8, 9}},
        // RGBA keeps its alpha averaged too.
        {2, 1, 32, {0, 0, 0, 0, 255, 255, 255, 255}, 1, 1, {127, 127, 127, 127}},
        // Two-byte pixels average both bytes and nothing beyond.
        {2, 1, 16, {10, 20, 30, 40}, 1, 1, {20, 30}},
        // Same size: a copy.
        {2, 1, 8, {3, 4}, 2, 1, {3, 4}},
    };
    for (const Case &c : cases) {
        txBitmap *b = bitmapOf(c.w, c.h, c.bpp, c.in);
        ASSERT_EQ(txScale(b, c.tw, c.th), 0) << c.bpp;
        EXPECT_EQ(b->width, c.tw);
        EXPECT_EQ(b->height, c.th);
        EXPECT_EQ(b->imagesize[0], static_cast<int>(c.out.size())) << c.bpp;
        EXPECT_EQ(level0(b), c.out) << c.w << "x" << c.h << " bpp " << c.bpp;
        txFree(&b);
    }
}

TEST(ConverterTest, ScaleLeavesGrowingAndMixedSizesAlone)
{
    const Bytes pixels = {1, 2, 3, 4};
    struct Case {
        int w, h;
    } cases[] = {{4, 4}, {4, 1}, {1, 4}};
    for (const Case &c : cases) {
        txBitmap *b = bitmapOf(2, 2, 8, pixels);
        unsigned char *before = b->image[0];
        EXPECT_EQ(txScale(b, c.w, c.h), 0);
        EXPECT_EQ(b->width, 2);
        EXPECT_EQ(b->height, 2);
        EXPECT_EQ(b->image[0], before);
        EXPECT_EQ(level0(b), pixels);
        txFree(&b);
    }
    txBitmap *b = bitmapOf(2, 2, 8, pixels);
    EXPECT_EQ(txScale(b, 0, 1), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    b->type = TXCOMPRESSED;
    EXPECT_EQ(txScale(b, 1, 1), -1);
    EXPECT_EQ(errGetLastError(), ERRTLWRONGBITMAPFORMAT);
    txFree(&b);
}

} // namespace
