// Live editing: the show playing from a data directory made with qvpack
// extract, its files edited while it plays (show_live_driver does the edits
// and reads the picture back), and the dispatch of a file to its reloader.
#include "demo/show/live.h"
#include "demo/show/show.h"
#include "show_pack.h"

#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace showtest;

namespace {

HOST_RELOADED reload_cue(const std::string &, std::string *)
{
    return HOST_RELOAD_DONE;
}

TEST(LiveKinds, EachFileGoesToTheReloaderOfItsKindAndOneMoreKindCanBeAdded)
{
    LIVE_KINDS();
    const HOST_RELOAD_t shader = HOST_KINDOF("invert.frag");
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(HOST_KINDOF("blur.vert"), shader);
    EXPECT_EQ(HOST_KINDOF("pics/Title.PNG"), HOST_KINDOF("title.png")) << "suffixes in any case, in folders";
    EXPECT_NE(HOST_KINDOF("title.png"), shader);
    EXPECT_EQ(HOST_KINDOF("05.rms"), HOST_KINDOF("music.msd"));
    for (const char *other : {"part1.ife", "music.ogg", "envflare.tga", "driftmarrow_camera-3Azoom.track"})
        EXPECT_NE(HOST_KINDOF(other), nullptr) << other;
    EXPECT_EQ(HOST_KINDOF("notes.txt"), nullptr);
    EXPECT_EQ(HOST_KINDOF("song.cue"), nullptr);
    HOST_ADDKIND(".cue", reload_cue);
    EXPECT_EQ(HOST_KINDOF("song.cue"), reload_cue);
    EXPECT_EQ(HOST_KINDOF("invert.frag"), shader);
}

TEST(LiveKeys, TheStatusLineSaysPausedAndTheLoopsRange)
{
    const struct {
        bool paused;
        int32_t from, to;
        const char *line;
    } cases[] = {
        {false, -1, -1, ""},
        {true, -1, -1, "paused"},
        {false, 53330, 85328, "loop 53330 - 85328 ms"},
        {true, 0, 53330, "paused   loop 0 - 53330 ms"},
        {false, 1000, 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LIVE_STATUSLINE(c.paused, c.from, c.to), c.line) << c.line;
    // The text is whole texels, three pixels each at 576 rows: a character of
    // 12 x 18 pixels, twice the debug overlay's 5 x 6 and more.
    EXPECT_EQ(LIVE_TEXTSCALE(576), 3);
    EXPECT_EQ(LIVE_TEXTSCALE(1080), 5);
    EXPECT_EQ(LIVE_TEXTSCALE(144), 1);
    EXPECT_EQ(LIVE_TEXTSCALE(0), 1);
}

TEST(LiveKeys, PartsStartAndEndWhereTheScheduleSwitchesThem)
{
    // Patterns of 10666 ms: part 1 plays patterns 0-4, part 2 5-7, part 3
    // 8-10, part 4 11, part 5 12-14, part 6 the rest of the show.
    const int32_t starts[6] = {0, 53330, 85328, 117326, 127992, 159990};
    for (int32_t part = 1; part <= 6; ++part) {
        EXPECT_EQ(LIVE_PARTSTART(part), starts[part - 1]) << part;
        EXPECT_EQ(LIVE_PARTEND(part), part < 6 ? starts[part] : 185000) << part;
        EXPECT_EQ(SHOW_PARTAT(LIVE_PARTSTART(part)), part);
        EXPECT_EQ(SHOW_PARTAT(LIVE_PARTEND(part) - 1), part);
    }
}

// The lines of the driver: "step: R G B R G B" (the middle of the picture,
// its bottom left corner) and the messages after each.
struct Step {
    int rgb[3] = {-1, -1, -1};
    int corner[3] = {-1, -1, -1};
    std::vector<std::string> messages;
};

std::map<std::string, Step> steps(const std::string &out)
{
    std::map<std::string, Step> all;
    std::istringstream in(out);
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.rfind("message: ", 0) == 0) {
            all[last].messages.push_back(line.substr(9));
            continue;
        }
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        Step s;
        if (std::sscanf(line.c_str() + colon + 2, "%d %d %d %d %d %d", &s.rgb[0], &s.rgb[1], &s.rgb[2], &s.corner[0],
                        &s.corner[1], &s.corner[2]) == 6) {
            last = line.substr(0, colon);
            all[last] = s;
        }
    }
    return all;
}

