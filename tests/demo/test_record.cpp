// The record of the parts' start states: its bytes read back as written,
// every kind of damage or foreign record refused, its file in the cache
// directory written whole or not at all, and the show run as a process that
// steps a part alone from it, or writes it again.
#include "demo/paths/paths_record.h"

#include "show_pack.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kKey = "driftmarrow particle paths\nrenderer test\n";

// A chain with made-up starts of parts 2, 4 and 5.
PATHS_CHAIN sample_chain(void)
{
    PATHS_CHAIN c;
    PATHS_CHAINSEED(&c);
    for (int part : {2, 4, 5}) {
        for (int k = 0; k < PATHS_STREAMS; ++k)
            c.STARTS[part - 1][k].SEED(1000 + part, static_cast<uint64_t>(k) * 7 + 1);
        c.KNOWN |= PATHS_PARTBIT(part);
    }
    return c;
}

bool same_starts(const PATHS_CHAIN &a, const PATHS_CHAIN &b, int part)
{
    return std::memcmp(a.STARTS[part - 1], b.STARTS[part - 1], sizeof a.STARTS[part - 1]) == 0;
}

// The check sum of a record's bytes made right again after a change.
std::string resealed(std::string bytes)
{
    const uint64_t h = PATHS_HASH(bytes.data(), bytes.size() - 8);
    for (int i = 0; i < 8; ++i)
        bytes[bytes.size() - 8 + i] = static_cast<char>((h >> (8 * i)) & 0xff);
    return bytes;
}

// BYTES with byte AT changed by F (and sealed again when SEAL).
std::string changed(std::string bytes, size_t at, unsigned char (*f)(unsigned char), bool seal)
{
    bytes.replace(at, 1, 1, static_cast<char>(f(static_cast<unsigned char>(bytes.at(at)))));
    return seal ? resealed(bytes) : bytes;
}

TEST(PathsRecord, ReadBackAsWritten)
{
    const PATHS_CHAIN written = sample_chain();
    const std::string bytes = PATHS_RECORDBYTES(kKey, 777, written);
    EXPECT_EQ(bytes.size(), 32 + kKey.size() + 3 * PATHS_STREAMS * 16 + 8);
    PATHS_CHAIN read;
    PATHS_CHAINSEED(&read);
    ASSERT_EQ(PATHS_RECORDPARSE(bytes, kKey, 777, &read), PATHS_RECORD_READ);
    EXPECT_EQ(read.KNOWN, written.KNOWN);
    for (int part : {1, 2, 4, 5})
        EXPECT_TRUE(same_starts(read, written, part)) << part;
    // Only the starts it holds: part 1's is the seed, never stored.
    PATHS_CHAIN seedOnly;
    PATHS_CHAINSEED(&seedOnly);
    const std::string empty = PATHS_RECORDBYTES(kKey, 777, seedOnly);
    EXPECT_EQ(empty.size(), 32 + kKey.size() + 8);
    ASSERT_EQ(PATHS_RECORDPARSE(empty, kKey, 777, &read), PATHS_RECORD_READ);
}

