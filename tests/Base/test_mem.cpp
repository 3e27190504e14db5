// Tracked memory: allocation, release checks, resizing, the leak report and
// dumps. Cases that depend on the memory switches or read the whole live
// list run in a child process.
#include "test_core_support.h"

#include <cstring>
#include <thread>

using namespace coretest;

namespace {

// Live blocks listed in a leak report ("info -> N bytes" lines).
std::vector<std::string> ReportedBlocks(const std::string &report)
{
    std::vector<std::string> out;
    for (const std::string &l : Lines(report))
        if (l.find(" -> ") != std::string::npos && l.find(" bytes") != std::string::npos)
            out.push_back(l);
    return out;
}

// In a child: forget every block inherited from the parent, then start the
// library with ARGS (no processor measurement).
void StartLib(const std::vector<std::string> &words)
{
    SYS_MemDone();
    SYS_CfgDone();
    SYS_DbgSetFlag(0);
    Args args(words);
    SYS_BaseInit(nullptr, args.argc(), args.argv(), nullptr);
}

TEST(Mem, BlocksAreZeroFilledAndSized)
{
    auto *p = static_cast<unsigned char *>(SYS_MemGet(10, "ten"));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(p[i], 0);
    EXPECT_EQ(SYS_MemSize(p), 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(_SYS_MemFree(&p, "t", 1), 0);
    EXPECT_EQ(p, nullptr) << "the caller's pointer is cleared";
    EXPECT_EQ(SYS_MemFree(p), 0) << "releasing null does nothing";
    EXPECT_EQ(_SYS_MemFree(static_cast<void **>(nullptr), "t", 1), 0);

    EXPECT_EQ(SYS_MemGet(0, "nothing"), nullptr);

    errClear();
    EXPECT_EQ(SYS_MemSize(nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
}

TEST(Mem, StrDupCopiesAndTagsTheBlock)
{
    char *s = SYS_StrDup("hello");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "hello");
    EXPECT_EQ(SYS_MemSize(s), 6);
    SYS_MemFree(s);
    EXPECT_EQ(SYS_StrDup(nullptr), nullptr);
}

TEST(Mem, ReallocKeepsContents)
{
    char *p = nullptr;
    ASSERT_NE(SYS_MemRealloc(p, 4, "grow"), nullptr) << "a null pointer gets a new block";
    memcpy(p, "abcd", 4);
    char *q = SYS_MemRealloc(p, 8, "grow");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q, p) << "the new pointer is stored in the caller's variable";
    EXPECT_EQ(memcmp(p, "abcd\0\0\0\0", 8), 0) << "old bytes kept, new bytes zero";
    EXPECT_EQ(SYS_MemSize(p), 8);
    ASSERT_NE(SYS_MemRealloc(p, 2, "shrink"), nullptr);
    EXPECT_EQ(memcmp(p, "ab", 2), 0);
    EXPECT_EQ(SYS_MemSize(p), 2);
    EXPECT_EQ(SYS_MemRealloc(p, 0, "gone"), nullptr);
    EXPECT_EQ(p, nullptr) << "size 0 releases the block";
    EXPECT_EQ(_SYS_MemRealloc(static_cast<void **>(nullptr), 4, "t", 1, "x"), nullptr);
}

TEST(Mem, LeakReportCases)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        bool leak_one;                   // leave a 100-byte block allocated
        const char *report;              // report file, null when none is written
        std::vector<std::string> blocks; // expected "info -> size" lines (prefix up to " -> ")
        const char *total;
    };
    std::vector<Case> cases = {
        {"no switch, no report", {}, true, nullptr, {}, nullptr},
        {"nothing live", {"-debug-memleak"}, false, "debug.memleaks", {}, "Total: 0 bytes"},
        {"only the file name block",
         {"-debug-memleak", "-mf", "leaks.txt"},
         false,
         "leaks.txt",
         {"StrDup: leaks.txt -> 10 bytes"},
         "Total: 10 bytes"},
        {"a leaked block", {"-DEBUG-MEMLEAK"}, true, "debug.memleaks", {"leaky -> 100 bytes"}, "Total: 100 bytes"},
        {"mf without value", {"-debug-memleak", "-mf"}, false, "debug.memleaks", {}, "Total: 0 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(RunInChild(dir.path,
                             [&] {
                                 StartLib(c.args);
                                 if (c.leak_one)
                                     SYS_MemGet(100, "leaky");
                                 SYS_BaseDone();
                                 return 0;
                             }),
                  0);
        if (!c.report) {
            EXPECT_FALSE(Exists(dir / "debug.memleaks"));
            continue;
        }
        std::string report = ReadFile(dir / c.report);
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report.rfind("\n--- quorvane memory manager\n--- started : ", 0), 0u) << report;
        auto blocks = ReportedBlocks(report);
        ASSERT_EQ(blocks.size(), c.blocks.size()) << report;
        for (size_t i = 0; i < blocks.size(); i++) {
            EXPECT_EQ(blocks[i].substr(blocks[i].find("] ") + 2), c.blocks[i]);
            EXPECT_EQ(blocks[i].rfind("[test_mem.cpp:", 0) == 0 || blocks[i].rfind("[mem.cpp:", 0) == 0, true)
                << blocks[i];
        }
        if (c.blocks.empty()) {
            EXPECT_NE(report.find("\nNo memory allocated.\n"), std::string::npos);
        }
        EXPECT_NE(report.find(std::string("\n\n") + c.total + "\n---\n"), std::string::npos) << report;
    }
}

