// The txconv tool, run as a program: info, conversions between every
// writable format, options and exit codes.
#include "tl_test_support.h"

#include <png.h>

#include <cstdio>
#include <sys/wait.h>

namespace {

struct ToolRun {
    int code;
    std::string out;
};

// Runs txconv with `args` (already quoted where needed); stderr goes along.
ToolRun txconv(const std::string &args)
{
    std::string cmd = std::string(QV_BINARY_DIR) + "/txconv " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ToolRun r{-1, ""};
    if (!p)
        return r;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Expects txconv ARGS to fail to read (exit code 1) with SAYS in its output.
void expectReadFailure(const std::string &args, const std::string &says)
{
    ToolRun r = txconv(args);
    EXPECT_EQ(r.code, 1) << args;
    EXPECT_NE(r.out.find(says), std::string::npos) << args << ": " << r.out;
}

// An input of the image fuzz corpus, quoted for the command line.
std::string corpusImage(const std::string &leaf)
{
    return "'" + std::string(QV_SOURCE_DIR) + "/tests/fuzz/corpus/image/" + leaf + "'";
}

class TxconvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        txInit(nullptr);
        resetLoaderOptions();
    }
    void TearDown() override { resetLoaderOptions(); }
    std::string q(const std::string &name) { return "'" + tmp.path(name) + "'"; }
    // Loads a written file blue first (byte order 0).
    Bytes pixels(const std::string &name, int *bpp = nullptr)
    {
        txBitmap *b = txLoad(tmp.path(name).c_str());
        EXPECT_NE(b, nullptr) << name;
        if (!b)
            return {};
        if (bpp)
            *bpp = b->bpp;
        Bytes out = level0(b);
        txFree(&b);
        return out;
    }
    TempDir tmp;
};

// 4 x 2 pixels, blue first, all different.
const Bytes kBgr = {1,   2,   3,   10,  20,  30,  40,  50,  60,  70,  80,  90,
                    100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210};

TEST_F(TxconvTest, HelpAndUsageErrors)
{
    ToolRun help = txconv("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("txconv info FILE"), std::string::npos);
    EXPECT_NE(help.out.find("exit codes"), std::string::npos);
    struct Case {
        const char *args;
        int code;
    } cases[] = {{"", 2},
                 {"info", 2},
                 {"convert a.tga", 2},
                 {"frobnicate x", 2},
                 {"--quality 7 convert a.tga b.tga", 2},
                 {"--bogus info a.tga", 2}};
    for (const Case &c : cases)
        EXPECT_EQ(txconv(c.args).code, c.code) << c.args;
    writeFileBytes(tmp.path("a.tga"), makeTga(2, 4, 2, 24, 0x20, kBgr));
    ToolRun r = txconv("convert " + q("a.tga") + " " + q("b.gif"));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("unknown output extension"), std::string::npos);
}

