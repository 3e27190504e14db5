// Bad inputs that the module suites do not already cover: empty and missing
// files for every reader, entry names that are not UTF-8, deep nesting, the
// same pack entry opened twice, PNG chunks the loader does not use, and the
// committed inputs whose headers claim far more than they hold.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../support/AddressSpace.h"
#include "../support/PngChunks.h"
#include "Base.h"
#include "Music.h"
#include "TL.h"
#include "TL_local.h"
#include "Widgets.h"
#include "alloc_meter.h"
#include "fuzz_common.h"

namespace {

std::string scratchFile(const std::string &leaf, const std::string &bytes)
{
    return qvfuzz::writeScratch(leaf, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

void putU32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s += static_cast<char>(v >> (8 * i));
}

// A pack archive of stored (uncompressed) entries, catalog as the layer's
// compressed block.
std::string makePack(const std::vector<std::pair<std::string, std::string>> &entries)
{
    std::string data, catalog;
    uint32_t offset = 12;
    for (const auto &e : entries) {
        putU32(catalog, static_cast<uint32_t>(e.second.size()));
        putU32(catalog, offset);
        catalog += '\0';
        catalog += static_cast<char>(e.first.size() & 0xFF);
        catalog += static_cast<char>(e.first.size() >> 8);
        catalog += e.first;
        data += e.second;
        offset += static_cast<uint32_t>(e.second.size());
    }
    void *block = nullptr;
    unsigned int length = 0;
    EXPECT_EQ(0, SYS_ZCompress(catalog.data(), static_cast<unsigned int>(catalog.size()), &block, &length));
    std::string out = "QVPK";
    putU32(out, static_cast<uint32_t>(entries.size()));
    putU32(out, offset);
    out += data;
    out.append(static_cast<const char *>(block), length);
    SYS_MemFree(block);
    return out;
}

std::string readAll(const char *name)
{
    std::string out;
    SYS_File_t *f = SYS_FileOpen(name, FILE_R);
    if (!f)
        return "<not opened>";
    char buffer[64];
    int got;
    while ((got = SYS_FileRead(f, buffer, static_cast<int>(sizeof buffer))) > 0)
        out.append(buffer, static_cast<size_t>(got));
    SYS_FileClose(f);
    return out;
}

// --- empty and missing files ------------------------------------------------

TEST(EmptyAndMissingFiles, EveryReaderRefusesWithACode)
{
    std::string empty = scratchFile("empty.bin", "");
    std::string missing = qvfuzz::scratchDir() + "no-such-file";
    ASSERT_FALSE(empty.empty());

    struct Case {
        const char *what;
        std::string path;
        int pack, image, vorbis; // expected last-error codes
    } cases[] = {
        {"empty file", empty, ERRWRONGFORMAT, ERRTLUNKNOWNFORMAT, ERRFILENOTFOUND},
        {"missing file", missing, ERRFILENOTFOUND, ERRFILENOTFOUND, ERRFILENOTFOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        size_t packs = 0;
        for (SYS_PackList_t *p = SYS_PackGetList(); p; p = p->next)
            packs++;
        EXPECT_EQ(-1, SYS_PackOpen(c.path.c_str()));
        EXPECT_EQ(c.pack, errGetLastError());
        size_t after = 0;
        for (SYS_PackList_t *p = SYS_PackGetList(); p; p = p->next)
            after++;
        EXPECT_EQ(packs, after) << "a refused archive adds nothing";

        txInit(nullptr);
        EXPECT_EQ(nullptr, txLoad(c.path.c_str()));
        EXPECT_EQ(c.image, errGetLastError());

        EXPECT_EQ(nullptr, Vorbis_Open(c.path.c_str()));
        EXPECT_EQ(c.vorbis, errGetLastError());
    }
}

TEST(EmptyAndMissingFiles, TextReadersTreatAnEmptyFileAsEmpty)
{
    std::string empty = scratchFile("empty.txt", "");
    int value = 7;
    SYS_CFG_t table[] = {{"value", &value, CFG_INT, nullptr}, {nullptr, nullptr, 0, nullptr}};
    EXPECT_EQ(0, SYS_CfgLoad(empty.c_str(), table));
    EXPECT_EQ(7, value);
    // A name no handler has: the file layer's code stays set.
    EXPECT_EQ(-1, SYS_CfgLoad((qvfuzz::scratchDir() + "missing.cfg").c_str(), table));
    EXPECT_EQ(ERRNOHANDLER, errGetLastError());

    int opens = 0;
    SYS_XML_t *xml = SYS_XMLOpen(1, empty.c_str());
    ASSERT_NE(nullptr, xml);
    SYS_XMLSetCB(
        xml,
        [](SYS_XML_t *x, const char *, int, char **, char **) {
            ++*static_cast<int *>(x->param);
            return 0;
        },
        nullptr, nullptr, &opens);
    EXPECT_EQ(0, SYS_XMLParse(xml));
    EXPECT_EQ(0, opens);
    SYS_XMLClose(xml);
    EXPECT_EQ(nullptr, SYS_XMLOpen(1, (qvfuzz::scratchDir() + "missing.xml").c_str()));
    EXPECT_EQ(ERRNOHANDLER, errGetLastError());
}

// --- names that are not UTF-8 -------------------------------------------------

TEST(NonUtf8Names, PackEntriesAreFoundByTheirExactBytes)
{
    const std::string latin1 = "qvfuzz-caf\xe9.txt";      // ISO 8859-1 e acute
    const std::string broken = "qvfuzz-\xff\xfe\x80.bin"; // no valid UTF-8 at all
    std::string pack = makePack({{latin1, "latin one"}, {broken, "bytes"}});
    std::string path = scratchFile("names.qvpk", pack);
    ASSERT_EQ(0, SYS_PackOpen(path.c_str()));
    EXPECT_EQ("latin one", readAll(latin1.c_str()));
    EXPECT_EQ("bytes", readAll(broken.c_str()));
    EXPECT_EQ(9, SYS_FileSize(latin1.c_str()));
    // The same letter in UTF-8 is another name.
    EXPECT_EQ(-1, SYS_FileExist("qvfuzz-caf\xc3\xa9.txt"));
}

TEST(NonUtf8Names, DiskFilesWithSuchNamesOpenAndMissingOnesAreRefused)
{
    std::string path = scratchFile("disk-\xe9\xff.txt", "on disk");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ("on disk", readAll(path.c_str()));
    txInit(nullptr);
    EXPECT_EQ(nullptr, txLoad((qvfuzz::scratchDir() + "\xff\xfe.png").c_str()));
    EXPECT_EQ(ERRFILENOTFOUND, errGetLastError());
}

// --- deep nesting -------------------------------------------------------------

TEST(DeepNesting, XmlReaderWalksAHundredThousandLevelsWithoutRecursion)
{
    const int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; i++)
        text += "<a k=\"v\">";
    text += "deep";
    for (int i = 0; i < depth; i++)
        text += "</a>";
    struct Counts {
        int opens = 0, closes = 0, texts = 0;
    } counts;
    SYS_XML_t *xml = SYS_XMLOpen(0, text.c_str());
    ASSERT_NE(nullptr, xml);
    SYS_XMLSetCB(
        xml,
        [](SYS_XML_t *x, const char *, int, char **, char **) {
            static_cast<Counts *>(x->param)->opens++;
            return 0;
        },
        [](SYS_XML_t *x, const char *, int, char **, char **, const char *t) {
            if (strcmp(t, "deep") == 0)
                static_cast<Counts *>(x->param)->texts++;
            return 0;
        },
        [](SYS_XML_t *x, const char *) {
            static_cast<Counts *>(x->param)->closes++;
            return 0;
        },
        &counts);
    EXPECT_EQ(0, SYS_XMLParse(xml));
    EXPECT_EQ(depth, counts.opens);
    EXPECT_EQ(depth, counts.closes);
    EXPECT_EQ(1, counts.texts);
    SYS_XMLClose(xml);
}

// --- one entry opened twice ------------------------------------------------------

// Each handle of an entry has its own read position over data the handles
// share: closing one leaves the other reading where it was, and the data
// is released only by the last close. Opening it again reads it whole.
TEST(PackEntryOpenedTwice, ClosingOneLeavesTheOtherReadable)
{
    const std::string name = "qvfuzz-twice.txt";
    std::string path = scratchFile("twice.qvpk", makePack({{name, "0123456789"}}));
    ASSERT_EQ(0, SYS_PackOpen(path.c_str()));
    SYS_File_t *first = SYS_FileOpen(name.c_str(), FILE_R);
    ASSERT_NE(nullptr, first);
    char head[4] = {};
    ASSERT_EQ(4, SYS_FileRead(first, head, 4));
    SYS_File_t *second = SYS_FileOpen(name.c_str(), FILE_R);
    ASSERT_NE(nullptr, second);
    SYS_FileClose(second);
    char rest[16] = {};
    EXPECT_EQ(6, SYS_FileRead(first, rest, static_cast<int>(sizeof rest)));
    EXPECT_EQ("456789", std::string(rest, 6));
    SYS_FileSeek(first, 2);
    char line[16];
    EXPECT_STREQ("23456789", SYS_FileGetStr(first, line, static_cast<int>(sizeof line)));
    SYS_FileClose(first);
    EXPECT_EQ("0123456789", readAll(name.c_str()));
}

// --- PNG chunks the loader does not use ------------------------------------------

// libpng passes them over without keeping their contents: decoding a file
// that holds megabytes of them allocates nothing near their size (each used
// to be allocated up to 8 MB).
TEST(PngChunks, TheLoaderAllocatesNothingForChunksItDoesNotUse)
{
    txInit(nullptr);
    std::vector<uint8_t> text(4 << 20, 'a');
    text[7] = 0; // keyword "aaaaaaa"
    const std::vector<uint8_t> zeros(4 << 20, 0);
    for (const char *type : {"tEXt", "zTXt", "iTXt", "iCCP", "eXIf", "quXx"}) {
        SCOPED_TRACE(type);
        const std::vector<uint8_t> png =
            qvtest::PngGrey2x2({qvtest::PngChunk(type, strcmp(type, "tEXt") == 0 ? text : zeros)});
        unsigned char *copy = qvfuzz::copyExact(png.data(), png.size());
        size_t largest = 0;
        txBitmap *b = nullptr;
        {
            qvfuzz::AllocationMeter meter;
            b = pngRead(copy, static_cast<int>(png.size()));
            largest = meter.largest();
        }
        EXPECT_NE(nullptr, b) << "code " << errGetLastError();
        EXPECT_LT(largest, size_t{1} << 20);
        if (b)
            txFree(&b);
        qvfuzz::freeExact(copy);
    }
}

// --- claims beyond the bytes --------------------------------------------------

// What a refusal may allocate at most, here and in the death test's address
// space: the claims are of hundreds of megabytes and more.
constexpr size_t kRefusalMargin = size_t{64} << 20;

// The committed inputs whose header claims far more than the file holds
// (tests/fuzz/corpus/<harness>/claim-*; the layer animations' are checked by
// IFETests, where their message can be seen). Each names what its reader
// must answer.
struct Claim {
    std::string path;
    std::function<bool(const std::string &path, std::string *why)> refused;
};

std::vector<Claim> claims()
{
    std::vector<Claim> out;
    const std::filesystem::path corpus = std::filesystem::path(QV_SOURCE_DIR) / "tests/fuzz/corpus";
    for (const char *harness : {"image", "vorbis", "widgets"})
        for (const auto &e : std::filesystem::directory_iterator(corpus / harness)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("claim-", 0) != 0)
                continue;
            Claim c{e.path().string(), nullptr};
            if (std::string(harness) == "image") {
                // Over the pixel budget, or more than the compressed data can hold.
                const int code =
                    name.find("over-budget") != std::string::npos ? ERRTLINVALIDTEXTURESIZE : ERRTLFILEISTOSMALL;
                c.refused = [code](const std::string &path, std::string *why) {
                    txInit(nullptr);
                    txOptions(TXSETMAXPIXELS, TX_DEFAULTMAXPIXELS); // fuzz_image sets a smaller one
                    txBitmap *b = txLoad(path.c_str());
                    const int got = errGetLastError();
                    *why = "txLoad gave " + std::string(b ? "a bitmap" : "null") + " with code " + std::to_string(got);
                    if (b)
                        txFree(&b);
                    return !b && got == code;
                };
            } else if (std::string(harness) == "vorbis") {
                // A length the stream's bytes cannot decode to.
                c.refused = [](const std::string &path, std::string *why) {
                    Vorbis_t *v = Vorbis_Open(path.c_str());
                    const int got = errGetLastError();
                    *why = "Vorbis_Open gave " + std::string(v ? "a stream" : "null") + " with code " +
                           std::to_string(got);
                    if (v)
                        Vorbis_Close(v);
                    return !v && got == ERRFILENOTFOUND;
                };
            } else {
                // A label over the pixel budget loads without a text bitmap.
                c.refused = [](const std::string &path, std::string *why) {
                    unsetenv("DISPLAY");
                    txInit(nullptr);
                    txOptions(TXSETMAXPIXELS, TX_DEFAULTMAXPIXELS); // fuzz_widgets sets a smaller one
                    wdgList set = wdgLoad(1, path.c_str());
                    wdgi_t *label = set ? wdgGetByType(set, WDG_LABEL) : nullptr;
                    const bool ok = label && !label->bmp;
                    *why = !label ? "no label loaded" : label->bmp ? "the label has a text bitmap" : "";
                    if (set)
                        wdgUnload(set);
                    return ok;
                };
            }
            out.push_back(c);
        }
    std::sort(out.begin(), out.end(), [](const Claim &a, const Claim &b) { return a.path < b.path; });
    return out;
}

TEST(Claims, EachIsRefusedByItsReader)
{
    const std::vector<Claim> all = claims();
    EXPECT_GE(all.size(), 8u);
    for (const Claim &c : all) {
        std::string why;
        qvfuzz::AllocationMeter meter;
        EXPECT_TRUE(c.refused(c.path, &why)) << c.path << ": " << why;
        EXPECT_LE(meter.largest(), kRefusalMargin) << c.path << ": an allocation of " << meter.largest() << " bytes";
    }
}

// The same within an address space of little more than the process uses: a
// reader that allocated for the claim would fail here (or answer with a
// memory error instead of its refusal).
TEST(ClaimsDeathTest, RefusedWithoutAllocatingForTheClaim)
{
#ifdef QV_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Claim &c : claims())
        EXPECT_EXIT(
            {
                if (!qvtest::LimitAddressSpace(kRefusalMargin))
                    std::_Exit(2);
                std::string why;
                const bool refused = c.refused(c.path, &why);
                fprintf(stderr, "%s\n", why.c_str());
                std::_Exit(refused ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "")
            << c.path;
#endif
}

} // namespace
