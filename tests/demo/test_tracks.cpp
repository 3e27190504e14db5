// The show's sync tracks: every track starts at the number the show had
// fixed, damaged and changed track files, the editor client of the real-time
// show (tracks asked for in order, the show's row to the editor, the
// editor's row and pause to the clock, keys to the values), and whole runs
// of the show: tracks forced to their constants draw the frames of no
// tracks, a track file in the pack changes the picture.
#include "demo/show/sync.h"
#include "demo/show/show.h"
#include "demo/show/tracks.h"
#include "Host.h"
#include "show_install.h"
#include "show_pack.h"
#include "../Sync/sync_peer.h"

#include "Base.h"
#include "Sync.h"
#include "WM.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace showtest;

namespace {

// The show's tracks as the show had their numbers before they were tracks.
const struct {
    SHOWTRACK id;
    const char *name;
    float constant;
    const char *file;
} kShowTracks[] = {
    {SHOWTRACK_FADEIN, "fade:in", 0.0f, "driftmarrow_fade-3Ain.track"},
    {SHOWTRACK_FADEOUT, "fade:out", 172000.0f, "driftmarrow_fade-3Aout.track"},
    {SHOWTRACK_TRAILWIDTH, "trail:width", 2.0f, "driftmarrow_trail-3Awidth.track"},
    {SHOWTRACK_TRAILBRIGHTNESS, "trail:brightness", 1.0f, "driftmarrow_trail-3Abrightness.track"},
    {SHOWTRACK_HEADSIZE, "head:size", 1.0f, "driftmarrow_head-3Asize.track"},
    {SHOWTRACK_HEADBRIGHTNESS, "head:brightness", 1.0f, "driftmarrow_head-3Abrightness.track"},
    {SHOWTRACK_GLITCHBOOST, "glitch:boost", 0.0f, "driftmarrow_glitch-3Aboost.track"},
    {SHOWTRACK_GLITCHINVERT, "glitch:invert", 1.0f, "driftmarrow_glitch-3Ainvert.track"},
    {SHOWTRACK_CAMERAZOOM, "camera:zoom", 1.0f, "driftmarrow_camera-3Azoom.track"},
};
static_assert(sizeof kShowTracks / sizeof kShowTracks[0] == SHOWTRACK_COUNT, "every track in the table");

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A track file of one key: VALUE from row 0 on.
std::vector<uint8_t> constantTrack(float value)
{
    const SyncKey key = {0, value, SYNC_STEP};
    return SyncEncodeTrack(&key, 1);
}

// Four bytes that claim one key: no track file.
const std::vector<uint8_t> kDamaged = {1, 0, 0, 0, 7};

// ---------------------------------------------------------------------------
// The tracks and their files
// ---------------------------------------------------------------------------

TEST(ShowTracks, EveryTrackStartsAtTheNumberTheShowHadFixed)
{
    SyncTracks tracks(SHOWTRACK_PREFIX);
    errGetLastError();
    SHOWTRACKS_MAKE(tracks);
    ASSERT_EQ(tracks.count(), SHOWTRACK_COUNT);
    EXPECT_EQ(tracks.rowsPerSecond(), 64000.0 / 10666.0);
    for (const auto &t : kShowTracks) {
        SCOPED_TRACE(t.name);
        EXPECT_STREQ(SHOWTRACK_DEFS[t.id].NAME, t.name);
        EXPECT_TRUE(sameBits(SHOWTRACK_DEFS[t.id].DEFAULT, t.constant));
        EXPECT_STREQ(tracks.name(t.id), t.name);
        EXPECT_EQ(tracks.fileName(t.id), t.file);
        EXPECT_TRUE(tracks.keys(t.id).empty()) << "a track file where the test runs";
        // No keys: the constant at every row, bit for bit.
        for (double seconds : {0.0, 5.0, 92.5, 184.999})
            EXPECT_TRUE(sameBits(tracks.valueAt(t.id, seconds), t.constant)) << seconds;
    }
}

// The show maker's starting document for the editor: the nine tracks in the
// show's order, each with a key at row 0 holding its default, rows set to
// the show's length; in the data pack (so in the tree "qvpack extract"
// writes) as it stands in content/.
TEST(ShowTracks, TheStartingEditorDocumentHoldsEveryTrackAtItsDefault)
{
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/content/sync/driftmarrow.rocket", std::ios::binary);
    const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(doc.empty());

    SyncTracks tracks("document");
    SHOWTRACKS_MAKE(tracks);
    EXPECT_EQ(tracks.rowOfMs(185000 - 1), SHOWTRACK_LASTROW);
    EXPECT_EQ(tracks.rowOfMs(tracks.rowStartMs(SHOWTRACK_LASTROW + 1)), SHOWTRACK_LASTROW + 1);
    EXPECT_GE(tracks.rowStartMs(SHOWTRACK_LASTROW + 1), 185000);
    EXPECT_NE(doc.find("<sync rows=\"" + std::to_string(SHOWTRACK_LASTROW + 1) + "\">"), std::string::npos) << doc;
    const std::regex track(
        "<track name=\"([^\"]+)\">\\s*<key row=\"(\\d+)\" value=\"([^\"]+)\" interpolation=\"(\\d)\"/>"
        "\\s*</track>");
    int k = 0;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), track); it != std::sregex_iterator(); ++it, ++k) {
        ASSERT_LT(k, SHOWTRACK_COUNT);
        SCOPED_TRACE(SHOWTRACK_DEFS[k].NAME);
        EXPECT_EQ((*it)[1], SHOWTRACK_DEFS[k].NAME);
        EXPECT_EQ((*it)[2], "0");
        EXPECT_EQ(std::stof((*it)[3]), SHOWTRACK_DEFS[k].DEFAULT);
        EXPECT_EQ((*it)[4], "0");
    }
    EXPECT_EQ(k, SHOWTRACK_COUNT);

    ASSERT_EQ(SYS_FilePackOpen(QV_DATAPACK), 0);
    SYS_File_t *f = SYS_FileOpen("driftmarrow.rocket", FILE_R);
    ASSERT_NE(f, nullptr) << "not in the data pack";
    std::string packed;
    char chunk[4096];
    for (int n; (n = SYS_FileRead(f, chunk, sizeof chunk)) > 0;)
        packed.append(chunk, static_cast<size_t>(n));
    SYS_FileClose(f);
    EXPECT_EQ(packed, doc);
}

