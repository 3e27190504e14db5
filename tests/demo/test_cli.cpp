// The command line as people type it: the built program started as a process
// from another working directory, with and without a display, for wrong
// switches, values out of range, help, output names relative to the working
// directory and a missing GL. Each case checks the exit code, the message on
// standard error, the files written (none where it fails) and that it ends
// within its time bound.
#include "demo/show/show.h"
#include "show_pack.h"

#include "Dialogs.h"
#include "FR.h"
#include "TL.h"
#include "TM.h"
#include "WM.h"
#include "XvfbSession.h"
#include "GLTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace showtest;

namespace {

// No display at all: neither X11 nor Wayland, and no driver forced on SDL.
const Env kNoDisplay = {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}};

class CommandLine : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = TempDir("cli");
        ASSERT_FALSE(root_.empty());
        std::string error;
        app_ = MakeInstall(root_, {SHOW_EXE}, {}, &error);
        ASSERT_NE(app_, "") << error;
        cwd_ = root_ + "/elsewhere";
        fs::create_directories(cwd_);
        before_ = FilesBelow(app_);
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!root_.empty())
            fs::remove_all(root_, ec);
    }
    // Runs the program from cwd_; the run must end within LIMIT seconds.
    RunResult run(const std::vector<std::string> &args, int limitS, const Env &env = {})
    {
        const auto t0 = std::chrono::steady_clock::now();
        RunResult r = showtest::Run(app_ + "/driftmarrow", args, cwd_, limitS, 0, env);
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_FALSE(r.timedOut) << "still running after " << limitS << " s";
        return r;
    }
    // Nothing was written, neither beside the program nor in the working directory.
    void expectNothingWritten()
    {
        EXPECT_EQ(FilesBelow(app_), before_);
        EXPECT_TRUE(FilesBelow(cwd_).empty());
    }
    std::string root_, app_, cwd_;
    std::set<std::string> before_;
    double seconds_ = 0;
};

struct RefusedCase {
    std::vector<std::string> args;
    int code;
    const char *message; // a part of the one line on standard error
    // Seconds it may take: refused before anything starts, or once the window
    // and its GL are there (the framework's start-up, slow in the sanitizer
    // build), but never after the loading.
    double limitS = 10.0;
};

// Refused before anything starts: no window, no file, at once. With and
// without a display the answer is the same.
TEST_F(CommandLine, WrongSwitchesAndValuesAreRefusedAtOnce)
{
    const std::vector<RefusedCase> cases = {
        {{"-windowed"}, 2, "unknown switch -windowed (see -help)"},
        {{"-default", "-nonsense", "-window"}, 2, "unknown switch -nonsense (see -help)"},
        {{"--fulscreen"}, 2, "unknown switch --fulscreen (see -help)"},
        {{"-default", "part1.png"}, 2, "unexpected argument \"part1.png\" (see -help)"},
        {{"-tq", "7"}, 2, "-tq needs a whole number from 0 to 2, not \"7\" (see -help)"},
        {{"-tq", "high"}, 2, "-tq needs a whole number from 0 to 2, not \"high\""},
        {{"-tq"}, 2, "-tq needs 0|1|2 (see -help)"},
        {{"-default", "-batch", "-fullscreen", "-width", "99999", "-height", "1080", "-shot", "1000", "x.png"},
         2,
         "-width needs a whole number from 64 to 32768, not \"99999\""},
        {{"-height", "10"}, 2, "-height needs a whole number from 36 to 32768, not \"10\""},
        {{"-width", "-1024"}, 2, "-width needs a whole number from 64 to 32768, not \"-1024\""},
        {{"-speed", "0"}, 2, "-speed needs a whole number from 1 to 100000, not \"0\""},
        {{"-fps", "5000", "-bench"}, 2, "-fps needs a whole number from 1 to 1000, not \"5000\""},
        {{"-from", "-1", "-bench"}, 2, "-from needs a whole number from 0 to 185000"},
        {{"-to", "999999", "-bench"}, 2, "-to needs a whole number from 0 to 185000"},
        {{"-bench", "-from", "5000", "-to", "1000"}, 2, "-to must be later than -from."},
        {{"-shot", "1000"}, 2, "-shot needs MS FILE (see -help)"},
        {{"-shot", "soon", "x.png"}, 2, "-shot needs a whole number from 0 to 185000, not \"soon\""},
        {{"-shot", "200000", "x.png"}, 2, "-shot needs a whole number from 0 to 185000, not \"200000\""},
        {{"-shot", "1000", "x.png", "-bench"}, 2, "Give -shot or one of -capture, -video and -bench, not both"},
        {{"-capture", "frames", "-bench"}, 2, "Give only one of -capture, -video and -bench."},
        {{"-video", "show.avi"}, 2, "-video: the file name must end in .mp4 or .mkv."},
        {{"-debug-log"}, 2, "-debug-log needs NAME (see -help)"},
        {{"-default", "-batch", "-shot", "1000", "missing/x.png"}, 1, "no directory"},
        // Within the switches' range, beyond the GL renderer's: refused once the
        // window's GL says so, before anything is loaded or written.
        {{"-width", "20000", "-height", "20000", "-bench"},
         2,
         "-width 20000 -height 20000: the frame is larger than this GL renderer allows, at most ",
         60},
        {{"-capture", "frames", "-width", "32768"}, 2, "the frame is larger than this GL renderer allows", 60},
        {{"-default", "-batch", "-shot", "1000", "x.png", "-height", "32768"}, 2, "(see -help)", 60},
        {{"-capture", "/proc/none/frames", "-to", "1000"}, 1, "Unable to create the directory /proc/none/frames.", 60},
    };
    for (const bool display : {true, false}) {
        if (display && !qvtest::EnsureDisplay()) {
            if (qvtest::InCI())
                ADD_FAILURE() << "no display: " << qvtest::SharedXvfb().error();
            continue;
        }
        for (const RefusedCase &c : cases) {
            std::string joined;
            for (const std::string &a : c.args)
                joined += a + " ";
            SCOPED_TRACE(joined + (display ? "(display)" : "(no display)"));
            RunResult r = run(c.args, 120, display ? Env{} : kNoDisplay);
            EXPECT_EQ(r.code, c.code) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            // One line, nothing else (but for what the sanitizer build adds at the
            // exit of a run that opened a window: the leak check's suppressions).
            r.err = r.err.substr(
                0, r.err.find("-----------------------------------------------------\nSuppressions used:"));
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_LT(seconds_, c.limitS);
            expectNothingWritten();
        }
    }
}

