// Pack archives: resolution order against disk and other archives, the
// read-only entry operations, and damaged archives that must be refused
// without adding anything.
//
// Archives stay open for the life of the process, so every test names its
// entries after its own temporary directory: no test sees another's entries.
#include "test_file_support.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using filetest::ErrorLog;
using filetest::Item;
using filetest::makePack;
using filetest::RawPack;
using filetest::readFile;
using filetest::TempDir;
using filetest::writeFile;

std::string tagOf(const TempDir &dir)
{
    return filetest::fs::path(dir.path()).filename().string();
}

// Writes the archive and opens it through the file layer.
void openPack(const std::string &path, const RawPack &p)
{
    writeFile(path, p.bytes());
    ASSERT_EQ(0, SYS_FilePackOpen(path.c_str())) << path;
    ASSERT_EQ(0, errGetLastError());
}

std::string readAll(SYS_File_t *f)
{
    std::string s;
    char buf[300];
    int n;
    while ((n = SYS_FileRead(f, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

std::string slurp(const std::string &name)
{
    SYS_File_t *f = SYS_FileOpen(name.c_str(), FILE_R);
    EXPECT_NE(nullptr, f) << name;
    if (!f)
        return "";
    std::string s = readAll(f);
    SYS_FileClose(f);
    return s;
}

TEST(PackOpen, EntriesReadBackCompressedAndStored)
{
    TempDir dir;
    std::string t = tagOf(dir);
    std::string text = filetest::sampleText(10000);
    std::string raw = filetest::noise(777);
    RawPack p = makePack({{t + "/text.txt", text}, {t + "/noise.bin", raw}, {t + "/empty", ""}});
    ASSERT_EQ(1, p.items[0].flags) << "text compresses";
    ASSERT_EQ(0, p.items[1].flags) << "noise is stored";
    openPack(dir / "a.dat", p);

    EXPECT_EQ(text, slurp(t + "/text.txt"));
    EXPECT_EQ(raw, slurp(t + "/noise.bin"));
    EXPECT_EQ("", slurp(t + "/empty"));
    EXPECT_EQ(10000, SYS_FileSize((t + "/text.txt").c_str()));
    EXPECT_EQ(0, SYS_FileExist((t + "/noise.bin").c_str()));
    EXPECT_EQ(-1, SYS_FileExist((t + "/TEXT.txt").c_str())) << "names are case-sensitive";

    SYS_PackList_t *pack = SYS_FindPack((t + "/noise.bin").c_str());
    ASSERT_NE(nullptr, pack);
    EXPECT_EQ(dir / "a.dat", pack->name);
    ASSERT_EQ(3u, pack->nr);
    EXPECT_EQ(10000u, pack->entries[0].original_size);
    EXPECT_EQ(p.items[0].size, pack->entries[0].size);
    EXPECT_EQ(p.items[0].offset, pack->entries[0].pack_offset);
    EXPECT_EQ(nullptr, pack->entries[0].buffer) << "nothing is decoded before an open";
    EXPECT_EQ(nullptr, SYS_FindPack((t + "/nothing").c_str()));
}

TEST(PackOpen, FileOnDiskBeatsTheSameNameInAPack)
{
    TempDir dir;
    std::string name = dir / "same.txt"; // an absolute name, also on disk
    openPack(dir / "p.dat", makePack({{name, "from the pack"}}));
    writeFile(name, "from the disk");
    EXPECT_EQ("from the disk", slurp(name));

    // Reading the archive itself by index ignores the disk.
    SYS_PackList_t *pack = SYS_FindPack(name.c_str());
    ASSERT_NE(nullptr, pack);
    void *data = nullptr;
    unsigned int len = 0;
    ASSERT_EQ(0, SYS_PackRead(pack, 0, &data, &len));
    EXPECT_EQ("from the pack", std::string(static_cast<const char *>(data), len));
    EXPECT_EQ(0, static_cast<const char *>(data)[len]) << "a terminator follows the data";
    _SYS_MemFree(&data, "test", 0);
    EXPECT_EQ(-1, SYS_PackRead(pack, 1, &data, &len));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_PackRead(nullptr, 0, &data, &len));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());

    filetest::fs::remove(name);
    EXPECT_EQ("from the pack", slurp(name));
}

// The chain: disk, then mapped directories, then archives.
TEST(PackOpen, MappedDirectoryComesBeforeAnArchive)
{
    TempDir dir;
    std::string t = tagOf(dir);
    openPack(dir / "p.dat", makePack({{t + "/both.txt", "pack"}, {t + "/pack-only.txt", "pack only"}}));
    writeFile(dir / ("mapped/" + t + "/both.txt"), "mapped");
    ASSERT_EQ(0, SYS_FilePackOpen((dir / "mapped").c_str()));
    EXPECT_EQ("mapped", slurp(t + "/both.txt"));
    EXPECT_EQ("pack only", slurp(t + "/pack-only.txt"));
    EXPECT_EQ(6, SYS_FileSize((t + "/both.txt").c_str()));
}

TEST(PackOpen, LaterPackHidesAnEarlierOne)
{
    TempDir dir;
    std::string t = tagOf(dir);
    openPack(dir / "first.dat", makePack({{t + "/x", "first x"}, {t + "/only-first", "1"}}));
    openPack(dir / "second.dat", makePack({{t + "/x", "second x"}}));
    EXPECT_EQ("second x", slurp(t + "/x"));
    EXPECT_EQ("1", slurp(t + "/only-first"));
    EXPECT_EQ(dir / "second.dat", SYS_FindPack((t + "/x").c_str())->name);
}

TEST(PackEntry, WritingModesAndWritesFailWithNoHandler)
{
    TempDir dir;
    std::string t = tagOf(dir);
    std::string name = t + "/ro.txt";
    openPack(dir / "ro.dat", makePack({{name, "read only"}}));
    for (int flags : {FILE_RW, FILE_APPEND, FILE_RW | FILE_TEXT}) {
        ErrorLog log;
        EXPECT_EQ(nullptr, SYS_FileOpen(name.c_str(), flags)) << flags;
        EXPECT_EQ(ERRNOHANDLER, errGetLastError()) << flags;
        ASSERT_EQ(1u, ErrorLog::calls().size());
        EXPECT_EQ(name, ErrorLog::calls()[0].second);
    }
    SYS_File_t *f = SYS_FileOpen(name.c_str(), FILE_R);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(-1, SYS_FileWrite(f, "x", 1));
    EXPECT_EQ(ERRNOHANDLER, errGetLastError());
    EXPECT_EQ(-1, SYS_FilePutStr(f, "x"));
    EXPECT_EQ(ERRNOHANDLER, errGetLastError());
    SYS_FileClose(f);
}

TEST(PackEntry, ReadSeekTellAndEndOfData)
{
    TempDir dir;
    std::string t = tagOf(dir);
    openPack(dir / "r.dat", makePack({{t + "/ten", "0123456789"}}));
    SYS_File_t *f = SYS_FileOpen((t + "/ten").c_str(), FILE_R);
    ASSERT_NE(nullptr, f);
    EXPECT_STREQ("Pack handler", f->handler->name);
    EXPECT_EQ(10, f->size);
    char buf[8];
    EXPECT_EQ(8, SYS_FileRead(f, buf, 8));
    EXPECT_EQ(0, SYS_FileEOF(f));
    EXPECT_EQ(2, SYS_FileRead(f, buf, 8)) << "the remaining bytes";
    EXPECT_EQ(std::string("89"), std::string(buf, 2));
    EXPECT_EQ(0, SYS_FileRead(f, buf, 8)) << "then nothing";
    EXPECT_NE(0, SYS_FileEOF(f));

    EXPECT_EQ(0, SYS_FileSeek(f, 3));
    EXPECT_EQ(3, SYS_FileTell(f));
    EXPECT_EQ(0, SYS_FileSeek(f, 10));
    EXPECT_EQ(10, SYS_FileTell(f)) << "the end itself is a valid position";
    EXPECT_EQ(0, SYS_FileSeek(f, 500));
    EXPECT_EQ(9, SYS_FileTell(f)) << "past the end lands on the last byte";
    EXPECT_EQ(1, SYS_FileRead(f, buf, 8));
    EXPECT_EQ('9', buf[0]);
    EXPECT_EQ(-1, SYS_FileSeek(f, -1));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    SYS_FileClose(f);

    // Reopening decodes again and starts at 0.
    f = SYS_FileOpen((t + "/ten").c_str(), FILE_R);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, SYS_FileTell(f));
    SYS_FileClose(f);
}

// The same text read line by line from a pack keeps its line ends; from disk
// it loses them.
TEST(PackEntry, LineReadsKeepTheLineFeedUnlikeDisk)
{
    TempDir dir;
    std::string t = tagOf(dir);
    std::string text = "first\nsecond\r\n\nlong line here\nlast";
    openPack(dir / "l.dat", makePack({{t + "/lines", text}}));
    writeFile(dir / "lines", text);

    auto lines = [](const std::string &name, int size) {
        std::vector<std::string> out;
        SYS_File_t *f = SYS_FileOpen(name.c_str(), FILE_TEXT);
        EXPECT_NE(nullptr, f);
        std::vector<char> buf(static_cast<size_t>(size));
        while (f && SYS_FileGetStr(f, buf.data(), size))
            out.push_back(buf.data());
        if (f)
            SYS_FileClose(f);
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"first\n", "second\r\n", "\n", "long line here\n", "last"}),
              lines(t + "/lines", 64));
    EXPECT_EQ((std::vector<std::string>{"first", "second", "", "long line here", "last"}), lines(dir / "lines", 64));
    // A line longer than the buffer comes in pieces of size - 1.
    EXPECT_EQ((std::vector<std::string>{"fir", "st\n", "sec", "ond", "\r\n", "\n", "lon", "g l", "ine", " he", "re\n",
                                        "las", "t"}),
              lines(t + "/lines", 4));

    SYS_File_t *f = SYS_FileOpen((t + "/lines").c_str(), FILE_R);
    ASSERT_NE(nullptr, f);
    char buf[4];
    EXPECT_EQ(nullptr, SYS_FileGetStr(f, nullptr, 4));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(nullptr, SYS_FileGetStr(f, buf, 0));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    SYS_FileClose(f);
}

