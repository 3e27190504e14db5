// The show's main program: frame-rate text, picture band, the whole-file
// loader, and the whole show run as a process next to a small
// test pack (start-up, loading, precomputation, playback to the end, pictures
// of every part, Escape during the loading, a missing data file).
#include "demo/show/show.h"
#include "demo/show/loading.h"
#include "demo/show/show_local.h"
#include "show_pack.h"

#include "WM.h"
#include "XvfbSession.h"
#include "GLTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace showtest;

namespace {

// ---------------------------------------------------------------------------
// Frame rate and band
// ---------------------------------------------------------------------------

TEST(ShowFrameRate, UpdatedEveryTwoHundredMilliseconds)
{
    FRAMES = 0;
    FPSTIME = 0;
    FPS = "0";
    struct Step {
        int32_t time;
        const char *fps;
    };
    const Step steps[] = {{0, "0"},       {100, "0"},    {150, "0"},     {200, "20.00"},
                          {333, "20.00"}, {401, "9.95"}, {10401, "0.10"}};
    for (const Step &s : steps) {
        SHOW_FPSUPDATE(s.time);
        EXPECT_EQ(FPS, s.fps) << "at " << s.time;
        EXPECT_EQ(FPSSTR, std::string("FPS : [") + s.fps + "]");
    }
    EXPECT_EQ(FRAMES, 0);
    EXPECT_EQ(FPSTIME, 10401);
}

TEST(ShowBand, SixteenByNineCentredInTheWindow)
{
    struct Case {
        int32_t w, h, sh, offset;
    };
    const Case cases[] = {
        {1024, 576, 576, 0},    {800, 600, 450, 75},
        {1280, 1024, 720, 152}, {1920, 1000, 1080, -40}, // wider than 16:9: 40 rows cut at top and bottom
        {1366, 768, 768, 0},                             // 768.375
        {1000, 700, 562, 69},                            // 562.5 rounds to even
        {1004, 700, 565, 67},                            // 564.75
        {800, 449, 450, 0},                              // -1 / 2 truncates toward zero
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(LOADING_BANDHEIGHT(c.w), c.sh);
        EXPECT_EQ(LOADING_BANDOFFSET(c.h, c.sh), c.offset);
    }
}

// ---------------------------------------------------------------------------
// GL errors at the end of a frame
// ---------------------------------------------------------------------------

TEST(ShowGlBugDeathTest, PendingGlErrorEndsWithItsText)
{
    QVTEST_REQUIRE_DISPLAY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SYS_CfgAdd("-batch");
            qvtest::GLTestWindow win;
            if (!win.open())
                std::exit(3);
            GLBUG();          // nothing pending: returns
            glEnable(0x7FFF); // not a capability
            GLBUG();
            std::exit(4);
        },
        testing::ExitedWithCode(1), "Error! invalid enumerant");
}

// ---------------------------------------------------------------------------
// Texture filters of the precomputation's pictures
// ---------------------------------------------------------------------------