TEST_F(CommandLine, HelpListsEveryAcceptedSwitchInAnySpelling)
{
    for (const char *spelling : {"-help", "--help", "/HELP", "-Help"}) {
        SCOPED_TRACE(spelling);
        const RunResult r = run({spelling}, 30, kNoDisplay);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, HOST_HELPTEXT(SHOW_DESCRIPTION()));
        expectNothingWritten();
    }
    // Every declared switch is listed, and every one is accepted by the check.
    const std::string help = HOST_HELPTEXT(SHOW_DESCRIPTION());
    for (const SYS_SWITCH_t *table : {HOST_SHOWSWITCHES, DLG_SWITCHES, WM_SWITCHES, HOST_EXPORTSWITCHES, BASE_SWITCHES,
                                      TL_SWITCHES, FR_SWITCHES, TM_SWITCHES})
        for (const SYS_SWITCH_t *row = table; row->name; ++row) {
            EXPECT_NE(help.find(std::string("  -") + row->name + " "), std::string::npos) << row->name;
            std::vector<std::string> words = {"driftmarrow", std::string("-") + row->name};
            for (int v = 0; v < row->values; ++v)
                words.push_back(row->min <= row->max ? std::to_string(row->min) : "x.png");
            std::vector<char *> argv;
            for (std::string &w : words)
                argv.push_back(w.data());
            std::string error;
            EXPECT_EQ(SYS_CfgCheck(static_cast<int>(argv.size()), argv.data(), &error), 0) << error;
        }
}

