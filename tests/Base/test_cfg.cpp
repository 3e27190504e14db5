// Switch lookup, configuration files (also under a locale with a decimal
// comma), paths, directory creation, listings and the clock.
#include "test_core_support.h"
#include "Prerequisite.h"

#include <chrono>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <map>
#include <memory>
#include <optional>
#include <regex>

using namespace coretest;

namespace {

// The switch table is process-wide: every test starts and ends with it empty.
class Switches : public ::testing::Test {
protected:
    void SetUp() override { SYS_CfgDone(); }
    void TearDown() override { SYS_CfgDone(); }
    void Use(const std::vector<std::string> &words)
    {
        SYS_CfgDone();
        args_ = std::make_unique<Args>(words);
        ASSERT_EQ(SYS_CfgInit(args_->argc(), args_->argv()), 0);
    }
    std::unique_ptr<Args> args_;
};

struct GetCase {
    std::vector<std::string> args;
    const char *name;
    int type;
    intptr_t result; // for CFG_STR: 0 (absent) or -1 (no value) only
    const char *str; // expected CFG_STR text
    int error;
};

TEST_F(Switches, LookupCases)
{
    const std::vector<GetCase> cases = {
        {{"-V"}, "v", CFG_BOOL, 1, nullptr, 0},
        {{"/v"}, "v", CFG_BOOL, 1, nullptr, 0},
        {{"-v"}, "V", CFG_BOOL, 1, nullptr, 0},
        {{"v"}, "v", CFG_BOOL, 0, nullptr, 0},
        {{"-vv"}, "v", CFG_BOOL, 0, nullptr, 0},
        {{}, "v", CFG_BOOL, 0, nullptr, 0},
        {{"-debug-log", "x.log"}, "debug-log", CFG_STR, 0, "x.log", 0},
        {{"-debug-log", "-v"}, "debug-log", CFG_STR, 0, "-v", 0},
        {{"-debug-log"}, "debug-log", CFG_STR, -1, nullptr, ERRWRONGPARAMETER},
        {{"-n", "42"}, "n", CFG_INT, 42, nullptr, 0},
        {{"-n", "12abc"}, "n", CFG_INT, 12, nullptr, 0},
        {{"-n", "-7"}, "N", CFG_INT, -7, nullptr, 0},
        {{"-n"}, "n", CFG_INT, -1, nullptr, ERRWRONGPARAMETER},
        {{"-n", "2.9"}, "n", CFG_FLOAT, 2, nullptr, 0},
        {{"-n", "-2.9"}, "n", CFG_FLOAT, -2, nullptr, 0},
        {{"-n"}, "n", CFG_FLOAT, -1, nullptr, ERRWRONGPARAMETER},
        {{"-n", "5"}, "n", 9, 0, nullptr, 0}, // unknown type: the match is passed over
        {{"-a", "1", "-a", "2"}, "a", CFG_INT, 1, nullptr, 0},
    };
    for (const GetCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type));
        Use(c.args);
        errSetLastError(ERRNOHANDLER); // cleared on entry
        intptr_t r = SYS_CfgGet(c.name, c.type);
        int err = errGetLastError();
        if (c.str) {
            ASSERT_NE(r, 0);
            ASSERT_NE(r, -1);
            EXPECT_STREQ(reinterpret_cast<const char *>(r), c.str);
        } else {
            EXPECT_EQ(r, c.result);
        }
        EXPECT_EQ(err, c.error);
    }
    errClear();
    EXPECT_EQ(SYS_CfgGet(nullptr, CFG_BOOL), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
}

