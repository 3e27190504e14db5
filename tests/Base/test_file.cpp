// File layer over plain files and mapped directories: opening modes, the
// handler chain's failures and their error callback, line reads, sizes.
#include "test_file_support.h"

namespace {

using filetest::ErrorLog;
using filetest::readFile;
using filetest::TempDir;
using filetest::writeFile;

TEST(FileOpen, UnknownNameFailsWithNoHandlerAndTheCallbackSeesTheName)
{
    TempDir dir;
    ErrorLog log;
    std::string name = dir / "missing.txt";
    EXPECT_EQ(nullptr, SYS_FileOpen(name.c_str(), FILE_R));
    EXPECT_EQ(ERRNOHANDLER, errGetLastError());
    ASSERT_EQ(1u, ErrorLog::calls().size());
    EXPECT_EQ(ERRNOHANDLER, ErrorLog::calls()[0].first);
    EXPECT_EQ(name, ErrorLog::calls()[0].second);
    EXPECT_FALSE(filetest::fs::exists(name)) << "a read open must not create the file";
}

TEST(FileOpen, ReadWriteCreatesOnDiskAndReadsBack)
{
    TempDir dir;
    std::string name = dir / "new.bin";
    SYS_File_t *f = SYS_FileOpen(name.c_str(), FILE_RW);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, errGetLastError());
    EXPECT_EQ(name, f->name);
    EXPECT_EQ(FILE_RW, f->type);
    EXPECT_STREQ("Regular file handler", f->handler->name);
    EXPECT_EQ(0, SYS_FileWrite(f, "abc\0def", 7));
    EXPECT_EQ(0, SYS_FilePutStr(f, "-%d-%s", 42, "x"));
    EXPECT_EQ(12, SYS_FileTell(f));
    ASSERT_EQ(0, SYS_FileSeek(f, 4));
    char buf[16] = {};
    EXPECT_EQ(8, SYS_FileRead(f, buf, sizeof buf));
    EXPECT_EQ(std::string("def-42-x"), std::string(buf, 8));
    EXPECT_EQ(0, SYS_FileClose(f));
    EXPECT_EQ(std::string("abc\0def-42-x", 12), readFile(name));
    EXPECT_EQ(12, SYS_FileSize(name.c_str()));
}

TEST(FileOpen, ReadWriteTruncatesAndAppendExtends)
{
    TempDir dir;
    std::string name = dir / "log.txt";
    writeFile(name, "old contents");
    SYS_File_t *f = SYS_FileOpen(name.c_str(), FILE_RW | FILE_TEXT);
    ASSERT_NE(nullptr, f);
    SYS_FilePutStr(f, "one\n");
    SYS_FileClose(f);
    f = SYS_FileOpen(name.c_str(), FILE_APPEND);
    ASSERT_NE(nullptr, f);
    SYS_FilePutStr(f, "two\n");
    SYS_FileClose(f);
    EXPECT_EQ("one\ntwo\n", readFile(name));
}

TEST(FileOpen, ExistingFileThatCannotBeOpenedReportsNotOpen)
{
    TempDir dir;
    ErrorLog log;
    std::string name = dir / "no/such/dir/file.txt";
    EXPECT_EQ(nullptr, SYS_FileOpen(name.c_str(), FILE_RW));
    EXPECT_EQ(ERRFILENOTOPEN, errGetLastError());
    ASSERT_EQ(1u, ErrorLog::calls().size());
    EXPECT_EQ(name, ErrorLog::calls()[0].second);
}

TEST(FileOpen, DirectoryIsNotAFile)
{
    TempDir dir;
    EXPECT_EQ(nullptr, SYS_FileOpen(dir.path().c_str(), FILE_R));
    EXPECT_EQ(ERRNOHANDLER, errGetLastError());
    EXPECT_EQ(-1, SYS_FileExist(dir.path().c_str()));
    EXPECT_EQ(ERRFILENOTFOUND, errGetLastError());
}

TEST(FileOps, NullArgumentsAreRefused)
{
    char buf[8];
    EXPECT_EQ(nullptr, SYS_FileOpen(nullptr, FILE_R));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_FileSeek(nullptr, 0));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_FileRead(nullptr, buf, 8));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(nullptr, SYS_FileGetStr(nullptr, buf, 8));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_FilePutStr(nullptr, "x"));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_FileClose(nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_FileExist(nullptr));
    EXPECT_EQ(-1, SYS_FileSize(nullptr));
}

// Line reads from disk drop the line end, LF or CR LF, and a line longer
// than the buffer comes in pieces.
TEST(FileGetStr, DiskLinesLoseTheirLineEnd)
{
    TempDir dir;
    std::string name = dir / "lines.txt";
    writeFile(name, "alpha\nbeta\r\ngamma\n\r\n\nlast");
    SYS_File_t *f = SYS_FileOpen(name.c_str(), FILE_TEXT);
    ASSERT_NE(nullptr, f);
    char buf[64];
    std::vector<std::string> lines;
    while (SYS_FileGetStr(f, buf, sizeof buf))
        lines.push_back(buf);
    EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "gamma", "", "", "last"}), lines);
    EXPECT_NE(0, SYS_FileEOF(f));
    SYS_FileClose(f);

    f = SYS_FileOpen(name.c_str(), FILE_R);
    ASSERT_NE(nullptr, f);
    char small[4];
    ASSERT_NE(nullptr, SYS_FileGetStr(f, small, sizeof small));
    EXPECT_STREQ("alp", small);
    ASSERT_NE(nullptr, SYS_FileGetStr(f, small, sizeof small));
    EXPECT_STREQ("ha", small);
    SYS_FileClose(f);
}