// Track files in a directory the file layer maps (mapped once the files
// are there: the file layer knows a mapped directory's names from then on).
class TrackFiles : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = TempDir("tracks");
        ASSERT_FALSE(dir_.empty());
    }
    void map() { ASSERT_EQ(0, SYS_FilePackOpen(dir_.c_str())); }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The file of track ID of the show's tracks named with PREFIX.
    std::string file(const std::string &prefix, SHOWTRACK id) const
    {
        return dir_ + "/" + prefix + (kShowTracks[id].file + std::strlen(SHOWTRACK_PREFIX));
    }
    std::string dir_;
};

TEST_F(TrackFiles, ReadWhenTheShowStartsADamagedOneNamedAndLeftAtItsDefault)
{
    SyncTracks tracks("startfiles");
    writeFile(file("startfiles", SHOWTRACK_CAMERAZOOM), constantTrack(0.5f));
    writeFile(file("startfiles", SHOWTRACK_FADEOUT), kDamaged);
    map();
    testing::internal::CaptureStderr();
    SHOWTRACKS_MAKE(tracks);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tracks.value(SHOWTRACK_CAMERAZOOM, 100.0), 0.5f);
    EXPECT_EQ(tracks.value(SHOWTRACK_FADEOUT, 100.0), 172000.0f);
    EXPECT_NE(err.find("Track file startfiles_fade-3Aout.track is damaged: the track \"fade:out\" keeps "
                       "its default (172000)."),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("camera-3Azoom"), std::string::npos) << err;
}