TEST(Mem, InfoTextIsCutTo31Characters)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             SYS_MemDone();
                             void *p = _SYS_MemGet(3, "a_rather_long_source_name.cpp", 12345, "and a long info text");
                             (void)p;
                             return SYS_MemInfo("report.txt");
                         }),
              0);
    auto blocks = ReportedBlocks(ReadFile(dir / "report.txt"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0],
              std::string("[a_rather_long_source_name.cpp:12345] and a long info text").substr(0, 31) + " -> 3 bytes");
}

TEST(Mem, DoubleReleaseIsReportedOnceAndHarmless)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             StartLib({"-v"});
                             auto *keep = static_cast<char *>(_SYS_MemGet(9, "k", 1, "survivor"));
                             strcpy(keep, "survivor");
                             char *p = SYS_StrDup("twice");
                             char *copy = p;
                             SYS_MemFree(p);
                             SYS_MemFree(copy); // second release of the same block
                             if (copy == nullptr)
                                 return 1; // a refused release leaves the pointer alone
                             int foreign[32] = {0};
                             void *f = &foreign[16];
                             SYS_MemFree(f); // never came from the allocator
                             SYS_MemInfo("after.txt");
                             return strcmp(keep, "survivor") == 0 ? 0 : 2;
                         }),
              0);
    std::string log = ReadFile(dir / "debug.log");
    size_t first = log.find("\n!!! Already released or corrupted memory area: 0x");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("!!!  - SYS_MemFree position: [test_mem.cpp:"), std::string::npos);
    EXPECT_NE(log.find("!!!  - data: 0x"), std::string::npos);
    size_t second = log.find("!!! Already released", first + 10);
    ASSERT_NE(second, std::string::npos) << "the foreign pointer is reported too";
    EXPECT_EQ(log.find("!!! Already released", second + 10), std::string::npos) << "each bad release once";
    // The live list is intact: the other block is still listed.
    auto blocks = ReportedBlocks(ReadFile(dir / "after.txt"));
    bool survivor = false;
    for (auto &b : blocks)
        survivor |= b == "[k:1] survivor -> 9 bytes";
    EXPECT_TRUE(survivor);
}

TEST(Mem, CorruptedHeaderIsReportedWithItsInfo)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             StartLib({"-v"});
                             auto *p = static_cast<unsigned char *>(SYS_MemGet(16, "victim"));
                             // An underflow from a neighbouring buffer overwrites the marker.
                             unsigned char *header = p - 64;
                             uint32_t saved;
                             memcpy(&saved, header, 4);
                             memset(header, 0xAB, 4);
                             SYS_MemFree(p);
                             if (!p)
                                 return 1;
                             memcpy(header, &saved, 4);
                             SYS_MemFree(p); // restored: now it goes
                             return p == nullptr ? 0 : 2;
                         }),
              0);
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find("!!!  - data: 0xabababab\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] victim'\n"), std::string::npos) << log;
}

TEST(Mem, DoubleReleaseWithDfreeEndsTheProcess)
{
    ScratchDir dir;
    int rc = RunInChild(dir.path, [&] {
        StartLib({"-v", "-debug-dfree"});
        char *p = SYS_StrDup("twice");
        char *copy = p;
        SYS_MemFree(p);
        SYS_MemFree(copy);
        return 0; // not reached
    });
    EXPECT_EQ(rc, 1);
    EXPECT_NE(ReadFile(dir / "debug.log").find("!!! Already released or corrupted memory area"), std::string::npos);
}

TEST(Mem, AllocationLogAndDump)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             StartLib({"-v", "-debug-memalloc"});
                             auto *p = static_cast<char *>(_SYS_MemGet(5, "src.cpp", 7, "dumpme"));
                             memcpy(p, "ABCDE", 5);
                             int rc = SYS_MemDump(p);
                             errClear();
                             int bad = SYS_MemDump(nullptr);
                             return rc == 0 && bad == -1 && errGetLastError() == ERRWRONGPARAMETER ? 0 : 1;
                         }),
              0);
    EXPECT_EQ(ReadFile(dir / "[src.cpp:7] dumpme.memdump"), "ABCDE");
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find("[mem][mem.cpp:"), std::string::npos);
    EXPECT_NE(log.find(" - allocated: 0x"), std::string::npos);
    EXPECT_NE(log.find(" 'dumpme'\n"), std::string::npos);
}

TEST(Mem, ReportFileThatCannotBeCreated)
{
    errClear();
    EXPECT_EQ(SYS_MemInfo("/nonexistent-dir/x/report.txt"), -1);
    EXPECT_EQ(errGetLastError(), ERRFILECREATIONERROR);
}