// Nearest sampling reaches every texture of the part animations exactly once
// (a texture shared by two of them is noted before it is changed), leaves
// other animations' textures alone, and is undone to the filters each had.
TEST(ShowPictureFilters, NearestWhilePrecomputingThenRestored)
{
    QVTEST_REQUIRE_DISPLAY();
    qvtest::GLTestWindow win;
    ASSERT_TRUE(win.open(64, 64)) << win.error();
    GLuint tex[3];
    glGenTextures(3, tex);
    const GLint filters[3][2] = {
        {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR}, {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR}, {GL_LINEAR, GL_LINEAR}};
    for (int i = 0; i < 3; ++i) {
        glBindTexture(GL_TEXTURE_2D, tex[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filters[i][0]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filters[i][1]);
    }
    auto filter_of = [](GLuint id, GLenum which) {
        GLint v = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexParameteriv(GL_TEXTURE_2D, which, &v);
        return v;
    };
    // tex[0] in two part animations, tex[1] in one, tex[2] only in the frame
    // overlay; one layer without a texture.
    IFE_LAYER part1[2] = {}, part2[2] = {}, keret[1] = {};
    part1[0].TEXTURE = static_cast<int32_t>(tex[0]);
    part1[1].TEXTURE = static_cast<int32_t>(tex[1]);
    part2[0].TEXTURE = 0;
    part2[1].TEXTURE = static_cast<int32_t>(tex[0]);
    keret[0].TEXTURE = static_cast<int32_t>(tex[2]);
    const IFE_INTERFACE saved1 = PART1, saved2 = PART2, savedk = KERET;
    PART1 = IFE_INTERFACE{2, 0, part1};
    PART2 = IFE_INTERFACE{2, 0, part2};
    KERET = IFE_INTERFACE{1, 0, keret};

    LOADING_NEARESTFILTERS();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(filter_of(tex[i], GL_TEXTURE_MIN_FILTER), GL_NEAREST) << i;
        EXPECT_EQ(filter_of(tex[i], GL_TEXTURE_MAG_FILTER), GL_NEAREST) << i;
    }
    EXPECT_EQ(filter_of(tex[2], GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    LOADING_RESTOREFILTERS();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(filter_of(tex[i], GL_TEXTURE_MIN_FILTER), filters[i][0]) << i;
        EXPECT_EQ(filter_of(tex[i], GL_TEXTURE_MAG_FILTER), filters[i][1]) << i;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    PART1 = saved1;
    PART2 = saved2;
    KERET = savedk;
    glDeleteTextures(3, tex);
}

// ---------------------------------------------------------------------------
// Whole-file loader
// ---------------------------------------------------------------------------

TEST(ShowLoadFile, WholeFileWithItsSize)
{
    const std::string dir = TempDir("load");
    const std::string path = dir + "/track.rms";
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>(i * 7);
    std::ofstream(path, std::ios::binary) << bytes;
    size_t size = 0;
    std::string error;
    uint8_t *p = static_cast<uint8_t *>(LOADING_READFILE(path.c_str(), &size, &error));
    ASSERT_NE(p, nullptr) << error;
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(p, bytes.data(), size), 0);
    std::free(p);

    std::ofstream(dir + "/empty.msd", std::ios::binary).flush();
    p = static_cast<uint8_t *>(LOADING_READFILE((dir + "/empty.msd").c_str(), &size, &error));
    ASSERT_NE(p, nullptr) << error;
    EXPECT_EQ(size, 0u);
    std::free(p);
    fs::remove_all(dir);
}

TEST(ShowLoadFile, MissingAndShortFilesAreErrors)
{
    std::string error;
    size_t size = 123;
    EXPECT_EQ(LOADING_READFILE("/nonexistent/07.rms", &size, &error), nullptr);
    EXPECT_EQ(error, "File not found: /nonexistent/07.rms.");
    EXPECT_EQ(size, 123u);
    // Files of this kind report a size of a page and hold a few bytes: a read
    // that ends early must not pass for the whole file.
    const char *shortfile = "/sys/devices/system/cpu/online";
    if (!fs::exists(shortfile) || fs::file_size(shortfile) <= 16)
        GTEST_SKIP() << "no short-reading file here";
    error.clear();
    EXPECT_EQ(LOADING_READFILE(shortfile, &size, &error), nullptr);
    EXPECT_EQ(error.rfind(std::string("Unable to read ") + shortfile, 0), 0u) << error;
}

// ---------------------------------------------------------------------------
// The whole show as a process
// ---------------------------------------------------------------------------

class ShowRun : public testing::Test {
protected:
    void SetUp() override
    {
        QVTEST_REQUIRE_DISPLAY();
        root_ = TempDir("show");
        ASSERT_FALSE(root_.empty());
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!root_.empty())
            fs::remove_all(root_, ec);
    }
    std::string install(const std::vector<std::string> &omit = {})
    {
        std::string error;
        const std::string app = MakeInstall(root_, {SHOW_EXE, SHOW_ESCAPE_DRIVER}, omit, &error);
        EXPECT_NE(app, "") << error;
        return app;
    }
    std::string root_;
};

// Number after "frames drawn: " / "show time: " in the log ("" when missing).
long logValue(const std::string &log, const std::string &key)
{
    const size_t at = log.rfind(key);
    return at == std::string::npos ? -1 : std::atol(log.c_str() + at + key.size());
}

TEST_F(ShowRun, PlaysToTheEndByItselfFromAnyDirectory)
{
    const std::string app = install();
    ASSERT_NE(app, "");
    // Started from another directory: the pack is found next to the program.
    // The debug overlay is drawn in every frame; a GL error would end the run.
    RunResult r = showtest::Run(app + "/driftmarrow", {"-default", "-batch", "-window", "-speed", "50", "-v", "-debug"},
                                "/", 600);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string log = ReadFile(app + "/debug.log");
    EXPECT_GT(logValue(log, "frames drawn: "), 0) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    EXPECT_GE(logValue(log, "show time: "), 185000);
    // The GL objects were made in the loading sequence.
    EXPECT_NE(log.find("[ModernOpenGL - INIT] Start"), std::string::npos);
}