TEST_F(TrackFiles, AChangedFileIsReadAgainADamagedOneKeepsTheKeysItHad)
{
    SyncTracks tracks("changed");
    const std::string width = file("changed", SHOWTRACK_TRAILWIDTH);
    writeFile(width, constantTrack(3.0f));
    map();
    SHOWTRACKS_MAKE(tracks);
    ASSERT_EQ(tracks.value(SHOWTRACK_TRAILWIDTH, 10.0), 3.0f);
    const struct {
        const char *label;
        std::function<void()> change; // the file's new state
        std::string name;             // as the watcher reports it
        int result;
        float value; // trail:width after it
    } steps[] = {
        {"saved", [&] { writeFile(width, constantTrack(4.0f)); }, tracks.fileName(SHOWTRACK_TRAILWIDTH), 1, 4.0f},
        {"saved again, by its path", [&] { writeFile(width, constantTrack(6.0f)); }, width, 1, 6.0f},
        {"damaged", [&] { writeFile(width, kDamaged); }, width, -1, 6.0f},
        {"another show's track", [] {}, "other_trail-3Awidth.track", 0, 6.0f},
        {"no track file", [] {}, "keret.ife", 0, 6.0f},
        {"removed", [&] { fs::remove(width); }, width, 1, 2.0f},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.label);
        s.change();
        testing::internal::CaptureStderr();
        EXPECT_EQ(SHOWTRACKS_FILECHANGED(tracks, s.name.c_str()), s.result);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(tracks.value(SHOWTRACK_TRAILWIDTH, 10.0), s.value);
        if (s.result < 0)
            EXPECT_NE(err.find("Track file changed_trail-3Awidth.track is damaged: the track \"trail:width\" keeps "
                               "the keys it had."),
                      std::string::npos)
                << err;
        else
            EXPECT_EQ(err, "");
    }
    EXPECT_EQ(SHOWTRACKS_FILECHANGED(tracks, nullptr), 0);
}

// ---------------------------------------------------------------------------
// The editor client of the real-time show
// ---------------------------------------------------------------------------

using synctest::Bytes;

Bytes be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}
Bytes setRow(uint32_t row)
{
    return Bytes{0x03} + be32(row);
}