TEST(Mem, ConcurrentAllocationKeepsTheListWhole)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             SYS_MemDone();
                             std::vector<std::thread> ts;
                             for (int t = 0; t < 4; t++)
                                 ts.emplace_back([] {
                                     std::vector<void *> kept;
                                     for (int i = 0; i < 20000; i++) {
                                         void *p = SYS_MemGet(16 + i % 64, "worker");
                                         if (i % 1000 == 0) {
                                             kept.push_back(p);
                                         } else {
                                             SYS_MemFree(p);
                                         }
                                     }
                                 });
                             for (auto &t : ts)
                                 t.join();
                             return SYS_MemInfo("report.txt");
                         }),
              0);
    EXPECT_EQ(ReportedBlocks(ReadFile(dir / "report.txt")).size(), 4u * 20u);
}

TEST(Mem, PhysicalMemory)
{
    uint64_t total = SYS_MemTotal();
    uint64_t avail = SYS_MemAvail();
    EXPECT_GT(total, 16ull * 1024 * 1024);
    EXPECT_GT(avail, 0u);
    EXPECT_LE(avail, total);
    EXPECT_EQ(total % 1024, 0u) << "the kernel reports kilobytes";
}

TEST(Mem, BindingLayerForms)
{
    auto *p = static_cast<int *>(SYS_MEMGET(sizeof(int) * 4, "pas block"));
    ASSERT_NE(p, nullptr);
    p[3] = 7;
    ASSERT_NE(SYS_MEMREALLOC(p, sizeof(int) * 8, "pas block"), nullptr);
    EXPECT_EQ(p[3], 7);
    EXPECT_EQ(SYS_MemSize(p), static_cast<long>(sizeof(int) * 8));
    SYS_MEMFREE(p);
    EXPECT_EQ(p, nullptr);
}

} // namespace

// The room a memory control group leaves, over trees of /proc/self and the
// group files of one hierarchy: v2 and v1, a limit on the group or above it,
// the file cache counted as room, and no limit at all.
TEST(MemCgroup, RoomIsTheTightestLimitLeftAboveTheGroup)
{
    constexpr uint64_t MB = uint64_t{1} << 20;
    struct File {
        const char *path, *text;
    };
    struct Case {
        const char *name, *mountinfo, *cgroup;
        std::vector<File> files;
        uint64_t room;
    };
    const char *v2mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
    const char *v1mount = "36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
                          "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
    const Case cases[] = {
        {"v2 own group",
         v2mount,
         "0::/a/b\n",
         {{"a/b/memory.max", "1073741824\n"},
          {"a/b/memory.current", "104857600\n"},
          {"a/b/memory.stat", "anon 83886080\nfile 20971520\n"},
          {"a/memory.max", "max\n"}},
         944 * MB},
        {"v2 parent tighter",
         v2mount,
         "0::/a/b\n",
         {{"a/b/memory.max", "1073741824\n"},
          {"a/b/memory.current", "104857600\n"},
          {"a/memory.max", "524288000\n"},
          {"a/memory.current", "209715200\n"}},
         300 * MB},
        {"v2 over its limit",
         v2mount,
         "0::/c\n",
         {{"c/memory.max", "1048576\n"}, {"c/memory.current", "2097152\n"}},
         0},
        {"v2 no limit", v2mount, "0::/a\n", {{"a/memory.max", "max\n"}, {"a/memory.current", "1000\n"}}, UINT64_MAX},
        {"v1 group",
         v1mount,
         "5:devices:/\n4:memory:/x\n0::/\n",
         {{"memory/x/memory.limit_in_bytes", "838860800\n"},
          {"memory/x/memory.usage_in_bytes", "314572800\n"},
          {"memory/x/memory.stat", "cache 104857600\ntotal_cache 104857600\n"},
          {"memory/memory.limit_in_bytes", "9223372036854771712\n"}},
         600 * MB},
        {"v1 without a limit",
         v1mount,
         "4:memory:/x\n",
         {{"memory/x/memory.limit_in_bytes", "9223372036854771712\n"}},
         UINT64_MAX},
        {"no group files", v2mount, "0::/gone\n", {}, UINT64_MAX},
        {"damaged limit", v2mount, "0::/d\n", {{"d/memory.max", "12ab\n"}}, UINT64_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string proc = dir.path + "/proc", root = dir.path + "/root";
        ASSERT_EQ(std::system(("mkdir -p " + proc + "/self " + root + "/sys/fs/cgroup").c_str()), 0);
        WriteFile(proc + "/self/mountinfo", c.mountinfo);
        WriteFile(proc + "/self/cgroup", c.cgroup);
        for (const File &f : c.files) {
            const std::string path = root + "/sys/fs/cgroup/" + f.path;
            ASSERT_EQ(std::system(("mkdir -p " + path.substr(0, path.rfind('/'))).c_str()), 0);
            WriteFile(path, f.text);
        }
        EXPECT_EQ(SYS_MemCgroupRoom(proc.c_str(), root.c_str()), c.room);
    }
}
