// Mutexes and threads, loadable modules with the function table, and the
// processor and system description.
#include "test_core_support.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <regex>
#include <sys/utsname.h>
#include <zlib.h>

using namespace coretest;

namespace {

// Sets up the thread functions before each test that uses this fixture, as the tests create
// mutexes and threads straight away.
class Threads : public ::testing::Test {
protected:
    void SetUp() override { SYS_ThreadInit(); }
};

TEST_F(Threads, NullMutexDoesNothing)
{
    // These calls return nothing, so the test passes by getting through them without a crash.
    SYS_MutexLock(nullptr);
    SYS_MutexUnlock(nullptr);
    SYS_MutexDestroy(nullptr);
}

// State shared by the counting threads. The value is a plain long, so it may be touched only while
// m is held.
struct Counter {
    SYS_Mutex_t *m;
    long value;
};

int CountUp(void *arg)
{
    auto *c = static_cast<Counter *>(arg);
    // Reading and writing back are separate steps, so if two threads got in at once, one of the
    // additions would be lost and the total would fall short.
    for (int i = 0; i < 100000; i++) {
        SYS_MutexLock(c->m);
        SYS_MutexLock(c->m); // the owner may take it again
        long v = c->value;
        c->value = v + 1;
        // Each lock needs its own unlock. After the first one the thread still owns the mutex, and
        // other threads get in only after the second.
        SYS_MutexUnlock(c->m);
        SYS_MutexUnlock(c->m);
    }
    // The value is not passed on: SYS_ThreadKill still returns 0 for this thread, which stands for
    // success and not for the thread's result.
    return 3;
}

TEST_F(Threads, MutexExcludesAndThreadsRun)
{
    Counter c{SYS_MutexCreate(), 0};
    ASSERT_NE(c.m, nullptr);
    SYS_Thread_t *t[4];
    for (auto &x : t) {
        x = SYS_ThreadCreate(CountUp, &c, 0, "counter");
        ASSERT_NE(x, nullptr);
    }
    // The name is read first, as the record is not used again after SYS_ThreadKill.
    for (auto &x : t) {
        EXPECT_STREQ(x->name, "counter");
        EXPECT_EQ(SYS_ThreadKill(x), 0) << "collects a finished thread";
    }
    // Four threads add 100000 each. The total is right only if each of them has finished its loop
    // by the time SYS_ThreadKill returns, which is also why the mutex can be destroyed afterwards.
    EXPECT_EQ(c.value, 400000);
    SYS_MutexDestroy(c.m);
}

// Passes results from the thread to the test. Only done is atomic; the other two fields are plain
// and may be read by the test once done is set.
struct SelfCheck {
    std::atomic<int> done{0};
    SYS_Thread_t *seen = nullptr;
    long tid = 0;
};

int FindSelf(void *arg)
{
    auto *s = static_cast<SelfCheck *>(arg);
    s->seen = SYS_ThreadSelf();
    // Without a record the id stays 0, which fails the test's check for a positive id instead of
    // crashing the thread.
    s->tid = s->seen ? s->seen->thread_id : 0;
    // This must stay the last write. Setting the flag earlier would let the test read seen and tid
    // while they are still being filled in.
    s->done = 1;
    return 0;
}

TEST_F(Threads, SelfFindsTheRecord)
{
    SelfCheck s;
    SYS_Thread_t *t = SYS_ThreadCreate(FindSelf, &s, 1, "self");
    ASSERT_NE(t, nullptr);
    // The structure is on this function's stack and the thread writes to it, so the test waits
    // here before it looks at the results.
    while (!s.done)
        SYS_Sleep(5);
    // The thread must get the very record that SYS_ThreadCreate returned, not a copy with the same
    // contents.
    EXPECT_EQ(s.seen, t);
    EXPECT_GT(s.tid, 0);
    EXPECT_EQ(t->arg, &s);
    EXPECT_EQ(SYS_ThreadKill(t), 0);
}

int Forever(void *arg)
{
    // Tells the starter that the thread is running. The loop below has no way out, so the thread
    // ends only when it is stopped from outside or the process ends.
    static_cast<std::atomic<int> *>(arg)->store(1);
    for (;;)
        SYS_Sleep(10);
    return 0;
}

TEST_F(Threads, KillStopsARunningThread)
{
    std::atomic<int> started{0};
    SYS_Thread_t *t = SYS_ThreadCreate(Forever, &started, -1, "forever");
    ASSERT_NE(t, nullptr);
    // Waiting for the flag makes sure that the kill meets a thread inside its loop and not one
    // that has yet to begin.
    while (!started)
        SYS_Sleep(5);
    EXPECT_EQ(SYS_ThreadKill(t), 0);
    EXPECT_EQ(SYS_ThreadKill(nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    // A thread without a function is refused with an error code, and no record is returned.
    EXPECT_EQ(SYS_ThreadCreate(nullptr, nullptr, 0, "none"), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
}

// Global because ExitEarly ignores its argument. The same variable is later handed to Forever as
// its start flag.
std::atomic<int> g_after_exit{0};
int ExitEarly(void *)
{
    SYS_ThreadExit(5);
    g_after_exit = 1; // never reached
    return 0;
}

TEST_F(Threads, ExitEndsTheCallingThreadAndLogs)
{
    ScratchDir dir;
    // Runs in a child because SYS_BaseInit and SYS_BaseDone set up and end the library for the
    // whole process, which would disturb the other tests.
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             SYS_CfgDone();
                             Args args({"-v"});
                             SYS_BaseInit(nullptr, args.argc(), args.argv(), nullptr);
                             SYS_Thread_t *t = SYS_ThreadCreate(ExitEarly, nullptr, 0, "early");
                             if (!t)
                                 return 1;
                             // Nothing here waits for the thread itself, so the pause gives it
                             // time to start, log and leave before the next thread is created.
                             SYS_Sleep(200);
                             SYS_Thread_t *stuck = SYS_ThreadCreate(Forever, &g_after_exit, 0, "stuck");
                             (void)stuck;
                             // Gives the second thread time to set its flag and enter its loop, so
                             // that it is still running when SYS_BaseDone looks for leftovers.
                             SYS_Sleep(50);
                             SYS_BaseDone();                   // reports the thread that is still running
                             return g_after_exit == 1 ? 0 : 2; // set by Forever, not by ExitEarly
                         }),
              0);
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find("[thread][thread.cpp:"), std::string::npos);
    EXPECT_NE(log.find("create thread: \"early\"\n"), std::string::npos);
    EXPECT_NE(log.find("thread created: \"early\" (priority: 0)\n"), std::string::npos);
    EXPECT_NE(log.find("[SYS_ThreadExit] thread: 'early' state: 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("!!! Unterminated thread: \"stuck\"\n"), std::string::npos) << log;
    // A thread that left through SYS_ThreadExit must not be reported, even though nobody called
    // SYS_ThreadKill for it.
    EXPECT_EQ(log.find("Unterminated thread: \"early\""), std::string::npos);
}