TEST_F(Switches, AddAppendsAndDoneEmpties)
{
    Use({"-x"});
    EXPECT_EQ(SYS_CfgGet("debug-all", CFG_BOOL), 0);
    EXPECT_EQ(SYS_CfgAdd("-debug-all"), 0);
    EXPECT_EQ(SYS_CfgGet("debug-all", CFG_BOOL), 1);
    EXPECT_EQ(SYS_CfgAdd("-level"), 0);
    EXPECT_EQ(SYS_CfgAdd("3"), 0);
    EXPECT_EQ(SYS_CfgGet("level", CFG_INT), 3);
    errClear();
    EXPECT_EQ(SYS_CfgAdd(nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    // The table holds copies: the caller's strings may change afterwards.
    args_->words[1][1] = 'y';
    EXPECT_EQ(SYS_CfgGet("x", CFG_BOOL), 1);
    SYS_CfgDone();
    EXPECT_EQ(SYS_CfgGet("x", CFG_BOOL), 0);
    EXPECT_EQ(SYS_CfgGet("debug-all", CFG_BOOL), 0);
}

// --- known switches --------------------------------------------------------

TEST(SwitchRule, DashDoubleDashOrSlashAndAnyCase)
{
    struct Case {
        const char *arg, *name;
        bool match;
    } cases[] = {
        {"-v", "v", true},     {"--v", "v", true},     {"/V", "v", true},    {"-Debug-Log", "debug-log", true},
        {"v", "v", false},     {"-vv", "v", false},    {"---v", "v", false}, {"//v", "v", false},
        {nullptr, "v", false}, {"-v", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.arg ? c.arg : "(null)") + " / " + (c.name ? c.name : "(null)"));
        EXPECT_EQ(SYS_CfgIsSwitch(c.arg, c.name), c.match);
    }
}

// A table of this test's own: the declarations are process-wide.
const SYS_SWITCH_t kTestSwitches[] = {
    {"qv-flag", 0, 0, 0, nullptr, "a flag"},  {"qv-level", 1, 0, 2, "0|1|2", "a level"},
    {"qv-name", 1, 1, 0, "NAME", "any text"}, {"qv-pair", 2, -5, 5, "N FILE", "a number and a text"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

class KnownSwitches : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SYS_CfgDeclare(kTestSwitches), 0); }
    int Check(std::vector<std::string> words, std::string *message)
    {
        words.insert(words.begin(), "prog");
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        return SYS_CfgCheck(static_cast<int>(argv.size()), argv.data(), message);
    }
};

TEST_F(KnownSwitches, CheckRefusesTheFirstWrongWordWithOneLine)
{
    struct Case {
        std::vector<std::string> words;
        const char *message; // "" when the line is good
    } cases[] = {
        {{}, ""},
        {{"-qv-flag", "/QV-LEVEL", "2", "--qv-name", "-v", "-qv-pair", "-5", "/tmp/x"}, ""},
        {{"-v", "-debug-log", "my.log", "-mf", "leaks", "-disable-sse2"}, ""}, // the core library's own
        {{"-qv-flags"}, "unknown switch -qv-flags (see -help)"},
        {{"-qv-flag", "/nope", "-qv-bad"}, "unknown switch /nope (see -help)"},
        {{"stray"}, "unexpected argument \"stray\" (see -help)"},
        {{"-qv-level"}, "-qv-level needs 0|1|2 (see -help)"},
        {{"-qv-pair", "1"}, "-qv-pair needs N FILE (see -help)"},
        {{"-qv-level", "3"}, "-qv-level needs a whole number from 0 to 2, not \"3\" (see -help)"},
        {{"-qv-level", "-1"}, "-qv-level needs a whole number from 0 to 2, not \"-1\" (see -help)"},
        {{"-qv-level", "1x"}, "-qv-level needs a whole number from 0 to 2, not \"1x\" (see -help)"},
        {{"-qv-level", ""}, "-qv-level needs a whole number from 0 to 2, not \"\" (see -help)"},
        {{"-qv-level", "99999999999999999999"},
         "-qv-level needs a whole number from 0 to 2, not \"99999999999999999999\" (see -help)"},
        {{"-qv-pair", "6", "x"}, "-qv-pair needs a whole number from -5 to 5, not \"6\" (see -help)"},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &w : c.words)
            joined += w + " ";
        SCOPED_TRACE(joined);
        std::string message = "untouched";
        errSetLastError(ERRNOHANDLER);
        const int rc = Check(c.words, &message);
        if (*c.message) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(errGetLastError(), 0);
            EXPECT_EQ(message, "untouched");
        }
    }
}