class ShowEditor : public testing::Test {
protected:
    void SetUp() override
    {
        sound_ = CFG_NOSOUND;
        CFG_NOSOUND = -1; // no music to move
        ASSERT_TRUE(editor_.ok());
        ASSERT_TRUE(HOST_EDITORSTART(SHOWTRACKS(), editor_.address(), ".", MUSICLENGTH));
    }
    void TearDown() override
    {
        HOST_EDITORSTOP();
        CFG_NOSOUND = sound_;
    }
    // The show's frames at T (speed SPEED) until DONE, for at most 5 s.
    bool frames(const std::function<int32_t()> &t, int32_t speed, const std::function<bool()> &done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            HOST_EDITORUPDATE(t(), speed);
            editor_.service();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool frames(int32_t t, int32_t speed, const std::function<bool()> &done)
    {
        return frames([t] { return t; }, speed, done);
    }
    // The show's frames at T for MS milliseconds.
    void framesFor(int32_t t, int32_t speed, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        frames(t, speed, [&] { return std::chrono::steady_clock::now() >= end; });
    }
    synctest::Peer editor_; // the editor
    int32_t sound_ = 0;
};

TEST_F(ShowEditor, TracksAskedForInOrderRowsBothWaysPauseAndKeys)
{
    // Greetings, then every track by name in the order of the table, then the
    // show's row.
    const Bytes greet = text("hello, synctracker!");
    ASSERT_TRUE(frames(0, 1, [&] { return editor_.in().size() >= greet.size(); }));
    ASSERT_EQ(editor_.take(greet.size()), greet);
    editor_.send(text("hello, demo!"));
    Bytes expected;
    for (const auto &t : kShowTracks)
        expected = expected + Bytes{0x02} + be32(static_cast<uint32_t>(std::strlen(t.name))) + text(t.name);
    expected = expected + setRow(0);
    ASSERT_TRUE(frames(0, 1, [&] { return editor_.in().size() >= expected.size(); }));
    EXPECT_EQ(editor_.take(expected.size()), expected);

    // The show seeks (a seek key moves the framework clock): the editor is
    // told the row of the new time, 7.5 s = row 45.
    SYS_TimerReset();
    ASSERT_EQ(SYNC_SEEK(54), 1);
    const int32_t after = SYS_TimerGet();
    ASSERT_GE(after, 7500);
    const uint32_t row = static_cast<uint32_t>(after * 64 / 10666);
    ASSERT_TRUE(frames(after, 1, [&] { return editor_.in().size() >= 5; }));
    EXPECT_EQ(editor_.take(5), setRow(row));

    // The editor pauses and moves to row 600: the clock holds the first
    // millisecond of the row, 99994 (600 x 10666 / 64 = 99993.75); the show
    // draws that row and so has nothing to tell.
    editor_.send(Bytes{0x04, 1} + setRow(600));
    ASSERT_TRUE(frames([] { return SYS_TimerGet(); }, 1, [] { return SYS_TimerGet() == 99994; }));
    framesFor(SYS_TimerGet(), 1, 50);
    EXPECT_EQ(SYS_TimerGet(), 99994) << "the clock runs while the editor pauses";
    EXPECT_TRUE(editor_.in().empty());

    // A key set at that row changes the value the frame reads; deleted, the
    // track is back at its constant.
    const float half = 0.5f;
    uint32_t bits;
    std::memcpy(&bits, &half, sizeof bits);
    editor_.send(Bytes{0x00} + be32(SHOWTRACK_CAMERAZOOM) + be32(600) + be32(bits) + Bytes{SYNC_STEP});
    TIME = 99994;
    ASSERT_TRUE(frames(99994, 1, [] { return SHOWTRACK_VALUE(SHOWTRACK_CAMERAZOOM) == 0.5f; }));
    EXPECT_EQ(SHOWTRACK_VALUE(SHOWTRACK_TRAILWIDTH), 2.0f);
    editor_.send(Bytes{0x01} + be32(SHOWTRACK_CAMERAZOOM) + be32(600));
    ASSERT_TRUE(frames(99994, 1, [] { return SHOWTRACK_VALUE(SHOWTRACK_CAMERAZOOM) == 1.0f; }));

    // At twice the speed the clock reads half the show time: row 300 starts
    // at 49997 ms of show time (49996.875), so the clock holds 24999.
    editor_.send(setRow(300));
    ASSERT_TRUE(frames([] { return SYS_TimerGet() * 2; }, 2, [] { return SYS_TimerGet() == 24999; }));

    // A clock that counts frames is left alone.
    editor_.send(setRow(10));
    framesFor(49998, 0, 50);
    EXPECT_EQ(SYS_TimerGet(), 24999);

    // The editor plays on: the clock runs from where it was held.
    editor_.send(Bytes{0x04, 0});
    ASSERT_TRUE(frames([] { return SYS_TimerGet(); }, 1, [] { return SYS_TimerGet() > 24999 + 20; }));
    EXPECT_LT(SYS_TimerGet(), 24999 + 5000);
}

// Whether the framework clock moves (over 30 ms).
bool clockRuns()
{
    const int32_t before = SYS_TimerGet();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return SYS_TimerGet() > before;
}

Bytes keyMessage(uint32_t track, uint32_t row, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Bytes{0x00} + be32(track) + be32(row) + be32(bits) + Bytes{SYNC_STEP};
}

// The greetings and the show's requests for its tracks.
void greet(synctest::Peer &editor, const std::function<bool(const std::function<bool()> &)> &frames)
{
    const Bytes hello = text("hello, synctracker!");
    ASSERT_TRUE(frames([&] { return editor.in().size() >= hello.size(); }));
    ASSERT_EQ(editor.take(hello.size()), hello);
    editor.send(text("hello, demo!"));
    size_t asked = 0;
    for (const auto &t : kShowTracks)
        asked += 5 + std::strlen(t.name);
    ASSERT_TRUE(frames([&] { return editor.in().size() >= asked; }));
    editor.take(asked);
}

class ShowEditorStep : public ShowEditor {
protected:
    void TearDown() override
    {
        ShowEditor::TearDown();
        if (!clockRuns())
            SYS_TimerPause();
    }
    void connect()
    {
        greet(editor_,
              [this](const std::function<bool()> &done) { return frames([] { return SYS_TimerGet(); }, 1, done); });
    }
    // Frames at the clock's time until DONE.
    bool play(const std::function<bool()> &done)
    {
        return frames([] { return SYS_TimerGet(); }, 1, done);
    }
};

// The editor's cursor lands on every row of the show: paused, each row it
// names holds the clock at a millisecond of that row (the first), the show
// reads that row back and so sends nothing, and a step key at the row is
// what the frame draws.
TEST_F(ShowEditorStep, TheCursorLandsOnEveryRowOfTheShow)
{
    connect();
    editor_.send(Bytes{0x04, 1});
    editor_.send(keyMessage(SHOWTRACK_CAMERAZOOM, 320, 0.5f) + keyMessage(SHOWTRACK_CAMERAZOOM, 321, 1.0f));
    for (int32_t row = 0; row <= 1110; ++row) {
        const int32_t first = (row * 10666 + 63) / 64; // ceil(row x 10666 / 64)
        editor_.send(setRow(static_cast<uint32_t>(row)));
        ASSERT_TRUE(play([&] { return SYS_TimerGet() == first; })) << "row " << row << ": " << SYS_TimerGet();
        ASSERT_EQ(SYS_TimerGet() * 64 / 10666, row);
        if (row == 320) {
            TIME = SYS_TimerGet();
            EXPECT_EQ(SHOWTRACK_VALUE(SHOWTRACK_CAMERAZOOM), 0.5f);
        }
    }
    framesFor(SYS_TimerGet(), 1, 200); // nothing more comes
    EXPECT_TRUE(editor_.in().empty()) << editor_.in().size() << " bytes sent back to the paused editor";
}

// Rows past the show's end, up to the protocol's largest: the show holds at
// its last row (1110, from 184989 ms); played on from there, the rows it
// tells are the next ones (here no show loop ends it at 185000 ms).
TEST_F(ShowEditorStep, ARowPastTheEndHoldsTheShowAtItsEnd)
{
    connect();
    editor_.send(Bytes{0x04, 1});
    for (uint32_t row : {5000u, 12900000u, 13000000u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(row);
        editor_.send(setRow(0));
        ASSERT_TRUE(play([] { return SYS_TimerGet() == 0; }));
        editor_.send(setRow(row));
        ASSERT_TRUE(play([] { return SYS_TimerGet() != 0; }));
        EXPECT_EQ(SYS_TimerGet(), 184989);
    }
    EXPECT_TRUE(editor_.in().empty());
    editor_.send(Bytes{0x04, 0});
    ASSERT_TRUE(play([&] { return editor_.in().size() >= 5; }));
    EXPECT_EQ(editor_.take(5), setRow(1111));
    EXPECT_TRUE(editor_.connected());
}

// The editor goes away while it has the show paused: the show plays again.
TEST_F(ShowEditorStep, AnEditorThatGoesAwayWhilePausedLeavesTheShowPlaying)
{
    connect();
    editor_.send(Bytes{0x04, 1} + setRow(64));
    ASSERT_TRUE(play([] { return SYS_TimerGet() == 10666; }));
    EXPECT_FALSE(clockRuns());
    editor_.hangUp();
    ASSERT_TRUE(play([] { return SYS_TimerGet() > 10666 + 50; })) << "the show stays paused";
}

// The show maker's play key (the clock's pause toggled, as the live loop
// does) while the editor has the show paused, the editor away and back: its
// "play" plays and its "pause" pauses.
TEST_F(ShowEditorStep, ThePauseStateDoesNotInvertAfterThePlayKeyAndAReconnect)
{
    connect();
    editor_.send(Bytes{0x04, 1});
    ASSERT_TRUE(play([] { return !clockRuns(); }));
    SYS_TimerPause(); // the play key
    ASSERT_TRUE(clockRuns());
    editor_.hangUp();
    ASSERT_TRUE(play([&] { return editor_.accepted() == 2; }));
    connect();
    editor_.send(Bytes{0x04, 0});
    framesFor(SYS_TimerGet(), 1, 200);
    EXPECT_TRUE(clockRuns()) << "the editor's play paused the show";
    editor_.send(Bytes{0x04, 1});
    ASSERT_TRUE(play([] { return !clockRuns(); }));
}

// No value an editor (or a track file) gives leaves a track's range; the
// line width and point size stay above 0, where GL takes them.
TEST_F(ShowEditorStep, EveryValueIsClampedToItsTracksRange)
{
    const struct {
        SHOWTRACK id;
        float min, max;
    } ranges[] = {
        {SHOWTRACK_FADEIN, -20000.0f, 200000.0f}, {SHOWTRACK_FADEOUT, -20000.0f, 200000.0f},
        {SHOWTRACK_TRAILWIDTH, 0.25f, 16.0f},     {SHOWTRACK_TRAILBRIGHTNESS, 0.0f, 16.0f},
        {SHOWTRACK_HEADSIZE, 0.25f, 16.0f},       {SHOWTRACK_HEADBRIGHTNESS, 0.0f, 16.0f},
        {SHOWTRACK_GLITCHBOOST, -1.0f, 4.0f},     {SHOWTRACK_GLITCHINVERT, 0.0f, 1.0f},
        {SHOWTRACK_CAMERAZOOM, 0.05f, 8.0f},
    };
    static_assert(sizeof ranges / sizeof ranges[0] == SHOWTRACK_COUNT, "a range for every track");
    connect();
    editor_.send(Bytes{0x04, 1} + setRow(0));
    ASSERT_TRUE(play([] { return SYS_TimerGet() == 0; }));
    TIME = 0;
    for (const auto &r : ranges) {
        SCOPED_TRACE(kShowTracks[r.id].name);
        for (const float v : {0.0f, -0.0f, -5.0f, 1e-30f, 1e30f, -1e30f, 3.4e38f, r.min, r.max}) {
            SCOPED_TRACE(v);
            editor_.send(keyMessage(r.id, 0, v));
            const float expected = v < r.min ? r.min : v > r.max ? r.max : v;
            ASSERT_TRUE(play([&] { return SHOWTRACK_VALUE(r.id) == expected; })) << SHOWTRACK_VALUE(r.id);
        }
    }
    EXPECT_GT(SHOWTRACK_VALUE(SHOWTRACK_TRAILWIDTH), 0.0f);
}

// ---------------------------------------------------------------------------
// Whole runs of the show
// ---------------------------------------------------------------------------

class ShowTrackRun : public InstalledShow {
protected:
    // Pictures at TIMES into root/TAG_<ms>.png.
    RunResult shots(const std::string &tag, const std::vector<int32_t> &times)
    {
        std::vector<std::string> args = {"-default", "-batch", "-window", "-nosound", "-width", "480"};
        for (int32_t t : times) {
            args.push_back("-shot");
            args.push_back(std::to_string(t));
            args.push_back(shot(tag, t));
        }
        return show(args);
    }
    std::string shot(const std::string &tag, int32_t t) const
    {
        return root_ + "/" + tag + "_" + std::to_string(t) + ".png";
    }
};

// A fade-in, an inverted part, a glitched part and the fade-out.
const std::vector<int32_t> kTimes = {2000, 60000, 140000, 184000};

TEST_F(ShowTrackRun, TracksForcedToTheShowsConstantsDrawTheFramesOfNoTracks)
{
    RunResult r = shots("none", kTimes);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.err;
    // Every track as a file next to the program, its one key the constant;
    // head:size's file is damaged, and so that track keeps its default.
    for (const auto &t : kShowTracks)
        writeFile(app_ + "/" + t.file, t.id == SHOWTRACK_HEADSIZE ? kDamaged : constantTrack(t.constant));
    r = shots("forced", kTimes);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Track file driftmarrow_head-3Asize.track is damaged: the track \"head:size\" keeps its "
                         "default (1)."),
              std::string::npos)
        << r.err;
    for (int32_t t : kTimes) {
        SCOPED_TRACE(t);
        const std::string none = ReadFile(shot("none", t));
        ASSERT_FALSE(none.empty());
        EXPECT_TRUE(none == ReadFile(shot("forced", t))) << "the frames differ";
    }
}

