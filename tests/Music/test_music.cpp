// Music module: the Vorbis wrapper over the file layer, the play image that
// MUSIC_PLAY builds, and playback end to end through SDL's "disk" audio
// driver (the device's output lands in a file the test reads back).
#include "Music.h"
#include "music_local.h"
#include "ogg_writer.h"

#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace win_music;

namespace {

const int kRate = 44100;
const double kSeconds = 3.0;

std::string g_dir;

// Removes the files the tests made.
class TempDirCleanup : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (!g_dir.empty() && g_dir != "/tmp")
            std::filesystem::remove_all(g_dir);
    }
};
const auto *const g_cleanup = ::testing::AddGlobalTestEnvironment(new TempDirCleanup);

std::string tempDir()
{
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/music_testXXXXXX";
        const char *d = mkdtemp(tmpl);
        g_dir = d ? d : "/tmp";
    }
    return g_dir;
}

// A file made once per process: an encoded sweep of the given format.
std::string toneFile(int channels, int rate, double seconds = kSeconds)
{
    std::string path = tempDir() + "/tone_" + std::to_string(channels) + "_" + std::to_string(rate) + "_" +
                       std::to_string(static_cast<int>(seconds * 1000)) + ".ogg";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::vector<uint8_t> ogg = oggtest::encode(oggtest::sweep(seconds, channels, rate), channels, rate);
        EXPECT_FALSE(ogg.empty());
        EXPECT_TRUE(oggtest::writeFile(path, ogg));
    }
    return path;
}

// A chained file made once per process: two links (serial numbers 1 and 2)
// of 2 s and 3 s of stereo sweep.
std::string chainFile()
{
    const std::string path = tempDir() + "/chain.ogg";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::vector<uint8_t> chain = oggtest::encode(oggtest::sweep(2.0, 2, kRate), 2, kRate, 0.3f, 1);
        const std::vector<uint8_t> second = oggtest::encode(oggtest::sweep(3.0, 2, kRate), 2, kRate, 0.3f, 2);
        chain.insert(chain.end(), second.begin(), second.end());
        EXPECT_TRUE(oggtest::writeFile(path, chain));
    }
    return path;
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The whole stream decoded by libvorbisfile on its own (stdio callbacks).
std::vector<uint8_t> referenceDecode(const std::string &path)
{
    OggVorbis_File vf;
    std::vector<uint8_t> out;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return out;
    char buf[4096];
    int bs = 0;
    long r;
    while ((r = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs)) > 0)
        out.insert(out.end(), buf, buf + r);
    ov_clear(&vf);
    return out;
}

uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Every test starts without a device and with sound on.
class Music : public ::testing::Test {
protected:
    void SetUp() override
    {
        sndDone();
        sndEnable(1);
        unsetenv("SDL_AUDIODRIVER");
    }
    void TearDown() override
    {
        MUSIC_FREE();
        sndSetLimit(nullptr);
        sndDone();
    }
};

using MusicVorbis = Music;
using MusicPlay = Music;
using MusicSound = Music;

} // namespace

TEST_F(MusicVorbis, OpenReportsTheStreamFormat)
{
    struct Case {
        int channels, rate;
    } cases[] = {{2, 44100}, {1, 22050}, {2, 48000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.rate) + " Hz");
        Vorbis_t *v = Vorbis_Open(toneFile(c.channels, c.rate).c_str());
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(0, errGetLastError());
        EXPECT_EQ(c.channels, v->channels);
        EXPECT_EQ(c.rate, v->rate);
        // samples x channels x 2, the encoder's input length exactly
        int32_t expect = static_cast<int32_t>(kSeconds * c.rate) * c.channels * 2;
        EXPECT_EQ(expect, v->size);
        EXPECT_EQ(expect, Vorbis_Size(v));
        EXPECT_NE(nullptr, v->f);
        Vorbis_Close(v);
    }
}

TEST_F(MusicVorbis, ReadAllMatchesTheDecoderAndTheSource)
{
    std::string path = toneFile(2, kRate);
    Vorbis_t *v = Vorbis_Open(path.c_str());
    ASSERT_NE(nullptr, v);
    uint8_t *pcm = static_cast<uint8_t *>(Vorbis_ReadAll(v));
    ASSERT_NE(nullptr, pcm);
    EXPECT_EQ(v->size, SYS_MemSize(pcm));

    std::vector<uint8_t> ref = referenceDecode(path);
    ASSERT_EQ(static_cast<size_t>(v->size), ref.size());
    EXPECT_EQ(0, memcmp(ref.data(), pcm, ref.size()));

    // Signed little-endian interleaved: the decoded sweep follows the source
    // (a wrong byte order, sign or channel order would not).
    std::vector<int16_t> src = oggtest::sweep(kSeconds, 2, kRate);
    double err = 0, energy = 0;
    for (size_t i = 0; i < src.size(); i++) {
        int16_t s = static_cast<int16_t>(le16(pcm + i * 2));
        err += static_cast<double>(s - src[i]) * (s - src[i]);
        energy += static_cast<double>(src[i]) * src[i];
    }
    EXPECT_GT(10 * std::log10(energy / err), 15.0) << "signal to noise in dB";
    SYS_MemFree(pcm);
    Vorbis_Close(v);
}

// Decoding in pieces, however small or odd their ends, gives the bytes and
// the count that one whole decoding gives; a damaged stream (cut short) too.
TEST_F(MusicVorbis, ReadOnInPiecesDecodesAsTheWhole)
{
    const std::string path = toneFile(2, kRate);
    std::vector<uint8_t> cut = readFile(path);
    ASSERT_GT(cut.size(), 8000u);
    cut.resize(cut.size() * 2 / 3);
    const std::string cutPath = tempDir() + "/cut_tone.ogg";
    ASSERT_TRUE(oggtest::writeFile(cutPath, cut));
    for (const std::string &file : {path, cutPath}) {
        Vorbis_t *whole = Vorbis_Open(file.c_str());
        ASSERT_NE(nullptr, whole);
        std::vector<uint8_t> ref(static_cast<size_t>(whole->size), 0xAB);
        const int32_t decoded = Vorbis_ReadInto(whole, ref.data());
        Vorbis_Close(whole);
        for (int32_t piece : {1, 2, 4097, 65536, INT32_MAX}) {
            SCOPED_TRACE(file + " in pieces of " + std::to_string(piece));
            Vorbis_t *v = Vorbis_Open(file.c_str());
            ASSERT_NE(nullptr, v);
            std::vector<uint8_t> out(ref.size(), 0xCD);
            int32_t done = 0, calls = 0;
            int r;
            while ((r = Vorbis_ReadOn(v, out.data(), &done, piece == INT32_MAX ? piece : done + piece)) > 0) {
                ASSERT_EQ(0, done % 2) << "only whole samples count";
                ASSERT_LE(done, v->size);
                ++calls;
            }
            EXPECT_EQ(0, r);
            EXPECT_EQ(decoded, done);
            EXPECT_EQ(0, memcmp(ref.data(), out.data(), ref.size()));
            if (piece == 4097) {
                EXPECT_GT(calls, 10) << "a call stops once it has its piece";
            }
            // Past the end nothing more comes and nothing is written.
            EXPECT_EQ(0, Vorbis_ReadOn(v, out.data(), &done, v->size));
            EXPECT_EQ(0, memcmp(ref.data(), out.data(), ref.size()));
            Vorbis_Close(v);
        }
    }
    Vorbis_t *v = Vorbis_Open(path.c_str());
    ASSERT_NE(nullptr, v);
    std::vector<uint8_t> out(static_cast<size_t>(v->size));
    int32_t done = 0;
    EXPECT_EQ(-1, Vorbis_ReadOn(nullptr, out.data(), &done, 100));
    EXPECT_EQ(-1, Vorbis_ReadOn(v, nullptr, &done, 100));
    EXPECT_EQ(-1, Vorbis_ReadOn(v, out.data(), nullptr, 100));
    for (int32_t bad : {-2, v->size + 2}) {
        done = bad;
        EXPECT_EQ(-1, Vorbis_ReadOn(v, out.data(), &done, 100));
        EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
        EXPECT_EQ(bad, done);
    }
    Vorbis_Close(v);
}

