// The readers against image corpora made by other projects (read in place
// from QV_CORPORA_DIR; skipped when the folder is absent). What each folder's
// files must give is set out in the corpora README.
#include "tl_test_support.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path kCorpora = QV_CORPORA_DIR;

class CorpusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::is_directory(kCorpora))
            GTEST_SKIP() << "no corpora at " << kCorpora;
        txInit(nullptr);
        resetLoaderOptions();
    }
    void TearDown() override { resetLoaderOptions(); }

    static std::vector<fs::path> files(const std::string &dir, const std::string &ext)
    {
        std::vector<fs::path> out;
        if (fs::is_directory(kCorpora / dir))
            for (const auto &e : fs::directory_iterator(kCorpora / dir))
                if (e.path().extension() == ext)
                    out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Loads a file; a refusal must come with a code.
    static txBitmap *load(const fs::path &p, int *code = nullptr)
    {
        txBitmap *b = txLoad(p.c_str());
        int c = errGetLastError();
        if (!b) {
            EXPECT_NE(c, 0) << p << " refused without a code";
        }
        if (code)
            *code = c;
        return b;
    }
};

// Level 0 expanded to 3 bytes per pixel through the palette when paletted.
Bytes expanded(const txBitmap *b)
{
    if (b->subtype != TXPALETTED)
        return level0(b);
    Bytes out(static_cast<size_t>(b->width) * b->height * 3);
    txPalette8toRBG24(b->image[0], out.data(), b->width * b->height, b->palette);
    return out;
}

// Reference sizes of the PngSuite files (filename,width,height,ncomp,error,hash).
std::map<std::string, std::pair<int, int>> pngSizes()
{
    std::map<std::string, std::pair<int, int>> sizes;
    std::ifstream in(kCorpora / "png" / "ref_results.csv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::stringstream s(line);
        std::string name, w, h;
        std::getline(s, name, ',');
        std::getline(s, w, ',');
        std::getline(s, h, ',');
        sizes[fs::path(name).filename().string()] = {std::stoi(w), std::stoi(h)};
    }
    return sizes;
}

TEST_F(CorpusTest, PngSuiteFilesDecodeWithTheirLayout)
{
    auto sizes = pngSizes();
    int decoded = 0;
    for (const char *dir : {"png/primary", "png/16bit", "png/unused"})
        for (const fs::path &p : files(dir, ".png")) {
            const std::string name = p.filename().string();
            txBitmap *b = load(p);
            ASSERT_NE(b, nullptr) << name;
            decoded++;
            ASSERT_TRUE(sizes.count(name)) << name;
            EXPECT_EQ(b->width, sizes[name].first) << name;
            EXPECT_EQ(b->height, sizes[name].second) << name;
            // PngSuite names carry the colour type in their fifth character.
            const char colourType = name[4];
            const int wantBpp = colourType == '2' ? 24 : colourType == '4' ? 16 : colourType == '6' ? 32 : 8;
            EXPECT_EQ(b->bpp, wantBpp) << name;
            EXPECT_EQ(b->subtype == TXPALETTED, colourType == '3') << name;
            EXPECT_GE(b->imagesize[0], b->width * b->height * b->bpp / 8) << name;
            txFree(&b);
        }
    EXPECT_GT(decoded, 100);
}

TEST_F(CorpusTest, PngInterlacedFilesMatchTheirNonInterlacedTwins)
{
    int pairs = 0;
    for (const char *dir : {"png/primary", "png/16bit"})
        for (const fs::path &p : files(dir, ".png")) {
            std::string name = p.filename().string();
            if (name.rfind("basi", 0) != 0)
                continue;
            fs::path twin = p.parent_path() / ("basn" + name.substr(4));
            if (!fs::exists(twin))
                continue;
            txBitmap *a = load(p), *b = load(twin);
            ASSERT_NE(a, nullptr) << name;
            ASSERT_NE(b, nullptr) << twin;
            EXPECT_EQ(expanded(a), expanded(b)) << name;
            txFree(&a);
            txFree(&b);
            pairs++;
        }
    EXPECT_GT(pairs, 10);
}

TEST_F(CorpusTest, PngCorruptFilesAreRefused)
{
    auto list = files("png/corrupt", ".png");
    EXPECT_FALSE(list.empty());
    for (const fs::path &p : list) {
        txBitmap *b = load(p);
        EXPECT_EQ(b, nullptr) << p.filename();
        if (b)
            txFree(&b);
    }
}

TEST_F(CorpusTest, BmpSuiteGoodFiles)
{
    // The uncompressed 8/24/32-bit files decode; the others are refused.
    const std::set<std::string> readable = {"pal8-0.bmp",   "pal8.bmp",   "pal8nonsquare.bmp", "pal8topdown.bmp",
                                            "pal8v4.bmp",   "pal8v5.bmp", "pal8w124.bmp",      "pal8w125.bmp",
                                            "pal8w126.bmp", "rgb24.bmp",  "rgb24pal.bmp",      "rgb32.bmp"};
    // Within each family (paletted, true colour) every 127 x 64 file of the
    // suite holds the same pixels, however its header and rows are laid out.
    std::map<std::string, Bytes> family;
    for (const char *ref : {"pal8.bmp", "rgb24.bmp"}) {
        txBitmap *b = load(kCorpora / "bmp/g" / ref);
        ASSERT_NE(b, nullptr) << ref;
        family[std::string(ref).substr(0, 3)] = expanded(b);
        txFree(&b);
    }
    int compared = 0;
    for (const fs::path &p : files("bmp/g", ".bmp")) {
        const std::string name = p.filename().string();
        txBitmap *b = load(p);
        EXPECT_EQ(b != nullptr, readable.count(name) == 1) << name;
        if (!b)
            continue;
        if (b->width == 127 && b->height == 64) {
            if (b->bpp == 32)
                tx32to24(b);
            EXPECT_EQ(expanded(b), family[name.substr(0, 3)]) << name;
            compared++;
        }
        txFree(&b);
    }
    EXPECT_EQ(compared, 8);
}