// Without a sound card (as CI has it) ALSA finds no device: standard error
// holds the show's one line and nothing of ALSA's, and the show plays on.
TEST_F(ShowRun, NoSoundDeviceIsOneLineOfTheShow)
{
    const std::string app = install();
    ASSERT_NE(app, "");
    RunResult r = showtest::Run(app + "/driftmarrow", {"-default", "-batch", "-window", "-speed", "100", "-v"}, "/",
                                600, 0, {{"SDL_AUDIODRIVER", "alsa"}});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string log = ReadFile(app + "/debug.log");
    if (log.find("[sound]") != std::string::npos && log.find("no audio device") == std::string::npos)
        GTEST_SKIP() << "this machine has a sound device";
    // (The sanitizer build's leak check may add its report after it.)
    EXPECT_EQ(r.err.rfind("no sound device: the show plays without sound.\n", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("ALSA"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("sound device", 10), std::string::npos) << "said once\n" << r.err;
    EXPECT_GE(logValue(log, "show time: "), 185000);
}

// Rectangle of the window where the picture region R of part PART appears
// (1024 x 576 window, the whole window is the band; rows from the top).
struct ScreenRect {
    double x0, y0, x1, y1;
};
ScreenRect project(int part, const Region &r, int w, int h)
{
    const double cx = part == 5 ? 800 : 400;
    const double d[6] = {285, 285, 285, 125, 145, 360};
    const double halfH = d[part - 1] * std::tan(37.5 * M_PI / 180.0), halfW = halfH * 16.0 / 9.0;
    const double sx = part == 5 ? 2.0 : 1.0;
    auto col = [&](double px) { return ((px * sx - cx) / halfW + 1.0) / 2.0 * w; };
    auto row = [&](double py) { return (1.0 - ((py - 225.0) / halfH + 1.0) / 2.0) * h; };
    return {col(r.x0), row(r.y1), col(r.x1), row(r.y0)};
}

TEST_F(ShowRun, PicturesOfEveryPartShowTheirParticlesWhereThePictureIs)
{
    const std::string app = install();
    ASSERT_NE(app, "");
    const int32_t times[6] = {30000, 70000, 100000, 122000, 140000, 165000};
    std::vector<std::string> args = {"-default", "-batch", "-window", "-nosound"};
    for (int p = 0; p < 6; ++p) {
        args.push_back("-shot");
        args.push_back(std::to_string(times[p]));
        args.push_back(root_ + "/part" + std::to_string(p + 1) + ".png");
    }
    RunResult r = showtest::Run(app + "/driftmarrow", args, root_, 600);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.err;

    for (int p = 1; p <= 6; ++p) {
        SCOPED_TRACE(testing::Message() << "part " << p);
        Picture pic;
        ASSERT_TRUE(ReadPng(root_ + "/part" + std::to_string(p) + ".png", &pic));
        ASSERT_EQ(pic.w, 1024);
        ASSERT_EQ(pic.h, 576);
        // The background is what most pixels show; the particles differ from it.
        std::vector<int> lum(static_cast<size_t>(pic.w) * pic.h);
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x) {
                const uint8_t *c = pic.at(x, y);
                lum[static_cast<size_t>(y) * pic.w + x] = (c[0] + c[1] + c[2]) / 3;
            }
        std::vector<int> sorted = lum;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const int background = sorted[sorted.size() / 2];
        const int brightest = *std::max_element(lum.begin(), lum.end());
        EXPECT_GT(brightest, 100) << "the picture is black";

        const ScreenRect s = project(p, SHOWTEST_REGIONS[p - 1], pic.w, pic.h);
        const double mx = 0.06 * pic.w, my = 0.06 * pic.h;
        long marked = 0, inside = 0;
        double sumx = 0, sumy = 0;
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x) {
                if (std::abs(lum[static_cast<size_t>(y) * pic.w + x] - background) <= 48)
                    continue;
                ++marked;
                sumx += x;
                sumy += y;
                if (x >= s.x0 - mx && x <= s.x1 + mx && y >= s.y0 - my && y <= s.y1 + my)
                    ++inside;
            }
        ASSERT_GT(marked, 500) << "no particles to be seen";
        const double cx = sumx / marked, cy = sumy / marked;
        EXPECT_GE(static_cast<double>(inside), 0.9 * marked)
            << "region " << s.x0 << "," << s.y0 << " - " << s.x1 << "," << s.y1 << " centroid " << cx << "," << cy;
        EXPECT_TRUE(cx >= s.x0 && cx <= s.x1 && cy >= s.y0 && cy <= s.y1) << "centroid " << cx << "," << cy;
    }
}