namespace {

// Records the offsets a memory stream reports and, once armed, gives back
// everything read so far (or nothing).
struct Consumer {
    std::vector<size_t> offsets;
    bool armed = false;
    bool giveBack = false;
    static size_t cb(void *user, size_t offset)
    {
        Consumer *c = static_cast<Consumer *>(user);
        c->offsets.push_back(offset);
        return c->armed && c->giveBack ? offset : 0;
    }
};

} // namespace

// A stream in memory decodes like the same file. Once open, the decoder
// reads it front to back, so giving back everything already read changes
// nothing; a later seek back into given-back data finds no stream there
// instead of decoding stale memory.
TEST_F(MusicVorbis, MemoryStreamDecodesLikeTheFileAndNeverReadsGivenBackData)
{
    // Long enough that the decoder still has to read after opening.
    const std::string path = toneFile(2, kRate, 60.0);
    const std::vector<uint8_t> ogg = readFile(path);
    const std::vector<uint8_t> ref = referenceDecode(path);
    ASSERT_FALSE(ref.empty());
    for (bool giveBack : {false, true}) {
        SCOPED_TRACE(giveBack);
        Consumer c;
        c.giveBack = giveBack;
        Vorbis_t *v = Vorbis_OpenMemory("tone", ogg.data(), ogg.size(), Consumer::cb, &c);
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(nullptr, v->f);
        ASSERT_EQ(ref.size(), static_cast<size_t>(Vorbis_Size(v)));
        c.armed = true;
        const size_t mark = c.offsets.size();
        uint8_t *pcm = static_cast<uint8_t *>(Vorbis_ReadAll(v));
        ASSERT_NE(nullptr, pcm);
        EXPECT_EQ(0, memcmp(ref.data(), pcm, ref.size()));
        ASSERT_LT(mark, c.offsets.size()) << "the decoder must read after the open";
        EXPECT_TRUE(std::is_sorted(c.offsets.begin() + static_cast<long>(mark), c.offsets.end()));
        EXPECT_EQ(ogg.size(), c.offsets.back());
        SYS_MemFree(pcm);
        // Back to the start: possible only while the data is still there.
        char buf[4096];
        const bool again = Vorbis_SetPos(v, 0) == 0 && Vorbis_Read(v, buf, sizeof buf) > 0;
        EXPECT_EQ(!giveBack, again);
        Vorbis_Close(v);
    }
    EXPECT_EQ(nullptr, Vorbis_OpenMemory("garbage", "qqqqqqqqqqqqqqqqqqqq", 20, nullptr, nullptr));
    EXPECT_EQ(ERRFILENOTFOUND, errGetLastError());
}

// An owner may give back everything from the first read on. The open reads
// the stream's end and every link's headers before it reads front to back,
// so it is not told of those reads and keeps the whole stream; once data is
// given back, a seek there fails at once. (libvorbisfile looks backwards
// without end for pages it has seen before when they seem to be gone: a
// chained stream whose start had been given back during the open kept it
// searching forever.)
TEST_F(MusicVorbis, MemoryStreamGivenBackFromTheFirstReadStillOpensEveryLink)
{
    const std::string path = chainFile();
    const std::vector<uint8_t> chain = readFile(path);
    const std::vector<uint8_t> ref = referenceDecode(path);
    ASSERT_EQ(static_cast<size_t>(5 * kRate * 4), ref.size()) << "two links of 2 s and 3 s";

    Consumer c;
    c.armed = c.giveBack = true;
    Vorbis_t *v = Vorbis_OpenMemory("chain", chain.data(), chain.size(), Consumer::cb, &c);
    ASSERT_NE(nullptr, v);
    EXPECT_TRUE(c.offsets.empty()) << "the open reported " << c.offsets.size() << " reads";
    ASSERT_EQ(ref.size(), static_cast<size_t>(Vorbis_Size(v)));
    uint8_t *pcm = static_cast<uint8_t *>(Vorbis_ReadAll(v));
    ASSERT_NE(nullptr, pcm);
    EXPECT_EQ(0, memcmp(ref.data(), pcm, ref.size()));
    SYS_MemFree(pcm);
    ASSERT_FALSE(c.offsets.empty());
    EXPECT_EQ(chain.size(), c.offsets.back());
    // Everything is given back: no seek can find the stream any more.
    char buf[4096];
    EXPECT_NE(0, Vorbis_SetPos(v, 0));
    EXPECT_NE(0, Vorbis_SetPos(v, static_cast<int64_t>(ref.size()) / 2));
    EXPECT_NE(0, Vorbis_SetTimePos(v, 2500));
    EXPECT_LE(Vorbis_Read(v, buf, sizeof buf), 0);
    Vorbis_Close(v);
}

// Page release of the compressed copy: only whole pages go, the boundary
// returned is where they end, and a range inside one page gives nothing.
TEST(MusicPages, DropGivesBackWholePagesAndSaysWhereTheyEnd)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = page * 4;
    uint8_t *block = static_cast<uint8_t *>(music_PagesGet(bytes));
    ASSERT_NE(nullptr, block);
    struct Case {
        size_t from, to, returned;
    } cases[] = {
        {0, page / 2, 0},                     // less than a page: nothing
        {0, page * 2 + 100, page * 2},        // two whole pages
        {page * 2, page * 2 + 100, page * 2}, // inside the next page: nothing
        {page * 2, page * 3, page * 3},       // exactly one more
        {page * 3, page * 3, page * 3},       // empty range
    };
    memset(block, 0xab, bytes);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(c.returned, music_PagesDrop(block, c.from, c.to));
    }
    // The pages below the last boundary read as zeros, the last one is kept.
    EXPECT_TRUE(std::all_of(block, block + page * 3, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(block + page * 3, block + bytes, [](uint8_t b) { return b == 0xab; }));
    music_PagesFree(block, bytes);
}

TEST_F(MusicVorbis, OpenFailures)
{
    std::string text = tempDir() + "/not_vorbis.ogg";
    ASSERT_TRUE(oggtest::writeFile(text, std::vector<uint8_t>(5000, 'x')));
    std::string empty = tempDir() + "/empty.ogg";
    ASSERT_TRUE(oggtest::writeFile(empty, {}));
    struct Case {
        std::string name;
        int err;
    } cases[] = {
        {tempDir() + "/missing.ogg", ERRFILENOTFOUND},
        {text, ERRFILENOTFOUND},
        {empty, ERRFILENOTFOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nullptr, Vorbis_Open(c.name.c_str()));
        EXPECT_EQ(c.err, errGetLastError());
    }
    EXPECT_EQ(nullptr, Vorbis_Open(nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(nullptr, Vorbis_ReadAll(nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, Vorbis_Size(nullptr));
    Vorbis_Close(nullptr);
}

TEST_F(MusicVorbis, PositionsAndPartialReads)
{
    std::string path = toneFile(2, kRate);
    std::vector<uint8_t> ref = referenceDecode(path);
    Vorbis_t *v = Vorbis_Open(path.c_str());
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(0, Vorbis_Pos(v));

    ASSERT_EQ(0, Vorbis_SetTimePos(v, 1000));
    EXPECT_EQ(176400, Vorbis_Pos(v));
    EXPECT_NEAR(1.0, Vorbis_TimePos(v), 1e-6);

    ASSERT_EQ(0, Vorbis_SetPos(v, 2 * 176400 + 40));
    EXPECT_EQ(2 * 176400 + 40, Vorbis_Pos(v));
    // Reading on from a position continues the stream there, sample for
    // sample (a seek decodes its way to the position).
    std::vector<uint8_t> got;
    char buf[4096];
    int r;
    while (got.size() < 65536 && (r = Vorbis_Read(v, buf, sizeof buf)) > 0)
        got.insert(got.end(), buf, buf + r);
    ASSERT_GE(got.size(), 65536u);
    EXPECT_EQ(2 * 176400 + 40 + static_cast<int64_t>(got.size()), Vorbis_Pos(v));
    const size_t at = 2 * 176400 + 40;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), ref.begin() + static_cast<long>(at)));

    // At the end the decoder gives 0.
    ASSERT_EQ(0, Vorbis_SetPos(v, v->size));
    EXPECT_EQ(0, Vorbis_Read(v, buf, sizeof buf));
    Vorbis_Close(v);
}