// Two opens of one entry: each has its own position over the same decoded
// data, and closing one leaves the other readable. A script of interleaved
// steps runs against a stored and a compressed entry, and every result is
// checked against a model that keeps one position per open.
struct Step {
    int open; // which of the two opens (0 or 1)
    char op;  // 'o' open, 'c' close, 'r' read N, 's' seek N, 'l' line read of N bytes, 't' tell
    int n;
};

struct Script {
    const char *what;
    std::vector<Step> steps;
};

const Script scripts[] = {
    {"reads interleave", {{0, 'o', 0}, {1, 'o', 0}, {0, 'r', 7}, {1, 'r', 3}, {0, 'r', 5}, {1, 't', 0}, {0, 't', 0}}},
    {"a seek moves one open only", {{0, 'o', 0}, {1, 'o', 0}, {0, 's', 900}, {1, 'r', 10}, {0, 'r', 10}, {1, 't', 0}}},
    {"the first closed, the second reads on",
     {{0, 'o', 0}, {1, 'o', 0}, {1, 'r', 20}, {0, 'r', 4}, {0, 'c', 0}, {1, 'r', 50}, {1, 's', 2}, {1, 'r', 9}}},
    {"the second closed, the first reads on",
     {{0, 'o', 0}, {1, 'o', 0}, {1, 'c', 0}, {0, 'r', 4000}, {0, 's', 100}, {0, 'l', 64}}},
    {"reopened while the other reads",
     {{0, 'o', 0}, {1, 'o', 0}, {0, 'r', 30}, {0, 'c', 0}, {1, 'r', 11}, {0, 'o', 0}, {0, 'r', 5}, {1, 'r', 5}}},
    {"line reads keep their own place",
     {{0, 'o', 0}, {1, 'o', 0}, {0, 'l', 100}, {0, 'l', 100}, {1, 'l', 100}, {1, 't', 0}, {0, 't', 0}}},
    {"to the end and past it", {{0, 'o', 0}, {1, 'o', 0}, {0, 's', 5000}, {0, 'r', 10}, {0, 'r', 10}, {1, 'r', 8}}},
};