// -version and --version: the program's version, its data pack's hash and
// its commit, then the GL renderer, with a display and without one; nothing
// is written. Without the pack the first line says so.
TEST_F(CommandLine, VersionNamesTheProgramItsPackItsCommitAndTheRenderer)
{
    const std::regex first("driftmarrow [0-9]+\\.[0-9]+\\.[0-9]+ pack ([0-9a-f]{16}|missing) commit "
                           "([0-9a-f]{40}(-dirty)?|unknown)");
    const std::regex second("GL renderer \"[^\"]+\" version \"[^\"]+\"");
    const std::string hash = SHOW_PACKHASH(app_ + "/driftmarrow.dat");
    ASSERT_EQ(hash.size(), 16u);
    std::string lines[2];
    for (const bool display : {true, false}) {
        if (display && !qvtest::EnsureDisplay()) {
            if (qvtest::InCI())
                ADD_FAILURE() << "no display: " << qvtest::SharedXvfb().error();
            continue;
        }
        for (const char *spelling : {"-version", "--version"}) {
            SCOPED_TRACE(std::string(spelling) + (display ? " (display)" : " (no display)"));
            RunResult r = run({spelling}, 60, display ? Env{} : kNoDisplay);
            EXPECT_EQ(r.code, 0) << r.err;
            const size_t nl = r.out.find('\n');
            ASSERT_NE(nl, std::string::npos) << r.out;
            const std::string one = r.out.substr(0, nl), two = r.out.substr(nl + 1);
            EXPECT_TRUE(std::regex_match(one, first)) << one;
            EXPECT_NE(one.find(" pack " + hash + " "), std::string::npos) << one;
            ASSERT_FALSE(two.empty()) << "no GL line";
            EXPECT_EQ(two.back(), '\n');
            EXPECT_TRUE(std::regex_match(two.substr(0, two.size() - 1), second)) << two;
            lines[display ? 0 : 1] = one;
            expectNothingWritten();
        }
    }
    // The same program and data with and without a display.
    if (!lines[0].empty()) {
        EXPECT_EQ(lines[0], lines[1]);
    }
    fs::remove(app_ + "/driftmarrow.dat");
    before_ = FilesBelow(app_);
    const RunResult r = run({"-version"}, 60, kNoDisplay);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(" pack missing commit "), std::string::npos) << r.out;
    expectNothingWritten();
}

// A run that needs a person (the setup dialog, the show on screen) ends at
// once without a display, saying so; it does not wait for nobody.
TEST_F(CommandLine, WithoutADisplayARunThatNeedsAPersonEndsAtOnce)
{
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{}, {"-default", "-window"}, {"-fullscreen", "-nosound"}, {"-debug"}}) {
        std::string joined;
        for (const std::string &a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const RunResult r = run(args, 30, kNoDisplay);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("No display found"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("-shot, -capture, -video or -bench"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_LT(seconds_, 10.0);
        expectNothingWritten();
    }
}

// Names given on the command line are taken from the working directory, with
// a display and without one (the unattended modes draw off-screen then).
TEST_F(CommandLine, PicturesGoToTheWorkingDirectoryWithOrWithoutADisplay)
{
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "display" : "no display");
        if (display && !qvtest::EnsureDisplay())
            QVTEST_PREREQUISITE_MISSING("no display");
        fs::create_directories(cwd_ + "/sub");
        const RunResult r = run(
            {"-default", "-batch", "-window", "-nosound", "-shot", "1000", "a.png", "-SHOT", "2000", "sub/../b.png"},
            600, display ? Env{} : kNoDisplay);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(FilesBelow(cwd_), (std::set<std::string>{"a.png", "b.png"}));
        EXPECT_EQ(FilesBelow(app_), before_);
        Picture pic;
        ASSERT_TRUE(ReadPng(cwd_ + "/a.png", &pic));
        EXPECT_EQ(pic.w, 1024);
        fs::remove_all(cwd_);
        fs::create_directories(cwd_);
    }
}

TEST_F(CommandLine, CaptureDirectoryAndBenchmarkWithoutADisplay)
{
    RunResult r = run({"-capture", "frames", "-fps", "10", "-from", "0", "-to", "300"}, 600, kNoDisplay);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FilesBelow(cwd_), (std::set<std::string>{"frames/frame_000000.png", "frames/frame_000001.png",
                                                       "frames/frame_000002.png", "frames/music.wav"}));
    EXPECT_EQ(FilesBelow(app_), before_);
    r = run({"-bench-json", "-fps", "10", "-from", "0", "-to", "200"}, 600, kNoDisplay);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"width\":", 0), 0u) << r.out;
}

// A window or GL context that cannot be made, or a GL without what the show
// needs, ends with the fatal message naming it before anything draws.
TEST_F(CommandLine, MissingGlEndsWithItsNameBeforeAnythingDraws)
{
    if (!qvtest::EnsureDisplay())
        QVTEST_PREREQUISITE_MISSING("no display");
    struct Case {
        Env env;
        const char *message;
    } cases[] = {
        {{{"SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1"}}, "Error! Unable to create window (1024 x 576)."},
        {{{"MESA_EXTENSION_OVERRIDE", "-GL_EXT_framebuffer_object"}},
         "Error! The OpenGL driver lacks framebuffer objects (GL_EXT_framebuffer_object)."},
        // Mesa makes no context without fragment shaders.
        {{{"MESA_EXTENSION_OVERRIDE", "-GL_ARB_fragment_shader"}},
         "Error! Unable to create an OpenGL context for the window."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult r = run({"-default", "-batch", "-window", "-nosound", "-shot", "1000", "a.png"}, 120, c.env);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        expectNothingWritten();
    }
}

} // namespace