TEST(FileExistAndSize, DiskFiles)
{
    TempDir dir;
    std::string name = dir / "five";
    writeFile(name, "12345");
    EXPECT_EQ(0, SYS_FileExist(name.c_str()));
    EXPECT_EQ(5, SYS_FileSize(name.c_str()));
    std::string missing = dir / "six";
    EXPECT_EQ(-1, SYS_FileExist(missing.c_str()));
    EXPECT_EQ(ERRFILENOTFOUND, errGetLastError());
    EXPECT_EQ(-1, SYS_FileSize(missing.c_str()));
    EXPECT_EQ(ERRFILENOTFOUND, errGetLastError());
}

// A mapped directory serves its files by their path relative to it; the
// plain file system still comes first.
TEST(FileMapDir, MappedDirectoryServesRelativeNames)
{
    TempDir dir;
    std::string root = dir / "mapped";
    std::string tag = filetest::fs::path(dir.path()).filename().string();
    std::string sub = "sub-" + tag + "/inner.txt";
    writeFile(root + "/" + sub, "from the mapped directory\nsecond\n");
    writeFile(root + "/top-" + tag + ".bin", std::string(300, 'z'));

    EXPECT_EQ(-1, SYS_FileExist(sub.c_str()));
    ASSERT_EQ(0, SYS_FilePackOpen(root.c_str()));
    EXPECT_EQ(0, errGetLastError());
    EXPECT_EQ(0, SYS_FilePackOpen(root.c_str())) << "mapping again is accepted without change";

    EXPECT_EQ(0, SYS_FileExist(sub.c_str()));
    EXPECT_EQ(300, SYS_FileSize(("top-" + tag + ".bin").c_str()));
    SYS_File_t *f = SYS_FileOpen(sub.c_str(), FILE_TEXT);
    ASSERT_NE(nullptr, f);
    EXPECT_STREQ("Dir pack handler", f->handler->name);
    EXPECT_EQ(sub, f->name) << "the record keeps the name it was opened with";
    char buf[64];
    ASSERT_NE(nullptr, SYS_FileGetStr(f, buf, sizeof buf));
    EXPECT_STREQ("from the mapped directory", buf);
    SYS_FileClose(f);

    // Files added after the mapping are not part of it until it is listed
    // again; then the new file is there and a deleted one is gone.
    writeFile(root + "/late-" + tag, "x");
    EXPECT_EQ(-1, SYS_FileExist(("late-" + tag).c_str()));
    filetest::fs::remove(root + "/top-" + tag + ".bin");
    ASSERT_EQ(0, SYS_FileRemapDir(root.c_str()));
    EXPECT_EQ(0, SYS_FileExist(("late-" + tag).c_str()));
    EXPECT_EQ(-1, SYS_FileExist(("top-" + tag + ".bin").c_str()));
    EXPECT_EQ(0, SYS_FileExist(sub.c_str()));

    EXPECT_EQ(-1, SYS_FileRemapDir((root + "/sub-" + tag).c_str())) << "a directory that was never mapped";
    EXPECT_EQ(ERRFILENOTFOUND, errGetLastError());
    EXPECT_EQ(-1, SYS_FileRemapDir(nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

TEST(FileMapDir, EntriesAreRelativeToTheRootInNameOrder)
{
    TempDir dir;
    writeFile(dir / "b.txt", "b");
    writeFile(dir / "a/z.txt", "z");
    writeFile(dir / "a/deeper/y.txt", "yy");
    SYS_FilePack_t pack{};
    ASSERT_EQ(0, SYS_FileMapDir(dir.path().c_str(), dir.path().c_str(), &pack));
    std::vector<std::pair<std::string, long>> got;
    for (int i = 0; i < pack.entries; i++)
        got.emplace_back(pack.entry_list[i]->name, pack.entry_list[i]->size);
    EXPECT_EQ((std::vector<std::pair<std::string, long>>{{"a/deeper/y.txt", 2}, {"a/z.txt", 1}, {"b.txt", 1}}), got);
    for (int i = 0; i < pack.entries; i++) {
        _SYS_MemFree(&pack.entry_list[i]->name, "test", 0);
        _SYS_MemFree(&pack.entry_list[i], "test", 0);
    }
    _SYS_MemFree(&pack.entry_list, "test", 0);

    EXPECT_EQ(-1, SYS_FileMapDir(nullptr, dir.path().c_str(), &pack));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

TEST(FilePackOpen, NameNoHandlerTakesIsRefused)
{
    TempDir dir;
    std::string plain = dir / "plain.txt";
    writeFile(plain, "not an archive at all");
    struct Case {
        const char *what;
        std::string name;
    } cases[] = {{"missing", dir / "nothing-here"}, {"not an archive", plain}};
    for (const Case &c : cases) {
        EXPECT_EQ(-1, SYS_FilePackOpen(c.name.c_str())) << c.what;
        EXPECT_EQ(ERRNOHANDLER, errGetLastError()) << c.what;
    }
    EXPECT_EQ(-1, SYS_FilePackOpen(nullptr));
    EXPECT_EQ(ERRNOHANDLER, errGetLastError());
}

} // namespace