namespace {

// Seeks to POS and reads on: the position is POS and the bytes read are
// those of the whole decode REF there.
void expectSeekReadsOnAsTheWhole(Vorbis_t *v, int64_t pos, const std::vector<uint8_t> &ref)
{
    SCOPED_TRACE(pos);
    ASSERT_EQ(0, Vorbis_SetPos(v, pos));
    EXPECT_EQ(pos, Vorbis_Pos(v));
    uint8_t buf[4096];
    const int got = Vorbis_Read(v, buf, sizeof buf);
    ASSERT_GT(got, 0);
    EXPECT_EQ(0, memcmp(buf, ref.data() + pos, static_cast<size_t>(got)));
}

} // namespace

// Seeks forward, back, into the second link of a chained stream and back
// into the first: each lands on its sample and reads on exactly as the whole
// decode does. Positions outside the stream are refused and leave the
// stream usable. (libvorbisfile's own seek corrupted libogg's state on a
// damaged stream; tests/fuzz/corpus/vorbis/crash-seek-stale-page.ogg.)
TEST_F(MusicVorbis, SeeksLandOnTheirSampleInEveryLink)
{
    const std::string path = chainFile();
    const std::vector<uint8_t> ref = referenceDecode(path);
    const int64_t link = 2 * kRate * 4; // bytes of the first link (2 s)
    ASSERT_EQ(static_cast<size_t>(link * 5 / 2), ref.size());
    Vorbis_t *v = Vorbis_Open(path.c_str());
    ASSERT_NE(nullptr, v);
    for (int64_t pos : {int64_t{4000}, link / 2 + 4, link + 4 * 1000, int64_t{0}, link - 4096, link * 2})
        expectSeekReadsOnAsTheWhole(v, pos, ref);
    for (int64_t bad : {int64_t{-4}, static_cast<int64_t>(ref.size()) + 4096}) {
        EXPECT_NE(0, Vorbis_SetPos(v, bad)) << bad;
        EXPECT_EQ(0, Vorbis_SetPos(v, 8)) << "usable after " << bad;
    }
    ASSERT_EQ(0, Vorbis_SetTimePos(v, 2250)); // a quarter second into the second link
    EXPECT_EQ(link + kRate, Vorbis_Pos(v));
    EXPECT_NE(0, Vorbis_SetTimePos(v, 5100));
    Vorbis_Close(v);

    // Twenty seconds of one link (over 200 KB): far seeks halve the raw
    // offsets down to a page near the sample before they decode.
    const std::string longPath = toneFile(2, kRate, 20.0);
    const std::vector<uint8_t> longRef = referenceDecode(longPath);
    v = Vorbis_Open(longPath.c_str());
    ASSERT_NE(nullptr, v);
    for (int64_t at : {15, 3, 10, 11, 19})
        expectSeekReadsOnAsTheWhole(v, at * kRate * 4 + 404, longRef); // seconds in, plus a hundred samples
    Vorbis_Close(v);
}

// The stream read through a pack archive (stored plain and compressed): the
// file adapters must serve the decoder's reads, seeks from the end and tells.
TEST_F(MusicVorbis, StreamFromAPackArchive)
{
    std::string path = toneFile(2, kRate);
    std::vector<uint8_t> ogg = readFile(path);
    ASSERT_FALSE(ogg.empty());

    void *packed = nullptr;
    unsigned int packedLen = 0;
    ASSERT_EQ(0, SYS_ZCompress(ogg.data(), static_cast<unsigned>(ogg.size()), &packed, &packedLen));

    // Header, the two entries' data, then the compressed catalog.
    std::vector<uint8_t> pack(12);
    memcpy(pack.data(), "QVPK", 4);
    auto put32 = [](std::vector<uint8_t> &b, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    struct Entry {
        const char *name;
        const uint8_t *data;
        uint32_t size;
        uint8_t flags;
        uint32_t offset;
    } entries[] = {
        {"pack_plain_tone.ogg", ogg.data(), static_cast<uint32_t>(ogg.size()), 0, 0},
        {"pack_z_tone.ogg", static_cast<const uint8_t *>(packed), packedLen, 1, 0},
    };
    for (Entry &e : entries) {
        e.offset = static_cast<uint32_t>(pack.size());
        pack.insert(pack.end(), e.data, e.data + e.size);
    }
    std::vector<uint8_t> catalog;
    for (const Entry &e : entries) {
        put32(catalog, e.size);
        put32(catalog, e.offset);
        catalog.push_back(e.flags);
        uint16_t n = static_cast<uint16_t>(strlen(e.name));
        catalog.push_back(static_cast<uint8_t>(n));
        catalog.push_back(static_cast<uint8_t>(n >> 8));
        catalog.insert(catalog.end(), e.name, e.name + n);
    }
    void *cat = nullptr;
    unsigned int catLen = 0;
    ASSERT_EQ(0, SYS_ZCompress(catalog.data(), static_cast<unsigned>(catalog.size()), &cat, &catLen));
    uint32_t catOffset = static_cast<uint32_t>(pack.size());
    pack.insert(pack.end(), static_cast<uint8_t *>(cat), static_cast<uint8_t *>(cat) + catLen);
    std::vector<uint8_t> head;
    put32(head, 2);
    put32(head, catOffset);
    memcpy(pack.data() + 4, head.data(), 8);
    SYS_MemFree(packed);
    SYS_MemFree(cat);

    std::string packPath = tempDir() + "/music_test.dat";
    ASSERT_TRUE(oggtest::writeFile(packPath, pack));
    ASSERT_EQ(0, SYS_FilePackOpen(packPath.c_str()));

    std::vector<uint8_t> ref = referenceDecode(path);
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        Vorbis_t *v = Vorbis_Open(e.name);
        ASSERT_NE(nullptr, v) << errGetLastError();
        EXPECT_EQ(static_cast<int32_t>(ref.size()), Vorbis_Size(v));
        uint8_t *pcm = static_cast<uint8_t *>(Vorbis_ReadAll(v));
        ASSERT_NE(nullptr, pcm);
        EXPECT_EQ(0, memcmp(ref.data(), pcm, ref.size()));
        SYS_MemFree(pcm);
        Vorbis_Close(v);
    }
}