TEST_F(TxconvTest, InfoDescribesTheFile)
{
    writeFileBytes(tmp.path("a.tga"), makeTga(2, 4, 2, 24, 0x20, kBgr));
    ToolRun r = txconv("info " + q("a.tga"));
    ASSERT_EQ(r.code, 0) << r.out;
    for (const char *line : {"format: TGA", "size: 4x2", "bits: 24", "levels: 1", "layout: 3 bytes per pixel"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in " << r.out;

    Bytes blocks(40, 0x21);
    writeFileBytes(tmp.path("m.dds"), makeDds(8, 8, 2, "DXT1", blocks));
    r = txconv("info " + q("m.dds"));
    ASSERT_EQ(r.code, 0) << r.out;
    for (const char *line : {"format: DDS", "size: 8x8", "levels: 2", "layout: S3TC DXT1 blocks"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in " << r.out;
}

TEST_F(TxconvTest, ConvertsBetweenEveryLosslessFormat)
{
    writeFileBytes(tmp.path("src.tga"), makeTga(2, 4, 2, 24, 0x20, kBgr));
    const char *exts[] = {"tga", "png", "ppm", "pnm"};
    for (const char *from : exts) {
        const std::string in = std::string("src-") + from + "." + from;
        if (std::string(from) != "tga") {
            ASSERT_EQ(txconv("convert " + q("src.tga") + " " + q(in)).code, 0) << in;
        } else {
            std::filesystem::copy_file(tmp.path("src.tga"), tmp.path(in));
        }
        for (const char *to : exts) {
            const std::string out = std::string(from) + "-to-" + to + "." + to;
            ToolRun r = txconv("convert " + q(in) + " " + q(out));
            ASSERT_EQ(r.code, 0) << out << ": " << r.out;
            EXPECT_EQ(pixels(out), kBgr) << out;
        }
    }
}

TEST_F(TxconvTest, JpegAndDdzOutputs)
{
    Bytes smooth(16 * 16 * 3);
    for (size_t i = 0; i < smooth.size(); i++)
        smooth[i] = static_cast<uint8_t>(100 + (i % 48));
    writeFileBytes(tmp.path("s.tga"), makeTga(2, 16, 16, 24, 0x20, smooth));
    ASSERT_EQ(txconv("--jpeg-quality 100 convert " + q("s.tga") + " " + q("s.jpg")).code, 0);
    Bytes got = pixels("s.jpg");
    ASSERT_EQ(got.size(), smooth.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); i++)
        worst = std::max(worst, std::abs(got[i] - smooth[i]));
    EXPECT_LE(worst, 12);

    // DDS to DDZ keeps the blocks; the DDZ decodes to the DDS's pixels.
    Bytes blocks;
    for (int k = 0; k < 5; k++)
        append(blocks, colorBlock(static_cast<uint16_t>(0x1234 * k), 0x07E0, 0xE4E4E4E4));
    writeFileBytes(tmp.path("m.dds"), makeDds(8, 8, 2, "DXT1", blocks));
    ASSERT_EQ(txconv("convert " + q("m.dds") + " " + q("m.ddz")).code, 0);
    EXPECT_EQ(pixels("m.ddz"), pixels("m.dds"));
    // A DDS also converts to an ordinary format, decoded.
    ASSERT_EQ(txconv("convert " + q("m.dds") + " " + q("m.png")).code, 0);
    EXPECT_EQ(pixels("m.png"), pixels("m.dds"));
    // DDZ output needs S3TC input.
    ToolRun r = txconv("convert " + q("s.tga") + " " + q("s.ddz"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("cannot be written"), std::string::npos);
}

TEST_F(TxconvTest, PalettedAndGreyAlphaInputsAreWidened)
{
    writeFileBytes(tmp.path("p.png"), makePng(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {10, 20, 30, 40, 50, 60}));
    ASSERT_EQ(txconv("convert " + q("p.png") + " " + q("p.tga")).code, 0);
    EXPECT_EQ(pixels("p.tga"), (Bytes{60, 50, 40, 30, 20, 10})); // blue first

    writeFileBytes(tmp.path("ga.png"), makePng(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 100, 8, 200}));
    int bpp = 0;
    ASSERT_EQ(txconv("convert " + q("ga.png") + " " + q("ga.tga")).code, 0);
    EXPECT_EQ(pixels("ga.tga", &bpp), (Bytes{9, 9, 9, 100, 8, 8, 8, 200}));
    EXPECT_EQ(bpp, 32);
}

TEST_F(TxconvTest, OptionsFlipQualityAndByteOrder)
{
    writeFileBytes(tmp.path("a.tga"), makeTga(2, 4, 2, 24, 0x20, kBgr));
    ASSERT_EQ(txconv("--flip convert " + q("a.tga") + " " + q("f.tga")).code, 0);
    Bytes flipped(kBgr.begin() + 12, kBgr.end());
    append(flipped, Bytes(kBgr.begin(), kBgr.begin() + 12));
    EXPECT_EQ(pixels("f.tga"), flipped);

    ASSERT_EQ(txconv("--quality 1 convert " + q("a.tga") + " " + q("h.tga")).code, 0);
    ToolRun r = txconv("info " + q("h.tga"));
    EXPECT_NE(r.out.find("size: 2x1"), std::string::npos) << r.out;

    ASSERT_EQ(txconv("--byte-order 1 convert " + q("a.tga") + " " + q("s.tga")).code, 0);
    Bytes swapped = kBgr;
    for (size_t i = 0; i < swapped.size(); i += 3)
        std::swap(swapped[i], swapped[i + 2]);
    EXPECT_EQ(pixels("s.tga"), swapped);
}

// The loader's pixel budget: 64 megapixels unless --max-pixels says
// otherwise. A file over it is refused unread with a message that names the
// budget; raising the budget lets the reader judge the file itself.
TEST_F(TxconvTest, MaxPixelsSetsTheBudget)
{
    writeFileBytes(tmp.path("a.tga"), makeTga(2, 4, 2, 24, 0x20, kBgr));
    EXPECT_EQ(txconv("info " + q("a.tga")).code, 0);
    expectReadFailure("--max-pixels 7 info " + q("a.tga"), "more than 7 pixels (see --max-pixels)");
    EXPECT_EQ(txconv("--max-pixels 8 info " + q("a.tga")).code, 0);
    for (const char *bad : {"0", "-1", "x", "99999999999"})
        EXPECT_EQ(txconv(std::string("--max-pixels ") + bad + " info " + q("a.tga")).code, 2) << bad;

    // 16384 x 16384 pixels declared in 207 bytes.
    const std::string big = corpusImage("claim-png-over-budget.png");
    expectReadFailure("info " + big,
                      "error " + std::to_string(ERRTLINVALIDTEXTURESIZE) + "): more than 67108864 pixels");
    expectReadFailure("--max-pixels 300000000 info " + big, "(error " + std::to_string(ERRTLFILEISTOSMALL) + ")");
}

// 532 bytes whose fourth text chunk declares 1,090,519,275 bytes (from the
// fuzz corpus): refused with a message, the verbose line names the chunk.
TEST_F(TxconvTest, ChunkLongerThanTheFileIsNamed)
{
    const std::string lying = corpusImage("claim-png-chunk-length.png");
    expectReadFailure("info " + lying,
                      "(error " + std::to_string(ERRTLFILEISTOSMALL) + "): the file holds less than it declares");
    expectReadFailure("-v info " + lying,
                      "chunk iTXt at offset 241 declares 1090519275 bytes, the file holds 279 more");
}

TEST_F(TxconvTest, DamagedAndMissingInputsExitWithOne)
{
    Bytes png = makePng(2, 2, PNG_COLOR_TYPE_RGB, 8, Bytes(12, 7));
    writeFileBytes(tmp.path("cut.png"), Bytes(png.begin(), png.begin() + png.size() / 2));
    writeFileBytes(tmp.path("junk.tga"), {1, 2, 3});
    for (const char *in : {"cut.png", "junk.tga", "missing.png"}) {
        ToolRun r = txconv("convert " + q(in) + " " + q("out.tga"));
        EXPECT_EQ(r.code, 1) << in;
        EXPECT_NE(r.out.find("cannot read"), std::string::npos) << in << ": " << r.out;
        EXPECT_EQ(txconv("info " + q(in)).code, 1) << in;
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.path("out.tga")));
    writeFileBytes(tmp.path("a.tga"), makeTga(2, 4, 2, 24, 0x20, kBgr));
    ToolRun r = txconv("convert " + q("a.tga") + " " + q("no/dir/out.png"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("cannot write"), std::string::npos);
}

} // namespace
