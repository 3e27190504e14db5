// The host without a window: the command line of a show that adds switches of
// its own, the live loop's kinds and what it reports for a change, the
// editor's rows and the parts a run asks the show for.
#include "Host.h"
#include "host_local.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A show of 40 s with two switches of its own and a check of the record.
const SYS_SWITCH_t kOwnSwitches[] = {
    {"glow", 1, 0, 10, "N", "the glow's strength, 0 to 10"},
    {"title", 1, 1, 0, "TEXT", "the line the show writes"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

std::string refuseTitleWithVideo(const HOST_OPTIONS &o)
{
    for (const HOST_SHOWSWITCH &s : o.SHOW)
        if (s.NAME == "title" && o.MODE == HOST_MODE_VIDEO)
            return "-title is for the real-time show.";
    return "";
}

int32_t partOf(int32_t t)
{
    return t < 10000 ? 1 : t < 25000 ? 2 : 3;
}

HOST_DESC testShow()
{
    HOST_DESC d;
    d.NAME = "testshow";
    d.TITLE = "a show of the host's tests";
    d.LENGTHMS = 40000;
    d.SWITCHES = kOwnSwitches;
    d.CHECK = refuseTitleWithVideo;
    d.PARTAT = partOf;
    d.PARTCOUNT = 3;
    return d;
}

int parse(std::vector<std::string> args, HOST_OPTIONS *o, std::string *error)
{
    args.insert(args.begin(), "testshow");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    return HOST_PARSE(testShow(), static_cast<int>(argv.size()), argv.data(), o, error);
}

TEST(HostOptions, TheShowsOwnSwitchesGoIntoTheSameRecordInOrder)
{
    HOST_OPTIONS o;
    std::string error;
    ASSERT_EQ(parse({"-glow", "7", "-shot", "1000", "a.png", "-title", "hello world", "-GLOW", "0"}, &o, &error), -1)
        << error;
    EXPECT_EQ(o.MODE, HOST_MODE_SHOTS);
    ASSERT_EQ(o.SHOW.size(), 3u);
    EXPECT_EQ(o.SHOW[0].NAME, "glow");
    EXPECT_EQ(o.SHOW[0].VALUES, std::vector<std::string>{"7"});
    EXPECT_EQ(o.SHOW[1].NAME, "title");
    EXPECT_EQ(o.SHOW[1].VALUES, std::vector<std::string>{"hello world"});
    EXPECT_EQ(o.SHOW[2].NAME, "glow") << "any spelling, in the order given";
    EXPECT_EQ(o.SHOW[2].VALUES, std::vector<std::string>{"0"});
    // The range ends at the show's own length.
    ASSERT_EQ(parse({"-bench"}, &o, &error), -1) << error;
    EXPECT_EQ(o.FROM, 0);
    EXPECT_EQ(o.TO, 40000);
    EXPECT_TRUE(o.SHOW.empty());
}

TEST(HostOptions, WrongLinesAreRefusedInOneLineWithExitCode2)
{
    struct Case {
        std::vector<std::string> args;
        const char *says; // a part of the line
    };
    const Case cases[] = {
        {{"-bogus"}, "-bogus"},
        {{"-glow"}, "-glow"},                    // its value is missing
        {{"-glow", "11"}, "-glow"},              // out of its range
        {{"-glow", "x"}, "-glow"},               // no number
        {{"-to", "40001"}, "-to"},               // past the show's length
        {{"-shot", "40001", "a.png"}, "-shot"},  // the same for a picture
        {{"-loop", "0", "40001"}, "0 to 40000"}, // and for a loop
        {{"-video", "v.mp4", "-title", "x"}, "-title is for the real-time show."},
        {{"-video", "v.avi"}, ".mp4 or .mkv"},
        {{"-live"}, "-live needs -data"},
    };
    for (const Case &c : cases) {
        HOST_OPTIONS o;
        o.FPS = 1234;
        std::string error;
        EXPECT_EQ(parse(c.args, &o, &error), 2) << c.args[0];
        EXPECT_NE(error.find(c.says), std::string::npos) << c.args[0] << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        EXPECT_EQ(o.FPS, 1234) << "the record is left alone";
    }
}

TEST(HostOptions, HelpAndItsShortSpellingWinAndListTheShowsSwitches)
{
    for (const char *spelling : {"-help", "--help", "-h", "/H"}) {
        HOST_OPTIONS o;
        std::string error;
        EXPECT_EQ(parse({"-bogus", spelling}, &o, &error), -1) << spelling;
        EXPECT_EQ(o.MODE, HOST_MODE_HELP) << spelling;
    }
    const std::string help = HOST_HELPTEXT(testShow());
    EXPECT_EQ(help.rfind("testshow - a show of the host's tests\n", 0), 0u) << help;
    // The show's switches are in its group, after the host's own.
    const size_t show = help.find("The show:\n"), live = help.find("Live editing");
    const size_t glow = help.find("  -glow N"), title = help.find("  -title TEXT");
    ASSERT_NE(show, std::string::npos);
    ASSERT_NE(glow, std::string::npos);
    ASSERT_NE(title, std::string::npos);
    EXPECT_GT(glow, show);
    EXPECT_LT(glow, live);
    EXPECT_LT(glow, title);
    EXPECT_NE(help.find("end of that range (default 40000)"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The live loop
// ---------------------------------------------------------------------------

int g_calls = 0;
HOST_RELOADED untaken(const std::string &, std::string *)
{
    ++g_calls;
    return HOST_RELOAD_UNTAKEN;
}
HOST_RELOADED failing(const std::string &name, std::string *message)
{
    ++g_calls;
    *message = name + "\n  is damaged"; // a compiler's message may have several lines
    return HOST_RELOAD_FAILED;
}
HOST_RELOADED taken(const std::string &, std::string *)
{
    ++g_calls;
    return HOST_RELOAD_DONE;
}

class HostLive : public testing::Test {
protected:
    void SetUp() override
    {
        host_state().DESC = testShow();
        HOST_LIVESTOP();
        g_calls = 0;
    }
    void TearDown() override { HOST_LIVESTOP(); }
    // The messages after one change, and what standard error said.
    std::vector<std::string> change(int kind, const std::string &name, std::string *err = nullptr)
    {
        testing::internal::CaptureStderr();
        HOST_LIVECHANGE(kind, name);
        const std::string said = testing::internal::GetCapturedStderr();
        if (err)
            *err = said;
        return HOST_LIVEMESSAGES();
    }
};

TEST_F(HostLive, AChangeThatNothingTakesIsReportedNotCountedAsReloaded)
{
    // A picture that no texture of the show was made from: its reloader
    // (the texture manager's, which manages no such name) takes nothing.
    HOST_ADDKIND(".tga", untaken);
    std::string err;
    std::vector<std::string> shown = change(WATCH_CHANGED, "envflare.tga", &err);
    EXPECT_EQ(g_calls, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("envflare.tga"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("nothing was reloaded"), std::string::npos) << shown[0];
    EXPECT_NE(err.find("envflare.tga changed, but nothing in testshow uses it"), std::string::npos) << err;
    // Saved again and again: one message for the file, said each time.
    for (int i = 0; i < 5; ++i)
        shown = change(WATCH_CHANGED, "envflare.tga", &err);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_NE(err.find("nothing was reloaded"), std::string::npos);
}

TEST_F(HostLive, AFailureStaysUntilTheFileLoadsAndADeletionIsNamed)
{
    HOST_ADDKIND(".glsl", failing);
    std::string err;
    std::vector<std::string> shown = change(WATCH_CHANGED, "shaders/glow.glsl", &err);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "shaders/glow.glsl / is damaged") << "on one line";
    EXPECT_EQ(err, "live: shaders/glow.glsl / is damaged\n") << "one line of the loop's own on standard error";
    // Another file's trouble goes beside it; the first stays.
    shown = change(WATCH_DELETED, "other.glsl");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find("other.glsl was deleted"), std::string::npos) << shown[1];
    // A kind added later for the same ending wins: the file now loads, and
    // its message goes.
    HOST_ADDKIND(".GLSL", taken);
    shown = change(WATCH_CHANGED, "shaders/glow.glsl", &err);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("other.glsl"), std::string::npos);
    EXPECT_EQ(err, "live: reloaded shaders/glow.glsl\n");
}

TEST_F(HostLive, KindsByEndingWithTheHostsOwnAndTheShowsCatchAll)
{
    EXPECT_NE(HOST_KINDOF("content/pulse_glow.track"), nullptr) << "sync tracks are the host's kind";
    EXPECT_NE(HOST_KINDOF("song.OGG"), nullptr) << "so is the song";
    EXPECT_EQ(HOST_KINDOF("notes.txt"), nullptr);
    // A track file of a show without tracks is nothing it uses.
    std::vector<std::string> shown = change(WATCH_CHANGED, "pulse_glow.track");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("nothing was reloaded"), std::string::npos) << shown[0];
    // The show's FILECHANGED hears the files of no kind.
    host_state().DESC.FILECHANGED = [](const std::string &name, std::string *message) {
        *message = name + " is not a list";
        return name == "list.txt" ? -1 : 0;
    };
    ASSERT_NE(HOST_KINDOF("notes.txt"), nullptr);
    shown = change(WATCH_CHANGED, "list.txt");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "list.txt is not a list");
}

// ---------------------------------------------------------------------------
// Rows, seeks and parts
// ---------------------------------------------------------------------------

TEST(HostClock, EditorRowsAndTheirFirstMillisecondAgree)
{
    for (double rate : {8.0, 64000.0 / 10666.0, 30.0}) {
        for (int32_t row : {0, 1, 7, 45, 600, 11099}) {
            const int32_t ms = HOST_ROWMS(row, rate);
            EXPECT_EQ(HOST_ROWAT(ms, rate), row) << rate << " row " << row;
            if (ms > 0) {
                EXPECT_EQ(HOST_ROWAT(ms - 1, rate), row - 1) << rate << " row " << row;
            }
        }
    }
    // 600 x 10666 / 64 = 99993.75: the row starts at 99994.
    EXPECT_EQ(HOST_ROWMS(600, 64000.0 / 10666.0), 99994);
    EXPECT_EQ(HOST_ROWMS(5, 0.0), 0) << "no rows: everything is row 0";
}

TEST(HostClock, SeekKeysMoveTheTimerAndOtherKeysDoNot)
{
    struct Case {
        int key;
        int32_t from, to; // the timer before and after
    };
    const Case cases[] = {
        {100, 5000, 6000}, {98, 5000, 4000}, {54, 5000, 12500}, {33, 10000, 2500}, {32, 9000, 0}, {99, 5000, 5000},
    };
    for (const Case &c : cases) {
        SYS_TimerReset();
        SYS_TimerSetAdjust(-c.from);
        const int32_t before = SYS_TimerGet();
        EXPECT_EQ(HOST_SEEK(c.key), c.to != c.from ? 1 : 0) << c.key;
        EXPECT_NEAR(SYS_TimerGet() - before, c.to - c.from, 50) << c.key;
    }
}

TEST(HostParts, ARunAsksTheShowForThePartsOfItsTimesOnly)
{
    const HOST_DESC d = testShow();
    HOST_OPTIONS o;
    o.MODE = HOST_MODE_SHOTS;
    o.SHOTS = {{500, "a.png"}, {30000, "b.png"}};
    EXPECT_EQ(HOST_PARTSOF(d, o), 0b101u);
    o.SHOTS.clear();
    o.MODE = HOST_MODE_VIDEO;
    o.FROM = 9990;
    o.TO = 10000; // the frame at 9990 alone
    EXPECT_EQ(HOST_PARTSOF(d, o), 0b001u);
    o.TO = 10007; // and the one at 10006 (60 fps: 9990 + floor(1000 / 60))
    EXPECT_EQ(HOST_PARTSOF(d, o), 0b011u);
    o.MODE = HOST_MODE_SHOW;
    EXPECT_EQ(HOST_PARTSOF(d, o), 0xffffffffu) << "the real-time show takes every part";
    HOST_DESC onePart = d;
    onePart.PARTAT = nullptr;
    o.MODE = HOST_MODE_BENCH;
    o.FROM = 0;
    o.TO = 40000;
    EXPECT_EQ(HOST_PARTSOF(onePart, o), 1u);
}

} // namespace