TEST_F(Threads, SelfOutsideAStartedThreadEndsTheProcess)
{
    ScratchDir dir;
    int rc = RunInChild(dir.path, [&] {
        SYS_CfgDone();
        Args args({"-v"});
        SYS_BaseInit(nullptr, args.argc(), args.argv(), nullptr);
        // The child's main thread was not made by SYS_ThreadCreate and no other thread was
        // started, so there is no list to search. The call logs this and ends the process with
        // code 1; the return of 0 is reached only if it comes back.
        SYS_ThreadSelf();
        return 0;
    });
    EXPECT_EQ(rc, 1);
    EXPECT_NE(ReadFile(dir / "debug.log").find("[thread] (thread.cpp:"), std::string::npos);
    EXPECT_NE(ReadFile(dir / "debug.log").find(") !!! list is NULL\n"), std::string::npos);
}

// --- modules -------------------------------------------------------------------

TEST(Modules, SystemLibraryByPlainName)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&]() -> int {
                             SYS_CfgDone();
                             Args args({"-v", "-debug-dl", "-debug-dlsymbols"});
                             SYS_CfgInit(args.argc(), args.argv());
                             SYS_DbgInit();
                             // The library has no dllInit, which is logged but does not make the
                             // load fail.
                             dlLib z = SYS_DlOpen("libz.so.1");
                             if (!z)
                                 return 1;
                             // The lookup returns an untyped pointer, so the cast has to match
                             // zlib's declaration of crc32 exactly; the compiler cannot check it.
                             auto crc =
                                 reinterpret_cast<uLong (*)(uLong, const Bytef *, uInt)>(SYS_DlGetProc(z, "crc32"));
                             // The checksum starts from 0 and covers the five letters without the
                             // terminator. A known result proves that the pointer leads to the
                             // right function, not just to some address.
                             if (!crc || crc(0, reinterpret_cast<const Bytef *>("start"), 5) != 0x9F79558Ful)
                                 return 2;
                             if (SYS_DlGetProc(z, "no_such_symbol_here") != nullptr)
                                 return 3;
                             if (errGetLastError() != ERRNOTFOUND)
                                 return 4;
                             // This is the only module loaded in the child, so it must be at the
                             // head of the list, and the list must be empty again once it is
                             // closed.
                             if (SYS_DlGetList() == nullptr || SYS_DlGetList()->hnd != z)
                                 return 5;
                             if (strcmp(SYS_DlGetList()->name, "libz.so.1") != 0)
                                 return 6;
                             if (SYS_DlClose(z) != 0)
                                 return 7;
                             if (SYS_DlGetList() != nullptr)
                                 return 8;
                             // Loading still works after the list has become empty.
                             dlLib m = SYS_DlOpen("libm.so.6");
                             if (!m || !SYS_DlGetProc(m, "cos"))
                                 return 9;
                             return 0;
                         }),
              0);
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find("[dl][dl.cpp:"), std::string::npos);
    EXPECT_NE(log.find(":SYS_DlOpen()] Load lib: libz.so.1\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":SYS_DlOpen()] symbol not found: dllInit ("), std::string::npos);
    EXPECT_NE(log.find(":SYS_DlGetProc()] symbol not found: no_such_symbol_here ("), std::string::npos);
    EXPECT_NE(log.find(":SYS_DlOpen()] address: 0x"), std::string::npos);
    EXPECT_NE(log.find(":SYS_DlClose()] release: libz.so.1\n"), std::string::npos);
}

TEST(Modules, ModuleDirectoryFirstThenPlainName)
{
    ScratchDir dir;
    // The module directory is looked up relative to the working directory, as the logged path
    // "Modules/qvtestmod.so" shows, so it is made inside the child's scratch directory.
    mkdir((dir / "Modules").c_str(), 0755);
    // A link target is resolved from the directory of the link, so the path of the test module has
    // to be absolute.
    ASSERT_EQ(symlink(QV_TESTMOD_PATH, (dir / "Modules/qvtestmod.so").c_str()), 0);
    ASSERT_EQ(RunInChild(dir.path,
                         [&]() -> int {
                             SYS_CfgDone();
                             Args args({"-v", "-debug-dl"});
                             SYS_CfgInit(args.argc(), args.argv());
                             SYS_DbgInit();
                             // From the module directory; dllInit receives GetProc.
                             dlLib h = SYS_DlOpen("qvtestmod");
                             if (!h)
                                 return 1;
                             auto items =
                                 reinterpret_cast<int (*)(const char *, char)>(SYS_DlGetProc(h, "qvtestmod_items"));
                             auto calls = reinterpret_cast<int (*)(void)>(SYS_DlGetProc(h, "qvtestmod_init_calls"));
                             if (!items || !calls)
                                 return 2;
                             // The text has three fields but two separators, and the module's
                             // function returns the number of separators.
                             if (items("a,b,c", ',') != 2)
                                 return 3;
                             // Registered: asking again loads nothing and calls no dllInit.
                             if (SYS_DlOpen("qvtestmod") != h || calls() != 1)
                                 return 4;
                             // A library only found under its plain name (not in Modules/).
                             dlLib z = SYS_DlOpen("libz.so.1");
                             if (!z)
                                 return 5;
                             // Missing everywhere.
                             if (SYS_DlOpen("qvtest-no-such-module") != nullptr)
                                 return 6;
                             // The error is read right after the failed load, before another call
                             // can change it.
                             if (errGetLastError() != ERRMODULENOTFOUND)
                                 return 7;
                             return 0;
                         }),
              0);
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find("Load lib: Modules/qvtestmod.so\n"), std::string::npos) << log;
    // The first try in the module directory succeeded, so there must be no line about falling back
    // to the plain name. The missing module below does get that line, followed by the final error.
    EXPECT_EQ(log.find("failed,  try qvtestmod."), std::string::npos);
    EXPECT_NE(log.find("preloaded module: qvtestmod\n"), std::string::npos);
    EXPECT_NE(log.find("Load lib: Modules/qvtest-no-such-module.so\n"), std::string::npos);
    EXPECT_NE(log.find("failed,  try qvtest-no-such-module.\n"), std::string::npos);
    EXPECT_NE(log.find("error: lib (qvtest-no-such-module) not found.\n"), std::string::npos) << log;
}

