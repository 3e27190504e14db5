// Damaged and hostile files of every format: truncated at every length, lying
// sizes, zero sizes. Each is refused with a code and read nothing out of
// bounds (run this suite under the sanitizer build as well).
#include "PngChunks.h"
#include "tl_test_support.h"

#include <png.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <functional>

namespace {

class DamagedTest : public MemFilesTest {
protected:
    // Loads `data` and expects a refusal with `code` (any code when 0).
    void expectRefused(const Bytes &data, int code, const std::string &what)
    {
        put("damaged", data);
        txBitmap *b = load("damaged");
        EXPECT_EQ(b, nullptr) << what;
        if (b)
            txFree(&b);
        if (code)
            EXPECT_EQ(lastCode, code) << what;
        else
            EXPECT_NE(lastCode, 0) << what;
        EXPECT_STRNE("", txGetResultText()) << what << ": every refusal says why";
    }
};

Bytes with(Bytes b, const std::function<void(Bytes &)> &change)
{
    change(b);
    return b;
}

void putBe16(Bytes &b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// A PNG whose IHDR says width x height, with a correct CRC so that the size
// itself is what the reader must judge.
Bytes pngWithSize(uint32_t width, uint32_t height)
{
    Bytes png = makePng(2, 2, PNG_COLOR_TYPE_RGB, 8, Bytes(12, 7));
    for (int k = 0; k < 4; k++) {
        png[16 + k] = static_cast<uint8_t>(width >> (24 - 8 * k));
        png[20 + k] = static_cast<uint8_t>(height >> (24 - 8 * k));
    }
    uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
    for (int k = 0; k < 4; k++)
        png[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    return png;
}

// A JPEG written by the loader's own writer.
Bytes smallJpeg()
{
    TempDir tmp;
    txBitmap *b = txCreateDummy(0, 8, 8);
    for (int i = 0; i < b->imagesize[0]; i++)
        b->image[0][i] = static_cast<uint8_t>(i * 3);
    EXPECT_EQ(txSave(TXJPEG, tmp.path("s.jpg").c_str(), b), 0);
    txFree(&b);
    return readFileBytes(tmp.path("s.jpg"));
}

// Offset of the JPEG frame header (SOF0 or SOF2).
size_t sofOffset(const Bytes &j)
{
    for (size_t i = 2; i + 1 < j.size(); i++)
        if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC2))
            return i;
    return 0;
}

// A DDZ file with one packed level (the file layer's block format).
Bytes packedDdz(const Bytes &blocks)
{
    void *block = nullptr;
    unsigned int length = 0;
    EXPECT_EQ(SYS_ZCompress(blocks.data(), static_cast<unsigned>(blocks.size()), &block, &length), 0);
    Bytes f = makeDdz(4, 4, "DXT1", {});
    put16(f, 12, 1);
    size_t at = f.size();
    f.resize(at + 4);
    put32(f, at, length);
    append(f, Bytes(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + length));
    _SYS_MemFree(&block, "test", __LINE__);
    return f;
}

// One valid file per format and variant; the tests damage them.
std::vector<std::pair<std::string, Bytes>> validFiles()
{
    Bytes palette(1024, 3);
    Bytes map(768, 5);
    Bytes dxt5(16, 0x5A);
    return {
        {"bmp24", makeBmp(4, 2, 24, Bytes(24, 9))},
        {"bmp8", makeBmp(4, 2, 8, Bytes(8, 1), palette)},
        {"tga24", makeTga(2, 2, 2, 24, 0, Bytes(12, 9), {}, "id")},
        {"tga8", makeTga(3, 3, 1, 8, 0x20, Bytes(3, 9))},
        {"tgamap", makeTga(1, 2, 1, 8, 0x20, {0, 255}, map)},
        {"png", makePng(2, 2, PNG_COLOR_TYPE_RGB, 8, Bytes(12, 7))},
        {"pngpal", makePng(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {1, 2, 3, 4, 5, 6})},
        {"jpeg", smallJpeg()},
        {"dds1", makeDds(8, 8, 2, "DXT1", Bytes(40, 0x33))},
        {"dds5", makeDds(4, 4, 1, "DXT5", dxt5)},
        {"ddzstored", makeDdz(8, 4, "DXT3", {Bytes(32, 1), Bytes(16, 2)})},
        {"ddzpacked", packedDdz(Bytes(8, 0))},
        {"ppm", makePnm("P6\n# c\n2 2\n255\n", Bytes(12, 4))},
        {"pgm", makePnm("P5\n3 1\n255\n", {1, 2, 3})},
        {"dicom", makeDicom(2, 2, 1, {1, 2, 3, 4})},
    };
}

// The valid file of that name, empty when there is none.
Bytes validFile(const std::vector<std::pair<std::string, Bytes>> &files, const std::string &name)
{
    for (const auto &f : files)
        if (f.first == name)
            return f.second;
    return Bytes();
}

TEST_F(DamagedTest, ValidBaseFilesLoad)
{
    for (const auto &[name, data] : validFiles()) {
        put(name, data);
        txBitmap *b = load(name);
        EXPECT_NE(b, nullptr) << name << " code " << lastCode;
        if (b)
            txFree(&b);
    }
}

TEST_F(DamagedTest, EveryTruncationIsRefused)
{
    for (const auto &[name, data] : validFiles())
        for (size_t length = 0; length < data.size(); length++)
            expectRefused(Bytes(data.begin(), data.begin() + length), 0, name + " cut at " + std::to_string(length));
}

TEST_F(DamagedTest, LyingAndZeroSizesAreRefused)
{
    const auto files = validFiles();
    auto base = [&files](const std::string &name) { return validFile(files, name); };
    const Bytes bmp = base("bmp24"), bmp8 = base("bmp8"), tga = base("tga24"), tgaMap = base("tgamap");
    const Bytes dds = base("dds1"), ddz = base("ddzstored"), packed = base("ddzpacked"), dicom = base("dicom");
    const Bytes jpeg = base("jpeg");
    const size_t sof = sofOffset(jpeg);
    ASSERT_NE(sof, 0u);
    const int SMALL = ERRTLFILEISTOSMALL, UNKNOWN = ERRTLUNKNOWNFORMAT, DEPTH = ERRTLWRONGBITMAPFORMAT;
    struct Case {
        const char *what;
        Bytes data;
        int code; // 0: any code
    } cases[] = {
        // BMP
        {"bmp width 0", with(bmp, [](Bytes &b) { put32(b, 18, 0); }), UNKNOWN},
        {"bmp height 0", with(bmp, [](Bytes &b) { put32(b, 22, 0); }), UNKNOWN},
        {"bmp negative width", with(bmp, [](Bytes &b) { put32(b, 18, static_cast<uint32_t>(-4)); }), UNKNOWN},
        {"bmp huge width", with(bmp, [](Bytes &b) { put32(b, 18, 0x7FFFFFFF); }), UNKNOWN},
        {"bmp height INT_MIN", with(bmp, [](Bytes &b) { put32(b, 22, 0x80000000u); }), UNKNOWN},
        {"bmp more rows than data", with(bmp, [](Bytes &b) { put32(b, 22, 3); }), SMALL},
        {"bmp offset past the end", with(bmp, [](Bytes &b) { put32(b, 10, 0xFFFFFFF0u); }), SMALL},
        {"bmp offset inside the header", with(bmp, [](Bytes &b) { put32(b, 10, 2); }), SMALL},
        {"bmp OS/2 header", with(bmp, [](Bytes &b) { put32(b, 14, 12); }), UNKNOWN},
        {"bmp palette of 1000", with(bmp8, [](Bytes &b) { put32(b, 46, 1000); }), UNKNOWN},
        {"bmp index past palette", with(bmp8, [](Bytes &b) { put32(b, 46, 1); }), UNKNOWN},
        {"bmp depth 0", with(bmp, [](Bytes &b) { put16(b, 28, 0); }), DEPTH},
        {"bmp depth 64", with(bmp, [](Bytes &b) { put16(b, 28, 64); }), DEPTH},
        // TGA
        {"tga width 0", with(tga, [](Bytes &b) { put16(b, 12, 0); }), UNKNOWN},
        {"tga height 0", with(tga, [](Bytes &b) { put16(b, 14, 0); }), UNKNOWN},
        {"tga 65535 square", with(tga, [](Bytes &b) { put16(b, 12, 65535), put16(b, 14, 65535); }), UNKNOWN},
        {"tga 1000 square", with(tga, [](Bytes &b) { put16(b, 12, 1000), put16(b, 14, 1000); }), SMALL},
        {"tga long id", with(tga, [](Bytes &b) { b[0] = 255; }), SMALL},
        {"tga depth 0", with(tga, [](Bytes &b) { b[16] = 0; }), DEPTH},
        {"tga depth 15", with(tga, [](Bytes &b) { b[16] = 15; }), DEPTH},
        {"tga depth 64", with(tga, [](Bytes &b) { b[16] = 64; }), DEPTH},
        {"tga mapped depth 16", with(tgaMap, [](Bytes &b) { b[16] = 16; }), DEPTH},
        {"tga map of 65280", with(tgaMap, [](Bytes &b) { put16(b, 5, 0xFF00); }), SMALL},
        // PNG
        {"png width 0", pngWithSize(0, 2), 0},
        {"png width 2^31-1", pngWithSize(0x7FFFFFFF, 2), 0},
        {"png 30000 square", pngWithSize(30000, 30000), 0},
        {"png 4 x 4 from 2 x 2 data", pngWithSize(4, 4), 0},
        {"png bad CRC", with(base("png"), [](Bytes &b) { b[29] ^= 0xFF; }), 0},
        {"png signature tail", with(base("png"), [](Bytes &b) { b[5] = 0; }), UNKNOWN},
        // JPEG
        {"jpeg height 0", with(jpeg, [sof](Bytes &b) { putBe16(b, sof + 5, 0); }), 0},
        {"jpeg 60000 square", with(jpeg, [sof](Bytes &b) { putBe16(b, sof + 5, 60000), putBe16(b, sof + 7, 60000); }),
         0},
        {"jpeg 4 components", with(jpeg, [sof](Bytes &b) { b[sof + 9] = 4; }), 0},
        {"jpeg garbage after header", with(jpeg, [sof](Bytes &b) { std::fill(b.begin() + sof, b.end(), 0xFF); }), 0},
        {"jpeg segment longer than the file",
         with(jpeg,
              [](Bytes &b) {
                  b.insert(b.begin() + 4 + (b[4] << 8 | b[5]), {0xFF, 0xE1, 0xFF, 0xFF});
              }),
         SMALL},
        // DDS
        {"dds width 0", with(dds, [](Bytes &b) { put32(b, 16, 0); }), UNKNOWN},
        {"dds height 0", with(dds, [](Bytes &b) { put32(b, 12, 0); }), UNKNOWN},
        {"dds width 2^31", with(dds, [](Bytes &b) { put32(b, 16, 0x80000000u); }), UNKNOWN},
        {"dds 4096 square", with(dds, [](Bytes &b) { put32(b, 12, 4096), put32(b, 16, 4096); }), SMALL},
        {"dds 2^32-1 levels", with(dds, [](Bytes &b) { put32(b, 28, 0xFFFFFFFFu); }), SMALL},
        {"dds uncompressed", with(dds, [](Bytes &b) { put32(b, 84, 0); }), UNKNOWN},
        {"dds DX10", with(dds, [](Bytes &b) { memcpy(b.data() + 84, "DX10", 4); }), UNKNOWN},
        // DDZ
        {"ddz width 0", with(ddz, [](Bytes &b) { put16(b, 4, 0); }), UNKNOWN},
        {"ddz unknown code", with(ddz, [](Bytes &b) { memcpy(b.data() + 8, "ATI2", 4); }), UNKNOWN},
        {"ddz length INT_MIN", with(ddz, [](Bytes &b) { put32(b, 14, 0x80000000u); }), SMALL},
        {"ddz length INT_MAX", with(ddz, [](Bytes &b) { put32(b, 14, 0x7FFFFFFF); }), SMALL},
        {"ddz stored level too short", with(ddz, [](Bytes &b) { put16(b, 4, 16); }), SMALL},
        {"ddz more levels than records", with(ddz, [](Bytes &b) { put16(b, 12, 3); }), SMALL},
        {"ddz packed size lies", with(packed, [](Bytes &b) { put32(b, 18, 0x7FFFFFFF); }), SMALL},
        {"ddz packed stream length lies", with(packed, [](Bytes &b) { put32(b, 22, 0x00FFFFFF); }), 0},
        {"ddz packed stream damaged", with(packed, [](Bytes &b) { std::fill(b.begin() + 30, b.end(), 0xA5); }), 0},
        // PNM
        {"pnm 100000 square", makePnm("P6\n100000 100000\n255\n", Bytes(16, 1)), UNKNOWN},
        {"pnm 1000 square", makePnm("P6\n1000 1000\n255\n", Bytes(16, 1)), SMALL},
        {"pnm long line", makePnm("P6\n" + std::string(200, '#') + "\n2 1\n255\n", Bytes(6, 1)), UNKNOWN},
        {"pnm header without end", makePnm("P5\n2 1\n255", {}), UNKNOWN},
        {"pnm overflowing number", makePnm("P5\n99999999999 1\n255\n", Bytes(4, 1)), UNKNOWN},
        // DICOM
        {"dicom rows 0", with(dicom, [](Bytes &b) { put16(b, 132 + 14 + 10 + 8, 0); }), UNKNOWN},
        {"dicom 16-bit samples", with(dicom, [](Bytes &b) { put16(b, 132 + 14 + 30 + 8, 16); }), DEPTH},
        {"dicom pixel length past the end", with(dicom, [](Bytes &b) { put32(b, b.size() - 4 - 4, 1000); }), SMALL},
        {"dicom undefined length", with(dicom, [](Bytes &b) { put32(b, b.size() - 4 - 4, 0xFFFFFFFFu); }), UNKNOWN},
        {"dicom pixels shorter than image", with(dicom, [](Bytes &b) { put16(b, 132 + 14 + 20 + 8, 9); }), SMALL},
        {"dicom without pixels", Bytes(dicom.begin(), dicom.end() - 16), UNKNOWN},
    };
    for (const Case &c : cases)
        expectRefused(c.data, c.code, c.what);
}

// A chunk whose declared length runs past the end of the file is refused
// before libpng reads any chunk (ERRTLFILEISTOSMALL): a text chunk declaring
// a gigabyte in a file of 532 bytes once had libpng allocate the gigabyte.
TEST_F(DamagedTest, PngChunkRunningPastTheEndIsRefused)
{
    using qvtest::PngChunk;
    // The declared length of the chunk after IHDR (at offset 33) set.
    auto declaring = [](Bytes png, uint32_t length) {
        for (int k = 0; k < 4; k++)
            png[33 + k] = static_cast<uint8_t>(length >> (24 - 8 * k));
        return png;
    };
    const Bytes plain = qvtest::PngGrey2x2(); // IDAT right after IHDR
    const Bytes text = qvtest::PngGrey2x2({PngChunk("iTXt", Bytes(20, 'x'))});
    const Bytes priv = qvtest::PngGrey2x2({PngChunk("quXx", Bytes(20, 0))});
    const uint32_t textRoom = static_cast<uint32_t>(text.size() - 33 - 12); // bytes after its header
    struct Case {
        const char *what;
        Bytes data;
    } cases[] = {
        {"text chunk declaring 1 GB", declaring(text, 1090519275)},
        {"text chunk declaring 2^32-1", declaring(text, 0xFFFFFFFFu)},
        {"text chunk one byte past the end", declaring(text, textRoom + 1)},
        {"private chunk declaring 2^31-1", declaring(priv, 0x7FFFFFFF)},
        {"IDAT declaring the whole file", declaring(plain, static_cast<uint32_t>(plain.size()))},
        {"IEND header cut off", Bytes(plain.begin(), plain.end() - 6)},
    };
    for (const Case &c : cases)
        expectRefused(c.data, ERRTLFILEISTOSMALL, c.what);
    // The text chunk running exactly to the end is inside the file; the file
    // is refused only for what then follows it (no IDAT).
    expectRefused(declaring(text, textRoom), 0, "text chunk to the end");
    // Chunks after IEND are not read at all.
    Bytes tail = plain;
    append(tail, {0, 0, 0x10, 0, 'q', 'u', 'X', 'x'});
    put("tail", tail);
    txBitmap *b = load("tail");
    EXPECT_NE(b, nullptr) << "a chunk after IEND declaring 1 MB, code " << lastCode;
    if (b)
        txFree(&b);
}

// The ancillary chunks the loader never uses are passed over: a file with
// large ones (over libpng's 8 MB limit for a chunk it keeps), of every kind
// libpng knows and a private one, decodes to the same pixels as without.
TEST_F(DamagedTest, PngAncillaryChunksArePassedOver)
{
    using qvtest::PngChunk;
    Bytes text(9 << 20, 'a');
    text[7] = 0; // keyword "aaaaaaa"
    Bytes phys(9, 0), time(7, 1), gamma(4, 0);
    time[0] = 7, time[1] = 0xE0; // a year of 2016
    gamma[3] = 100;
    const Bytes zeros(1 << 20, 0);
    const std::vector<std::pair<const char *, Bytes>> chunks = {
        {"tEXt", text}, {"zTXt", zeros}, {"iTXt", zeros}, {"iCCP", zeros}, {"eXIf", zeros},
        {"pHYs", phys}, {"tIME", time},  {"gAMA", gamma}, {"quXx", zeros}, {"sPLT", zeros},
    };
    put("plain", qvtest::PngGrey2x2());
    txBitmap *plain = load("plain");
    ASSERT_NE(plain, nullptr);
    const Bytes want = level0(plain);
    txFree(&plain);
    for (const auto &[type, data] : chunks) {
        put("with", qvtest::PngGrey2x2({PngChunk(type, data), PngChunk(type, data)}));
        txBitmap *b = load("with");
        EXPECT_NE(b, nullptr) << type << ": code " << lastCode;
        if (!b)
            continue;
        EXPECT_EQ(level0(b), want) << type;
        txFree(&b);
    }
}

// Sizes a file could be of (sides up to 32768, under 1 GiB) but over the
// pixel budget, and sizes within it that the file's bytes cannot hold: each
// is refused before anything is allocated for it.
TEST_F(DamagedTest, ClaimsOverTheBudgetOrBeyondTheBytesAreRefused)
{
    const auto files = validFiles();
    auto base = [&files](const std::string &name) { return validFile(files, name); };
    const Bytes jpeg = base("jpeg");
    const size_t sof = sofOffset(jpeg);
    ASSERT_NE(sof, 0u);
    auto jpegSized = [&](uint32_t w, uint32_t h) {
        return with(jpeg, [&](Bytes &b) { putBe16(b, sof + 5, h), putBe16(b, sof + 7, w); });
    };
    // The entropy data of the first scan cut, the end marker kept.
    size_t sos = 0;
    for (size_t i = 2; i + 3 < jpeg.size() && !sos; i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            sos = i;
    ASSERT_NE(sos, 0u);
    Bytes cutScan(jpeg.begin(), jpeg.begin() + static_cast<long>(sos + 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]) + 1));
    append(cutScan, {0xFF, 0xD9});