TEST_F(KnownSwitches, DeclaringIsCheckedAndKeepsEachTableOnce)
{
    EXPECT_EQ(SYS_CfgDeclare(kTestSwitches), 0); // again: kept once
    const std::string help = SYS_CfgHelp();
    EXPECT_EQ(help.find("  -qv-level 0|1|2       a level\n"), help.rfind("  -qv-level 0|1|2       a level\n"));
    EXPECT_NE(help.find("  -qv-pair N FILE       a number and a text\n"), std::string::npos) << help;
    EXPECT_NE(help.find("  -debug-log NAME       log file name\n"), std::string::npos) << help;
    errClear();
    EXPECT_EQ(SYS_CfgDeclare(nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    static const SYS_SWITCH_t bad[] = {{"qv-three", 3, 0, 0, nullptr, nullptr}, {nullptr, 0, 0, 0, nullptr, nullptr}};
    EXPECT_EQ(SYS_CfgDeclare(bad), -1);
    EXPECT_EQ(SYS_CfgFind("-qv-three"), nullptr);
    EXPECT_EQ(SYS_CfgFind("-QV-PAIR"), &kTestSwitches[3]);
    EXPECT_EQ(SYS_CfgFind("qv-pair"), nullptr);
}

TEST_F(KnownSwitches, ValuesOfADeclaredSwitchAreNotSwitches)
{
    SYS_CfgDone();
    Args args({"-qv-name", "-v", "-qv-pair", "1", "/c", "-qv-flag"});
    ASSERT_EQ(SYS_CfgInit(args.argc(), args.argv()), 0);
    EXPECT_EQ(SYS_CfgGet("v", CFG_BOOL), 0);
    EXPECT_EQ(SYS_CfgGet("c", CFG_BOOL), 0);
    EXPECT_EQ(SYS_CfgGet("qv-flag", CFG_BOOL), 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(SYS_CfgGet("qv-name", CFG_STR)), "-v");
    EXPECT_EQ(SYS_CfgGet("qv-pair", CFG_INT), 1);
    SYS_CfgDone();
}

// --- configuration files ---------------------------------------------------

int g_func_calls = 0;
std::string g_func_value;
int RecordValue(const char *v)
{
    g_func_calls++;
    g_func_value = v;
    return 0;
}

TEST(CfgFile, LoadParsesLines)
{
    ScratchDir dir;
    WriteFile(dir / "in.cfg", "# a comment line\n"
                              "\n"
                              "width = \"1024\"\n"
                              "   height=\"768\"   # trailing comment\n"
                              "\tscale\t=\t\"1.5\"\n"
                              "title = \"My show\" ignored after\n"
                              "unquoted = value\n"
                              "half = \"open\n"
                              "flag_yes = \"yes\"\n"
                              "flag_true = \"true\"\n"
                              "flag_one = \"1\"\n"
                              "flag_upper = \"TRUE\"\n"
                              "callback = \"called with this\"\n"
                              "unknown = \"counted\"\n"
                              "twice = \"7\"\n"
                              "Width = \"5\"\n");
    int width = 0, height = 0, yes = 0, tr = 0, one = 0, upper = 1, twice_a = 0, twice_b = 0;
    float scale = 0;
    char *title = nullptr, *unquoted = nullptr, *half = nullptr;
    g_func_calls = 0;
    SYS_CFG_t table[] = {
        {"width", &width, CFG_INT, nullptr},
        {"height", &height, CFG_INT, nullptr},
        {"scale", &scale, CFG_FLOAT, nullptr},
        {"title", &title, CFG_STR, nullptr},
        {"unquoted", &unquoted, CFG_STR, nullptr},
        {"half", &half, CFG_STR, nullptr},
        {"flag_yes", &yes, CFG_BOOL, nullptr},
        {"flag_true", &tr, CFG_BOOL, nullptr},
        {"flag_one", &one, CFG_BOOL, nullptr},
        {"flag_upper", &upper, CFG_BOOL, nullptr},
        {"callback", reinterpret_cast<void *>(RecordValue), CFG_FUNC, nullptr},
        {"twice", &twice_a, CFG_INT, nullptr},
        {"twice", &twice_b, CFG_INT, nullptr},
        {nullptr, nullptr, 0, nullptr},
    };
    ASSERT_EQ(SYS_CfgLoad((dir / "in.cfg").c_str(), table), 0);
    EXPECT_EQ(width, 1024) << "names are case-sensitive: Width does not match";
    EXPECT_EQ(height, 768);
    EXPECT_FLOAT_EQ(scale, 1.5f);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "My show");
    ASSERT_NE(unquoted, nullptr);
    EXPECT_STREQ(unquoted, "") << "an unquoted value is empty";
    ASSERT_NE(half, nullptr);
    EXPECT_STREQ(half, "") << "a value with one quote is empty";
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(tr, 1);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(upper, 0) << "only lower-case true counts";
    EXPECT_EQ(g_func_calls, 1);
    EXPECT_EQ(g_func_value, "called with this");
    EXPECT_EQ(twice_a, 7) << "every matching row receives the value";
    EXPECT_EQ(twice_b, 7);
    SYS_MemFree(title);
    SYS_MemFree(unquoted);
    SYS_MemFree(half);
}

TEST(CfgFile, MissingFileFails)
{
    SYS_CFG_t table[] = {{nullptr, nullptr, 0, nullptr}};
    errClear();
    EXPECT_EQ(SYS_CfgLoad("/nonexistent-dir/none.cfg", table), -1);
    EXPECT_NE(errGetLastError(), 0) << "the file layer's code stays set";
    EXPECT_EQ(SYS_CfgLoad(nullptr, table), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
}

// Makes the calling process use a locale whose decimal point is a comma:
// an installed one, or one generated into DIR with localedef. Returns false
// when neither is possible.
bool UseCommaLocale(const std::string &dir)
{
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (setlocale(LC_ALL, name))
            return true;
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0 && !Exists(dir + "/de_DE.UTF-8"))
        return false;
    setenv("LOCPATH", dir.c_str(), 1);
    return setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(CfgFile, RoundTripUnderCommaLocale)
{
    ScratchDir dir;
    int rc = RunInChild(dir.path, [&]() -> int {
        if (!UseCommaLocale(dir.path))
            return 77;
        char buf[32];
        snprintf(buf, sizeof(buf), "%.1f", 1.5);
        if (strcmp(buf, "1,5") != 0)
            return 78; // the locale is really in effect

        int on = 1, off = 0, num = -42;
        float f = 2.25f, g = -0.5f;
        char *text = SYS_StrDup("hello world");
        char *none = nullptr;
        SYS_CFG_t out[] = {
            {"on", &on, CFG_BOOL, nullptr},
            {"off", &off, CFG_BOOL, nullptr},
            {"num", &num, CFG_INT, nullptr},
            {"f", &f, CFG_FLOAT, nullptr},
            {"g", &g, CFG_FLOAT, &on},
            {"skipped", &num, CFG_INT, &off},
            {"text", &text, CFG_STR, nullptr},
            {"none", &none, CFG_STR, nullptr},
            {"func", reinterpret_cast<void *>(RecordValue), CFG_FUNC, nullptr},
            {nullptr, nullptr, 0, nullptr},
        };
        if (SYS_CfgSave("out.cfg", out) != 0)
            return 1;

        int on2 = 0, off2 = 1, num2 = 0;
        float f2 = 0, g2 = 0;
        char *text2 = nullptr;
        SYS_CFG_t in[] = {
            {"on", &on2, CFG_BOOL, nullptr}, {"off", &off2, CFG_BOOL, nullptr}, {"num", &num2, CFG_INT, nullptr},
            {"f", &f2, CFG_FLOAT, nullptr},  {"g", &g2, CFG_FLOAT, nullptr},    {"text", &text2, CFG_STR, nullptr},
            {nullptr, nullptr, 0, nullptr},
        };
        if (SYS_CfgLoad("out.cfg", in) != 0)
            return 2;
        if (on2 != 1 || off2 != 0 || num2 != -42 || f2 != 2.25f || g2 != -0.5f)
            return 3;
        if (!text2 || strcmp(text2, "hello world") != 0)
            return 4;
        // The user's locale is back after the calls.
        snprintf(buf, sizeof(buf), "%.1f", 1.5);
        if (strcmp(buf, "1,5") != 0)
            return 5;
        return 0;
    });
    if (rc == 77)
        QVTEST_PREREQUISITE_MISSING("no locale with a decimal comma can be made here");
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ReadFile(dir / "out.cfg"), "on = \"true\"\n"
                                         "off = \"false\"\n"
                                         "num = \"-42\"\n"
                                         "f = \"2.250000\"\n"
                                         "g = \"-0.500000\"\n"
                                         "text = \"hello world\"\n");
}

TEST(CfgFile, SaveAndLoadLogTheirCounts)
{
    ScratchDir dir;
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             SYS_CfgDone();
                             Args args({"-v"});
                             SYS_CfgInit(args.argc(), args.argv());
                             SYS_DbgInit();
                             int a = 1, dep = 0;
                             char *none = nullptr;
                             SYS_CFG_t t[] = {{"a", &a, CFG_INT, nullptr},
                                              {"b", &a, CFG_INT, &dep},
                                              {"c", &none, CFG_STR, nullptr},
                                              {nullptr, nullptr, 0, nullptr}};
                             if (SYS_CfgSave("c.cfg", t) != 0)
                                 return 1;
                             WriteFile("d.cfg", "a = \"1\"\n# only a comment\n\nzzz = \"2\"\n");
                             return SYS_CfgLoad("d.cfg", t);
                         }),
              0);
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find("[cfg][cfg.cpp:"), std::string::npos);
    EXPECT_NE(log.find(":SYS_CfgSave()] save config file: c.cfg...\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":SYS_CfgSave()] ... saved 2 variable.\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":SYS_CfgLoad()] load config file: d.cfg...\n"), std::string::npos);
    EXPECT_NE(log.find(":SYS_CfgLoad()] ...2 variables loaded.\n"), std::string::npos) << log;
}