TEST(Modules, NameWithSoSuffixIsLoadedAsGiven)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&]() -> int {
                             SYS_CfgDone();
                             Args args({"-v", "-debug-dl"});
                             SYS_CfgInit(args.argc(), args.argv());
                             SYS_DbgInit();
                             return SYS_DlOpen(QV_TESTMOD_PATH) ? 0 : 1;
                         }),
              0);
    // The full path already names a .so: it is loaded as given, first try.
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find(std::string("Load lib: ") + QV_TESTMOD_PATH + "\n"), std::string::npos) << log;
}

TEST(Modules, RegisteredHandlesAndBadArguments)
{
    // A null name gives a handle for the running program itself. The registered name belongs to no
    // file, so SYS_DlOpen can find it only in the list of modules.
    dlLib self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    ASSERT_EQ(SYS_DlAddLib(self, "qvtest-self"), 0);
    EXPECT_EQ(SYS_DlOpen("qvtest-self"), self) << "no loading for a registered name";
    EXPECT_EQ(SYS_DlAddLib(nullptr, "x"), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(SYS_DlAddLib(self, nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(SYS_DlOpen(nullptr), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    // The two bad arguments give different codes: a null handle counts as a module that is not
    // loaded, and a null name as a wrong parameter.
    EXPECT_EQ(SYS_DlGetProc(nullptr, "x"), nullptr);
    EXPECT_EQ(errGetLastError(), ERRMODULENOTLOADED);
    EXPECT_EQ(SYS_DlGetProc(self, nullptr), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(SYS_DlClose(nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRMODULENOTLOADED);
    // This test runs in the main test process, so the handle must be taken out again. The loop
    // checks by name because other modules may still be listed.
    EXPECT_EQ(SYS_DlClose(self), 0);
    for (SYS_dl_Module_t *m = SYS_DlGetList(); m; m = m->next)
        EXPECT_STRNE(m->name, "qvtest-self");
}

TEST(Modules, FunctionTable)
{
    // The order counts, as rows are compared by position. A function added to the table has to be
    // added here in the same place.
    const char *expected[] = {
        "SYS_DbgSetFlag",     "SYS_DbgLogFile",    "SYS_DbgPrintf",    "SYS_DbgLog",        "SYS_DetectSystem",
        "errClear",           "errSetCallback",    "errSetLastError",  "errSetLastErrorEx", "errGetLastError",
        "SYS_DlOpen",         "SYS_DlGetProc",     "SYS_DlClose",      "SYS_DlGetList",     "SYS_TimerGet",
        "SYS_TimerSetAdjust", "SYS_TimerReset",    "SYS_TimerPause",   "SYS_Sleep",         "SYS_MemInfo",
        "_SYS_MemFree",       "SYS_MemDump",       "_SYS_MemGet",      "_SYS_MemRealloc",   "SYS_MemSize",
        "_SYS_StrDup",        "SYS_MemTotal",      "SYS_MemAvail",     "SYS_GetCPU",        "SYS_CfgGet",
        "SYS_CfgAdd",         "SYS_CfgLoad",       "SYS_CfgSave",      "SYS_FilePackOpen",  "SYS_FindPack",
        "SYS_FileOpen",       "SYS_FileSeek",      "SYS_FileRead",     "SYS_FileWrite",     "SYS_FileGetStr",
        "SYS_FilePutStr",     "SYS_FileClose",     "SYS_FileExist",    "SYS_FileSize",      "SYS_PathSetHomeBase",
        "SYS_PathGet",        "SYS_MkDir",         "SYS_Glob",         "SYS_GlobFree",      "SYS_ZSetCompLevel",
        "SYS_ZCompress",      "SYS_ZUncompress",   "SYS_ZCrc32",       "SYS_ZAdler",        "SYS_TrimLeft",
        "SYS_StrSwap",        "SYS_StrRep",        "SYS_StrLwr",       "SYS_StrUpr",        "SYS_Trim",
        "SYS_Items",          "SYS_Cut",           "SYS_Cuti",         "SYS_Cutu",          "SYS_Cutf",
        "SYS_Str2Uri",        "SYS_Uri2Str",       "SYS_GetString",    "SYS_ThreadCreate",  "SYS_ThreadKill",
        "SYS_ThreadExit",     "SYS_ThreadSelf",    "SYS_MutexCreate",  "SYS_MutexDestroy",  "SYS_MutexLock",
        "SYS_MutexUnlock",    "SYS_IConvToUCS",    "SYS_LangSetFile",  "SYS_LangGetPhrase", "SYS_LangDestroy",
        "SYS_ListAddFirst",   "SYS_ListAddLast",   "SYS_ListDelItem",  "SYS_ListRemove",    "SYS_SocketResolve",
        "SYS_SocketNew",      "SYS_SocketConnect", "SYS_SocketListen", "SYS_SocketAccept",  "SYS_SocketClear",
        "SYS_SocketClose",    "SYS_SocketSend",    "SYS_SocketRead",   "SYS_SocketFGets",   "SYS_XMLOpen",
        "SYS_XMLClose",       "SYS_XMLSetCB",      "SYS_XMLParse",
    };
    size_t rows = 0;
    // The table carries no length; a row with a null name marks its end.
    while (SYS_BaseFunctionList[rows].name)
        rows++;
    // The test must stop here on a mismatch, because the loop below uses the row count as an index
    // into the expected names and would read past them if the table were longer.
    ASSERT_EQ(rows, sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < rows; i++) {
        EXPECT_STREQ(SYS_BaseFunctionList[i].name, expected[i]);
        EXPECT_NE(SYS_BaseFunctionList[i].proc, nullptr) << expected[i];
        EXPECT_EQ(GetProc(expected[i]), SYS_BaseFunctionList[i].proc);
    }
    // The loop compares the lookup with the table's own pointers, so a name tied to the wrong
    // function would pass there. These two lines compare with the real functions.
    EXPECT_EQ(GetProc("SYS_FileOpen"), reinterpret_cast<void *>(SYS_FileOpen));
    EXPECT_EQ(GetProc("SYS_Items"), reinterpret_cast<void *>(SYS_Items));
    EXPECT_EQ(GetProc("sys_items"), nullptr) << "exact names only";
    EXPECT_EQ(GetProc("SYS_NoSuchFunction"), nullptr);
    EXPECT_EQ(GetProc(nullptr), nullptr);
}

// --- processor and system ------------------------------------------------------

#if defined(__x86_64__) || defined(__i386__)
TEST(Processor, RecordOfThisMachine)
{
    // Ends the configuration first, since a -disable switch would clear processor flags that are
    // expected to be set below.
    SYS_CfgDone();
    SYS_CPU_t *cpu = SYS_GetCPU();
    ASSERT_NE(cpu, nullptr);
    EXPECT_GE(cpu->Type, 4);
    EXPECT_GE(cpu->Model, 0);
    // Model and stepping stay within 0 to 15, the range of a four-bit field, so they do not carry
    // the larger model numbers that newer processors report.
    EXPECT_LE(cpu->Model, 15);
    EXPECT_LE(cpu->Stepping, 15);
#ifdef __x86_64__
    EXPECT_EQ(cpu->MMX, 1) << "every x86-64 processor has MMX, SSE and SSE2";
    EXPECT_EQ(cpu->SSE, 1);
    EXPECT_EQ(cpu->SSE2, 1);
#endif
    // These four are expected to be 0 on any machine, even one that has the feature, so they
    // cannot be used to choose faster code.
    EXPECT_EQ(cpu->SSSE3, 0);
    EXPECT_EQ(cpu->SSE4, 0);
    EXPECT_EQ(cpu->x64, 0);
    EXPECT_EQ(cpu->AltiVec, 0);
    // The speed is checked only where the processor has a time stamp counter. In that case the
    // name ends with the speed, such as " 3000.00 MHz".
    if (cpu->TSC) {
        EXPECT_GT(cpu->Speed, 100.0f);
        EXPECT_LT(cpu->Speed, 10000.0f);
        EXPECT_TRUE(std::regex_search(cpu->name, std::regex(" \\d+\\.\\d\\d MHz$"))) << cpu->name;
    }
    EXPECT_GT(strlen(cpu->name), 5u);
    const char *speed = SYS_GetString(4);
    ASSERT_NE(speed, nullptr);
    EXPECT_TRUE(std::regex_match(speed, std::regex("\\d+\\.\\d\\d MHz"))) << speed;
    EXPECT_STREQ(SYS_GetString(3), cpu->name);
    // Kind 5 returns the address of the processor record through a text pointer. It has to be cast
    // back and must not be printed as a string.
    EXPECT_EQ(reinterpret_cast<const SYS_CPU_t *>(SYS_GetString(5)), cpu);
}

TEST(Processor, DisableSwitchesClearFlags)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&]() -> int {
                             SYS_CfgDone();
                             // The switches are written in three ways on purpose: with a dash, in
                             // capitals and with a slash. All three must be recognised.
                             Args args({"-v", "-debug-cpu", "-disable-sse", "-DISABLE-MMX", "/disable-sse2"});
                             SYS_CfgInit(args.argc(), args.argv());
                             SYS_DbgInit();
                             SYS_CPU_t *cpu = SYS_GetCPU();
                             if (!cpu)
                                 return 1;
                             return cpu->SSE == 0 && cpu->MMX == 0 && cpu->SSE2 == 0 ? 0 : 2;
                         }),
              0);
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find("[cpu][cpu_x86.cpp:"), std::string::npos);
    EXPECT_NE(log.find(":SYS_GetCPU()] --- CPU\n"), std::string::npos);
    size_t flags = log.find(":SYS_GetCPU()]  - ");
    ASSERT_NE(flags, std::string::npos) << log;
    // Cuts out the one line that lists the flags, so that a tag elsewhere in the log cannot upset
    // the checks. The closing bracket matters too: "[sse]" does not match "[sse2]".
    std::string line = log.substr(flags, log.find('\n', flags) - flags);
    EXPECT_EQ(line.find("[sse]"), std::string::npos) << line;
    EXPECT_EQ(line.find("[mmx]"), std::string::npos) << line;
    EXPECT_EQ(line.find("[sse2]"), std::string::npos) << line;
}
#endif

TEST(System, Description)
{
    SYS_DetectSystem();
    ASSERT_NE(SYS_OS, nullptr);
    EXPECT_STREQ(SYS_OS, "Linux");
    EXPECT_STREQ(SYS_GetString(0), SYS_OS);
    std::string release = ReadFile("/etc/os-release");
    std::smatch m;
    // The quotes around the name are optional in this file, so the pattern takes the text between
    // them or up to the end of the line. A system without such an entry skips the check.
    if (std::regex_search(release, m, std::regex("PRETTY_NAME=\"?([^\"\\n]*)\"?"))) {
        EXPECT_EQ(std::string(SYS_GetString(1)), m[1].str());
    }
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    // The kernel text is the release and the version as uname reports them, joined by one blank.
    EXPECT_EQ(std::string(SYS_GetString(2)), std::string(u.release) + " " + u.version);
    // Kinds run from 0 to 5, so these are the nearest values outside the range on both sides.
    for (int kind : {-1, 6}) {
        EXPECT_EQ(SYS_GetString(kind), nullptr);
        EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    }
    // Removing the data sets all three description pointers to null, so text obtained from them
    // before must not be used afterwards.
    EXPECT_EQ(SYS_RemoveDatas(), 0);
    EXPECT_EQ(SYS_OS, nullptr);
    EXPECT_EQ(SYS_Distrib, nullptr);
    EXPECT_EQ(SYS_KernelVersion, nullptr);
    EXPECT_STREQ(SYS_GetString(0), "Linux") << "described again on first use";
    // Asking for the system name alone fills in the distribution as well, so the first request
    // describes more than the one string asked for.
    EXPECT_NE(SYS_Distrib, nullptr);
}

} // namespace