TEST(PackEntryTwice, EachOpenHasItsOwnPositionAndClosingOneLeavesTheOther)
{
    TempDir dir;
    std::string t = tagOf(dir);
    // Lines of the sample text, so that line reads have line ends to find.
    const std::string text = filetest::sampleText(3000, 5);
    const std::string raw = filetest::noise(3000, 9);
    RawPack p = makePack({{t + "/deflated", text}, {t + "/stored", raw}});
    ASSERT_EQ(1, p.items[0].flags);
    ASSERT_EQ(0, p.items[1].flags);
    openPack(dir / "twice.dat", p);
    SYS_PackList_t *pack = SYS_FindPack((t + "/stored").c_str());
    ASSERT_NE(nullptr, pack);

    struct Entry {
        std::string name;
        const std::string &content;
        const SYS_PackEntry_t &record;
    } entries[] = {{t + "/deflated", text, pack->entries[0]}, {t + "/stored", raw, pack->entries[1]}};

    for (const Entry &e : entries) {
        for (const Script &script : scripts) {
            SCOPED_TRACE(e.name + ": " + script.what);
            SYS_File_t *f[2] = {nullptr, nullptr};
            uint32_t pos[2] = {0, 0};
            const uint32_t size = static_cast<uint32_t>(e.content.size());
            for (size_t i = 0; i < script.steps.size(); i++) {
                const Step &s = script.steps[i];
                SCOPED_TRACE("step " + std::to_string(i));
                if (s.op == 'o') {
                    f[s.open] = SYS_FileOpen(e.name.c_str(), FILE_R);
                    ASSERT_NE(nullptr, f[s.open]);
                    pos[s.open] = 0;
                    continue;
                }
                SYS_File_t *file = f[s.open];
                ASSERT_NE(nullptr, file);
                if (s.op == 'c') {
                    EXPECT_EQ(0, SYS_FileClose(file));
                    f[s.open] = nullptr;
                } else if (s.op == 'r') {
                    std::string got(static_cast<size_t>(s.n), '\0');
                    uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(s.n), size - pos[s.open]);
                    ASSERT_EQ(static_cast<int>(want), SYS_FileRead(file, got.data(), s.n));
                    EXPECT_EQ(e.content.substr(pos[s.open], want), got.substr(0, want));
                    pos[s.open] += want;
                } else if (s.op == 's') {
                    EXPECT_EQ(0, SYS_FileSeek(file, s.n));
                    pos[s.open] = static_cast<uint32_t>(s.n) > size ? size - 1 : static_cast<uint32_t>(s.n);
                } else if (s.op == 'l') {
                    std::vector<char> buf(static_cast<size_t>(s.n));
                    std::string rest = e.content.substr(pos[s.open], static_cast<size_t>(s.n) - 1);
                    size_t lf = rest.find('\n');
                    std::string want = lf == std::string::npos ? rest : rest.substr(0, lf + 1);
                    ASSERT_NE(nullptr, SYS_FileGetStr(file, buf.data(), s.n));
                    // Noise may hold a zero byte: compare the bytes copied.
                    EXPECT_EQ(want, std::string(buf.data(), want.size()));
                    pos[s.open] += static_cast<uint32_t>(want.size());
                }
                for (int k = 0; k < 2; k++) {
                    if (f[k]) {
                        EXPECT_EQ(static_cast<long>(pos[k]), SYS_FileTell(f[k])) << "open " << k;
                    }
                }
                int open_count = (f[0] != nullptr) + (f[1] != nullptr);
                EXPECT_EQ(static_cast<uint32_t>(open_count), e.record.opens);
                EXPECT_EQ(open_count == 0, e.record.buffer == nullptr) << "the data lives while an open reads it";
            }
            for (SYS_File_t *file : f)
                if (file)
                    SYS_FileClose(file);
            EXPECT_EQ(0u, e.record.opens);
            EXPECT_EQ(nullptr, e.record.buffer) << "the last close releases the data";
        }
    }
}