TEST_F(CorpusTest, BmpSuiteQuestionableFilesDoNotCrashAndBadFilesAreRefused)
{
    for (const fs::path &p : files("bmp/q", ".bmp")) {
        txBitmap *b = load(p);
        if (b) {
            EXPECT_GE(b->imagesize[0], b->width * b->height * b->bpp / 8) << p.filename();
            txFree(&b);
        }
    }
    auto bad = files("bmp/b", ".bmp");
    EXPECT_FALSE(bad.empty());
    for (const fs::path &p : bad) {
        txBitmap *b = load(p);
        EXPECT_EQ(b, nullptr) << p.filename();
        if (b)
            txFree(&b);
    }
}

TEST_F(CorpusTest, TgaUncompressedFilesMatchTheirPng)
{
    txOptions(TXSETBYTEORDER, 1);
    int matched = 0;
    for (const fs::path &p : files("tga", ".tga")) {
        const std::string name = p.filename().string();
        const Bytes header = readFileBytes(p.string());
        ASSERT_GE(header.size(), 18u) << name;
        int code = 0;
        txBitmap *t = load(p, &code);
        if (header[2] >= 9) { // run-length, whatever its name says
            EXPECT_EQ(t, nullptr) << name;
            EXPECT_EQ(code, ERRTLUNKNOWNFORMAT) << name;
            if (t)
                txFree(&t);
            continue;
        }
        ASSERT_NE(t, nullptr) << name;
        const std::string stem = name.substr(0, name.find("_", name.find("_") + 1));
        txBitmap *png = load(p.parent_path() / (stem + ".png"));
        ASSERT_NE(png, nullptr) << stem;
        EXPECT_EQ(t->width, png->width) << name;
        EXPECT_EQ(t->height, png->height) << name;
        EXPECT_EQ(expanded(t), expanded(png)) << name;
        txFree(&t);
        txFree(&png);
        matched++;
    }
    EXPECT_GE(matched, 10);
}

TEST_F(CorpusTest, DdsS3tcFilesDecodeToTheirPngAndOthersAreRefusedQuickly)
{
    txOptions(TXSETBYTEORDER, 1);
    int compared = 0;
    for (const fs::path &p : files("dds", ".dds")) {
        const std::string name = p.filename().string();
        const Bytes head = readFileBytes(p.string());
        const std::string fourcc = head.size() >= 88 ? std::string(head.begin() + 84, head.begin() + 88) : "";
        const bool s3tc = fourcc == "DXT1" || fourcc == "DXT3" || fourcc == "DXT5";
        auto start = std::chrono::steady_clock::now();
        txBitmap *d = load(p);
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(ms, 2000) << name;
        EXPECT_EQ(d != nullptr, s3tc) << name;
        if (!d)
            continue;
        fs::path png = p;
        png.replace_extension(".png");
        if (fs::exists(png)) {
            txBitmap *ref = load(png);
            ASSERT_NE(ref, nullptr);
            ASSERT_EQ(d->width, ref->width);
            ASSERT_EQ(d->height, ref->height);
            const int dc = d->bpp / 8, rc = ref->bpp / 8, channels = std::min(dc, rc);
            int worst = 0;
            for (int i = 0; i < d->width * d->height; i++)
                for (int k = 0; k < channels; k++)
                    worst = std::max(worst, std::abs(d->image[0][i * dc + k] - ref->image[0][i * rc + k]));
            // The reference decoder widens endpoints with bit replication; ours
            // shifts only, so values may differ by a few steps, never by more.
            EXPECT_LE(worst, 8) << name;
            compared++;
        }
        txFree(&d);
    }
    EXPECT_EQ(compared, 3);
}

TEST_F(CorpusTest, PnmEightBitFilesDecodeAndOthersAreRefused)
{
    for (const auto &ext : {".pgm", ".ppm"})
        for (const fs::path &p : files("pnm", ext)) {
            const std::string name = p.filename().string();
            const bool wide = name.find("16") != std::string::npos;
            const bool bad = name == "negative_size.ppm";
            txBitmap *b = load(p);
            EXPECT_EQ(b != nullptr, !wide && !bad) << name;
            if (b) {
                EXPECT_EQ(b->bpp, std::string(ext) == ".pgm" ? 8 : 24) << name;
                txFree(&b);
            }
        }
    // The PNG and PNM copies of one PngSuite picture agree.
    txOptions(TXSETBYTEORDER, 1);
    txBitmap *pnm = load(kCorpora / "pnm/cdun2c08.ppm");
    txBitmap *png = load(kCorpora / "png/unused/cdun2c08.png");
    if (pnm && png) {
        EXPECT_EQ(level0(pnm), level0(png));
    }
    if (pnm)
        txFree(&pnm);
    if (png)
        txFree(&png);
}

} // namespace
