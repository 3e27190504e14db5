// The show clock and the music-sync values: pattern time, pattern and row from
// the clock, loudness tracks (including reads past their end), the note scan
// with its falling envelope, and the seek keys with the music realignment.
#include "demo/show/sync.h"

#include "Base.h"
#include "Music.h"
#include "music_local.h" // the fake song sets the unit's state directly
#include "WM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

void reset_sync_state()
{
    std::memset(TRACKS, 0, sizeof TRACKS);
    std::memset(TRACKNOTE, 0, sizeof TRACKNOTE);
    for (int i = 0; i < SYNC_NOTETRACKS; ++i)
        SYNC_SETRMS(i + 1, nullptr, 0);
    SYNC_SETNOTES(nullptr, 0);
    LEVEL = 0;
}

struct ClockCase {
    int32_t time, time2, order, row;
};

TEST(ShowClock, PatternTimeOrderAndRow)
{
    const ClockCase cases[] = {
        {0, 0, 0, 0},
        {166, 156, 0, 0}, // one row is 166.66 ms
        {167, 157, 0, 1},
        {10665, 9999, 0, 63}, // last row of the first pattern
        {10666, 10000, 1, 0}, // a pattern is exactly 10666 ms
        {53329, 49999, 4, 63},
        {53330, 50000, 5, 0},
        {159990, 150000, 15, 0},
        {185000, 173448, 17, 22}, // the factor is 1.0666, not 16/15 (173437)
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time);
        SYNC_SETCLOCK(c.time);
        EXPECT_EQ(TIME, c.time);
        EXPECT_EQ(TIME2, c.time2);
        EXPECT_EQ(ORDER, c.order);
        EXPECT_EQ(ROW, c.row);
    }
}

TEST(ShowClock, FrameUpdateReadsTheFrameworkClock)
{
    SYS_TimerReset();
    SYS_TimerSetAdjust(-53330); // the clock at the start of part 2
    SYNC_UPDATE();
    EXPECT_GE(TIME, 53330);
    EXPECT_LT(TIME, 53330 + 150);
    EXPECT_EQ(ORDER, 5);
    EXPECT_GE(TIME2, 50000);
    SYS_TimerReset();
}

class SyncData : public ::testing::Test {
protected:
    void SetUp() override { reset_sync_state(); }
    void TearDown() override { reset_sync_state(); }

    void add_note(int32_t ticks, uint8_t track, uint8_t note)
    {
        notes_.push_back(TSYNCDATA{ticks, 0x90, track, note, 100});
    }
    void load_notes() { SYNC_SETNOTES(notes_.data(), notes_.size() * sizeof(TSYNCDATA)); }
    void at(int32_t time)
    {
        SYNC_SETCLOCK(time);
        SYNC_UPDATETRACKS();
    }
    std::vector<TSYNCDATA> notes_;
};

TEST_F(SyncData, LoudnessPerTenMillisecondsAndSilencePastTheEnd)
{
    // Bytes as the file holds them: little-endian, one value per 10 ms.
    std::vector<uint8_t> file = {0x00, 0x00, 0x00, 0x40, 0xff, 0xff, 0x00, 0x20};
    std::vector<uint8_t> other = {0x00, 0x10, 0x00, 0x10, 0x00, 0x10};
    ASSERT_EQ(SYNC_SETRMS(1, file.data(), file.size()), 0);
    ASSERT_EQ(SYNC_SETRMS(14, other.data(), other.size() - 1), 0); // a cut last value
    EXPECT_EQ(SYNC_SETRMS(0, file.data(), file.size()), -1);
    EXPECT_EQ(SYNC_SETRMS(15, file.data(), file.size()), -1);

    struct {
        int32_t time;
        float track1, track14;
    } cases[] = {
        {0, 0.0f, 0.25f},
        {19, 1.0f, 0.25f},               // value 1 covers 10..19 ms; 16384 is 1.0
        {20, 65535.0f / 16384.0f, 0.0f}, // track 14 ends after two whole values
        {39, 0.5f, 0.0f},
        {40, 0.0f, 0.0f}, // past the end of track 1: silence
        {185000, 0.0f, 0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time);
        at(c.time);
        EXPECT_FLOAT_EQ(TRACKS[0], c.track1);
        EXPECT_FLOAT_EQ(TRACKS[13], c.track14);
        EXPECT_FLOAT_EQ(TRACKS[5], 0.0f); // tracks without a file read as silence
    }
}