// Threads that open, read, seek and close the same entries at the same time
// each see the whole content (the sanitizer build checks the memory use).
TEST(PackEntryTwice, ThreadsReadTheSameEntryAtOnce)
{
    TempDir dir;
    std::string t = tagOf(dir);
    const std::string text = filetest::sampleText(20000, 3);
    const std::string raw = filetest::noise(5000, 4);
    openPack(dir / "threads.dat", makePack({{t + "/deflated", text}, {t + "/stored", raw}}));

    // One open that every thread's own opens overlap with.
    SYS_File_t *held = SYS_FileOpen((t + "/deflated").c_str(), FILE_R);
    ASSERT_NE(nullptr, held);

    const int THREADS = 4, ROUNDS = 25;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < THREADS; k++)
        threads.emplace_back([&, k]() {
            for (int round = 0; round < ROUNDS; round++) {
                const bool deflated = (k + round) % 2 == 0;
                const std::string &content = deflated ? text : raw;
                SYS_File_t *f = SYS_FileOpen((t + (deflated ? "/deflated" : "/stored")).c_str(), FILE_R);
                if (!f) {
                    wrong++;
                    continue;
                }
                // Read in pieces of a size of this thread's own, then once
                // more from a position in the middle.
                std::string got;
                std::vector<char> piece(static_cast<size_t>(97 + 31 * k));
                int n;
                while ((n = SYS_FileRead(f, piece.data(), static_cast<int>(piece.size()))) > 0)
                    got.append(piece.data(), static_cast<size_t>(n));
                const long middle = static_cast<long>(content.size() / 3 + static_cast<size_t>(k));
                SYS_FileSeek(f, middle);
                n = SYS_FileRead(f, piece.data(), static_cast<int>(piece.size()));
                if (got != content || n <= 0 ||
                    content.compare(static_cast<size_t>(middle), static_cast<size_t>(n), piece.data(),
                                    static_cast<size_t>(n)) != 0)
                    wrong++;
                SYS_FileClose(f);
            }
        });
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(0, wrong.load());

    std::string rest(text.size(), '\0');
    ASSERT_EQ(static_cast<int>(text.size()), SYS_FileRead(held, rest.data(), static_cast<int>(text.size())));
    EXPECT_EQ(text, rest) << "the open held across all of it still reads from its start";
    SYS_FileClose(held);
    SYS_PackList_t *pack = SYS_FindPack((t + "/stored").c_str());
    ASSERT_NE(nullptr, pack);
    EXPECT_EQ(nullptr, pack->entries[0].buffer);
    EXPECT_EQ(nullptr, pack->entries[1].buffer);
}