// Every track drives what it names: each one leaves its constant for a
// window of two seconds of its own (the others are at their constants
// there), and the picture in that window differs from the one without
// tracks. The track files are in the pack.
TEST_F(ShowTrackRun, EachTrackChangesThePictureInItsWindowFromThePack)
{
    const struct {
        SHOWTRACK id;
        float value;   // in the window
        int32_t first; // the window's first row, 12 rows (2 s) long
        int32_t ms;    // a show time in the window
    } windows[] = {
        // fade:in: the fade-in animation half way (500) at 81000 ms (TIME2 75942).
        {SHOWTRACK_FADEIN, 75442.0f, 480, 81000},    {SHOWTRACK_TRAILBRIGHTNESS, 4.0f, 336, 57000},
        {SHOWTRACK_CAMERAZOOM, 0.5f, 360, 61000},    {SHOWTRACK_HEADBRIGHTNESS, 0.2f, 384, 65000},
        {SHOWTRACK_TRAILWIDTH, 8.0f, 408, 69000},    {SHOWTRACK_HEADSIZE, 8.0f, 432, 73000},
        {SHOWTRACK_FADEOUT, 50000.0f, 456, 77000},   {SHOWTRACK_GLITCHBOOST, 0.5f, 834, 140000},
        {SHOWTRACK_GLITCHINVERT, 0.0f, 858, 144000},
    };
    static_assert(sizeof windows / sizeof windows[0] == SHOWTRACK_COUNT, "a window for every track");
    std::vector<int32_t> times;
    for (const auto &w : windows)
        times.push_back(w.ms);
    RunResult r = shots("none", times);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.err;

    const std::string data = root_ + "/data";
    std::string error;
    ASSERT_TRUE(WriteShowData(data, {}, &error)) << error;
    for (const auto &w : windows) {
        const float constant = kShowTracks[w.id].constant;
        std::vector<SyncKey> keys = {{w.first, w.value, SYNC_STEP}, {w.first + 12, constant, SYNC_STEP}};
        if (w.first > 0)
            keys.insert(keys.begin(), {0, constant, SYNC_STEP});
        writeFile(data + "/" + kShowTracks[w.id].file, SyncEncodeTrack(keys.data(), keys.size()));
    }
    ASSERT_TRUE(PackDir(data, app_ + "/driftmarrow.dat", &error)) << error;
    r = shots("windows", times);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("Track file"), std::string::npos) << r.err; // no file damaged
    for (const auto &w : windows) {
        SCOPED_TRACE(kShowTracks[w.id].name);
        const std::string none = ReadFile(shot("none", w.ms)), changed = ReadFile(shot("windows", w.ms));
        ASSERT_FALSE(none.empty());
        ASSERT_FALSE(changed.empty());
        EXPECT_FALSE(none == changed) << "the track changed nothing";
    }
}

