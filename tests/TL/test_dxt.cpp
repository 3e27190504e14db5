// S3TC decoding against hand-computed blocks, DDS level handling and the DDZ
// reader.
#include "tl_test_support.h"

#include <cstring>

namespace {

class DxtTest : public MemFilesTest {
protected:
    void SetUp() override
    {
        MemFilesTest::SetUp();
        txOptions(TXSETBYTEORDER, 1); // decoded S3TC data is red first
    }
    // Pixel (x, y) of level 0 with `n` bytes per pixel.
    static Bytes pixel(const txBitmap *b, int x, int y, int n)
    {
        const uint8_t *p = b->image[0] + (static_cast<size_t>(y) * b->width + x) * n;
        return Bytes(p, p + n);
    }
};

// Index i of a row-major 4x4 block is i % 4: each row reads 0, 1, 2, 3.
constexpr uint32_t kRowIndices = 0xE4E4E4E4u;

TEST_F(DxtTest, Dxt1FourColourBlock)
{
    // c0 = pure red 0xF800 (248, 0, 0) > c1 = pure green 0x07E0 (0, 252, 0).
    put("a.dds", makeDds(4, 4, 1, "DXT1", colorBlock(0xF800, 0x07E0, kRowIndices)));
    txBitmap *b = load("a.dds");
    ASSERT_NE(b, nullptr) << lastCode;
    EXPECT_EQ(b->type, TXBGR);
    EXPECT_EQ(b->subtype, 0);
    EXPECT_EQ(b->bpp, 24);
    EXPECT_EQ(b->fourcc, 0x31545844); // "DXT1"
    EXPECT_EQ(b->source, TXDDS);
    for (int y = 0; y < 4; y++) {
        EXPECT_EQ(pixel(b, 0, y, 3), (Bytes{248, 0, 0}));
        EXPECT_EQ(pixel(b, 1, y, 3), (Bytes{0, 252, 0}));
        EXPECT_EQ(pixel(b, 2, y, 3), (Bytes{165, 84, 0})); // (2a + b + 1) / 3
        EXPECT_EQ(pixel(b, 3, y, 3), (Bytes{83, 168, 0})); // (a + 2b + 1) / 3
    }
    txFree(&b);
}

TEST_F(DxtTest, Dxt1ThreeColourBlock)
{
    // c0 = green 0x07E0 <= c1 = red 0xF800: index 2 is the truncated mean,
    // index 3 is (a + 2b + 1) / 3.
    put("a.dds", makeDds(4, 4, 1, "DXT1", colorBlock(0x07E0, 0xF800, kRowIndices)));
    txBitmap *b = load("a.dds");
    ASSERT_NE(b, nullptr) << lastCode;
    EXPECT_EQ(pixel(b, 0, 0, 3), (Bytes{0, 252, 0}));
    EXPECT_EQ(pixel(b, 1, 0, 3), (Bytes{248, 0, 0}));
    EXPECT_EQ(pixel(b, 2, 0, 3), (Bytes{124, 126, 0}));
    EXPECT_EQ(pixel(b, 3, 0, 3), (Bytes{165, 84, 0}));
    txFree(&b);
}

TEST_F(DxtTest, Dxt3ExplicitAlphaAndAlwaysFourColours)
{
    // Alpha nibble of pixel i is i; the colour block would be three-colour in
    // DXT1 but uses four colours here.
    Bytes block = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    Bytes colour = colorBlock(0x07E0, 0xF800, kRowIndices);
    block.insert(block.end(), colour.begin(), colour.end());
    put("a.dds", makeDds(4, 4, 1, "DXT3", block));
    txBitmap *b = load("a.dds");
    ASSERT_NE(b, nullptr) << lastCode;
    EXPECT_EQ(b->bpp, 32);
    EXPECT_EQ(b->subtype, TXRGBA);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(pixel(b, i % 4, i / 4, 4)[3], i * 17) << i;
    EXPECT_EQ(pixel(b, 2, 0, 4), (Bytes{83, 168, 0, 2 * 17}));
    EXPECT_EQ(pixel(b, 3, 0, 4), (Bytes{165, 84, 0, 3 * 17}));
    txFree(&b);
}

TEST_F(DxtTest, Dxt5BothAlphaModes)
{
    struct Case {
        uint8_t a0, a1;
        int want[8];
    } cases[] = {
        {200, 100, {200, 100, 186, 171, 157, 143, 129, 114}}, // six interpolated values
        {100, 200, {100, 200, 120, 140, 160, 180, 0, 255}},   // four values plus 0 and 255
    };
    for (const Case &c : cases) {
        // Pixel i has alpha index i % 8 (3 bits each, little-endian).
        Bytes block = {c.a0, c.a1, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
        Bytes colour = colorBlock(0xFFFF, 0xFFFF, 0);
        block.insert(block.end(), colour.begin(), colour.end());
        put("a.dds", makeDds(4, 4, 1, "DXT5", block));
        txBitmap *b = load("a.dds");
        ASSERT_NE(b, nullptr) << lastCode;
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(pixel(b, i % 4, i / 4, 4), (Bytes{248, 252, 248, static_cast<uint8_t>(c.want[i % 8])}))
                << "a0 " << static_cast<int>(c.a0) << " pixel " << i;
        txFree(&b);
    }
}

TEST_F(DxtTest, OnePixelLevelDecodesIntoSixtyFourBytes)
{
    put("a.dds", makeDds(1, 1, 1, "DXT1", colorBlock(0xF800, 0x07E0, 0x00000001)));
    txBitmap *b = load("a.dds");
    ASSERT_NE(b, nullptr) << lastCode;
    EXPECT_EQ(b->width, 1);
    EXPECT_EQ(b->imagesize[0], 64);
    EXPECT_EQ(pixel(b, 0, 0, 3), (Bytes{0, 252, 0}));
    txFree(&b);
}

TEST_F(DxtTest, PartialBlocksWriteOnlyPixelsInsideTheImage)
{
    // 5 x 3: two blocks across, one down; the second block's column 0 is x = 4.
    Bytes blocks = colorBlock(0xF800, 0x07E0, 0);          // all red
    Bytes second = colorBlock(0xF800, 0x07E0, 0x55555555); // all green
    blocks.insert(blocks.end(), second.begin(), second.end());
    put("a.dds", makeDds(5, 3, 1, "DXT1", blocks));
    txBitmap *b = load("a.dds");
    ASSERT_NE(b, nullptr) << lastCode;
    EXPECT_EQ(b->imagesize[0], 64); // 5 * 3 * 3 = 45 is below the minimum
    for (int y = 0; y < 3; y++) {
        EXPECT_EQ(pixel(b, 3, y, 3), (Bytes{248, 0, 0}));
        EXPECT_EQ(pixel(b, 4, y, 3), (Bytes{0, 252, 0}));
    }
    // Nothing past the 45 image bytes was written.
    EXPECT_EQ(Bytes(b->image[0] + 45, b->image[0] + 64), Bytes(19, 0));
    txFree(&b);
}

// Three levels of an 8 x 8 DXT5 image, each level one colour.
Bytes threeLevelDxt5()
{
    Bytes blocks;
    const uint16_t colours[] = {0xF800, 0x07E0, 0x001F};
    const int levelBlocks[] = {4, 1, 1};
    for (int l = 0; l < 3; l++)
        for (int k = 0; k < levelBlocks[l]; k++) {
            Bytes alpha = {255, 255, 0, 0, 0, 0, 0, 0};
            Bytes colour = colorBlock(colours[l], colours[l], 0);
            blocks.insert(blocks.end(), alpha.begin(), alpha.end());
            blocks.insert(blocks.end(), colour.begin(), colour.end());
        }
    return blocks;
}

TEST_F(DxtTest, Dxt5KeptCompressedWhenTheCardTakesIt)
{
    put("m.dds", makeDds(8, 8, 3, "DXT5", threeLevelDxt5()));
    txOptions(TXDXT5, 1);
    txBitmap *b = load("m.dds");
    ASSERT_NE(b, nullptr) << lastCode;
    EXPECT_EQ(b->type, TXCOMPRESSED);
    EXPECT_EQ(b->subtype, TXDXT5);
    EXPECT_EQ(b->mipmap, 3);
    const int sizes[] = {64, 16, 16};
    for (int l = 0; l < 3; l++) {
        ASSERT_NE(b->image[l], nullptr);
        EXPECT_EQ(b->imagesize[l], sizes[l]);
    }
    EXPECT_EQ(b->image[3], nullptr);
    txFree(&b);

    // The same file decodes when the card does not take DXT5.
    txOptions(TXDXT5, 0);
    b = load("m.dds");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, TXBGR);
    EXPECT_EQ(b->mipmap, 3);
    EXPECT_EQ(b->imagesize[0], 8 * 8 * 4);
    EXPECT_EQ(b->imagesize[2], 64); // 2 x 2 x 4 = 16, raised to the minimum
    EXPECT_EQ(pixel(b, 7, 7, 4), (Bytes{248, 0, 0, 255}));
    EXPECT_EQ(Bytes(b->image[1], b->image[1] + 4), (Bytes{0, 252, 0, 255}));
    txFree(&b);
}

TEST_F(DxtTest, QualityDropsLevelsOfMipmappedFiles)
{
    put("m.dds", makeDds(8, 8, 3, "DXT5", threeLevelDxt5()));
    struct Case {
        int quality, mipmap, width;
        uint8_t firstRed;
    } cases[] = {{0, 3, 8, 248}, {1, 2, 4, 0}, {2, 1, 2, 0}};
    for (const Case &c : cases) {
        txOptions(TXSETQUALITY, c.quality);
        txBitmap *b = load("m.dds");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->mipmap, c.mipmap) << c.quality;
        EXPECT_EQ(b->width, c.width) << c.quality;
        EXPECT_EQ(b->height, c.width) << c.quality;
        EXPECT_EQ(b->image[0][0], c.firstRed) << c.quality;
        txFree(&b);
    }
}

