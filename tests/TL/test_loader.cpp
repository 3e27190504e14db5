// txLoad's dispatch and post-processing, the options, the bitmap records and
// the default file functions over the file layer.
#include "tl_test_support.h"

#include <png.h>

#include <cstring>

namespace {

class LoaderTest : public MemFilesTest {};

// A 2 x 2 picture: red, green / blue, white (red first).
const Bytes kRgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
// The same picture blue first.
const Bytes kBgr = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};

TEST_F(LoaderTest, PngAndTgaOfOnePictureAgreeUnderEitherByteOrder)
{
    put("pic.png", makePng(2, 2, PNG_COLOR_TYPE_RGB, 8, kRgb));
    put("pic.tga", makeTga(2, 2, 2, 24, 0x20, kBgr));
    struct Case {
        int order;
        const Bytes &want;
    } cases[] = {{1, kRgb}, {0, kBgr}};
    for (const Case &c : cases) {
        txOptions(TXSETBYTEORDER, c.order);
        txBitmap *png = load("pic.png");
        txBitmap *tga = load("pic.tga");
        ASSERT_NE(png, nullptr);
        ASSERT_NE(tga, nullptr);
        EXPECT_EQ(level0(png), c.want) << "order " << c.order;
        EXPECT_EQ(level0(tga), c.want) << "order " << c.order;
        // The type field keeps naming the filter's own order.
        EXPECT_EQ(png->type, TXBGR);
        EXPECT_EQ(tga->type, TXRGB);
        txFree(&png);
        txFree(&tga);
    }
}

TEST_F(LoaderTest, AlphaMapIsMergedFromTheFirstChannel)
{
    txOptions(TXSETBYTEORDER, 1);
    put("tex.png", makePng(2, 2, PNG_COLOR_TYPE_RGB, 8, kRgb));
    struct Case {
        Bytes map;
        Bytes alpha;
    } cases[] = {
        {makePng(2, 2, PNG_COLOR_TYPE_RGB, 8, {10, 1, 1, 20, 2, 2, 30, 3, 3, 40, 4, 4}), {10, 20, 30, 40}},
        {makePng(2, 2, PNG_COLOR_TYPE_GRAY, 8, {5, 6, 7, 8}), {5, 6, 7, 8}},
        {makeTga(2, 2, 2, 32, 0x20, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}), {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        put("tex_a.png", c.map);
        txBitmap *b = load("tex.png");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(lastCode, 0);
        EXPECT_EQ(b->bpp, 32);
        EXPECT_EQ(b->subtype, TXRGBA);
        ASSERT_EQ(b->imagesize[0], 16);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(b->image[0][4 * k + 3], c.alpha[k]) << k;
            EXPECT_EQ(Bytes(b->image[0] + 4 * k, b->image[0] + 4 * k + 3),
                      Bytes(kRgb.begin() + 3 * k, kRgb.begin() + 3 * k + 3));
        }
        txFree(&b);
    }
}

TEST_F(LoaderTest, AlphaMapNamesAndUnusableMaps)
{
    // No extension: "_a" is appended.
    put("noext", makeTga(2, 1, 1, 24, 0x20, {1, 2, 3}));
    put("noext_a", makeTga(3, 1, 1, 8, 0x20, {77}));
    txBitmap *b = load("noext");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->subtype, TXRGBA);
    EXPECT_EQ(b->image[0][3], 77);
    txFree(&b);

    // A map with fewer pixels than the image is not merged; the image comes
    // back as it was, with the merge failure as the code.
    put("big.tga", makeTga(2, 2, 1, 24, 0x20, {1, 2, 3, 4, 5, 6}));
    put("big_a.tga", makeTga(3, 1, 1, 8, 0x20, {9}));
    b = load("big.tga");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bpp, 24);
    EXPECT_EQ(lastCode, ERRTLERRORALPHACHANNELMERGING);
    txFree(&b);

    // No map at all is no error.
    b = load("noext_a");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(lastCode, 0);
    EXPECT_EQ(b->bpp, 8);
    txFree(&b);
}

TEST_F(LoaderTest, ByteOrderSwapRefusedUnder24BitsKeepsTheBitmap)
{
    put("g.png", makePng(2, 1, PNG_COLOR_TYPE_GRAY, 8, {1, 2}));
    txBitmap *b = load("g.png"); // byte order 0 differs from the PNG's type 1
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(lastCode, ERRTLUNKNOWNFORMAT);
    EXPECT_EQ(level0(b), (Bytes{1, 2}));
    txFree(&b);
}

TEST_F(LoaderTest, FlipReversesTheRows)
{
    put("r.tga", makeTga(3, 1, 3, 8, 0x20, {1, 2, 3}));
    txOptions(TXHORIZONTALFLIP, 1);
    txBitmap *b = load("r.tga");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(level0(b), (Bytes{3, 2, 1}));
    txFree(&b);
}