// Sets the granule position of the stream's last page (and its checksum):
// the stream then declares fewer samples than its packets decode to.
std::vector<uint8_t> withLastGranule(std::vector<uint8_t> ogg, int64_t granule)
{
    size_t last = 0;
    for (size_t i = 0; i + 4 <= ogg.size(); i++)
        if (memcmp(&ogg[i], "OggS", 4) == 0)
            last = i;
    uint8_t *p = &ogg[last];
    for (int i = 0; i < 8; i++)
        p[6 + i] = static_cast<uint8_t>(granule >> (8 * i));
    ogg_page page;
    page.header = p;
    page.header_len = 27 + p[26];
    page.body = p + page.header_len;
    page.body_len = 0;
    for (int i = 0; i < p[26]; i++)
        page.body_len += p[27 + i];
    ogg_page_checksum_set(&page);
    return ogg;
}

// Damaged streams: decoding stops at the damage or is cut at the declared
// length, never writes outside the block, and leaves the rest silent.
TEST_F(MusicVorbis, DamagedStreamStaysInsideTheBuffer)
{
    std::string path = toneFile(2, kRate);
    std::vector<uint8_t> ogg = readFile(path);
    struct Case {
        const char *what;
        size_t from, length; // bytes overwritten with garbage
        int64_t granule;     // >= 0: declared length of the stream in samples
    } cases[] = {
        {"garbage in the middle", ogg.size() / 2, 3000, -1},
        {"garbage at a third", ogg.size() / 3, 200, -1},
        {"garbage near the end", ogg.size() - 600, 500, -1},
        {"declares fewer samples than it holds", 0, 0, 40000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = c.granule >= 0 ? withLastGranule(ogg, c.granule) : ogg;
        for (size_t i = c.from; i < c.from + c.length && i < bad.size(); i++)
            bad[i] = static_cast<uint8_t>(0x5a ^ i);
        std::string badPath = tempDir() + "/damaged.ogg";
        ASSERT_TRUE(oggtest::writeFile(badPath, bad));
        // What the decoder makes of it on its own, up to its first complaint.
        std::vector<uint8_t> ref = referenceDecode(badPath);

        Vorbis_t *v = Vorbis_Open(badPath.c_str());
        if (!v) {
            EXPECT_EQ(ERRFILENOTFOUND, errGetLastError());
            continue;
        }
        if (c.granule >= 0) {
            EXPECT_EQ(c.granule * 4, v->size);
            ASSERT_GT(ref.size(), static_cast<size_t>(v->size)) << "the fixture must decode past its length";
        }
        uint8_t *pcm = static_cast<uint8_t *>(Vorbis_ReadAll(v));
        ASSERT_NE(nullptr, pcm);
        ASSERT_EQ(v->size, SYS_MemSize(pcm));
        size_t decoded = std::min(ref.size(), static_cast<size_t>(v->size));
        EXPECT_TRUE(decoded == 0 || memcmp(ref.data(), pcm, decoded) == 0);
        EXPECT_TRUE(std::all_of(pcm + decoded, pcm + v->size, [](uint8_t b) { return b == 0; }));
        SYS_MemFree(pcm);
        Vorbis_Close(v);
    }
}

namespace {

// The song as the show must hear it: the reference decode cut to the length
// the stream declares.
std::vector<uint8_t> songOf(const std::string &path)
{
    std::vector<uint8_t> ref = referenceDecode(path);
    if (ref.size() > static_cast<size_t>(SONGSIZE))
        ref.resize(static_cast<size_t>(SONGSIZE));
    return ref;
}

// Loads a two-second tone as the show's song; SONG gets it as the show must
// hear it.
void loadTone(std::vector<uint8_t> *song)
{
    const std::string path = toneFile(2, kRate);
    MUSIC_LOAD(path.c_str());
    ASSERT_NE(nullptr, MUSICBUFFER);
    *song = songOf(path);
}

void expectHeader(const uint8_t *h, uint32_t remain)
{
    EXPECT_EQ(0, memcmp(h, "RIFF", 4));
    EXPECT_EQ(remain + 36, le32(h + 4));
    EXPECT_EQ(0, memcmp(h + 8, "WAVEfmt ", 8));
    EXPECT_EQ(16u, le32(h + 16));
    EXPECT_EQ(1, le16(h + 20));
    EXPECT_EQ(2, le16(h + 22));
    EXPECT_EQ(44100u, le32(h + 24));
    EXPECT_EQ(176400u, le32(h + 28));
    EXPECT_EQ(4, le16(h + 32));
    EXPECT_EQ(16, le16(h + 34));
    EXPECT_EQ(0, memcmp(h + 36, "data", 4));
    EXPECT_EQ(remain, le32(h + 40));
}

} // namespace

TEST_F(MusicPlay, LoadKeepsOneBlockAndClosesTheStream)
{
    sndEnable(0);
    const std::string path = toneFile(2, kRate);
    MUSIC_LOAD(path.c_str());
    EXPECT_EQ(nullptr, V) << "the stream (and its file data) is closed once decoded";
    ASSERT_NE(nullptr, SONGBLOCK);
    EXPECT_EQ(SONGBLOCK + 44, MUSICBUFFER);
    EXPECT_EQ(nullptr, PLAYBUFFER);
    ASSERT_EQ(3 * 176400, SONGSIZE);
    EXPECT_EQ(2, SONGCHANNELS);
    EXPECT_EQ(kRate, SONGRATE);
    const std::vector<uint8_t> song = songOf(path);
    ASSERT_EQ(static_cast<size_t>(SONGSIZE), song.size());
    EXPECT_EQ(0, memcmp(MUSICBUFFER, song.data(), song.size()));
}

// A song long enough that its compressed copy is given back page by page
// while it is decoded: the decoded song is still the whole song.
TEST_F(MusicPlay, LongSongDecodesWhole)
{
    sndEnable(0);
    const std::string path = toneFile(2, kRate, 60.0);
    ASSERT_GT(readFile(path).size(), 160u * 1024u) << "the fixture must outgrow the slack kept behind the decoder";
    MUSIC_LOAD(path.c_str());
    ASSERT_NE(nullptr, MUSICBUFFER);
    const std::vector<uint8_t> song = songOf(path);
    ASSERT_EQ(static_cast<size_t>(SONGSIZE), song.size());
    EXPECT_EQ(0, memcmp(MUSICBUFFER, song.data(), song.size()));
}

TEST_F(MusicPlay, HeaderAndDataForPositions)
{
    sndEnable(0); // the image is checked in memory; no device
    const std::string path = toneFile(2, kRate);
    MUSIC_LOAD(path.c_str());
    ASSERT_NE(nullptr, MUSICBUFFER);
    const uint32_t size = static_cast<uint32_t>(SONGSIZE);
    ASSERT_EQ(3u * 176400u, size);
    const std::vector<uint8_t> song = songOf(path);
    ASSERT_EQ(size, song.size());

    struct Case {
        uint32_t position;
        uint32_t jump;
    } cases[] = {
        {0, 0},         {1, 176},       // 44.1 frames, truncated to 44
        {1000, 176400},                 // 44100 frames
        {10, 1764},     {2999, 529020}, // 132255.9 frames
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        MUSIC_PLAY(c.position);
        ASSERT_EQ(SONGBLOCK + c.jump, PLAYBUFFER) << "the image is made in place, 44 bytes before the position";
        uint32_t remain = size - c.jump;
        expectHeader(PLAYBUFFER, remain);
        EXPECT_EQ(remain + 36, HDR[1]);
        EXPECT_EQ(remain, HDR[10]);
        EXPECT_EQ(0, memcmp(PLAYBUFFER + 44, song.data() + c.jump, remain));
    }
}

// Each play covers 44 bytes of the song with its header; the next play or a
// stop must give them back, however the positions follow one another
// (overlapping headers, the same position twice, positions past the end).
TEST_F(MusicPlay, SeeksAfterSeeksKeepTheSong)
{
    sndEnable(0);
    std::vector<uint8_t> song;
    ASSERT_NO_FATAL_FAILURE(loadTone(&song));
    ASSERT_EQ(static_cast<size_t>(SONGSIZE), song.size());

    const struct Step {
        const char *what;
        int64_t position; // -1: MUSIC_STOP
    } steps[] = {
        {"from the start", 0},
        {"one frame later: headers overlap", 1},
        {"a second in", 1000},
        {"a bit later, overlapping", 1000 + 1},
        {"back a bit, overlapping", 999},
        {"the same again", 999},
        {"stop", -1},
        {"stop twice", -1},
        {"near the end", 2999},
        {"past the end", 5000},
        {"back to the start", 0},
        {"into the first header's room", 0},
        {"middle", 1500},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        if (st.position < 0) {
            MUSIC_STOP();
            EXPECT_EQ(nullptr, PLAYBUFFER);
            EXPECT_EQ(0, memcmp(MUSICBUFFER, song.data(), song.size())) << "a stop restores the song";
            continue;
        }
        MUSIC_PLAY(static_cast<uint32_t>(st.position));
        const uint64_t jump = static_cast<uint64_t>(st.position) * 441 / 10 * 4;
        if (jump >= song.size()) {
            EXPECT_EQ(nullptr, PLAYBUFFER);
            EXPECT_EQ(0, memcmp(MUSICBUFFER, song.data(), song.size()));
            continue;
        }
        ASSERT_EQ(SONGBLOCK + jump, PLAYBUFFER);
        expectHeader(PLAYBUFFER, static_cast<uint32_t>(song.size() - jump));
        // Everything outside the current header is the song's own bytes.
        const size_t headerAt = static_cast<size_t>(jump); // offset in the block
        for (size_t i = 0; i < song.size(); i++) {
            if (i + 44 >= headerAt && i + 44 < headerAt + 44)
                continue;
            if (MUSICBUFFER[i] != song[i]) {
                ADD_FAILURE() << "song byte " << i << " changed";
                break;
            }
        }
    }
    MUSIC_STOP();
    EXPECT_EQ(0, memcmp(MUSICBUFFER, song.data(), song.size()));
}

// A streamed load returns with the song's block and its opening; the rest
// comes while the caller goes on. A play far ahead, which has to wait for the
// decoding, and the stops in between leave exactly the song.
TEST_F(MusicPlay, StreamedLoadGivesTheSongWhileItIsDecoded)
{
    sndEnable(0);
    const std::string path = toneFile(2, kRate, 60.0);
    const std::vector<uint8_t> ref = referenceDecode(path);
    MUSIC_LOADSTART(path.c_str());
    ASSERT_NE(nullptr, MUSICBUFFER);
    ASSERT_EQ(ref.size(), static_cast<size_t>(SONGSIZE));
    const int32_t opening = MUSIC_DECODED();
    EXPECT_GE(opening, 88200) << "half a second is there at once";
    EXPECT_LE(opening, SONGSIZE);
    EXPECT_EQ(0, memcmp(MUSICBUFFER, ref.data(), static_cast<size_t>(opening)));
    MUSIC_PLAY(0);
    ASSERT_EQ(SONGBLOCK, PLAYBUFFER);
    expectHeader(PLAYBUFFER, static_cast<uint32_t>(SONGSIZE));
    MUSIC_PLAY(55000); // very likely not decoded yet: waits
    const uint64_t jump = 55000ull * 441 / 10 * 4;
    ASSERT_EQ(SONGBLOCK + jump, PLAYBUFFER);
    EXPECT_GE(static_cast<uint64_t>(MUSIC_DECODED()), jump);
    MUSIC_LOADWAIT();
    EXPECT_EQ(SONGSIZE, MUSIC_DECODED());
    EXPECT_EQ(nullptr, V) << "the stream is closed once decoded";
    expectHeader(PLAYBUFFER, static_cast<uint32_t>(SONGSIZE - jump));
    EXPECT_EQ(0, memcmp(PLAYBUFFER + 44, ref.data() + jump, ref.size() - jump));
    MUSIC_STOP();
    EXPECT_EQ(0, memcmp(MUSICBUFFER, ref.data(), ref.size()));
    MUSIC_LOADWAIT(); // nothing under way: returns at once
}

// A new load or MUSIC_FREE while a song is still being decoded stops that
// decoding; the unit then holds the new song, or nothing.
TEST_F(MusicPlay, LoadOrFreeDuringTheDecodingStopsIt)
{
    sndEnable(0);
    const std::string longTone = toneFile(2, kRate, 60.0);
    MUSIC_LOADSTART(longTone.c_str());
    MUSIC_PLAY(0);
    MUSIC_FREE();
    EXPECT_EQ(nullptr, SONGBLOCK);
    EXPECT_EQ(nullptr, MUSICBUFFER);
    EXPECT_EQ(nullptr, PLAYBUFFER);
    EXPECT_EQ(nullptr, V);
    EXPECT_EQ(0, SONGSIZE);
    EXPECT_EQ(0, MUSIC_DECODED());
    MUSIC_PLAY(0); // no song: nothing
    EXPECT_EQ(nullptr, PLAYBUFFER);

    MUSIC_LOADSTART(longTone.c_str());
    const std::string shortTone = toneFile(1, 22050);
    MUSIC_LOADSTART(shortTone.c_str());
    MUSIC_LOADWAIT();
    EXPECT_EQ(1, SONGCHANNELS);
    const std::vector<uint8_t> song = songOf(shortTone);
    ASSERT_EQ(static_cast<size_t>(SONGSIZE), song.size());
    EXPECT_EQ(SONGSIZE, MUSIC_DECODED());
    EXPECT_EQ(0, memcmp(MUSICBUFFER, song.data(), song.size()));
}

// The last error is the process's: the thread that decodes the song while
// the show goes on must not clear a code the caller has yet to read.
TEST_F(MusicPlay, DecodingLeavesTheLastErrorAlone)
{
    sndEnable(0);
    MUSIC_LOADSTART(toneFile(2, kRate, 60.0).c_str());
    ASSERT_NE(nullptr, MUSICBUFFER);
    int kept = 0, lost = 0;
    while (MUSIC_DECODED() < SONGSIZE) {
        errSetLastError(ERRWRONGPARAMETER);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        (errGetLastError() == ERRWRONGPARAMETER ? kept : lost)++;
    }
    MUSIC_LOADWAIT();
    EXPECT_EQ(0, lost);
    EXPECT_GT(kept, 0) << "the checks ran while the song was decoded";
}

TEST_F(MusicPlay, TemplateHeader)
{
    EXPECT_EQ(203978u, le32(WAVHDR + 4));
    EXPECT_EQ(199392u, le32(WAVHDR + 40));
    EXPECT_EQ(0, memcmp(WAVHDR, "RIFF", 4));
    EXPECT_EQ(0, memcmp(WAVHDR + 8, "WAVEfmt ", 8));
    EXPECT_EQ(0, memcmp(WAVHDR + 36, "data", 4));
}

// The one header builder: every field from the format and the size; the
// play image's template is what it makes of 44100 Hz stereo.
TEST(MusicWaveHeader, FieldsFollowTheFormatAndTheSize)
{
    struct Case {
        int32_t channels, rate;
        uint32_t data;
    } cases[] = {{2, 44100, 199392}, {1, 48000, 96000}, {6, 96000, 0}, {2, 22050, 0xFFFFFFFFu - 36u}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.rate << " Hz, " << c.data);
        uint8_t h[44];
        memset(h, 0xEE, sizeof h);
        MUSIC_WAVEHEADER(h, c.channels, c.rate, c.data);
        EXPECT_EQ(0, memcmp(h, "RIFF", 4));
        EXPECT_EQ(c.data + 36, le32(h + 4));
        EXPECT_EQ(0, memcmp(h + 8, "WAVEfmt ", 8));
        EXPECT_EQ(16u, le32(h + 16));
        EXPECT_EQ(1, le16(h + 20));
        EXPECT_EQ(c.channels, le16(h + 22));
        EXPECT_EQ(static_cast<uint32_t>(c.rate), le32(h + 24));
        EXPECT_EQ(static_cast<uint32_t>(c.rate * c.channels * 2), le32(h + 28));
        EXPECT_EQ(c.channels * 2, le16(h + 32));
        EXPECT_EQ(16, le16(h + 34));
        EXPECT_EQ(0, memcmp(h + 36, "data", 4));
        EXPECT_EQ(c.data, le32(h + 40));
    }
    // The template's fields are the builder's 44100 Hz stereo header; its
    // RIFF size (203978) is not its data size + 36, and is always replaced.
    uint8_t h[44];
    MUSIC_WAVEHEADER(h, 2, 44100, 199392);
    EXPECT_EQ(0, memcmp(h, WAVHDR, 4));
    EXPECT_EQ(0, memcmp(h + 8, WAVHDR + 8, 36));
}