    const int BUDGET = ERRTLINVALIDTEXTURESIZE, SMALL = ERRTLFILEISTOSMALL;
    struct Case {
        const char *what;
        Bytes data;
        int code;
    } cases[] = {
        {"bmp 9000 square", with(base("bmp24"), [](Bytes &b) { put32(b, 18, 9000), put32(b, 22, 9000); }), BUDGET},
        {"tga 9000 square", with(base("tga24"), [](Bytes &b) { put16(b, 12, 9000), put16(b, 14, 9000); }), BUDGET},
        {"png 9000 square", pngWithSize(9000, 9000), BUDGET},
        {"png 8000 square from 2 x 2 data", pngWithSize(8000, 8000), SMALL},
        {"png 300 square from 2 x 2 data", pngWithSize(300, 300), SMALL},
        {"jpeg 9000 square", jpegSized(9000, 9000), BUDGET},
        {"jpeg 4000 square from 8 x 8 data", jpegSized(4000, 4000), SMALL},
        {"jpeg scan cut before the end marker", cutScan, SMALL},
        {"dds 9000 square", with(base("dds1"), [](Bytes &b) { put32(b, 12, 9000), put32(b, 16, 9000); }), BUDGET},
        {"ddz 9000 square", with(base("ddzstored"), [](Bytes &b) { put16(b, 4, 9000), put16(b, 6, 9000); }), BUDGET},
        {"pnm 9000 square", makePnm("P5\n9000 9000\n255\n", Bytes(16, 1)), BUDGET},
        {"dicom 9000 square",
         with(base("dicom"), [](Bytes &b) { put16(b, 132 + 14 + 10 + 8, 9000), put16(b, 132 + 14 + 20 + 8, 9000); }),
         BUDGET},
    };
    for (const Case &c : cases)
        expectRefused(c.data, c.code, c.what);
}

