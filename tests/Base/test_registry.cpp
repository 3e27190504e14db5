// Init/exit registry of the binding layer, LOG/PASSTR, the start of the
// layer and the library's start and stop. The registry and the library are
// process-wide, so each case runs in a child process.
#include "test_core_support.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>

using namespace coretest;

namespace {

std::string g_calls; // letters of the procedures called, in order

void ProcA(void)
{
    g_calls += "A";
}
void ProcB(void)
{
    g_calls += "B";
}
void ProcC(void)
{
    g_calls += "C";
}
void ProcD(void)
{
    g_calls += "D";
}

void StartLog(void)
{
    SYS_CfgDone();
    SYS_DbgSetFlag(0);
    Args args({"-v"});
    SYS_CfgInit(args.argc(), args.argv());
    SYS_DbgInit();
}

// The registry's lines of the log (the banner and system lines left out).
std::vector<std::string> RegistryLines(const std::string &log)
{
    std::vector<std::string> out;
    for (const std::string &l : Lines(log))
        if (l.rfind("[init]", 0) == 0 || l.rfind("[exit]", 0) == 0)
            out.push_back(l);
    return out;
}

struct InitCase {
    const char *what;
    std::function<void()> setup;
    std::string calls;              // procedures called by SYS_SYSINIT, in order
    std::vector<std::string> names; // names in the "[init] call : " lines, in order
};

TEST(Registry, InitRunsLowestLevelFirst)
{
    const std::string longname(40, 'n');
    std::vector<InitCase> cases = {
        {"levels in order",
         [] {
             SYS_REGISTERINITPROC("texture loader", SYS_TL, ProcD);
             SYS_REGISTERINITPROC("window manager", SYS_WM, ProcA);
             SYS_REGISTERINITPROC("GLU", SYS_GLU, ProcC);
             SYS_REGISTERINITPROC("GL", SYS_GL, ProcB);
         },
         "ABCD",
         {"window manager", "GL", "GLU", "texture loader"}},
        {"same level keeps the second",
         [] {
             SYS_REGISTERINITPROC("first", 5, ProcA);
             SYS_REGISTERINITPROC("second", 5, ProcB);
         },
         "B",
         {"second"}},
        {"remove frees the lowest slot with that exact name",
         [] {
             SYS_REGISTERINITPROC("twin", 1, ProcA);
             SYS_REGISTERINITPROC("twin", 2, ProcB);
             SYS_REGISTERINITPROC("Other", 3, ProcC);
             SYS_REMOVEINITPROC("twin");
             SYS_REMOVEINITPROC("other"); // case-sensitive: no match
             SYS_REMOVEINITPROC("nobody");
         },
         "BC",
         {"twin", "Other"}},
        {"names are cut to 32 characters",
         [longname] { SYS_REGISTERINITPROC(longname, 31, ProcA); },
         "A",
         {std::string(32, 'n')}},
        {"levels outside 0..31 are ignored",
         [] {
             SYS_REGISTERINITPROC("low", -1, ProcA);
             SYS_REGISTERINITPROC("high", 32, ProcB);
             SYS_REGISTERINITPROC("max", INT_MAX, ProcC);
         },
         "",
         {}},
        {"exit registrations do not run at init", [] { SYS_REGISTEREXITPROC("exit only", 1, ProcA); }, "", {}},
    };
    for (const InitCase &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(RunInChild(dir.path,
                             [&] {
                                 StartLog();
                                 c.setup();
                                 SYS_SYSINIT();
                                 printf("calls=%s\n", g_calls.c_str());
                                 return 0;
                             }),
                  0);
        EXPECT_EQ(ReadFile(dir / "stdout.txt"), "calls=" + c.calls + "\n");
        std::vector<std::string> expected = {"[init] --- subsystems"};
        for (const std::string &n : c.names) {
            expected.push_back("[init] -------------------------");
            expected.push_back("[init] call : " + n);
        }
        expected.push_back("[init] --- end");
        EXPECT_EQ(RegistryLines(ReadFile(dir / "debug.log")), expected);
    }
}

TEST(Registry, SlotsStayValidAfterInit)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             SYS_REGISTERINITPROC("again", 3, ProcA);
                             SYS_SYSINIT();
                             SYS_SYSINIT();
                             return g_calls == "AA" && INITLIST[3].VALID && INITLIST[3].NAME == "again" &&
                                            INITSYSINITIALIZED && !INITLIST[2].VALID
                                        ? 0
                                        : 1;
                         }),
              0);
}

void AtExitMarker(void)
{
    FILE *f = fopen("atexit.txt", "w");
    if (f) {
        fputs("exit handlers ran\n", f);
        fclose(f);
    }
}

TEST(Registry, ExitRunsHighestFirstStopsTheLibraryAndEnds)
{
    ScratchDir dir;
    int rc = RunInChild(dir.path, [&]() -> int {
        SYS_MemDone(); // forget the blocks of other tests in this process
        SYS_CfgDone();
        Args args({"-v", "-debug-memleak"});
        SYS_BaseInit(nullptr, args.argc(), args.argv(), nullptr);
        atexit(AtExitMarker);
        SYS_REGISTEREXITPROC("Release A", 0, [] { LOG("proc A ran"); });
        SYS_REGISTEREXITPROC("Release B", 2, [] { LOG("proc B ran"); });
        SYS_REGISTEREXITPROC("Release C", 7, [] { LOG("proc C ran"); });
        SYS_REGISTEREXITPROC("Removed", 9, [] { LOG("must not run"); });
        SYS_REMOVEEXITPROC("Removed");
        PASSTR("leave the shared buffer allocated");
        SYS_SYSEXIT(7);
    });
    EXPECT_EQ(rc, 7);
    std::string log = ReadFile(dir / "debug.log");
    std::vector<std::string> lines;
    for (const std::string &l : Lines(log))
        if (l.rfind("[exit]", 0) == 0 || l.rfind("proc ", 0) == 0 || l.rfind("--- End", 0) == 0 ||
            l.rfind("must", 0) == 0)
            lines.push_back(l);
    std::vector<std::string> expected = {"[exit] --- subsystems",
                                         "[exit] call : Release C",
                                         "proc C ran",
                                         "[exit] call : Release B",
                                         "proc B ran",
                                         "[exit] call : Release A",
                                         "proc A ran",
                                         "[exit]",
                                         "--- End of log."};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ReadFile(dir / "atexit.txt"), "exit handlers ran\n") << "the process ends through exit()";
    // The library was stopped: the leak report was written, and nothing of the
    // registry (not even PASSTR's buffer) is left in it.
    std::string report = ReadFile(dir / "debug.memleaks");
    EXPECT_NE(report.find("No memory allocated."), std::string::npos) << report;
}