TEST_F(ShowRun, EscapeDuringLoadingEndsAfterLoadingWithoutAFrame)
{
    const std::string app = install();
    ASSERT_NE(app, "");
    RunResult r = showtest::Run(app + "/show_escape_driver", {"-default", "-batch", "-window"}, root_, 600);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("loading steps: 128\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames drawn: 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("quit: 1\n"), std::string::npos) << r.out;
}

TEST_F(ShowRun, MissingDataFileEndsWithItsName)
{
    const std::string app = install({"07.rms"});
    ASSERT_NE(app, "");
    RunResult r = showtest::Run(app + "/driftmarrow", {"-default", "-batch", "-window"}, root_, 300);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("File not found: 07.rms."), std::string::npos) << r.err;
}

// Under a 1000 MB address-space limit: the whole show's 1.08 GB of paths do
// not fit, and the run ends before its window is made; part 2's 360 MB do,
// and the GL renderer's room beside them depends on its threads, so that run
// draws its picture or ends with a message, never with a crash. Each with one
// renderer thread and with one per processor of this machine.
// A copied show without its pack names the pack and the directory it looked
// in, in every mode, and ends with exit code 1; the real-time show also shows
// it in a box, which a signal to end ends.
TEST_F(ShowRun, MissingPackIsNamedAndItsBoxEndsOnASignal)
{
    const std::string app = root_ + "/bare";
    fs::create_directories(app);
    fs::copy_file(SHOW_EXE, app + "/driftmarrow");
    const std::string named = "driftmarrow.dat not found beside the program (" + app + ").";
    const std::vector<std::vector<std::string>> runs = {
        {"-default", "-batch", "-window"},
        {"-shot", "60000", root_ + "/none.png"},
        {"-music", root_ + "/none.wav", "-from", "0", "-to", "1000"},
    };
    for (const auto &args : runs) {
        SCOPED_TRACE(args[0]);
        RunResult r = showtest::Run(app + "/driftmarrow", args, root_, 120);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("msgbox.xml"), std::string::npos) << r.err;
    }
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        RunResult r = showtest::Run(app + "/driftmarrow", {"-default", "-window"}, root_, 120, 0, {}, {sig, named});
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        if (!r.signalled)
            QVTEST_PREREQUISITE_MISSING("SDL shows no message box on this display (X core fonts: xfonts-base)");
    }
}

TEST_F(ShowRun, TooLittleMemoryForThePathsEndsWithAMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#endif
#endif
    const std::string app = install();
    ASSERT_NE(app, "");
    const std::string cores = std::to_string(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    for (const std::string &threads : {std::string("1"), cores}) {
        SCOPED_TRACE("LP_NUM_THREADS=" + threads);
        const Env env = {{"LP_NUM_THREADS", threads.c_str()}};
        // With the test's display and without one: the memory is said first.
        for (const Env &run : {env, Env{{"LP_NUM_THREADS", threads.c_str()}, {"DISPLAY", nullptr}}}) {
            const RunResult r = showtest::Run(app + "/driftmarrow", {"-default", "-batch", "-window", "-nosound"},
                                              root_, 300, 1000, run);
            ASSERT_FALSE(r.timedOut);
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find("Not enough memory for the particle paths (1080 MB needed)."), std::string::npos)
                << r.err;
        }
        const std::string shot = root_ + "/limited-" + threads + ".png";
        const RunResult r = showtest::Run(
            app + "/driftmarrow", {"-default", "-batch", "-nosound", "-shot", "60000", shot}, root_, 300, 1000, env);
        ASSERT_FALSE(r.timedOut);
        if (r.code == 0) {
            Picture pic;
            EXPECT_TRUE(ReadPng(shot, &pic)) << r.err;
        } else {
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find("Error! "), std::string::npos) << r.err;
        }
    }
}

TEST_F(ShowRun, HelpAndBadShotSwitchEndAtOnce)
{
    const std::string app = install();
    ASSERT_NE(app, "");
    RunResult r = showtest::Run(app + "/driftmarrow", {"-help"}, root_, 60);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, HOST_HELPTEXT(SHOW_DESCRIPTION()));
    r = showtest::Run(app + "/driftmarrow", {"-default", "-batch", "-shot", "soon", "x.png"}, root_, 60);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("-shot"), std::string::npos) << r.err;
}

} // namespace