TEST_F(DxtTest, DisabledDxt1SwitchIgnoresTheCardFlag)
{
    SYS_CfgAdd("-disable-dxt1");
    MemFilesTest::SetUp(); // txInit reads the switches again
    EXPECT_EQ(txOptions(TXDXT1, 1), 0);
    put("a.dds", makeDds(4, 4, 1, "DXT1", colorBlock(0xF800, 0x07E0, kRowIndices)));
    txOptions(TXDXT1, 1);
    txBitmap *b = load("a.dds");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, TXBGR); // decoded although the card would take it
    EXPECT_EQ(b->subtype, 0);
    txFree(&b);
    SYS_CfgDone();
    MemFilesTest::SetUp();
    put("a.dds", makeDds(4, 4, 1, "DXT1", colorBlock(0xF800, 0x07E0, kRowIndices)));
    txOptions(TXDXT1, 1);
    b = load("a.dds");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, TXCOMPRESSED); // without the switch the flag counts again
    txFree(&b);
}

TEST_F(DxtTest, DdzStoredLevelsKeptOrDecoded)
{
    Bytes red = colorBlock(0xF800, 0xF800, 0);
    Bytes green = colorBlock(0x07E0, 0x07E0, 0);
    put("a.ddz", makeDdz(4, 4, "DXT1", {red, green}, "DDZ "));
    txBitmap *b = load("a.ddz");
    ASSERT_NE(b, nullptr) << lastCode;
    EXPECT_EQ(b->type, TXBGR);
    EXPECT_EQ(b->subtype, 0);
    EXPECT_EQ(b->fourcc, 0);
    EXPECT_EQ(b->source, TXDDZ);
    EXPECT_EQ(b->mipmap, 2);
    EXPECT_EQ(pixel(b, 3, 3, 3), (Bytes{248, 0, 0}));
    EXPECT_EQ(Bytes(b->image[1], b->image[1] + 3), (Bytes{0, 252, 0}));
    txFree(&b);

    txOptions(TXDXT1, 1);
    b = load("a.ddz");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, TXCOMPRESSED);
    EXPECT_EQ(b->subtype, TXDXT1);
    EXPECT_EQ(Bytes(b->image[1], b->image[1] + 8), green);
    txFree(&b);

    // With decompression forced the card flag does not matter.
    txOptions(TXDECOMPRESSDDS, TXDECOMPRESS);
    b = load("a.ddz");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, TXBGR);
    txFree(&b);
}

} // namespace