TEST_F(MusicPlay, SongFormatIsTheDecodedStreamsOrNothing)
{
    sndEnable(0);
    int32_t bytes = -1, channels = -1, rate = -1;
    MUSIC_SONGFORMAT(&bytes, &channels, &rate);
    EXPECT_EQ(0, bytes);
    EXPECT_EQ(0, channels);
    EXPECT_EQ(0, rate);
    MUSIC_LOAD(toneFile(1, 48000).c_str());
    MUSIC_SONGFORMAT(&bytes, &channels, &rate);
    EXPECT_EQ(3 * 48000 * 2, bytes);
    EXPECT_EQ(1, channels);
    EXPECT_EQ(48000, rate);
    MUSIC_SONGFORMAT(nullptr, nullptr, &rate); // any of them may be left out
    EXPECT_EQ(48000, rate);
    MUSIC_FREE();
    MUSIC_SONGFORMAT(&bytes, &channels, &rate);
    EXPECT_EQ(0, bytes);
    EXPECT_EQ(0, channels);
    EXPECT_EQ(0, rate);
}

// MUSIC_SAMPLES gives the song as decoded: silence past its end, and the
// song's own bytes where the image that plays has laid its header.
TEST_F(MusicPlay, SamplesAreTheSongWhateverPlays)
{
    sndEnable(0);
    std::vector<uint8_t> song;
    loadTone(&song);
    ASSERT_EQ(static_cast<size_t>(SONGSIZE), song.size());
    const uint64_t size = song.size();
    struct Range {
        uint64_t from;
        size_t bytes;
    } ranges[] = {{0, 100}, {176400 - 20, 64}, {size - 30, 30}, {size - 30, 100}, {size, 16}, {size + 4000, 8}, {5, 0}};
    // No image, an image from 0 (its header in the room in front of the
    // song), an image from 1 s (its header over the song's bytes in front of
    // byte 176400).
    for (int play : {-1, 0, 1000}) {
        if (play >= 0)
            MUSIC_PLAY(static_cast<uint32_t>(play));
        else
            MUSIC_STOP();
        for (const Range &r : ranges) {
            SCOPED_TRACE(testing::Message() << "play " << play << ", bytes " << r.from << " + " << r.bytes);
            std::vector<uint8_t> got(r.bytes + 1, 0xA5);
            MUSIC_SAMPLES(got.data(), r.from, r.bytes);
            std::vector<uint8_t> want(r.bytes, 0);
            for (size_t i = 0; i < r.bytes; i++)
                if (r.from + i < size)
                    want[i] = song[r.from + i];
            EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
            EXPECT_EQ(0xA5, got[r.bytes]) << "nothing written past the request";
        }
    }
    ASSERT_NE(nullptr, PLAYBUFFER) << "the image still plays: MUSIC_SAMPLES leaves it as it is";
    expectHeader(PLAYBUFFER, static_cast<uint32_t>(size - 176400));
}

