// Writers: files written by txSave read back (by our readers and, for PNG and
// JPEG, by the libraries themselves) to the pixels that went in.
#include "tl_test_support.h"

#include <jpeglib.h>
#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        txInit(nullptr);
        resetLoaderOptions();
    }
    void TearDown() override { resetLoaderOptions(); }

    // A bitmap of `type`/`subtype` with the given pixels.
    static txBitmap *make(int width, int height, int bpp, int subtype, const Bytes &pixels, int type = 0)
    {
        txBitmap *b = txCreateDummy(bpp == 8 ? 3 : bpp == 32 ? 2 : 0, width, height);
        EXPECT_NE(b, nullptr);
        EXPECT_EQ(static_cast<size_t>(b->imagesize[0]), pixels.size());
        memcpy(b->image[0], pixels.data(), pixels.size());
        b->type = type;
        b->subtype = subtype;
        return b;
    }
    txBitmap *reload(const std::string &path)
    {
        txBitmap *b = txLoad(path.c_str());
        EXPECT_NE(b, nullptr) << path << " code " << errGetLastError();
        return b;
    }
    TempDir tmp;
};

// 3 x 2 pixels, blue first.
const Bytes kBgr = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
const Bytes kBgra = {10, 20, 30, 1, 40, 50, 60, 2, 70, 80, 90, 3, 100, 110, 120, 4, 130, 140, 150, 5, 160, 170, 180, 6};
const Bytes kGrey = {0, 50, 100, 150, 200, 250};

Bytes swapRedBlue(Bytes pixels, int step)
{
    for (size_t i = 0; i + 2 < pixels.size(); i += step)
        std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

TEST_F(WriterTest, LosslessFormatsRoundTrip)
{
    struct Case {
        int format;
        const char *file;
        int bpp, subtype;
        const Bytes &pixels;
        Bytes want; // what a load with byte order 0 gives
    } cases[] = {
        {TXTGA, "a.tga", 24, 0, kBgr, kBgr},
        {TXTGA, "b.tga", 24, 1, kBgr, swapRedBlue(kBgr, 3)}, // subtype 1: red first in memory
        {TXTGA, "c.tga", 32, TXRGBA, kBgra, kBgra},
        {TXTGA, "d.tga", 8, TXLUMINANCE, kGrey, kGrey},
        {TXPNG, "a.png", 24, 0, kBgr, kBgr},
        {TXPNG, "b.png", 24, 1, kBgr, swapRedBlue(kBgr, 3)},
        {TXPNG, "c.png", 32, TXRGBA, kBgra, kBgra},
        {TXPNG, "d.png", 8, TXLUMINANCE, kGrey, kGrey},
        {TXPPM, "a.ppm", 24, 0, kBgr, kBgr},
        {TXPPM, "b.ppm", 24, 1, kBgr, swapRedBlue(kBgr, 3)},
        {TXPPM, "c.pgm", 8, TXLUMINANCE, kGrey, kGrey},
    };
    for (const Case &c : cases) {
        txBitmap *b = make(3, 2, c.bpp, c.subtype, c.pixels);
        ASSERT_EQ(txSave(c.format, tmp.path(c.file).c_str(), b), 0) << c.file << " code " << errGetLastError();
        txFree(&b);
        b = reload(tmp.path(c.file));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->source, c.format) << c.file;
        EXPECT_EQ(b->bpp, c.bpp) << c.file;
        EXPECT_EQ(level0(b), c.want) << c.file;
        txFree(&b);
    }
}

