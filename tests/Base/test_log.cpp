// Debug log: switches, line format, levels, cutting, append and time
// stamps; the last-error code and its callback. Everything that touches the
// process-wide log state runs in a child process.
#include "test_core_support.h"

#include <atomic>
#include <regex>
#include <thread>

using namespace coretest;

namespace {

// Fresh switch table and log in a child: the switches are ARGS.
void StartLog(Args &args)
{
    SYS_CfgDone();
    SYS_DbgSetFlag(0);
    SYS_CfgInit(args.argc(), args.argv());
    SYS_DbgInit();
}

struct SwitchCase {
    std::vector<std::string> args;
    const char *logfile; // expected log file, null when logging stays off
    bool mirrored;       // lines also on standard output
};

class LogSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(LogSwitches, DecideFileAndMirror)
{
    const SwitchCase &c = GetParam();
    ScratchDir dir;
    WriteFile(dir / "debug.log", "OLD\n");
    int rc = RunInChild(dir.path, [&] {
        Args args(c.args);
        StartLog(args);
        SYS_DbgLog("hello from the test\n");
        SYS_DbgDone();
        SYS_DbgLog("after the end\n");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    std::string out = ReadFile(dir / "stdout.txt");
    if (!c.logfile) {
        EXPECT_EQ(ReadFile(dir / "debug.log"), "OLD\n") << "the log file is neither written nor deleted";
        EXPECT_EQ(out, "");
        return;
    }
    std::string log = ReadFile(dir / c.logfile);
    EXPECT_NE(log.find("--- quorvane application framework 0.85\n"), std::string::npos);
    EXPECT_NE(log.find("--- application : /opt/qvtest/bin/prog\n\n"), std::string::npos);
    EXPECT_NE(log.find("hello from the test\n"), std::string::npos);
    EXPECT_NE(log.find("\n--- End of log.\n\n"), std::string::npos);
    EXPECT_EQ(log.find("after the end"), std::string::npos) << "logging is off after SYS_DbgDone";
    EXPECT_EQ(log.find("OLD"), std::string::npos) << "without debug-append the old log is deleted";
    if (std::string(c.logfile) != "debug.log") {
        EXPECT_EQ(ReadFile(dir / "debug.log"), "OLD\n");
    }
    EXPECT_EQ(out.find("hello from the test\n") != std::string::npos, c.mirrored);
    if (c.mirrored) {
        EXPECT_EQ(out, log);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogSwitches,
    ::testing::Values(SwitchCase{{}, nullptr, false}, SwitchCase{{"-debug-all", "-debug-ts"}, nullptr, false},
                      SwitchCase{{"-v"}, "debug.log", false}, SwitchCase{{"-V"}, "debug.log", false},
                      SwitchCase{{"/v"}, "debug.log", false}, SwitchCase{{"-c"}, "debug.log", true},
                      SwitchCase{{"-v", "-c"}, "debug.log", true}, SwitchCase{{"/C", "-v"}, "debug.log", true},
                      SwitchCase{{"-v", "-debug-log", "other.log"}, "other.log", false},
                      SwitchCase{{"-v", "-debug-log"}, "debug.log", false}));

constexpr int kCfgLine = __LINE__ + 3; // the line of the SYS_DBG call below
void WriteCfgLine(void)
{
    SYS_DBG(2, "[cfg]", "load config file: %s...\n", "my.cfg");
}

TEST(Log, LineFormatAndLevels)
{
    ScratchDir dir;
    for (bool all : {false, true}) {
        std::string name = all ? "all.log" : "plain.log";
        int rc = RunInChild(dir.path, [&] {
            std::vector<std::string> words = {"-v", "-debug-log", name};
            if (all)
                words.push_back("-debug-all");
            Args args(words);
            StartLog(args);
            WriteCfgLine();
            SYS_DbgPrintfEx(0, "detail line\n");
            SYS_DbgPrintfEx(1, "warning line\n");
            SYS_DbgPrintfEx(2, "normal line\n");
            SYS_DbgPrintfEx(3, "error line\n");
            SYS_DbgPrintfEx(4, "out of range\n");
            SYS_DbgPrintfEx(-1, "out of range\n");
            return 0;
        });
        ASSERT_EQ(rc, 0);
        std::string log = ReadFile(dir / name);
        std::string expected =
            "[cfg][test_log.cpp:" + std::to_string(kCfgLine) + ":WriteCfgLine()] load config file: my.cfg...\n";
        EXPECT_NE(log.find(expected), std::string::npos) << log;
        EXPECT_EQ(log.find("detail line") != std::string::npos, all);
        EXPECT_NE(log.find("\n[wrn]warning line\n"), std::string::npos);
        EXPECT_NE(log.find("\nnormal line\n"), std::string::npos);
        EXPECT_NE(log.find("\n[err]error line\n"), std::string::npos);
        EXPECT_EQ(log.find("out of range"), std::string::npos);
    }
}

TEST(Log, ModuleSwitchRaisesDetailLines)
{
    ScratchDir dir;
    int rc = RunInChild(dir.path, [&] {
        Args args({"-v", "-debug-file", "-DEBUG-XML"});
        StartLog(args);
        SYS_DBG(SYS_DBGLEVEL(dbg_file), "[file]", "file detail\n");
        SYS_DBG(SYS_DBGLEVEL(dbg_xml), "[xml]", "xml detail\n");
        SYS_DBG(SYS_DBGLEVEL(dbg_z), "[z]", "z detail\n");
        return (dbg_file == 1 && dbg_xml == 1 && dbg_z == 0 && dbg_all == 0) ? 0 : 1;
    });
    ASSERT_EQ(rc, 0);
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find("file detail"), std::string::npos);
    EXPECT_NE(log.find("xml detail"), std::string::npos);
    EXPECT_EQ(log.find("z detail"), std::string::npos);
}

TEST(Log, LongTextIsCutAt4095)
{
    ScratchDir dir;
    int rc = RunInChild(dir.path, [&] {
        SYS_DbgSetFlag(DBG_ON);
        SYS_DbgLogFile("cut.log");
        std::string big(6000, 'x');
        SYS_DbgPrintf(0, "%s", big.c_str());
        SYS_DbgPrintf(0, "|\n");
        SYS_DbgPrintfEx(3, "%s", big.c_str());
        SYS_DbgPrintf(0, "|\n");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    auto lines = Lines(ReadFile(dir / "cut.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(4095, 'x') + "|");
    EXPECT_EQ(lines[1], "[err]" + std::string(4090, 'x') + "|");
}

TEST(Log, AppendKeepsTheOldRun)
{
    ScratchDir dir;
    for (int run = 0; run < 2; run++) {
        ASSERT_EQ(RunInChild(dir.path,
                             [&] {
                                 Args args({"-v", "-debug-append"});
                                 StartLog(args);
                                 SYS_DbgLog(run == 0 ? "first run\n" : "second run\n");
                                 SYS_DbgDone();
                                 return 0;
                             }),
                  0);
    }
    std::string log = ReadFile(dir / "debug.log");
    size_t first = log.find("first run");
    size_t end = log.find("\n--- End of log.\n\n\n\n--- quorvane application framework 0.85\n");
    size_t second = log.find("second run");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(end, std::string::npos) << "the new banner follows after two empty lines";
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, end);
    EXPECT_LT(end, second);

    // Without debug-append the next run starts a new file.
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             Args args({"-v"});
                             StartLog(args);
                             SYS_DbgLog("third run\n");
                             return 0;
                         }),
              0);
    log = ReadFile(dir / "debug.log");
    EXPECT_EQ(log.find("first run"), std::string::npos);
    EXPECT_NE(log.find("third run"), std::string::npos);
}

TEST(Log, TimeStamps)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             Args args({"-v", "-debug-ts"});
                             StartLog(args);
                             SYS_DbgLog("stamped log\n");
                             SYS_DbgPrintfEx(2, "stamped ex\n");
                             SYS_DbgPrintf(0, "not stamped\n");
                             return dFlags == (DBG_ON | DBG_TIMESTAMP) ? 0 : 1;
                         }),
              0);
    std::string log = ReadFile(dir / "debug.log");
    ASSERT_EQ(log.substr(0, 2), "\n\n") << "the first banner line has no stamp";
    std::regex stamp("^\\d{8} \\d{6} (.*)$");
    int stamped = 0;
    for (const std::string &l : Lines(log)) {
        std::smatch m;
        if (l == "not stamped")
            continue;
        if (l.find("stamped") != std::string::npos || l.find("--- quorvane") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(l, m, stamp)) << l;
            stamped++;
        }
    }
    EXPECT_EQ(stamped, 3);
    EXPECT_NE(log.find("\nnot stamped\n"), std::string::npos);
}