TEST_F(SyncData, EnvelopeStartsAtOneAndFallsBelowZero)
{
    struct {
        int32_t event_ticks;
        int32_t time;
        float env;
    } cases[] = {
        {1440, 1000, 1.0f},   // the note starts at this very clock value
        {1300, 1250, 0.5f},   // 1800 ticks: 500 after the start
        {1600, 2500, -1.0f},  // 3600 ticks: 2000 after, not limited below
        {1300, 7000, -7.78f}, // 10080 ticks
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time);
        reset_sync_state();
        notes_.clear();
        add_note(c.event_ticks, 3, 60);
        load_notes();
        at(c.time);
        EXPECT_NEAR(TRACKS[3 + 19], c.env, 1e-5f);
        EXPECT_NEAR(LEVEL, 1.0f - c.env, 1e-5f);
        EXPECT_EQ(TRACKNOTE[3], 61);
    }
}

TEST_F(SyncData, BeforeTheFirstNoteAndAfterSeekingBackToIt)
{
    add_note(1440, 4, 10);
    add_note(7200, 4, 20); // 5000 ms
    load_notes();
    at(999);
    EXPECT_EQ(TRACKNOTE[4], 0);
    EXPECT_EQ(TRACKS[4 + 19], 0.0f);

    at(5500); // 7920 ticks: the second note, 720 ticks old
    EXPECT_EQ(TRACKNOTE[4], 21);
    EXPECT_NEAR(TRACKS[4 + 19], 0.28f, 1e-5f);

    // Back before both notes: nothing started, so the track keeps what it had.
    at(0);
    EXPECT_EQ(TRACKNOTE[4], 21);
    EXPECT_NEAR(TRACKS[4 + 19], 0.28f, 1e-5f);

    // Between the notes the earlier one is the last started.
    at(2000);
    EXPECT_EQ(TRACKNOTE[4], 11);
    EXPECT_NEAR(TRACKS[4 + 19], 1.0f - (2880.0f - 1440.0f) / 1000.0f, 1e-5f);
}

TEST_F(SyncData, LaterRecordsInFileOrderWin)
{
    add_note(2000, 7, 1);
    add_note(1000, 7, 2); // earlier in time but later in the file
    load_notes();
    at(3000 * 100 / 144); // 2083 ms: 2999.52 ticks
    EXPECT_EQ(TRACKNOTE[7], 3);
    EXPECT_NEAR(TRACKS[7 + 19], 1.0f - 1999.52f / 1000.0f, 1e-4f);
}

TEST_F(SyncData, TracksBeyondTwentySixAreIgnored)
{
    add_note(0, 27, 5);
    add_note(0, 255, 6);
    add_note(0, 26, 7);
    load_notes();
    at(100);
    EXPECT_EQ(TRACKNOTE[26], 8);
    EXPECT_NEAR(TRACKS[26 + 19], 1.0f - 0.144f, 1e-5f);
    for (int i = 46; i < SYNC_TRACKSLEN; ++i)
        EXPECT_EQ(TRACKS[i], 0.0f) << i;
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(TRACKNOTE[i], 0) << i;
}

TEST_F(SyncData, ScanCoversOnlyTheRecordsTheFileHolds)
{
    add_note(0, 1, 1);
    add_note(0, 2, 2);
    add_note(0, 3, 3);
    // Two whole records and part of a third.
    SYNC_SETNOTES(notes_.data(), 2 * sizeof(TSYNCDATA) + 5);
    EXPECT_EQ(SYNCCOUNT, 2u);
    at(10);
    EXPECT_EQ(TRACKNOTE[1], 2);
    EXPECT_EQ(TRACKNOTE[2], 3);
    EXPECT_EQ(TRACKNOTE[3], 0);
}

TEST_F(SyncData, RecordsBeyondTheOriginalCountAreScannedToo)
{
    notes_.assign(1496, TSYNCDATA{0, 0, 0, 1, 0});
    add_note(0, 9, 9); // record 1496: our note file holds thousands of records
    load_notes();
    at(10);
    EXPECT_EQ(TRACKNOTE[0], 2);
    EXPECT_EQ(TRACKNOTE[9], 10);
}

// Seek keys move the real clock; the tolerance covers the test's own run time.
constexpr int kSlack = 150;

class SeekKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_nosound_ = CFG_NOSOUND;
        SYS_TimerReset();
    }
    void TearDown() override
    {
        CFG_NOSOUND = saved_nosound_;
        WM_KEY = 0;
    }
    int32_t saved_nosound_ = 0;
};