TEST_F(WriterTest, TgaAndPnmHeadersAreThoseOfTheFormat)
{
    txBitmap *b = make(3, 2, 24, 0, kBgr);
    ASSERT_EQ(txSave(TXTGA, tmp.path("h.tga").c_str(), b), 0);
    ASSERT_EQ(txSave(TXPPM, tmp.path("h.ppm").c_str(), b), 0);
    txFree(&b);
    const std::string comment = "Created by quorvane's TGA output filter. v0.3";
    Bytes tga = readFileBytes(tmp.path("h.tga"));
    ASSERT_EQ(tga.size(), 18 + comment.size() + kBgr.size());
    EXPECT_EQ(tga[0], comment.size());
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(tga[12] | tga[13] << 8, 3);
    EXPECT_EQ(tga[14] | tga[15] << 8, 2);
    EXPECT_EQ(tga[16], 24);
    EXPECT_EQ(tga[17], 0x20);
    EXPECT_EQ(std::string(tga.begin() + 18, tga.begin() + 18 + comment.size()), comment);

    const std::string header = "P6\n# Created by quorvane's PNM output filter\n3 2\n255\n";
    Bytes ppm = readFileBytes(tmp.path("h.ppm"));
    ASSERT_EQ(ppm.size(), header.size() + kBgr.size());
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
    EXPECT_EQ(Bytes(ppm.begin() + header.size(), ppm.end()), swapRedBlue(kBgr, 3)); // red first in the file
}

// A PNG file decoded by libpng itself into FORMAT (PNG_FORMAT_...); empty
// when it cannot be read. *WIDTH gets its width.
Bytes decodePng(const std::string &path, png_uint_32 format, png_uint_32 *width)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = format;
    Bytes out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
        return {};
    *width = image.width;
    return out;
}

TEST_F(WriterTest, PngFilesDecodeWithLibpngToTheRightColours)
{
    txBitmap *b = make(3, 2, 32, TXRGBA, kBgra);
    ASSERT_EQ(txSave(TXPNG, tmp.path("l.png").c_str(), b), 0);
    txFree(&b);
    png_uint_32 width = 0;
    EXPECT_EQ(decodePng(tmp.path("l.png"), PNG_FORMAT_RGBA, &width), swapRedBlue(kBgra, 4));
    EXPECT_EQ(width, 3u);
}

// txWritePNG, the writer any thread may call: the very bytes txSave makes of
// the same picture at the same level, for grey, RGB and RGBA rows.
TEST_F(WriterTest, ThreadSafePngWriterMakesTheBytesOfTxSave)
{
    // A picture with some structure, so that the compression level matters.
    Bytes rgba(64 * 48 * 4);
    for (size_t i = 0; i < rgba.size(); i++)
        rgba[i] = static_cast<uint8_t>((i * 7 + (i >> 8) * 13) & 0xff);
    Bytes rgb, grey;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        grey.push_back(rgba[i + 1]);
    }
    struct Case {
        int channels, bpp, subtype;
        const Bytes *rows; // what txWritePNG is given
        Bytes bitmap;      // the same picture as txSave takes it
    } cases[] = {
        {3, 24, 1, &rgb, rgb},                        // subtype 1: red first
        {4, 32, TXRGBA, &rgba, swapRedBlue(rgba, 4)}, // RGBA bitmaps hold blue first
        {1, 8, TXLUMINANCE, &grey, grey},
    };
    for (int level : {9, 1}) {
        txOptions(TXSETPNGCOMP, level);
        EXPECT_EQ(txOptions(TXGETPNGCOMP, 0), level);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.channels << " channels, level " << level);
            txBitmap *b = make(64, 48, c.bpp, c.subtype, c.bitmap, c.bpp == 24 ? 1 : 0);
            ASSERT_EQ(txSave(TXPNG, tmp.path("saved.png").c_str(), b), 0);
            txFree(&b);
            ASSERT_EQ(txWritePNG(tmp.path("written.png").c_str(), c.rows->data(), 64, 48, c.channels, level), 0);
            const Bytes saved = readFileBytes(tmp.path("saved.png")), written = readFileBytes(tmp.path("written.png"));
            ASSERT_FALSE(saved.empty());
            EXPECT_TRUE(saved == written);
        }
    }
    EXPECT_EQ(txWritePNG(tmp.path("x.png").c_str(), rgb.data(), 64, 48, 2, 9), -1); // no such layout
    EXPECT_EQ(txWritePNG(tmp.path("x.png").c_str(), rgb.data(), 0, 48, 3, 9), -1);
    EXPECT_EQ(txWritePNG(nullptr, rgb.data(), 64, 48, 3, 9), -1);
}