// --- paths -------------------------------------------------------------------

// Sets environment variables for one test and puts the old values back.
class Env {
public:
    void Set(const char *name, const char *value)
    {
        if (!saved_.count(name)) {
            const char *old = getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Env()
    {
        for (auto &[k, v] : saved_) {
            if (v)
                setenv(k.c_str(), v->c_str(), 1);
            else
                unsetenv(k.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

std::string ExeDir()
{
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    exe[n > 0 ? n : 0] = 0;
    return std::string(exe, strrchr(exe, '/') - exe);
}

std::string Path(int kind, const char *name)
{
    char *p = SYS_PathGet(kind, name);
    std::string s = p ? p : "(null)";
    SYS_MemFree(p);
    return s;
}

TEST(Paths, Kinds)
{
    ScratchDir dir;
    Env env;
    env.Set("HOME", "/home/u");
    env.Set("XDG_CONFIG_HOME", dir.path.c_str());
    env.Set("XDG_DESKTOP_DIR", nullptr);
    env.Set("TMPDIR", "/var/tmpx");
    WriteFile(dir / "user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    struct {
        int kind;
        const char *name;
        std::string expected;
    } cases[] = {
        {PATH_SYSDIR, "a/b", ExeDir() + "/a/b"},
        {PATH_SYSDIR, "a\\b", ExeDir() + "/a/b"},
        {PATH_SYSDIR, "", ExeDir() + "/"},
        {PATH_HOME, "x.txt", "/home/u/x.txt"},
        {PATH_HOME, nullptr, "/home/u/"},
        {PATH_HOME_CFGDIR, "show.cfg", dir.path + "/quorvane/config/show.cfg"},
        {PATH_DESKTOP, "shot.png", "/home/u/Schreibtisch/shot.png"},
        {PATH_TEMP, "t", "/var/tmpx/t"},
    };
    for (auto &c : cases)
        EXPECT_EQ(Path(c.kind, c.name), c.expected) << "kind " << c.kind;

    // Fallbacks.
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("TMPDIR", nullptr);
    EXPECT_EQ(Path(PATH_HOME_CFGDIR, "c"), "/home/u/.config/quorvane/config/c");
    EXPECT_EQ(Path(PATH_DESKTOP, "d"), "/home/u/Desktop/d");
    EXPECT_EQ(Path(PATH_TEMP, "t"), "/tmp/t");
    env.Set("HOME", nullptr);
    EXPECT_EQ(Path(PATH_HOME, "h"), ExeDir() + "/h") << "no home: the program's directory";

    static const char base[] = "mybase";
    SYS_PathSetHomeBase(base);
    env.Set("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(Path(PATH_HOME_CFGDIR, "c"), "/cfg/mybase/config/c");
    SYS_PathSetHomeBase(".quorvane");
}

TEST(Paths, KindsWithoutResult)
{
    errSetLastError(ERRNOHANDLER);
    EXPECT_EQ(SYS_PathGet(PATH_CFGDIR, "x"), nullptr);
    EXPECT_EQ(errGetLastError(), 0);
    for (int kind : {-1, 6, 100}) {
        EXPECT_EQ(SYS_PathGet(kind, "x"), nullptr);
        EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    }
}

TEST(Paths, MkDir)
{
    ScratchDir dir;
    std::string nested = dir / "a/b/c";
    EXPECT_EQ(SYS_MkDir(nested.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(nested.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(SYS_MkDir(nested.c_str()), 1) << "an existing directory gives 1";
    EXPECT_EQ(SYS_MkDir((dir / "d/e/").c_str()), 0) << "a trailing slash";
    EXPECT_TRUE(Exists(dir / "d/e"));
    WriteFile(dir / "file", "x");
    EXPECT_EQ(SYS_MkDir((dir / "file/sub").c_str()), 1) << "a file where a parent should be";
    EXPECT_EQ(SYS_MkDir("/proc/qvtest-not-allowed/x"), 1) << "a parent that cannot be made";
    EXPECT_FALSE(Exists("/proc/qvtest-not-allowed"));
    EXPECT_EQ(SYS_MkDir(nullptr), 1);
}

TEST(Paths, Glob)
{
    ScratchDir dir;
    for (const char *f : {"b.txt", "a.txt", "c.dat", ".hidden"})
        WriteFile(dir / f, "x");
    mkdir((dir / "sub.txt").c_str(), 0755);
    SYS_Glob_t *g = nullptr;
    ASSERT_EQ(SYS_Glob((dir / "*.txt").c_str(), &g), 0);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->nr, 3);
    EXPECT_EQ(std::string(g->list[0]), dir / "a.txt");
    EXPECT_EQ(std::string(g->list[1]), dir / "b.txt");
    EXPECT_EQ(std::string(g->list[2]), dir / "sub.txt") << "directories are listed too";
    EXPECT_EQ(SYS_GlobFree(&g), 0);
    EXPECT_EQ(g, nullptr);

    ASSERT_EQ(SYS_Glob((dir / ".*").c_str(), &g), 0);
    ASSERT_EQ(g->nr, 1) << "\".\" and \"..\" are left out";
    EXPECT_EQ(std::string(g->list[0]), dir / ".hidden");
    SYS_GlobFree(&g);

    ASSERT_EQ(SYS_Glob((dir / "nothing*").c_str(), &g), 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->nr, 0);
    EXPECT_EQ(g->list, nullptr);
    SYS_GlobFree(&g);

    for (const char *bad : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(SYS_Glob(bad, &g), -1);
        EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    }
    EXPECT_EQ(SYS_Glob("*", nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    SYS_Glob_t *none = nullptr;
    EXPECT_EQ(SYS_GlobFree(&none), -1);
    EXPECT_EQ(SYS_GlobFree(nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
}

// --- clock -------------------------------------------------------------------

TEST(Clock, CountsFromReset)
{
    SYS_TimerReset();
    int t0 = SYS_TimerGet();
    EXPECT_GE(t0, 0);
    EXPECT_LT(t0, 20);
    SYS_Sleep(60);
    int t1 = SYS_TimerGet();
    EXPECT_GE(t1, 60);
    EXPECT_LT(t1, 1000);
}

TEST(Clock, AdjustMovesTheClockAndNeverGoesNegative)
{
    SYS_TimerReset();
    SYS_TimerSetAdjust(-5000); // seek forward
    int t = SYS_TimerGet();
    EXPECT_GE(t, 5000);
    EXPECT_LT(t, 5200);
    SYS_TimerSetAdjust(2000); // seek back
    t = SYS_TimerGet();
    EXPECT_GE(t, 3000);
    EXPECT_LT(t, 3200);
    SYS_TimerSetAdjust(100000); // past the start: the clock restarts at 0
    EXPECT_EQ(SYS_TimerGet(), 0);
    SYS_Sleep(30);
    t = SYS_TimerGet();
    EXPECT_GE(t, 30) << "restarted without the adjustment";
    EXPECT_LT(t, 500);
}

TEST(Clock, PauseHoldsAndResumesWithoutJump)
{
    SYS_TimerReset();
    SYS_Sleep(40);
    SYS_TimerPause();
    int held = SYS_TimerGet();
    SYS_Sleep(80);
    EXPECT_EQ(SYS_TimerGet(), held) << "paused clock stands";
    SYS_TimerPause();
    int resumed = SYS_TimerGet();
    EXPECT_GE(resumed, held);
    EXPECT_LT(resumed, held + 30) << "no jump by the pause length";

    // Seeking while paused moves the held value; resuming continues from it.
    SYS_TimerPause();
    held = SYS_TimerGet();
    SYS_TimerSetAdjust(-1000);
    EXPECT_EQ(SYS_TimerGet(), held + 1000);
    SYS_Sleep(30);
    SYS_TimerPause();
    int after = SYS_TimerGet();
    EXPECT_GE(after, held + 1000);
    EXPECT_LT(after, held + 1030);
}

TEST(Clock, CurrentTimeText)
{
    char *now = SYS_CurrentTime();
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(std::regex_match(now, std::regex("\\d{8} \\d{6}"))) << now;
    time_t t = time(nullptr);
    struct tm lt;
    localtime_r(&t, &lt);
    char date[16];
    strftime(date, sizeof(date), "%Y%m%d", &lt);
    EXPECT_EQ(std::string(now).substr(0, 8), date);
    SYS_MemFree(now);
}

TEST(Clock, SleepWaitsAtLeastTheTime)
{
    auto a = std::chrono::steady_clock::now();
    SYS_Sleep(35);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - a).count();
    EXPECT_GE(ms, 35);
    EXPECT_LT(ms, 1000);
}

} // namespace