TEST(Registry, LogAndPasstr)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             StartLog();
                             LOG("one line");
                             _LOG("no line feed");
                             _LOG(" continued\n");
                             LOG(std::string(300, 'L'));
                             const char *a = PASSTR("longer text first");
                             std::string first = a;
                             const char *b = PASSTR("short");
                             // The buffer never shrinks: a shorter text reuses it.
                             if (a != b || first != "longer text first" || std::string(b) != "short")
                                 return 1;
                             const char *c = PASSTR(std::string(400, 'p'));
                             if (strlen(c) != 255)
                                 return 2;
                             if (SYS_MemSize(c) != 255 + 5)
                                 return 3;
                             return 0;
                         }),
              0);
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find("\none line\nno line feed continued\n"), std::string::npos);
    // 300 characters and the line feed are cut to 255 characters: no line feed.
    EXPECT_NE(log.find(std::string(255, 'L')), std::string::npos);
    EXPECT_EQ(log.find(std::string(256, 'L')), std::string::npos);
}

TEST(Registry, UnitStartFillsDirectoriesAndChangesToTheProgram)
{
    ScratchDir dir;
    std::string home = dir / "home";
    mkdir(home.c_str(), 0755);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string exedir(exe, strrchr(exe, '/') - exe);
    const std::string logname = "qvtest-unit-" + std::to_string(getpid()) + ".log";
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             setenv("HOME", home.c_str(), 1);
                             SYS_CfgDone();
                             Args args({"-v", "-debug-log", logname});
                             BASE_UNITINIT(args.argc(), args.argv());
                             LOG("after the start");
                             char cwd[4096];
                             if (!getcwd(cwd, sizeof(cwd)))
                                 return 1;
                             printf("cwd=%s\nbase=%s\nhome=%s\n", cwd, BASEDIR.c_str(), HOMEDIR.c_str());
                             printf("exit0=%d %s\n", EXITLIST[0].VALID, EXITLIST[0].NAME.c_str());
                             printf("cpu=%d\n", CPU != nullptr);
                             SYS_BaseDone();
                             return 0;
                         }),
              0);
    std::string out = ReadFile(dir / "stdout.txt");
    EXPECT_NE(out.find("cwd=" + exedir + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("base=" + exedir + "/\n"), std::string::npos) << out;
    EXPECT_NE(out.find("home=" + home + "/\n"), std::string::npos) << out;
    EXPECT_NE(out.find("exit0=1 Release base lib ...\n"), std::string::npos) << out;
    // The whole log, banner included, lands in the program's directory.
    std::string log = ReadFile(exedir + "/" + logname);
    unlink((exedir + "/" + logname).c_str());
    EXPECT_NE(log.find("--- quorvane application framework 0.85\n"), std::string::npos) << log;
    EXPECT_NE(log.find("after the start\n"), std::string::npos);
    EXPECT_FALSE(Exists(dir / logname));
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_NE(out.find("cpu=1\n"), std::string::npos);
#endif
}

TEST(Registry, BaseInitLogsDirectoriesAndSystem)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             setenv("HOME", "/home/tester", 1);
                             SYS_CfgDone();
                             Args args({"-v", "-debug-base", "-debug-info"});
                             SYS_CPU_t *cpu = nullptr;
                             int rc = SYS_BaseInit(nullptr, args.argc(), args.argv(), &cpu);
                             int t0 = SYS_TimerGet();
                             SYS_BaseDone();
#if defined(__x86_64__) || defined(__i386__)
                             if (!cpu)
                                 return 2;
#endif
                             return rc == 0 && t0 >= 0 && t0 < 1000 ? 0 : 1;
                         }),
              0);
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find("][main.cpp:"), std::string::npos);
    EXPECT_NE(log.find(":SYS_BaseInit()] HOME: '/home/tester/'\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":SYS_BaseInit()] SYSTEM DIR: '"), std::string::npos);
    EXPECT_NE(log.find("[info][info.cpp:"), std::string::npos);
    EXPECT_NE(log.find("OS type: Linux\n"), std::string::npos);
    EXPECT_NE(log.find("Total memory: "), std::string::npos);
    EXPECT_NE(log.find("\n--- End of log.\n"), std::string::npos);
}

TEST(Registry, BaseInitRegistersTheGivenHandle)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             SYS_CfgDone();
                             void *self = dlopen(nullptr, RTLD_NOW);
                             Args args({});
                             SYS_BaseInit(self, args.argc(), args.argv(), nullptr);
                             SYS_dl_Module_t *m = SYS_DlGetList();
                             bool ok =
                                 m && strcmp(m->name, "Base") == 0 && m->hnd == self && SYS_DlOpen("Base") == self;
                             return ok ? 0 : 1;
                         }),
              0);
}

} // namespace