TEST(Log, LinesFromManyThreadsStayWhole)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             Args args({"-v"});
                             StartLog(args);
                             std::vector<std::thread> ts;
                             for (int t = 0; t < 4; t++)
                                 ts.emplace_back([t] {
                                     for (int i = 0; i < 200; i++)
                                         SYS_DbgPrintfEx(2, "[t%d] line %03d %s\n", t, i, "payload-payload-payload");
                                 });
                             for (auto &t : ts)
                                 t.join();
                             return 0;
                         }),
              0);
    std::regex line("^\\[t[0-3]\\] line \\d{3} payload-payload-payload$");
    int count = 0;
    for (const std::string &l : Lines(ReadFile(dir / "debug.log"))) {
        if (l.rfind("[t", 0) != 0)
            continue;
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        count++;
    }
    EXPECT_EQ(count, 800);
}

TEST(Log, LogFileNeedsAName)
{
    errClear();
    EXPECT_EQ(SYS_DbgLogFile(nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
}

// --- last-error code -------------------------------------------------------

struct CallbackLog {
    int calls = 0;
    int code = 0;
    std::string param;
    int code_seen_inside = -1;
};
CallbackLog g_cb;

void RecordingCallback(int code, const char *param)
{
    g_cb.calls++;
    g_cb.code = code;
    g_cb.param = param;
    // The callback runs outside the lock: reading the code here must not block.
    g_cb.code_seen_inside = errGetLastError();
    errSetLastError(code);
}

TEST(ErrorCode, ReadClearsIt)
{
    errSetLastError(ERRFILENOTFOUND);
    EXPECT_EQ(errGetLastError(), ERRFILENOTFOUND);
    EXPECT_EQ(errGetLastError(), 0);
    errSetLastError(ERRNOHANDLER);
    errClear();
    EXPECT_EQ(errGetLastError(), 0);
}

TEST(ErrorCode, CallbackGetsCodeAndParameter)
{
    g_cb = CallbackLog();
    errSetCallback(RecordingCallback);
    errSetLastErrorEx(ERRFILENOTFOUND, "missing.dat");
    EXPECT_EQ(g_cb.calls, 1);
    EXPECT_EQ(g_cb.code, ERRFILENOTFOUND);
    EXPECT_EQ(g_cb.param, "missing.dat");
    EXPECT_EQ(g_cb.code_seen_inside, ERRFILENOTFOUND);
    EXPECT_EQ(errGetLastError(), ERRFILENOTFOUND);

    errSetLastErrorEx(ERRWRONGFORMAT, nullptr); // no parameter: no call
    EXPECT_EQ(g_cb.calls, 1);
    EXPECT_EQ(errGetLastError(), ERRWRONGFORMAT);

    errSetCallback(nullptr);
    errSetLastErrorEx(ERRFILENOTFOUND, "again.dat");
    EXPECT_EQ(g_cb.calls, 1);
    EXPECT_EQ(errGetLastError(), ERRFILENOTFOUND);
}

TEST(ErrorCode, TableValues)
{
    struct {
        int code;
        int value;
    } table[] = {{ERRNOERROR, 0},
                 {ERROK, 0},
                 {ERRFILENOTFOUND, 1},
                 {ERRNOTENOUGHMEMORY, 5},
                 {ERRWRONGPARAMETER, 10},
                 {ERRNOHANDLER, 11},
                 {ERRISEXISTING, 15},
                 {ERRNOCPUID, 100},
                 {ERRMODULENOTFOUND, 200},
                 {ERRMODULECLOSEERROR, 203},
                 {ERRTLUNKNOWNFORMAT, 1000},
                 {ERRTLINVALIDTEXTURESIZE, 1007},
                 {ERRSOCKETSEND, 2000},
                 {ERRSOCKETHTTPERROR, 2005},
                 {WMERRORXNOTFOUND, 3000},
                 {WMERRORCLASSREG, 3008}};
    for (auto &row : table)
        EXPECT_EQ(row.code, row.value);
}

} // namespace