TEST_F(SeekKeys, ClockChanges)
{
    struct {
        int key;
        int start_ms; // clock before the key
        int want_ms;  // clock after it
    } cases[] = {
        {100, 0, 1000},    // right: forward 1 s
        {98, 3000, 2000},  // left: back 1 s
        {98, 400, 0},      // left near the start: the clock restarts at 0
        {32, 9000, 0},     // home
        {33, 10000, 2500}, // page up: back 7.5 s
        {54, 1000, 8500},  // page down: forward 7.5 s
        {99, 5000, 5000},  // not a seek key
        {0, 5000, 5000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        SYS_TimerReset();
        SYS_TimerSetAdjust(-c.start_ms);
        EXPECT_EQ(SYNC_SEEK(c.key), c.key == 99 || c.key == 0 ? 0 : 1);
        const int now = SYS_TimerGet();
        EXPECT_GE(now, c.want_ms);
        EXPECT_LT(now, c.want_ms + kSlack);
    }
}

// A stand-in song of 10 s whose every 4-byte frame holds its own frame number,
// so the image MUSIC_PLAY builds tells where it started.
class SeekMusic : public SeekKeys {
protected:
    void SetUp() override
    {
        SeekKeys::SetUp();
        sndEnable(0);                // no audio device: the play image is built but not sent
        frames_.resize(441000 + 11); // 44 bytes of header room, then the song
        for (size_t i = 0; i + 11 < frames_.size(); ++i)
            frames_[i + 11] = static_cast<uint32_t>(i);
        win_music::SONGBLOCK = reinterpret_cast<uint8_t *>(frames_.data());
        win_music::MUSICBUFFER = win_music::SONGBLOCK + 44;
        win_music::SONGSIZE = 441000 * 4;
        win_music::SONGCHANNELS = 2;
        win_music::SONGRATE = 44100;
        win_music::PLAYBUFFER = nullptr;
    }
    void TearDown() override
    {
        MUSIC_STOP();
        win_music::SONGBLOCK = win_music::MUSICBUFFER = win_music::PLAYBUFFER = nullptr;
        win_music::SONGSIZE = win_music::SONGCHANNELS = win_music::SONGRATE = 0;
        SeekKeys::TearDown();
    }
    // Milliseconds at which the last play image starts, -1 when none was built.
    int played_from_ms() const
    {
        const uint8_t *image = win_music::PLAYBUFFER;
        if (!image)
            return -1;
        uint32_t first;
        std::memcpy(&first, image + 44, 4);
        return static_cast<int>(first * 10 / 441);
    }
    std::vector<uint32_t> frames_;
};

TEST_F(SeekMusic, MusicRestartsAtTheNewClock)
{
    CFG_NOSOUND = 0;
    SYS_TimerSetAdjust(-500);
    WM_KEY = 54; // page down: 500 ms -> 8000 ms
    SYNC_SEEKKEYS();
    const int from = played_from_ms();
    EXPECT_GE(from, 8000);
    EXPECT_LT(from, 8000 + kSlack);
    EXPECT_GE(SYS_TimerGet(), from);
}

TEST_F(SeekMusic, WithoutSoundOnlyTheClockMoves)
{
    CFG_NOSOUND = -1;
    WM_KEY = 100;
    SYNC_SEEKKEYS();
    EXPECT_EQ(played_from_ms(), -1);
    EXPECT_GE(SYS_TimerGet(), 1000);
}

TEST_F(SeekMusic, OtherKeysLeaveClockAndMusicAlone)
{
    CFG_NOSOUND = 0;
    WM_KEY = 'a';
    SYNC_SEEKKEYS();
    EXPECT_EQ(played_from_ms(), -1);
    EXPECT_LT(SYS_TimerGet(), kSlack);
}

} // namespace

namespace {

TEST(SyncDataProblem, ShortFilesAreNamedWithWhatIsWrong)
{
    struct Case {
        const char *name;
        size_t bytes;
        bool notes;
        const char *says;
    };
    const Case cases[] = {
        {"05.rms", 0, false, "05.rms is empty"},
        {"05.rms", 3, false, "05.rms holds 3 bytes, not whole 16-bit values"},
        {"05.rms", 4000, false, ""},
        {"music.msd", 0, true, "music.msd is empty"},
        {"music.msd", 12, true, "music.msd holds 12 bytes, not whole 8-byte note records"},
        {"music.msd", 16, true, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SYNC_DATAPROBLEM(c.name, c.bytes, c.notes), c.says) << c.name << " " << c.bytes;
}

} // namespace