// Why a load failed, in words a message can carry after the file's name: one
// case per step that can fail. A load that succeeds leaves no text, and an
// alpha map that is not there is no failure.
TEST_F(DamagedTest, EachRefusalSaysWhatIsWrongInWords)
{
    const auto files = validFiles();
    const Bytes png = validFile(files, "png"), tga = validFile(files, "tga24");
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    struct Case {
        const char *what;
        const char *name; // null: a file not in the store
        Bytes data;
        std::string says;
    } cases[] = {
        {"missing", nullptr, {}, "File not found."},
        {"empty", "empty", {}, "The file is empty."},
        {"foreign magic", "gif", gif, "Not an image of a format the loader knows (it starts with 47 49 46 38)."},
        {"png cut short", "png", Bytes(png.begin(), png.begin() + 40),
         "Damaged Portable Network Graphics format (PNG) file: it is shorter than its header says (40 bytes)."},
        {"tga cut short", "tga", Bytes(tga.begin(), tga.begin() + 25),
         "Damaged Targa (TGA) file: it is shorter than its header says (25 bytes)."},
        {"png over the budget", "big", pngWithSize(9000, 9000),
         "The Portable Network Graphics format (PNG) image is larger than the loader takes (67108864 pixels)."},
    };
    for (const Case &c : cases) {
        const std::string name = c.name ? c.name : "nothere";
        if (c.name)
            put(name, c.data);
        txBitmap *b = load(name);
        EXPECT_EQ(nullptr, b) << c.what;
        EXPECT_EQ(c.says, txGetResultText()) << c.what;
    }
    put("good", png);
    txBitmap *b = load("good"); // its alpha map good_a is not there
    ASSERT_NE(nullptr, b);
    txFree(&b);
    EXPECT_STREQ("", txGetResultText());
}