// Many threads write at once while the main thread's last-error code and the
// framework's error callback stay untouched, also by a file that cannot be
// created (which leaves nothing behind).
int g_callbacks = 0;
void countCallback(int, const char *)
{
    ++g_callbacks;
}

TEST_F(WriterTest, ThreadSafePngWriterTouchesNoSharedState)
{
    Bytes rgb(32 * 18 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = static_cast<uint8_t>(i * 31);
    g_callbacks = 0;
    errSetCallback(countCallback);
    errSetLastError(4321);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; i++) {
                const std::string name = tmp.path("t" + std::to_string(t) + "_" + std::to_string(i) + ".png");
                failures += txWritePNG(name.c_str(), rgb.data(), 32, 18, 3, 9) != 0;
                failures += txWritePNG(tmp.path("no/such/dir/x.png").c_str(), rgb.data(), 32, 18, 3, 9) != -1;
            }
        });
    for (std::thread &th : threads)
        th.join();
    errSetCallback(nullptr);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(g_callbacks, 0);
    EXPECT_EQ(errGetLastError(), 4321);
    const Bytes first = readFileBytes(tmp.path("t0_0.png"));
    ASSERT_FALSE(first.empty());
    for (int t = 0; t < 4; t++)
        for (int i = 0; i < 10; i++)
            EXPECT_TRUE(readFileBytes(tmp.path("t" + std::to_string(t) + "_" + std::to_string(i) + ".png")) == first);
    // The rows read back as they went in.
    png_uint_32 width = 0;
    EXPECT_EQ(decodePng(tmp.path("t3_9.png"), PNG_FORMAT_RGB, &width), rgb);
    EXPECT_EQ(width, 32u);
}

// Decodes a JPEG file with libjpeg directly, to RGB or grey.
Bytes decodeJpeg(const std::string &path, int *components)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return {};
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    *components = cinfo.output_components;
    Bytes out(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            out.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * cinfo.output_components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return out;
}

void expectNear(const Bytes &got, const Bytes &want, int tolerance, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], tolerance) << what << " byte " << i;
}

// A smooth 16 x 16 picture (JPEG keeps smooth pictures closely at quality 100).
Bytes smoothBgr(int n)
{
    Bytes p(static_cast<size_t>(n) * n * 3);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            uint8_t *q = &p[(static_cast<size_t>(y) * n + x) * 3];
            q[0] = static_cast<uint8_t>(60 + 4 * x);
            q[1] = static_cast<uint8_t>(80 + 3 * y);
            q[2] = 120;
        }
    return p;
}