// Damaged archives: each is refused with a precise code by SYS_PackOpen
// and with ERRNOHANDLER by SYS_FilePackOpen, and leaves no entry behind.
struct Damage {
    const char *what;
    int code;
    void (*apply)(RawPack &p, std::string &bytes);
};

const Damage damages[] = {
    {"bad magic", ERRWRONGFORMAT, [](RawPack &, std::string &b) { b[0] = 'X'; }},
    {"shorter than the magic", ERRWRONGFORMAT, [](RawPack &, std::string &b) { b = "QVP"; }},
    {"header cut short", ERRDATACORRUPTED, [](RawPack &, std::string &b) { b.resize(10); }},
    {"truncated catalog", ERRSTREAMERROR, [](RawPack &, std::string &b) { b.resize(b.size() - 5); }},
    {"catalog offset past end", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         p.catalog_offset = static_cast<uint32_t>(b.size()) + 100;
         b = p.bytes();
     }},
    {"catalog offset inside the header", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         p.catalog_offset = 4;
         b = p.bytes();
     }},
    {"catalog not a compressed block", ERRSTREAMERROR,
     [](RawPack &p, std::string &b) {
         p.catalog = filetest::catalogBytes(p.items);
         b = p.bytes();
     }},
    {"catalog lies about its size", ERRSTREAMERROR,
     [](RawPack &p, std::string &b) {
         p.catalog = filetest::le32(filetest::catalogBytes(p.items).size() + 3) + p.catalog.substr(4);
         b = p.bytes();
     }},
    {"huge entry count", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         p.count = 0x7FFFFFFFu;
         b = p.bytes();
     }},
    {"count one more than the items", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         p.count += 1;
         p.catalog = filetest::zblock(filetest::catalogBytes(p.items) + std::string(12, 'n'));
         b = p.bytes();
     }},
    {"name runs past the catalog", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         std::string c = filetest::catalogBytes(p.items);
         c.resize(c.size() - 2);
         p.catalog = filetest::zblock(c);
         b = p.bytes();
     }},
    {"entry offset past end", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         p.items[1].offset = 0xFFFFFF00u;
         filetest::recatalog(p);
         b = p.bytes();
     }},
    {"entry offset inside the header", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         p.items[0].offset = 2;
         filetest::recatalog(p);
         b = p.bytes();
     }},
    {"entry size past end", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         p.items[1].size += 4000;
         filetest::recatalog(p);
         b = p.bytes();
     }},
    {"entry size wraps around", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         p.items[1].size = 0xFFFFFFF0u;
         filetest::recatalog(p);
         b = p.bytes();
     }},
    {"compressed entry shorter than a block header", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         p.items[0].size = 8;
         filetest::recatalog(p);
         b = p.bytes();
     }},
    {"compressed entry size disagrees with its block", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         p.items[0].size -= 1;
         filetest::recatalog(p);
         b = p.bytes();
     }},
    {"empty entry name", ERRDATACORRUPTED,
     [](RawPack &p, std::string &b) {
         p.items[1].name = "";
         filetest::recatalog(p);
         b = p.bytes();
     }},
};