// While the song is still decoded, a range not yet reached is waited for.
TEST_F(MusicPlay, SamplesWaitForTheDecoding)
{
    sndEnable(0);
    const std::string longTone = toneFile(2, kRate, 60.0);
    MUSIC_LOADSTART(longTone.c_str());
    const std::vector<uint8_t> song = songOf(longTone);
    ASSERT_EQ(static_cast<size_t>(SONGSIZE), song.size());
    const size_t tail = 176400;
    std::vector<uint8_t> got(tail);
    MUSIC_SAMPLES(got.data(), song.size() - tail, tail);
    EXPECT_EQ(0, memcmp(got.data(), song.data() + song.size() - tail, tail));
}

TEST_F(MusicPlay, AtOrPastTheEndStartsNothing)
{
    sndEnable(0);
    MUSIC_LOAD(toneFile(2, kRate).c_str());
    ASSERT_NE(nullptr, SONGBLOCK);
    const size_t block = static_cast<size_t>(SONGSIZE) + 44;
    const std::vector<uint8_t> before(SONGBLOCK, SONGBLOCK + block);
    for (uint32_t position : {3000u, 3001u, 185000u, 0x7fffffffu, 0xffffffffu}) {
        SCOPED_TRACE(position);
        MUSIC_PLAY(position);
        EXPECT_EQ(nullptr, PLAYBUFFER);
        EXPECT_EQ(0, memcmp(before.data(), SONGBLOCK, block)) << "nothing in the block is touched";
    }
    // The last whole millisecond still plays its few frames.
    MUSIC_PLAY(2999);
    ASSERT_NE(nullptr, PLAYBUFFER);
    EXPECT_EQ(3u * 176400u - 529020u, le32(PLAYBUFFER + 40));
}

TEST_F(MusicPlay, OtherFormatsStillDeclare44100Stereo)
{
    sndEnable(0);
    MUSIC_LOAD(toneFile(1, 22050).c_str());
    EXPECT_EQ(1, SONGCHANNELS);
    EXPECT_EQ(22050, SONGRATE);
    ASSERT_EQ(3 * 22050 * 2, SONGSIZE);
    // The position counts 44100 stereo frames per second all the same.
    MUSIC_PLAY(500);
    ASSERT_NE(nullptr, PLAYBUFFER);
    EXPECT_EQ(2, le16(PLAYBUFFER + 22));
    EXPECT_EQ(44100u, le32(PLAYBUFFER + 24));
    EXPECT_EQ(static_cast<uint32_t>(SONGSIZE) - 88200u, le32(PLAYBUFFER + 40));
}

TEST_F(MusicPlay, UndecodableMusicLeavesTheShowSilent)
{
    std::string text = tempDir() + "/garbage_music.ogg";
    ASSERT_TRUE(oggtest::writeFile(text, std::vector<uint8_t>(4096, 'q')));
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    MUSIC_LOAD(text.c_str());
    EXPECT_EQ(nullptr, V);
    EXPECT_EQ(nullptr, SONGBLOCK);
    EXPECT_EQ(nullptr, MUSICBUFFER);
    EXPECT_EQ(nullptr, PLAYBUFFER);
    EXPECT_EQ(0, SONGSIZE);
    MUSIC_PLAY(0);
    MUSIC_PLAY(1000);
    MUSIC_STOP();
    EXPECT_EQ(0, sndIsOpen());
}

namespace {
int g_cbCode;
std::string g_cbName;
void errorCallback(int code, const char *param)
{
    g_cbCode = code;
    g_cbName = param ? param : "";
}
} // namespace