TEST_F(WriterTest, JpegRoundTripKeepsColoursAndOrder)
{
    txOptions(TXJPEGQUALITY, 100);
    const Bytes bgr = smoothBgr(16);
    txBitmap *b = make(16, 16, 24, 0, bgr);
    ASSERT_EQ(txSave(TXJPEG, tmp.path("a.jpg").c_str(), b), 0);
    txFree(&b);
    int components = 0;
    expectNear(decodeJpeg(tmp.path("a.jpg"), &components), swapRedBlue(bgr, 3), 6, "libjpeg");
    EXPECT_EQ(components, 3);
    b = reload(tmp.path("a.jpg"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->source, TXJPEG);
    EXPECT_EQ(b->type, TXBGR);
    expectNear(level0(b), bgr, 6, "reload");
    txFree(&b);

    Bytes grey(64);
    for (int i = 0; i < 64; i++)
        grey[i] = static_cast<uint8_t>(100 + i);
    b = make(8, 8, 8, TXLUMINANCE, grey);
    ASSERT_EQ(txSave(TXJPEG, tmp.path("g.jpg").c_str(), b), 0);
    txFree(&b);
    b = reload(tmp.path("g.jpg"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bpp, 8);
    EXPECT_EQ(b->subtype, TXLUMINANCE);
    expectNear(level0(b), grey, 4, "grey");
    txFree(&b);
}

TEST_F(WriterTest, JpegWithAlphaWritesACompanionThatTheLoaderMerges)
{
    txOptions(TXJPEGQUALITY, 100);
    const Bytes bgr = smoothBgr(8);
    Bytes bgra;
    for (int i = 0; i < 64; i++)
        append(bgra, Bytes{bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2], static_cast<uint8_t>(i * 4)});
    txBitmap *b = make(8, 8, 32, TXRGBA, bgra);
    ASSERT_EQ(txSave(TXJPEG, tmp.path("a.jpg").c_str(), b), 0);
    txFree(&b);
    ASSERT_TRUE(std::filesystem::exists(tmp.path("a_a.jpg")));
    int components = 0;
    Bytes alpha = decodeJpeg(tmp.path("a_a.jpg"), &components);
    EXPECT_EQ(components, 1);

    b = reload(tmp.path("a.jpg"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bpp, 32);
    EXPECT_EQ(b->subtype, TXRGBA);
    expectNear(level0(b), bgra, 6, "merged");
    txFree(&b);
}

TEST_F(WriterTest, JpegSettingsChangeTheFile)
{
    const Bytes bgr = smoothBgr(16);
    txBitmap *b = make(16, 16, 24, 0, bgr);
    txOptions(TXJPEGPROGRESSIVE, 1);
    ASSERT_EQ(txSave(TXJPEG, tmp.path("p.jpg").c_str(), b), 0);
    txOptions(TXJPEGPROGRESSIVE, 0);
    ASSERT_EQ(txSave(TXJPEG, tmp.path("s.jpg").c_str(), b), 0);
    txOptions(TXJPEGQUALITY, 5);
    ASSERT_EQ(txSave(TXJPEG, tmp.path("q.jpg").c_str(), b), 0);
    txOptions(TXJPEGQUALITY, 500); // clamped to 100
    ASSERT_EQ(txSave(TXJPEG, tmp.path("h.jpg").c_str(), b), 0);
    txFree(&b);
    auto hasMarker = [](const Bytes &f, uint8_t m) {
        for (size_t i = 0; i + 1 < f.size(); i++)
            if (f[i] == 0xFF && f[i + 1] == m)
                return true;
        return false;
    };
    Bytes progressive = readFileBytes(tmp.path("p.jpg"));
    Bytes sequential = readFileBytes(tmp.path("s.jpg"));
    EXPECT_TRUE(hasMarker(progressive, 0xC2));
    EXPECT_FALSE(hasMarker(sequential, 0xC2));
    EXPECT_LT(readFileBytes(tmp.path("q.jpg")).size(), readFileBytes(tmp.path("h.jpg")).size());
    EXPECT_EQ(std::string(sequential.begin() + 6, sequential.begin() + 10), "JFIF");
}

TEST_F(WriterTest, WritersRefuseBitmapsTheyCannotStore)
{
    struct Case {
        int format;
        int type, subtype, bpp;
        int code;
    } cases[] = {
        {TXTGA, TXCOMPRESSED, TXDXT1, 24, ERRTLWRONGBITMAPTYPE},
        {TXTGA, 0, TXPALETTED, 8, ERRTLWRONGBITMAPTYPE},
        {TXTGA, 0, 0, 32, ERRTLWRONGBITMAPTYPE}, // subtype and depth disagree
        {TXJPEG, 2, 0, 24, ERRTLWRONGBITMAPTYPE},
        {TXJPEG, 0, TXPALETTED, 8, ERRTLWRONGBITMAPTYPE},
        {TXPNG, 0, TXPALETTED, 8, ERRTLWRONGBITMAPTYPE},
        {TXPPM, 0, TXRGBA, 32, ERRTLUNKNOWNFORMAT},
        {TXDDZ, 0, 0, 24, ERRTLUNKNOWNFORMAT}, // not S3TC data from a DDS file
    };
    for (const Case &c : cases) {
        txBitmap *b = txCreateDummy(c.bpp == 32 ? 2 : c.bpp == 8 ? 3 : 0, 2, 2);
        b->type = c.type;
        b->subtype = c.subtype;
        std::string path = tmp.path("refused");
        EXPECT_EQ(txSave(c.format, path.c_str(), b), -1) << c.format << "/" << c.subtype;
        EXPECT_EQ(errGetLastError(), c.code) << c.format << "/" << c.subtype;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.format;
        txFree(&b);
    }
}

TEST_F(WriterTest, UncreatableFilesAreReported)
{
    struct Case {
        int format;
        int code;
    } cases[] = {{TXTGA, ERRFILENOTOPEN},
                 {TXPNG, ERRFILECREATIONERROR},
                 {TXJPEG, ERRFILECREATIONERROR},
                 {TXPPM, ERRFILECREATIONERROR}};
    txBitmap *b = make(3, 2, 24, 0, kBgr);
    for (const Case &c : cases) {
        std::string path = tmp.path("no/such/dir/file");
        EXPECT_EQ(txSave(c.format, path.c_str(), b), -1) << c.format;
        EXPECT_EQ(errGetLastError(), c.code) << c.format;
    }
    txFree(&b);
}

// --- DDZ ------------------------------------------------------------------------

TEST_F(WriterTest, DdzRoundTripPacksWhatShrinksAndStoresTheRest)
{
    // 16 x 16 DXT1 with two levels: level 0 one block pattern repeated (packs
    // well), level 1 random bytes (does not).
    Bytes blocks;
    for (int k = 0; k < 16; k++)
        append(blocks, colorBlock(0xF800, 0x001F, 0xE4E4E4E4));
    Bytes noise(32);
    uint32_t seed = 12345;
    for (auto &v : noise)
        v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    append(blocks, noise);
    writeFileBytes(tmp.path("t.dds"), makeDds(16, 16, 2, "DXT1", blocks));
    txOptions(TXDXT1, 1);
    txBitmap *dds = reload(tmp.path("t.dds"));
    ASSERT_NE(dds, nullptr);
    ASSERT_EQ(dds->type, TXCOMPRESSED);
    ASSERT_EQ(txSave(TXDDZ, tmp.path("t.ddz").c_str(), dds), 0) << errGetLastError();

    Bytes file = readFileBytes(tmp.path("t.ddz"));
    ASSERT_GE(file.size(), 14u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "QVZ ");
    EXPECT_EQ(file[4] | file[5] << 8, 16);
    EXPECT_EQ(file[6] | file[7] << 8, 16);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "DXT1");
    EXPECT_EQ(file[12], 2);
    int32_t n0 =
        static_cast<int32_t>(file[14] | file[15] << 8 | file[16] << 16 | static_cast<uint32_t>(file[17]) << 24);
    EXPECT_GT(n0, 0);
    EXPECT_LT(n0, 128);
    size_t at = 18 + n0;
    ASSERT_EQ(at + 4 + 32, file.size());
    int32_t n1 = static_cast<int32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                      static_cast<uint32_t>(file[at + 3]) << 24);
    EXPECT_EQ(n1, -32);
    EXPECT_EQ(Bytes(file.begin() + at + 4, file.end()), noise);

    txBitmap *ddz = reload(tmp.path("t.ddz"));
    ASSERT_NE(ddz, nullptr);
    EXPECT_EQ(ddz->type, TXCOMPRESSED);
    EXPECT_EQ(ddz->mipmap, 2);
    for (int l = 0; l < 2; l++) {
        ASSERT_EQ(ddz->imagesize[l], dds->imagesize[l]);
        EXPECT_EQ(0, memcmp(ddz->image[l], dds->image[l], dds->imagesize[l])) << l;
    }
    txFree(&ddz);
    txFree(&dds);

    // Decoded, both files give the same pixels.
    txOptions(TXDXT1, 0);
    dds = reload(tmp.path("t.dds"));
    ddz = reload(tmp.path("t.ddz"));
    ASSERT_NE(dds, nullptr);
    ASSERT_NE(ddz, nullptr);
    EXPECT_EQ(level0(ddz), level0(dds));
    txFree(&ddz);
    txFree(&dds);
}

} // namespace