bool names(const Step &s, const std::string &text)
{
    for (const std::string &m : s.messages)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(LiveShow, EditsOfTheDataDirectoryReachThePictureAndDamagedFilesAreNamed)
{
    QVTEST_REQUIRE_DISPLAY();
    const std::string root = TempDir("live");
    ASSERT_FALSE(root.empty());
    std::string error;
    ASSERT_TRUE(WriteShowData(root + "/src", {}, &error)) << error;
    ASSERT_TRUE(PackDir(root + "/src", root + "/test.dat", &error)) << error;
    const RunResult x = showtest::Run(std::string(QV_BINARY_DIR) + "/qvpack",
                                      {"extract", root + "/test.dat", root + "/data"}, root, 120);
    ASSERT_EQ(x.code, 0) << x.err;

    // Under the sanitizers, a hundred reloads of every kind: the leak check
    // at the end of the run fails it when one of them leaks.
#if defined(__SANITIZE_ADDRESS__)
    const std::string reloads = "100";
#else
    const std::string reloads = "3";
#endif
    const RunResult r = showtest::Run(SHOW_LIVE_DRIVER, {root + "/data", reloads}, root, 800);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("reloaded: 0"), std::string::npos) << "every edit was seen\n" << r.out;
    const auto s = steps(r.out);
    for (const char *step : {"start", "solid", "broken", "damaged animation", "deleted", "restored", "damaged track",
                             "track", "untaken picture", "end"})
        ASSERT_TRUE(s.count(step)) << step << "\n" << r.out;

    // The final pass made a solid green: the whole band is green.
    EXPECT_EQ(s.at("solid").rgb[0], 0) << r.out;
    EXPECT_EQ(s.at("solid").rgb[1], 255) << r.out;
    EXPECT_EQ(s.at("solid").rgb[2], 0) << r.out;
    EXPECT_TRUE(s.at("solid").messages.empty()) << r.out;
    // A broken one: the last good picture, the compiler's message with the
    // file and the line.
    EXPECT_EQ(std::vector<int>(s.at("broken").rgb, s.at("broken").rgb + 3),
              std::vector<int>(s.at("solid").rgb, s.at("solid").rgb + 3));
    EXPECT_TRUE(names(s.at("broken"), "invert.frag, line ")) << r.out;
    // The message lies on a dark band over the picture: the green shows
    // through it darkened, and without a message the corner is the picture.
    EXPECT_EQ(std::vector<int>(s.at("solid").corner, s.at("solid").corner + 3), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(s.at("broken").corner[0], 0) << r.out;
    EXPECT_GT(s.at("broken").corner[1], 30) << r.out;
    EXPECT_LT(s.at("broken").corner[1], 100) << r.out;
    // A damaged animation and a deleted file are named; the show goes on.
    EXPECT_TRUE(names(s.at("damaged animation"), "fadein.ife")) << r.out;
    EXPECT_TRUE(names(s.at("deleted"), "05.rms was deleted")) << r.out;
    // The source as it was: the picture of the start again, the compiler's
    // message gone.
    EXPECT_EQ(std::vector<int>(s.at("restored").rgb, s.at("restored").rgb + 3),
              std::vector<int>(s.at("start").rgb, s.at("start").rgb + 3));
    EXPECT_FALSE(names(s.at("restored"), "invert.frag")) << r.out;
    // A sync track's file saved into the directory: damaged, it is named and
    // the track keeps its default (camera:zoom, 1); whole, its keys are in use.
    EXPECT_TRUE(names(s.at("damaged track"), "driftmarrow_camera-3Azoom.track")) << r.out;
    EXPECT_NE(r.out.find("zoom: 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("zoom: 0.5\n"), std::string::npos) << r.out;
    EXPECT_FALSE(names(s.at("track"), "camera-3Azoom")) << r.out;
    // A file that nothing of the show was made from is said to be so, and
    // is not taken for reloaded.
    EXPECT_TRUE(names(s.at("untaken picture"), "envflare.tga changed, but nothing in driftmarrow uses it")) << r.out;
    EXPECT_NE(r.err.find("envflare.tga changed, but nothing in driftmarrow uses it: nothing was reloaded"),
              std::string::npos)
        << r.err;
    // A part's new animation gives it new paths; the old animation again
    // gives back the paths of the start, bit for bit.
    EXPECT_NE(r.out.find("paths changed: 1 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("paths restored: 1 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("reloads: " + reloads), std::string::npos);

    // Without -v, standard error has one line for each reload and each
    // problem: the compiler's message (several lines of its own) on one.
    std::vector<std::string> errs;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);)
        errs.push_back(line);
    auto said = [&](const std::string &text) {
        return std::count_if(errs.begin(), errs.end(), [&](const std::string &l) {
            return l.rfind("live: ", 0) == 0 && l.find(text) != std::string::npos;
        });
    };
    EXPECT_GE(said("reloaded invert.frag"), 2) << r.err;
    EXPECT_GE(said("invert.frag, line "), 1) << r.err;
    EXPECT_GE(said("fadein.ife"), 1) << r.err;
    EXPECT_EQ(said("05.rms was deleted"), 1) << r.err;
    EXPECT_GE(said("driftmarrow_camera-3Azoom.track is damaged"), 1) << r.err;
    EXPECT_GE(said("part 1 has new paths"), 2) << r.err;

    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