// Under -data DIR the track files in DIR are the show's: a stale one beside
// the program (an old save) is not read, for -shot as for a live reload.
TEST_F(ShowTrackRun, UnderADataDirectoryItsTrackFilesWinOverAStaleOneBesideTheProgram)
{
    const std::string data = root_ + "/data";
    std::string error;
    ASSERT_TRUE(WriteShowData(data, {}, &error)) << error;
    const std::vector<int32_t> times = {69000};
    std::vector<std::string> args = {"-default", "-batch", "-window", "-nosound", "-width", "480", "-data", data};
    auto shotIn = [&](const std::string &tag) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"-shot", "69000", shot(tag, 69000)});
        return show(a);
    };
    RunResult r = shotIn("dataonly");
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.err;
    writeFile(data + "/" + kShowTracks[SHOWTRACK_TRAILWIDTH].file, constantTrack(2.0f));
    writeFile(app_ + "/" + kShowTracks[SHOWTRACK_TRAILWIDTH].file, constantTrack(8.0f));
    r = shotIn("stale");
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string none = ReadFile(shot("dataonly", 69000));
    ASSERT_FALSE(none.empty());
    EXPECT_TRUE(none == ReadFile(shot("stale", 69000))) << "the stale track file beside the program was read";
}

// The real-time show and a careless editor: a width and a size of 0 and
// less from row 0 on, the cursor far past the end. The show draws on
// without a GL error (one would end this unattended run with code 1),
// holds at its end while the editor pauses there, and ends when it plays.
TEST_F(ShowTrackRun, ACarelessEditorNeitherStopsNorEndsTheRealTimeShow)
{
    synctest::Peer editor;
    ASSERT_TRUE(editor.ok());
    RunResult r;
    std::atomic<bool> over{false};
    std::thread show_thread([&] {
        r = show({"-default", "-batch", "-window", "-nosound", "-sync-editor", editor.address()}, 300);
        over = true;
    });
    auto until = [&](const std::function<bool()> &done, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end && !done() && !over) {
            editor.service();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    const Bytes greet = text("hello, synctracker!");
    if (until([&] { return editor.in().size() >= greet.size(); }, 300)) {
        editor.take(greet.size());
        size_t asked = 0;
        for (const auto &t : kShowTracks)
            asked += 5 + std::strlen(t.name);
        editor.send(text("hello, demo!"));
        EXPECT_TRUE(until([&] { return editor.in().size() >= asked; }, 30));
        editor.send(Bytes{0x04, 1} + keyMessage(SHOWTRACK_TRAILWIDTH, 0, 0.0f) +
                    keyMessage(SHOWTRACK_HEADSIZE, 0, -5.0f) + keyMessage(SHOWTRACK_CAMERAZOOM, 0, 0.0f) +
                    setRow(0x7FFFFFFF));
        // Held at the end, paused: the show does not end by itself.
        EXPECT_FALSE(until([&] { return false; }, 3));
        EXPECT_FALSE(over) << "the show ended while the editor held it";
        editor.send(Bytes{0x04, 0});
    }
    show_thread.join();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("GL"), std::string::npos) << r.err;
}