// A missing music file reaches the error callback with its name (in the
// show that callback ends the program); without one the show runs silent.
TEST_F(MusicPlay, MissingMusicReachesTheErrorCallback)
{
    g_cbCode = 0;
    g_cbName.clear();
    errSetCallback(errorCallback);
    MUSIC_LOAD("no_such_music.ogg");
    errSetCallback(nullptr);
    EXPECT_NE(0, g_cbCode);
    EXPECT_EQ("no_such_music.ogg", g_cbName);
    EXPECT_EQ(nullptr, V);
    MUSIC_PLAY(0);
    EXPECT_EQ(0, sndIsOpen());
}

namespace {

// Plays through SDL's disk driver into a file of the test's own and returns
// what the device received once `bytes` have been written (bounded wait).
class DiskDevice {
public:
    explicit DiskDevice(const char *name)
    {
        path_ = tempDir() + "/" + name;
        unlink(path_.c_str());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1); // far faster than real time
    }
    // Waits until the file holds at least `bytes`, then closes the device.
    std::vector<uint8_t> collect(size_t bytes)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        struct stat st;
        while (std::chrono::steady_clock::now() < until) {
            if (stat(path_.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) >= bytes)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sndDone();
        return readFile(path_);
    }

private:
    std::string path_;
};

// Offset in `out` where `want` starts (searched by its first kilobytes).
long findStart(const std::vector<uint8_t> &out, const uint8_t *want, size_t length)
{
    size_t probe = std::min<size_t>(length, 4096);
    if (out.size() < probe)
        return -1;
    for (size_t i = 0; i + probe <= out.size(); i++)
        if (out[i] == want[0] && memcmp(&out[i], want, probe) == 0)
            return static_cast<long>(i);
    return -1;
}

// Last offset in `out` where all `length` bytes of `want` stand. The test
// tone is periodic, so an earlier play can hold the same bytes at another
// offset; what the device played last is the one that counts.
long findLastWhole(const std::vector<uint8_t> &out, const uint8_t *want, size_t length)
{
    if (length == 0 || out.size() < length)
        return -1;
    for (size_t i = out.size() - length + 1; i-- > 0;)
        if (out[i] == want[0] && memcmp(&out[i], want, length) == 0)
            return static_cast<long>(i);
    return -1;
}

bool allBytes(const uint8_t *p, size_t n, uint8_t value)
{
    for (size_t i = 0; i < n; i++)
        if (p[i] != value)
            return false;
    return true;
}

// Checks that the device got the song from byte `jump` to its end in one
// piece, followed only by silence; returns where it started in `out`.
long expectSongFrom(const std::vector<uint8_t> &out, const std::vector<uint8_t> &song, size_t jump)
{
    const size_t remain = song.size() - jump;
    long at = findLastWhole(out, song.data() + jump, remain);
    EXPECT_GE(at, 0) << "the song from byte " << jump << " never reached the device";
    if (at < 0) {
        ADD_FAILURE() << "the device got " << out.size() << " bytes";
        return -1;
    }
    EXPECT_TRUE(allBytes(&out[at + remain], out.size() - at - remain, 0));
    return at;
}

} // namespace

TEST_F(MusicSound, DeviceReceivesThePcmFromThePosition)
{
    DiskDevice dev("play_1000.raw");
    std::vector<uint8_t> song;
    ASSERT_NO_FATAL_FAILURE(loadTone(&song));
    MUSIC_PLAY(1000);
    ASSERT_EQ(1, sndIsOpen());
    std::vector<uint8_t> out = dev.collect(song.size() - 176400 + 400000);
    long at = expectSongFrom(out, song, 176400);
    // Before it only the device's start-up silence.
    if (at >= 0) {
        EXPECT_TRUE(allBytes(out.data(), static_cast<size_t>(at), 0));
    }
}

