// Detail lines of the file layer: written with "debug-file", absent without
// it. Runs in a child process because the log and the switches are
// process-wide.
#include "test_core_support.h"
#include "test_file_support.h"

#include <regex>

namespace {

using coretest::Args;
using coretest::RunInChild;

// The log of a child that opens an archive, one of its entries and a disk
// file, with the given extra switches.
std::string logOf(const filetest::TempDir &dir, const std::vector<std::string> &switches)
{
    filetest::writeFile(dir / "pack.dat", filetest::makePack({{"entry.txt", "x"}}).bytes());
    filetest::writeFile(dir / "disk.txt", "y");
    int rc = RunInChild(dir.path(), [&] {
        std::vector<std::string> words = {"-v", "-debug-log", "file.log"};
        words.insert(words.end(), switches.begin(), switches.end());
        Args args(words);
        SYS_CfgInit(args.argc(), args.argv());
        SYS_DbgInit();
        if (SYS_FilePackOpen("pack.dat") != 0)
            return 1;
        SYS_File_t *a = SYS_FileOpen("entry.txt", FILE_R);
        SYS_File_t *b = SYS_FileOpen("disk.txt", FILE_R);
        if (!a || !b)
            return 2;
        SYS_FileClose(a);
        SYS_FileClose(b);
        SYS_DbgDone();
        return 0;
    });
    EXPECT_EQ(0, rc);
    return filetest::readFile(dir / "file.log");
}

TEST(FileLog, DetailLinesWithTheFileSwitch)
{
    filetest::TempDir dir;
    std::string log = logOf(dir, {"-debug-file"});
    const char *expected[] = {
        R"(\[file\]\[file\.cpp:\d+:SYS_FileOpen\(\)\] opening pack\.dat\.\.\.\n)",
        R"(\[file-regularfile\]\[file_regularfile\.cpp:\d+:\w+\(\)\] \[SYS_FileOpen_reg\] open : pack\.dat -> pack\.dat\n)",
        R"(\[file-pack\]\[file_pack\.cpp:\d+:\w+\(\)\] pack\.dat\n)",
        R"(\[file-pack\]\[file_pack\.cpp:\d+:\w+\(\)\]  - number of entries: 1\n)",
        R"(\[file-pack\]\[file_pack\.cpp:\d+:\w+\(\)\]  - catalog's offset: 13\n)",
        R"(\[file-pack\]\[file_pack\.cpp:\d+:\w+\(\)\]  - files:\n)",
        R"(\[file-pack\]\[file_pack\.cpp:\d+:\w+\(\)\]     - entry\.txt\n)",
        R"(\[file\]\[file\.cpp:\d+:SYS_FileOpen\(\)\] opening entry\.txt\.\.\.\n)",
        R"(\[file\]\[file\.cpp:\d+:SYS_FileOpen\(\)\] opening disk\.txt\.\.\.\n)",
    };
    size_t from = 0;
    for (const char *re : expected) {
        std::smatch m;
        std::string rest = log.substr(from);
        ASSERT_TRUE(std::regex_search(rest, m, std::regex(re))) << re << "\nin:\n" << log;
        from += static_cast<size_t>(m.position(0)) + static_cast<size_t>(m.length(0));
    }
}

TEST(FileLog, NoDetailLinesWithoutTheSwitch)
{
    filetest::TempDir dir;
    std::string log = logOf(dir, {});
    EXPECT_NE(std::string::npos, log.find("--- quorvane application framework")) << "the log itself is on";
    EXPECT_EQ(std::string::npos, log.find("[file")) << log;
}

} // namespace