// The real-time show with -sync-editor: it connects to the editor on the
// loopback once it plays, asks for its tracks in order and tells the editor
// its row as it plays; the editor's pause and row move its clock (here
// close to the end, so that the show is over soon after).
TEST_F(ShowTrackRun, TheRealTimeShowAsksTheEditorForItsTracksAndFollowsItsRow)
{
    synctest::Peer editor;
    ASSERT_TRUE(editor.ok());
    RunResult r;
    std::thread show_thread([&] {
        r = show({"-default", "-batch", "-window", "-nosound", "-speed", "20", "-sync-editor", editor.address()}, 300);
    });
    // Services the editor until DONE, or the show ended, or 300 s.
    auto until = [&](const std::function<bool()> &done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (std::chrono::steady_clock::now() < end && !done() && !editor.closedByClient()) {
            editor.service();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    // The rows the show has sent so far, in order (SET_ROW messages only).
    auto rows = [&] {
        std::vector<uint32_t> out;
        while (editor.in().size() >= 5 && editor.in()[0] == 0x03) {
            const Bytes m = editor.take(5);
            out.push_back(static_cast<uint32_t>(m[1]) << 24 | static_cast<uint32_t>(m[2]) << 16 |
                          static_cast<uint32_t>(m[3]) << 8 | m[4]);
        }
        return out;
    };
    const Bytes greet = text("hello, synctracker!");
    const bool greeted = until([&] { return editor.in().size() >= greet.size(); });
    EXPECT_TRUE(greeted);
    if (greeted) {
        EXPECT_EQ(editor.take(greet.size()), greet);
        editor.send(text("hello, demo!"));
        Bytes asked;
        for (const auto &t : kShowTracks)
            asked = asked + Bytes{0x02} + be32(static_cast<uint32_t>(std::strlen(t.name))) + text(t.name);
        EXPECT_TRUE(until([&] { return editor.in().size() >= asked.size(); }));
        EXPECT_EQ(editor.take(asked.size()), asked);
        // The show plays: its rows come in, rising.
        std::vector<uint32_t> played;
        EXPECT_TRUE(until([&] {
            for (uint32_t row : rows())
                played.push_back(row);
            return played.size() >= 3;
        }));
        EXPECT_TRUE(std::is_sorted(played.begin(), played.end()));
        // Paused at row 1100 (183.3 s), then on: the show plays from there.
        editor.send(Bytes{0x04, 1} + setRow(1100) + Bytes{0x04, 0});
        std::vector<uint32_t> after;
        EXPECT_TRUE(until([&] {
            for (uint32_t row : rows())
                after.push_back(row);
            return !after.empty() && after.back() > 1100;
        }));
        // Rows the show sent before it read the editor's come first; from the
        // jump on, every row is the editor's or later.
        const auto jump = std::find_if(after.begin(), after.end(), [](uint32_t row) { return row >= 1100; });
        EXPECT_TRUE(std::all_of(jump, after.end(), [](uint32_t row) { return row >= 1100; }));
        EXPECT_TRUE(std::is_sorted(jump, after.end()));
    }
    show_thread.join();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.code, 0) << r.err;
}

} // namespace