// The budget is the caller's: a smaller one refuses what the default takes,
// an image of exactly the budget loads, and a budget below 1 is refused.
TEST_F(DamagedTest, PixelBudgetIsSetByTheCaller)
{
    EXPECT_EQ(txOptions(TXGETMAXPIXELS, 0), TX_DEFAULTMAXPIXELS);
    EXPECT_EQ(txOptions(TXSETMAXPIXELS, 0), -1);
    EXPECT_EQ(txGetResult(), ERRWRONGPARAMETER);
    EXPECT_EQ(txOptions(TXSETMAXPIXELS, -5), -1);
    EXPECT_EQ(txOptions(TXGETMAXPIXELS, 0), TX_DEFAULTMAXPIXELS);

    // The valid files hold 2 to 64 pixels: under a budget of 8 the larger ones
    // are refused, the others load as before.
    auto pixelsOf = [this](const std::string &name) {
        txBitmap *b = load(name);
        const int64_t pixels = b ? static_cast<int64_t>(b->width) * b->height : -1;
        if (b)
            txFree(&b);
        return pixels;
    };
    int refused = 0;
    for (const auto &[name, data] : validFiles()) {
        SCOPED_TRACE(name);
        put(name, data);
        ASSERT_EQ(txOptions(TXSETMAXPIXELS, TX_DEFAULTMAXPIXELS), 0);
        const int64_t pixels = pixelsOf(name);
        ASSERT_GT(pixels, 0);
        ASSERT_EQ(txOptions(TXSETMAXPIXELS, 8), 0);
        EXPECT_EQ(txOptions(TXGETMAXPIXELS, 0), 8);
        if (pixels > 8) {
            EXPECT_EQ(pixelsOf(name), -1);
            EXPECT_EQ(lastCode, ERRTLINVALIDTEXTURESIZE);
            refused++;
        } else {
            EXPECT_EQ(pixelsOf(name), pixels);
        }
    }
    EXPECT_GT(refused, 0);
    put("exact", makeTga(2, 4, 2, 24, 0x20, Bytes(24, 9)));
    txBitmap *b = load("exact");
    EXPECT_NE(b, nullptr) << lastCode;
    if (b)
        txFree(&b);
    put("over", makeTga(2, 3, 3, 24, 0x20, Bytes(27, 9)));
    b = load("over");
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(lastCode, ERRTLINVALIDTEXTURESIZE);
    if (b)
        txFree(&b);
}

} // namespace