TEST(PackDamage, DamagedArchivesAreRefusedAndAddNothing)
{
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        std::string t = tagOf(dir);
        RawPack p = makePack({{t + "/a.txt", filetest::sampleText(3000)}, {t + "/b.bin", filetest::noise(500)}});
        ASSERT_EQ(1, p.items[0].flags);
        std::string bytes = p.bytes();
        d.apply(p, bytes);
        std::string path = dir / "bad.dat";
        writeFile(path, bytes);

        ErrorLog log;
        EXPECT_EQ(-1, SYS_PackOpen(path.c_str()));
        EXPECT_EQ(d.code, errGetLastError());
        EXPECT_EQ(-1, SYS_FilePackOpen(path.c_str()));
        EXPECT_EQ(ERRNOHANDLER, errGetLastError());
        EXPECT_EQ(-1, SYS_FileExist((t + "/a.txt").c_str()));
        EXPECT_EQ(-1, SYS_FileExist((t + "/b.bin").c_str()));
        EXPECT_EQ(nullptr, SYS_FindPack((t + "/a.txt").c_str()));
        EXPECT_TRUE(ErrorLog::calls().empty()) << "refusing an archive is not a failed file open";
    }
}

// An entry whose block decodes to another size than its header claims opens
// nowhere; the rest of the archive stays usable.
TEST(PackDamage, EntryWithALyingOriginalSizeFailsToOpen)
{
    TempDir dir;
    std::string t = tagOf(dir);
    std::string text = filetest::sampleText(3000);
    RawPack p = makePack({{t + "/liar", text}, {t + "/honest", "fine"}});
    ASSERT_EQ(1, p.items[0].flags);
    // Claim one byte more than the stream holds.
    p.data.replace(0, 4, filetest::le32(static_cast<uint32_t>(text.size()) + 1));
    openPack(dir / "liar.dat", p);

    ErrorLog log;
    EXPECT_EQ(nullptr, SYS_FileOpen((t + "/liar").c_str(), FILE_R));
    EXPECT_EQ(ERRSTREAMERROR, errGetLastError());
    ASSERT_EQ(1u, ErrorLog::calls().size());
    EXPECT_EQ(t + "/liar", ErrorLog::calls()[0].second);
    EXPECT_EQ("fine", slurp(t + "/honest"));
}

// Random byte damage anywhere in an archive: it is refused, or it opens and
// every entry either decodes to exactly its original size or fails with a
// code. Never a crash or a read out of bounds (checked by the sanitizer build).
TEST(PackDamage, RandomCorruptionIsRefusedOrDecodedExactly)
{
    TempDir dir;
    std::string t = tagOf(dir);
    std::string good = makePack({{t + "/a.txt", filetest::sampleText(3000)},
                                 {t + "/b.bin", filetest::noise(300)},
                                 {t + "/c", "hello\nworld\n"}})
                           .bytes();
    uint32_t x = 12345;
    auto next = [&x]() {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    int refused = 0;
    for (int round = 0; round < 300; round++) {
        std::string b = good;
        for (int k = 1 + next() % 3; k > 0; k--)
            b[next() % b.size()] = static_cast<char>(next());
        if (round % 7 == 0)
            b.resize(next() % b.size());
        std::string path = dir / "fuzz.dat";
        writeFile(path, b);
        if (SYS_PackOpen(path.c_str()) != 0) {
            EXPECT_NE(0, errGetLastError());
            refused++;
            continue;
        }
        SYS_PackList_t *pack = SYS_PackGetList();
        for (uint32_t i = 0; i < pack->nr; i++) {
            void *data = nullptr;
            unsigned int len = 0;
            if (SYS_PackRead(pack, i, &data, &len) == 0) {
                EXPECT_EQ(pack->entries[i].original_size, len);
                _SYS_MemFree(&data, "test", 0);
            } else {
                EXPECT_NE(0, errGetLastError());
            }
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(PackDamage, MissingArchiveAndNullName)
{
    TempDir dir;
    EXPECT_EQ(-1, SYS_PackOpen((dir / "absent.dat").c_str()));
    EXPECT_EQ(ERRFILENOTFOUND, errGetLastError());
    EXPECT_EQ(-1, SYS_PackOpen(nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

} // namespace