TEST_F(MusicSound, NewPlayReplacesTheSound)
{
    DiskDevice dev("replace.raw");
    std::vector<uint8_t> song;
    ASSERT_NO_FATAL_FAILURE(loadTone(&song));
    MUSIC_PLAY(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MUSIC_PLAY(2500);
    std::vector<uint8_t> out = dev.collect(song.size() + 600000);
    long at = expectSongFrom(out, song, 2500 * 441 / 10 * 4);
    if (at < 0)
        return;
    // Before it: silence, then at most the start of the song from the first
    // play, cut off where the second one took over.
    long first = findStart(out, song.data(), song.size());
    if (first < 0 || first >= at) {
        EXPECT_TRUE(allBytes(out.data(), static_cast<size_t>(at), 0));
    } else {
        EXPECT_TRUE(allBytes(out.data(), static_cast<size_t>(first), 0));
        EXPECT_EQ(0, memcmp(&out[first], song.data(), static_cast<size_t>(at - first)));
    }
}

// Earlier plays wrote their headers into the song; a later play from before
// those places must reach the device with the song's own bytes there.
TEST_F(MusicSound, PlayAfterSeeksSoundsLikeTheSong)
{
    DiskDevice dev("seeks.raw");
    std::vector<uint8_t> song;
    ASSERT_NO_FATAL_FAILURE(loadTone(&song));
    MUSIC_PLAY(1000);
    MUSIC_PLAY(1);
    MUSIC_PLAY(2000);
    MUSIC_STOP();
    MUSIC_PLAY(500);
    MUSIC_PLAY(0);
    std::vector<uint8_t> out = dev.collect(song.size() + 600000);
    expectSongFrom(out, song, 0);
}

// Played at once after a streamed load, the device gets the whole song.
TEST_F(MusicSound, PlayRightAfterAStreamedLoadSoundsLikeTheSong)
{
    DiskDevice dev("streamed.raw");
    const std::string path = toneFile(2, kRate, 20.0);
    MUSIC_LOADSTART(path.c_str());
    MUSIC_PLAY(0);
    ASSERT_EQ(1, sndIsOpen());
    MUSIC_LOADWAIT();
    const std::vector<uint8_t> song = songOf(path);
    std::vector<uint8_t> out = dev.collect(song.size() + 400000);
    expectSongFrom(out, song, 0);
}

// What lies at or past the limit is not played: it sounds as silence, and
// the sound passes over it in time, so lifting the limit afterwards does not
// bring it back.
TEST_F(MusicSound, LimitKeepsUnwrittenBytesSilentAndInTime)
{
    const uint32_t part = 65536;
    std::vector<uint8_t> img(WAVHDR, WAVHDR + 44);
    for (uint8_t fill : {0x11, 0x22, 0x33})
        img.insert(img.end(), part, fill);
    const uint32_t data = 3 * part;
    for (int i = 0; i < 4; i++) {
        img[4 + i] = static_cast<uint8_t>((data + 36) >> (8 * i));
        img[40 + i] = static_cast<uint8_t>(data >> (8 * i));
    }
    DiskDevice dev("limit.raw");
    sndSetLimit(img.data() + 44 + part);
    ASSERT_EQ(1, sndPlaySound(img.data(), SND_ASYNC | SND_MEMORY));
    // Well past the image's length, then the limit goes.
    const std::string file = tempDir() + "/limit.raw";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat st;
    while (std::chrono::steady_clock::now() < until &&
           (stat(file.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) < 2 * data + 100000))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sndSetLimit(nullptr);
    std::vector<uint8_t> out = dev.collect(2 * data + 300000);
    long at = findStart(out, img.data() + 44, part);
    ASSERT_GE(at, 0) << "what is below the limit plays";
    EXPECT_TRUE(allBytes(out.data(), static_cast<size_t>(at), 0));
    ASSERT_GE(out.size(), static_cast<size_t>(at) + part);
    EXPECT_TRUE(allBytes(&out[at], part, 0x11));
    EXPECT_TRUE(allBytes(&out[at + part], out.size() - at - part, 0)) << "nothing at or past the limit ever plays";
}

TEST_F(MusicSound, StopEndsTheSoundEarly)
{
    DiskDevice dev("stop.raw");
    MUSIC_LOAD(toneFile(2, kRate).c_str());
    ASSERT_NE(nullptr, MUSICBUFFER);
    MUSIC_PLAY(0);
    MUSIC_STOP();
    std::vector<uint8_t> out = dev.collect(400000);
    // Stopped at once: far less than the song reached the device.
    size_t sound = 0;
    for (size_t i = 0; i < out.size(); i++)
        sound += out[i] != 0;
    EXPECT_LT(sound, static_cast<size_t>(SONGSIZE) / 4);
}

TEST_F(MusicSound, FormatComesFromTheImageHeader)
{
    // An 8-bit mono image at 22050 Hz: the device gets exactly its bytes.
    std::vector<uint8_t> data(22050);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.05 + 0.3));
    std::vector<uint8_t> img = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    auto put32 = [&img](uint32_t v) {
        for (int i = 0; i < 4; i++)
            img.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&img](uint16_t v) {
        img.push_back(static_cast<uint8_t>(v));
        img.push_back(static_cast<uint8_t>(v >> 8));
    };
    // An unknown chunk first: chunks are walked, not assumed at fixed places.
    img.insert(img.end(), {'L', 'I', 'S', 'T'});
    put32(3);
    img.insert(img.end(), {'a', 'b', 'c', 0});
    img.insert(img.end(), {'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(1);
    put32(22050);
    put32(22050);
    put16(1);
    put16(8);
    img.insert(img.end(), {'d', 'a', 't', 'a'});
    put32(static_cast<uint32_t>(data.size()));
    img.insert(img.end(), data.begin(), data.end());
    uint32_t riff = static_cast<uint32_t>(img.size()) - 8;
    memcpy(&img[4], &riff, 4);

    DiskDevice dev("u8.raw");
    ASSERT_EQ(1, sndPlaySound(img.data(), SND_ASYNC | SND_MEMORY));
    std::vector<uint8_t> out = dev.collect(data.size() + 50000);
    long at = findStart(out, data.data(), data.size());
    ASSERT_GE(at, 0);
    EXPECT_TRUE(allBytes(out.data(), static_cast<size_t>(at), 0x80)) << "8-bit silence is 0x80";
    ASSERT_GE(out.size(), static_cast<size_t>(at) + data.size());
    EXPECT_EQ(0, memcmp(&out[at], data.data(), data.size()));
}

TEST_F(MusicSound, RefusedCalls)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<uint8_t> junk(64, 'j');
    EXPECT_EQ(0, sndPlaySound(junk.data(), SND_ASYNC | SND_MEMORY)) << "not a WAVE image";
    std::vector<uint8_t> wav(WAVHDR, WAVHDR + 44);
    wav[20] = 3; // not PCM
    EXPECT_EQ(0, sndPlaySound(wav.data(), SND_ASYNC | SND_MEMORY));
    EXPECT_EQ(0, sndPlaySound(nullptr, SND_ASYNC)) << "only asynchronous memory images";
    EXPECT_EQ(1, sndPlaySound(nullptr, SND_ASYNC | SND_MEMORY)) << "stopping is always possible";
    EXPECT_EQ(0, sndIsOpen());

    // Sound switched off by the caller: the device is never opened.
    sndEnable(0);
    std::vector<uint8_t> silence(WAVHDR, WAVHDR + 44);
    silence.resize(44 + 4000);
    silence[4] = static_cast<uint8_t>(4000 + 36);
    silence[5] = silence[6] = silence[7] = 0;
    silence[40] = static_cast<uint8_t>(4000 & 0xff);
    silence[41] = static_cast<uint8_t>(4000 >> 8);
    silence[42] = silence[43] = 0;
    EXPECT_EQ(0, sndPlaySound(silence.data(), SND_ASYNC | SND_MEMORY));
    EXPECT_EQ(0, sndIsOpen());
    sndEnable(1);
    EXPECT_EQ(1, sndPlaySound(silence.data(), SND_ASYNC | SND_MEMORY));
    EXPECT_EQ(1, sndIsOpen());
}

// ALSA without a sound card (as CI has it): the play finds no device, the
// service is silent and says so to its caller, and ALSA's own complaints go
// to the debug log, not to standard error.
TEST_F(MusicSound, NoSoundCardLeavesStandardErrorToTheCaller)
{
    char log[] = "/tmp/music_logXXXXXX", err[] = "/tmp/music_errXXXXXX";
    int logfd = mkstemp(log), errfd = mkstemp(err);
    ASSERT_GE(logfd, 0);
    ASSERT_GE(errfd, 0);
    close(logfd);
    ASSERT_EQ(0, SYS_DbgLogFile(log));
    SYS_DbgSetFlag(1);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    std::vector<uint8_t> image(WAVHDR, WAVHDR + 44);
    image.resize(44 + 4000, 0x80);
    image[4] = static_cast<uint8_t>(4000 + 36);
    image[5] = image[6] = image[7] = 0;
    image[40] = static_cast<uint8_t>(4000 & 0xff);
    image[41] = static_cast<uint8_t>(4000 >> 8);
    image[42] = image[43] = 0;

    fflush(stderr);
    const int saved = dup(2);
    dup2(errfd, 2);
    const int played = sndPlaySound(image.data(), SND_ASYNC | SND_MEMORY);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(errfd);
    SYS_DbgSetFlag(0);
    std::ifstream errin(err), login(log);
    std::stringstream errtext, logtext;
    errtext << errin.rdbuf();
    logtext << login.rdbuf();
    unlink(err);
    unlink(log);
    if (played == 1)
        GTEST_SKIP() << "this machine has a sound card that ALSA opens";

    EXPECT_EQ(1, sndIsSilent());
    EXPECT_EQ(0, sndIsOpen());
    EXPECT_EQ("", errtext.str()) << "nothing of ALSA's on standard error";
    EXPECT_NE(std::string::npos, logtext.str().find("no audio device (")) << logtext.str();
    if (void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(alsa);
        EXPECT_NE(std::string::npos, logtext.str().find("] ALSA ")) << "what ALSA said is in the log\n"
                                                                    << logtext.str();
    }
    sndDone();
    EXPECT_EQ(0, sndIsSilent()) << "a later play looks for a device again";
}

TEST_F(MusicSound, NoDeviceRunsSilentWithOneLogLine)
{
    char log[] = "/tmp/music_logXXXXXX";
    int fd = mkstemp(log);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(0, SYS_DbgLogFile(log));
    SYS_DbgSetFlag(1);
    setenv("SDL_AUDIODRIVER", "no_such_audio_driver", 1);
    MUSIC_LOAD(toneFile(2, kRate).c_str());
    MUSIC_PLAY(0);
    MUSIC_PLAY(500);
    MUSIC_STOP();
    SYS_DbgSetFlag(0);
    EXPECT_EQ(0, sndIsOpen());
    EXPECT_NE(nullptr, MUSICBUFFER);

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    unlink(log);
    const std::string s = text.str();
    size_t first = s.find("no audio device (");
    ASSERT_NE(std::string::npos, first) << s;
    EXPECT_EQ(std::string::npos, s.find("no audio device (", first + 1)) << "said once";
    EXPECT_NE(std::string::npos, s.find("[vorbis][vorbis.cpp:")) << s;
    EXPECT_NE(std::string::npos, s.find(" - rate: 44100Hz\n")) << s;
}