TEST_F(LoaderTest, QualityShrinksSingleLevelImages)
{
    Bytes grey(256 * 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            grey[y * 256 + x] = static_cast<uint8_t>(x & ~3); // constant over every 4 x 4 box
    put("big.tga", makeTga(3, 256, 256, 8, 0x20, grey));
    struct Case {
        int quality, size;
    } cases[] = {{TXHQUALITY, 256}, {TXMQUALITY, 128}, {TXLQUALITY, 64}};
    for (const Case &c : cases) {
        txOptions(TXSETQUALITY, c.quality);
        txBitmap *b = load("big.tga");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->width, c.size);
        EXPECT_EQ(b->height, c.size);
        EXPECT_EQ(b->imagesize[0], c.size * c.size);
        int step = 256 / c.size;
        EXPECT_EQ(b->image[0][c.size - 1], static_cast<uint8_t>((c.size - 1) * step & ~3)) << c.quality;
        txFree(&b);
    }
}

TEST_F(LoaderTest, MissingUnknownAndEmptyFilesAreRefused)
{
    put("empty.png", {});
    put("text.txt", {'h', 'e', 'l', 'l', 'o'});
    struct Case {
        const char *name;
        int code;
    } cases[] = {{"missing.png", ERRFILENOTFOUND}, {"text.txt", ERRTLUNKNOWNFORMAT}, {"empty.png", ERRTLUNKNOWNFORMAT}};
    for (const Case &c : cases) {
        EXPECT_EQ(load(c.name), nullptr) << c.name;
        EXPECT_EQ(lastCode, c.code) << c.name;
    }
}

TEST_F(LoaderTest, CompressedDataSkipsByteOrderAndAlphaMaps)
{
    Bytes block(8, 0);
    put16(block, 0, 0xF800);
    put("c.dds", makeDds(4, 4, 1, "DXT1", block));
    put("c_a.dds", makeTga(3, 4, 4, 8, 0x20, Bytes(16, 9)));
    txOptions(TXDXT1, 1);
    txOptions(TXSETBYTEORDER, 1);
    txOptions(TXSETQUALITY, 1);
    txBitmap *b = load("c.dds");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, TXCOMPRESSED);
    EXPECT_EQ(b->width, 4);
    EXPECT_EQ(Bytes(b->image[0], b->image[0] + 8), block);
    txFree(&b);
}

TEST_F(LoaderTest, OptionsTable)
{
    EXPECT_EQ(txOptions(TXSETBYTEORDER, 1), 0);
    EXPECT_EQ(txOptions(TXGETBYTEORDER, 0), 1);
    EXPECT_EQ(txOptions(TXSETBYTEORDER, 0), 0);
    EXPECT_EQ(txOptions(TXGETBYTEORDER, 0), 0);
    for (int bad : {TXSETRESIZE, TXGETPNGCOMP + 1, -1, 33777, 99999}) {
        EXPECT_EQ(txOptions(bad, 1), -1) << bad;
        EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER) << bad;
    }
    for (int ok : {TXDECOMPRESSDDS, TXSETVERBOSE, TXSETQUALITY, TXHORIZONTALFLIP, TXJPEGBASELINE, TXJPEGPROGRESSIVE,
                   TXJPEGOPTIMIZE, TXJPEGSMOOTH, TXJPEGQUALITY, TXSETPNGCOMP, TXDXT1, TXDXT3, TXDXT5}) {
        EXPECT_EQ(txOptions(ok, 0), 0) << ok;
        EXPECT_EQ(errGetLastError(), 0) << ok;
    }
}

TEST_F(LoaderTest, CreateDummyByType)
{
    struct Case {
        int type, bpp;
    } cases[] = {{0, 24}, {1, 24}, {2, 32}, {3, 8}};
    for (const Case &c : cases) {
        txBitmap *b = txCreateDummy(c.type, 4, 4);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->bpp, c.bpp);
        EXPECT_EQ(b->type, c.type);
        EXPECT_EQ(b->subtype, c.type);
        EXPECT_EQ(b->mipmap, 1);
        EXPECT_EQ(b->imagesize[0], 16 * c.bpp / 8);
        EXPECT_EQ(level0(b), Bytes(16 * c.bpp / 8, 0));
        txFree(&b);
    }
    for (int bad : {4, 5, -1}) {
        EXPECT_EQ(txCreateDummy(bad, 4, 4), nullptr);
        EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    }
    EXPECT_EQ(txCreateDummy(0, 0, 4), nullptr);
    EXPECT_EQ(txCreateDummy(0, 4, -4), nullptr);
}