TEST(PathsRecord, DamagedOrForeignRecordsAreNotUsed)
{
    const std::string good = PATHS_RECORDBYTES(kKey, 777, sample_chain());
    const size_t states = 32 + kKey.size(); // the first start's first byte
    struct Case {
        const char *what;
        std::function<std::string(std::string)> change;
        PATHS_RECORDSTATE state;
    };
    const Case cases[] = {
        {"empty", [](std::string) { return std::string(); }, PATHS_RECORD_DAMAGED},
        {"text", [](std::string) { return std::string(200, 'x'); }, PATHS_RECORD_DAMAGED},
        {"header only", [](std::string b) { return b.substr(0, 40); }, PATHS_RECORD_DAMAGED},
        {"cut in a start", [&](std::string b) { return b.substr(0, states + 100); }, PATHS_RECORD_DAMAGED},
        {"last byte missing", [](std::string b) { return b.substr(0, b.size() - 1); }, PATHS_RECORD_DAMAGED},
        {"a byte more", [](std::string b) { return b + '\0'; }, PATHS_RECORD_DAMAGED},
        {"a byte more, sealed", [](std::string b) { return resealed(b + std::string(9, '\0')); }, PATHS_RECORD_DAMAGED},
        {"a state bit flipped",
         [&](std::string b) {
             return changed(
                 b, states + 3, [](unsigned char v) -> unsigned char { return v ^ 4; }, false);
         },
         PATHS_RECORD_DAMAGED},
        {"the check sum changed",
         [](std::string b) {
             return changed(
                 b, b.size() - 1, [](unsigned char v) -> unsigned char { return v ^ 1; }, false);
         },
         PATHS_RECORD_DAMAGED},
        {"another magic, sealed",
         [](std::string b) {
             return changed(
                 b, 0, [](unsigned char) -> unsigned char { return 'X'; }, true);
         },
         PATHS_RECORD_DAMAGED},
        {"an even increment, sealed",
         [&](std::string b) {
             return changed(
                 b, states + 8, [](unsigned char v) -> unsigned char { return v & 0xfe; }, true);
         },
         PATHS_RECORD_DAMAGED},
        {"part 1 listed, sealed",
         [](std::string b) {
             return changed(
                 b, 24, [](unsigned char v) -> unsigned char { return v | 1; }, true);
         },
         PATHS_RECORD_DAMAGED},
        {"a part 7 listed, sealed",
         [](std::string b) {
             return changed(
                 b, 24, [](unsigned char v) -> unsigned char { return v | 0x40; }, true);
         },
         PATHS_RECORD_DAMAGED},
        {"key length past the end, sealed",
         [](std::string b) {
             return changed(
                 b, 31, [](unsigned char) -> unsigned char { return 0x7f; }, true);
         },
         PATHS_RECORD_DAMAGED},
        {"another format version, sealed",
         [](std::string b) {
             return changed(
                 b, 8, [](unsigned char) -> unsigned char { return 2; }, true);
         },
         PATHS_RECORD_FOREIGN},
        {"another stream layout, sealed",
         [](std::string b) {
             return changed(
                 b, 16, [](unsigned char v) -> unsigned char { return v ^ 1; }, true);
         },
         PATHS_RECORD_FOREIGN},
        {"another particle count", [](std::string) { return PATHS_RECORDBYTES(kKey, 778, sample_chain()); },
         PATHS_RECORD_FOREIGN},
        {"another renderer",
         [](std::string) {
             return PATHS_RECORDBYTES("driftmarrow particle paths\nrenderer other\n", 777, sample_chain());
         },
         PATHS_RECORD_FOREIGN},
        {"a longer key", [](std::string) { return PATHS_RECORDBYTES(kKey + "tq 1\n", 777, sample_chain()); },
         PATHS_RECORD_FOREIGN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PATHS_CHAIN chain;
        PATHS_CHAINSEED(&chain);
        const PATHS_CHAIN before = chain;
        EXPECT_EQ(PATHS_RECORDPARSE(c.change(good), kKey, 777, &chain), c.state);
        EXPECT_EQ(chain.KNOWN, before.KNOWN);
        for (int part = 1; part <= PATHS_PARTS; ++part)
            EXPECT_TRUE(same_starts(chain, before, part)) << part;
    }
}

// A temporary directory as XDG_CACHE_HOME while alive.
class RecordFiles : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = showtest::TempDir("record");
        ASSERT_FALSE(root_.empty());
        const char *old = std::getenv("XDG_CACHE_HOME");
        had_ = old != nullptr;
        old_ = old ? old : "";
        setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    }
    void TearDown() override
    {
        if (had_)
            setenv("XDG_CACHE_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        chmod(root_.c_str(), 0700);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string root_, old_;
    bool had_ = false;
};

TEST_F(RecordFiles, TheDirectoryFollowsXdgCacheHomeThenHome)
{
    EXPECT_EQ(PATHS_RECORDDIR(), root_ + "/driftmarrow");
    setenv("XDG_CACHE_HOME", (root_ + "//").c_str(), 1);
    EXPECT_EQ(PATHS_RECORDDIR(), root_ + "/driftmarrow");
    const char *home = std::getenv("HOME");
    const std::string oldHome = home ? home : "";
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CACHE_HOME", "relative/cache", 1); // not absolute: as if unset
    EXPECT_EQ(PATHS_RECORDDIR(), "/home/someone/.cache/driftmarrow");
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(PATHS_RECORDDIR(), "/home/someone/.cache/driftmarrow");
    unsetenv("HOME");
    EXPECT_EQ(PATHS_RECORDDIR(), "");
    if (home)
        setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(RecordFiles, WrittenWholeInItsKeysFileAndReadBack)
{
    const std::string dir = PATHS_RECORDDIR();
    const PATHS_CHAIN written = sample_chain();
    PATHS_CHAIN read;
    PATHS_CHAINSEED(&read);
    EXPECT_EQ(PATHS_RECORDLOAD(dir, kKey, 777, &read), PATHS_RECORD_MISSING);
    std::string error;
    ASSERT_TRUE(PATHS_RECORDSAVE(dir, kKey, 777, written, &error)) << error;
    const std::string file = PATHS_RECORDFILE(dir, kKey);
    EXPECT_EQ(fs::path(file).parent_path(), fs::path(dir));
    EXPECT_EQ(fs::path(file).filename().string().rfind("paths-", 0), 0u);
    EXPECT_EQ(showtest::ReadFile(file), PATHS_RECORDBYTES(kKey, 777, written));
    // Nothing else is left in the directory (no temporary file).
    int entries = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    ASSERT_EQ(PATHS_RECORDLOAD(dir, kKey, 777, &read), PATHS_RECORD_READ);
    EXPECT_EQ(read.KNOWN, written.KNOWN);
    // Another key has a file of its own.
    EXPECT_NE(PATHS_RECORDFILE(dir, kKey + "x"), file);
    EXPECT_EQ(PATHS_RECORDLOAD(dir, kKey + "x", 777, &read), PATHS_RECORD_MISSING);
    // A directory in the record's place is no record.
    fs::remove(file);
    fs::create_directories(file);
    EXPECT_EQ(PATHS_RECORDLOAD(dir, kKey, 777, &read), PATHS_RECORD_MISSING);
}

TEST_F(RecordFiles, ADirectoryThatCannotBeWrittenLeavesNothingBehind)
{
    const PATHS_CHAIN chain = sample_chain();
    std::string error;
    // The cache root is a file: the directory cannot be made.
    std::ofstream(root_ + "/file") << "x";
    EXPECT_FALSE(PATHS_RECORDSAVE(root_ + "/file/driftmarrow", kKey, 777, chain, &error));
    EXPECT_NE(error.find("cannot make the directory"), std::string::npos) << error;
    EXPECT_FALSE(PATHS_RECORDSAVE("", kKey, 777, chain, &error));
    if (geteuid() != 0) { // root writes anywhere
        fs::create_directories(root_ + "/locked");
        chmod((root_ + "/locked").c_str(), 0500);
        EXPECT_FALSE(PATHS_RECORDSAVE(root_ + "/locked", kKey, 777, chain, &error));
        EXPECT_TRUE(fs::is_empty(root_ + "/locked"));
        chmod((root_ + "/locked").c_str(), 0700);
    }
    // The record's own name taken by a directory: the rename fails, the
    // temporary file goes.
    const std::string dir = root_ + "/taken";
    fs::create_directories(PATHS_RECORDFILE(dir, kKey) + "/inside");
    EXPECT_FALSE(PATHS_RECORDSAVE(dir, kKey, 777, chain, &error));
    EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
    int entries = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

} // namespace

// ---------------------------------------------------------------------------
// The record as the show uses it, the program run as a process
// ---------------------------------------------------------------------------

namespace {

// The show beside the small test pack, run without a display with a cache
// directory of its own.
class PathsRecordRun : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = showtest::TempDir("recordrun");
        ASSERT_FALSE(root_.empty());
        std::string error;
        app_ = showtest::MakeInstall(root_, {SHOW_EXE}, {}, &error);
        ASSERT_NE(app_, "") << error;
        cache_ = root_ + "/cache";
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    showtest::RunResult run(const std::vector<std::string> &args, const std::string &cache)
    {
        showtest::RunResult r =
            showtest::Run(app_ + "/driftmarrow", args, root_, 600, 0,
                          {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"XDG_CACHE_HOME", cache.c_str()}});
        EXPECT_FALSE(r.timedOut);
        log_ = showtest::ReadFile(app_ + "/debug.log");
        return r;
    }
    // The one record in the cache directory's driftmarrow/ ("" when there is
    // not exactly one; the GL driver may keep a cache of its own beside it).
    std::string record_file()
    {
        const std::set<std::string> files = showtest::FilesBelow(cache_ + "/driftmarrow");
        return files.size() == 1 ? cache_ + "/driftmarrow/" + *files.begin() : std::string();
    }
    bool logged(const std::string &line) const { return log_.find(line) != std::string::npos; }
    std::string root_, app_, cache_, log_;
};

// The first run steps parts 1 and 2 and records where parts 2 and 3 start;
// the second steps part 2 alone from the record and draws the same frame.
TEST_F(PathsRecordRun, APartFromTheRecordDrawsTheFrameOfTheWholeChain)
{
    showtest::RunResult r = run({"-v", "-shot", "62000", root_ + "/cold.png"}, cache_);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(logged("paths of parts 2, parts stepped 1 2")) << log_;
    const std::string record = record_file();
    ASSERT_NE(record, "") << "one record in " << cache_;
    r = run({"-v", "-shot", "62000", root_ + "/warm.png"}, cache_);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(logged(": read, starts of parts 1 2 3")) << log_;
    EXPECT_TRUE(logged("paths of parts 2, parts stepped 2")) << log_;
    const std::string cold = showtest::ReadFile(root_ + "/cold.png");
    ASSERT_FALSE(cold.empty());
    EXPECT_TRUE(cold == showtest::ReadFile(root_ + "/warm.png")) << "the part alone drew another frame";
    EXPECT_EQ(record_file(), record);
}

// A record that is damaged or made for something else is not used, and is
// written again; a cache directory that cannot be made costs a log line.
// The picture is the same every time.
TEST_F(PathsRecordRun, DamagedForeignOrUnwritableRecordsCostNothingButTime)
{
    const std::string shot = root_ + "/shot.png";
    showtest::RunResult r = run({"-v", "-shot", "5000", shot}, cache_);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string picture = showtest::ReadFile(shot), record = record_file();
    ASSERT_NE(record, "");
    const std::string good = showtest::ReadFile(record);
    const size_t key = good.find("\ntq ");
    ASSERT_NE(key, std::string::npos);
    struct Case {
        const char *what;
        std::string bytes;
        const char *state;
    };
    const Case cases[] = {
        {"a byte changed",
         changed(
             good, good.size() / 2, [](unsigned char v) -> unsigned char { return v ^ 0x10; }, false),
         "damaged"},
        {"another texture quality's",
         changed(
             good, key + 4, [](unsigned char) -> unsigned char { return '7'; }, true),
         "foreign"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(record, std::ios::binary | std::ios::trunc) << c.bytes;
        std::remove(shot.c_str());
        r = run({"-v", "-shot", "5000", shot}, cache_);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(logged(std::string(": ") + c.state + ", starts of parts 1\n")) << log_;
        EXPECT_TRUE(showtest::ReadFile(shot) == picture);
        EXPECT_TRUE(showtest::ReadFile(record) == good) << "the record is written again";
        EXPECT_EQ(record_file(), record);
    }
    // The cache root is a file: nothing can be written there, the run goes on.
    const std::string blocked = root_ + "/blocked";
    std::ofstream(blocked) << "not a directory";
    std::remove(shot.c_str());
    const std::set<std::string> before = showtest::FilesBelow(root_);
    r = run({"-v", "-shot", "5000", shot}, blocked);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(logged("paths record not written: cannot make the directory " + blocked + "/driftmarrow")) << log_;
    EXPECT_TRUE(showtest::ReadFile(shot) == picture);
    std::set<std::string> after = showtest::FilesBelow(root_);
    after.erase("shot.png");
    EXPECT_EQ(after, before);
    EXPECT_EQ(showtest::ReadFile(blocked), "not a directory");
}

} // namespace