TEST_F(LoaderTest, DupCopiesLevelsAndPaletteIndependently)
{
    put("p.png", makePng(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {1, 2, 3, 4, 5, 6}));
    txBitmap *b = load("p.png");
    ASSERT_NE(b, nullptr);
    txBitmap *d = txDup(b);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->image[0], b->image[0]);
    EXPECT_NE(d->palette, b->palette);
    EXPECT_EQ(level0(d), level0(b));
    EXPECT_EQ(0, memcmp(d->palette, b->palette, 1024));
    EXPECT_EQ(d->subtype, TXPALETTED);
    d->image[0][0] = 99;
    EXPECT_EQ(b->image[0][0], 0);
    txFree(&b);
    txFree(&d); // both release cleanly: nothing is shared

    EXPECT_EQ(txDup(nullptr), nullptr);
    EXPECT_EQ(errGetLastError(), ERRTLBITMAPNOTFOUND);
}

TEST_F(LoaderTest, FreeClearsThePointerAndRefusesNothing)
{
    txBitmap *b = txCreateDummy(0, 1, 1);
    ASSERT_EQ(txFree(&b), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(txFree(&b), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(txFree(nullptr), -1);
}

TEST_F(LoaderTest, SmallQueries)
{
    txBitmap *b = txCreateDummy(2, 3, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(txGetVersion(), 96);
    EXPECT_EQ(txGetDepth(b), 32);
    EXPECT_EQ(txGetDepth(nullptr), 0);
    EXPECT_EQ(txGetImage(b, 0), b->image[0]);
    EXPECT_EQ(txGetImageSize(b, 0), 24);
    EXPECT_EQ(txGetImage(b, 13), nullptr);
    EXPECT_EQ(txGetImageSize(nullptr, 0), -1);
    txOptions(99, 0);
    EXPECT_EQ(txGetResult(), ERRWRONGPARAMETER);
    txFree(&b);
}

TEST_F(LoaderTest, SaveRefusesFormatsWithoutEncoder)
{
    txBitmap *b = txCreateDummy(0, 2, 2);
    for (int type : {TXBMP, TXDDS, TXDICOM, 42, -1}) {
        EXPECT_EQ(txSave(type, "never-written.x", b), -1) << type;
        EXPECT_EQ(errGetLastError(), ERRTLUNKNOWNFORMAT) << type;
    }
    txFree(&b);
}

TEST_F(LoaderTest, BindingRegistersAtTheLoaderLevelAndLoads)
{
    TL_Register();
    EXPECT_TRUE(INITLIST[SYS_TL].VALID);
    EXPECT_EQ(INITLIST[SYS_TL].NAME, "Texture loader ...");
    EXPECT_TRUE(EXITLIST[SYS_TL].VALID);
    EXPECT_EQ(EXITLIST[SYS_TL].NAME, "Uninit texture loader ...");

    put("pic.tga", makeTga(2, 2, 2, 24, 0x20, kBgr));
    txBitmap *b = TXLOAD(std::string("pic.tga"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(level0(b), kBgr);
    txFree(&b);
    // Names are counted strings of at most 255 characters: a longer name is cut.
    std::string longName(300, 'x');
    put(longName.substr(0, 255), makeTga(3, 1, 1, 8, 0x20, {5}));
    b = TXLOAD(longName);
    ASSERT_NE(b, nullptr);
    txFree(&b);
}

// --- default file functions, over the file layer --------------------------------

int callbackCalls = 0;
void countCallback(int, const char *)
{
    callbackCalls++;
}

TEST(LoaderDiskTest, DefaultFunctionsReadFromDiskAndProbeBeforeOpening)
{
    TempDir tmp;
    txInit(nullptr);
    resetLoaderOptions();
    writeFileBytes(tmp.path("tex.tga"), makeTga(2, 2, 2, 24, 0x20, kBgr));
    writeFileBytes(tmp.path("tex_a.tga"), makeTga(3, 2, 2, 8, 0x20, {1, 2, 3, 4}));

    callbackCalls = 0;
    errSetCallback(countCallback);
    txBitmap *b = txLoad(tmp.path("tex.tga").c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->subtype, TXRGBA);
    EXPECT_EQ(b->image[0][15], 4);
    txFree(&b);

    // Neither a missing image nor a missing alpha map reaches the callback.
    EXPECT_EQ(txLoad(tmp.path("missing.tga").c_str()), nullptr);
    EXPECT_EQ(errGetLastError(), ERRFILENOTFOUND);
    std::filesystem::remove(tmp.path("tex_a.tga"));
    b = txLoad(tmp.path("tex.tga").c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bpp, 24);
    txFree(&b);
    EXPECT_EQ(callbackCalls, 0);
    errSetCallback(nullptr);
}

} // namespace
