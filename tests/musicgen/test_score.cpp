// Score reader and arrangement expansion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "score.h"

using namespace mg;

// Middle C is C4 = 60, so the range runs from C-1 = 0 to G9 = 127. G#9 would be 128 and Cb-1 would
// be -1, just outside at either end. Small letters, a missing octave and trailing characters are
// rejected with -1 as well.
TEST(NoteNames, ReadsNamesAndRejectsNonNotes)
{
    struct Case {
        const char *name;
        int midi;
    } cases[] = {
        {"A4", 69}, {"C4", 60}, {"C#5", 73}, {"Bb3", 58},  {"C-1", 0},  {"G9", 127}, {"E6", 88}, {"H4", -1},
        {"A", -1},  {"A#", -1}, {"G#9", -1}, {"Cb-1", -1}, {"A4x", -1}, {"a4", -1},  {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mgParseNoteName(c.name), c.midi) << c.name;
}

TEST(Chords, ReadsRootAndQuality)
{
    // The root is a pitch class from 0 for C to 11, so Cb wraps round to 11. Intervals are
    // semitones above the root and are not folded: the added ninth stays 14 here and comes down
    // only in mgChordVoicing.
    struct Case {
        const char *name;
        int root;
        std::vector<int> intervals;
    } cases[] = {
        {"Am", 9, {0, 3, 7}},    {"C", 0, {0, 4, 7}},         {"F#m7", 6, {0, 3, 7, 10}}, {"Bbmaj7", 10, {0, 4, 7, 11}},
        {"Gsus4", 7, {0, 5, 7}}, {"Cadd9", 0, {0, 4, 7, 14}}, {"Cb", 11, {0, 4, 7}},
    };
    for (const Case &c : cases) {
        Chord ch;
        ASSERT_TRUE(mgParseChord(c.name, ch)) << c.name;
        EXPECT_EQ(ch.root, c.root) << c.name;
        EXPECT_EQ(ch.intervals, c.intervals) << c.name;
    }
    for (const char *bad : {"", "Xm", "Amin", "m", "A#b", "G13"}) {
        // A new chord for each name keeps the result of one case out of the next.
        Chord ch;
        EXPECT_FALSE(mgParseChord(bad, ch)) << bad;
    }
}

TEST(Chords, VoicingStaysInOneOctaveAboveTheFloor)
{
    Chord am, fmaj7, cadd9;
    ASSERT_TRUE(mgParseChord("Am", am));
    ASSERT_TRUE(mgParseChord("Fmaj7", fmaj7));
    ASSERT_TRUE(mgParseChord("Cadd9", cadd9));
    // Each tone goes to its lowest position at or above the floor, here within 55 to 66, and the
    // result is sorted.
    EXPECT_EQ(mgChordVoicing(am, 55), (std::vector<int>{57, 60, 64}));
    // F lands on 65, since 53 would be below the floor, so the root ends up on top of the chord.
    EXPECT_EQ(mgChordVoicing(fmaj7, 55), (std::vector<int>{57, 60, 64, 65}));
    // The ninth folds down into the octave: C D E G.
    EXPECT_EQ(mgChordVoicing(cadd9, 60), (std::vector<int>{60, 62, 64, 67}));
}

namespace {

const char *kHeader = "track 1 kick kick\n"
                      "track 3 bass bass octave=0\n"
                      "track 4 pad pad\n"
                      "track 5 lead lead\n"
                      "track 7 arp arp\n"
                      "chords 0-1 Am F C G\n";

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a parse
// error the caller still gets the score as far as it was filled.
Score parseOk(const std::string &body)
{
    Score s;
    std::string err;
    EXPECT_TRUE(mgParseScore(std::string(kHeader) + body, s, err)) << err;
    return s;
}

// Keeps the order of the input, so tests can index the result by row and pitch order.
std::vector<Note> notesOf(const std::vector<Note> &all, int track)
{
    std::vector<Note> out;
    for (const Note &n : all)
        if (n.track == track)
            out.push_back(n);
    return out;
}

} // namespace

TEST(ScoreErrors, ReportLineAndReason)
{
    struct Case {
        std::string body; // appended after kHeader (6 lines)
        int line;
        const char *reason;
    } cases[] = {
        {"tempo 90\n", 7, "unknown keyword"},
        {"track 15 x kick\n", 7, "track number"},
        {"track 2 x tuba\n", 7, "unknown instrument"},
        {"track 1 again kick\n", 7, "defined twice"},
        {"track 2 s snare gain=9\n", 7, "out of range"},
        {"track 2 s snare wobble=1\n", 7, "unknown key"},
        {"rhythm r x..q............\n", 7, "bad rhythm step"},
        {"rhythm r =...............\n", 7, "must follow a note"},
        {"rhythm r x...x...\n", 7, "must be 16, 32 or 64"},
        {"melody m A4:8 H4:8\n", 7, "bad note"},
        {"melody m A4:8 C5:0 .:8\n", 7, "bad length"},
        {"melody m A4:8 C5:4\n", 7, "must be 16, 32 or 64"},
        {"rhythm r x...............\nrhythm r x...............\n", 8, "defined twice"},
        {"chords 2 Am F C\n", 7, "chords"},
        {"chords 2 Am F C Q7\n", 7, "unknown chord"},
        {"chords 3-2 Am F C G\n", 7, "bad pattern range"},
        {"rhythm r x...............\nplay 2 0 r\n", 8, "not defined"},
        {"rhythm r x...............\nplay 1 0 nothing\n", 8, "unknown pattern"},
        {"melody m A4:16\nplay 1 0 m\n", 8, "needs a rhythm"},
        {"rhythm r x...............\nplay 5 0 r\n", 8, "needs a melody"},
        {"rhythm r x...............\nplay 3 0-2 r\n", 8, "no chords for pattern 2"},
        {"rhythm r x...............\nplay 1 0 r ramp=1\n", 8, "bad ramp"},
        {"rhythm r x...............\nplay 1 0 gain=1\n", 8, "names no pattern"},
        {"fade_out 5000 4000\n", 7, "fade_out"},
        {"length_ms abc\n", 7, "length_ms"},
    };
    for (const Case &c : cases) {
        Score s;
        std::string err;
        EXPECT_FALSE(mgParseScore(std::string(kHeader) + c.body, s, err)) << c.body;
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the message begins with the line number.
        EXPECT_EQ(err.rfind(std::to_string(c.line) + ": ", 0), 0u) << c.body << " -> " << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.body << " -> " << err;
    }
}

TEST(ScoreErrors, FadeMustEndInsideTheAudio)
{
    Score s;
    std::string err;
    EXPECT_FALSE(mgParseScore("length_ms 10000\nfade_out 5000 12000\n", s, err));
    EXPECT_EQ(err, "2: fade_out ends after length_ms");
}

TEST(ScoreParse, CommentsBlankLinesAndSettings)
{
    Score s;
    std::string err;
    ASSERT_TRUE(mgParseScore("# title\n\npattern_ms 10666   # four bars\nlength_ms 186000\n"
                             "fade_out 171000 183500\nrms_windows 18700\ntrack 6 kick kick gain=0.9 pan=-0.5\n",
                             s, err))
        << err;
    EXPECT_DOUBLE_EQ(s.patternMs, 10666.0);
    EXPECT_DOUBLE_EQ(s.lengthMs, 186000.0);
    EXPECT_DOUBLE_EQ(s.fadeStartMs, 171000.0);
    EXPECT_DOUBLE_EQ(s.fadeEndMs, 183500.0);
    EXPECT_EQ(s.rmsWindows, 18700);
    // Tracks are indexed by their number in the score, without the shift to 0 that the sync
    // records have. Checking that 5 is undefined catches an index that is off by one.
    EXPECT_TRUE(s.tracks[6].defined);
    EXPECT_FALSE(s.tracks[5].defined);
    EXPECT_EQ(s.tracks[6].instr, Instr::Kick);
    EXPECT_FLOAT_EQ(s.tracks[6].gain, 0.9f);
    EXPECT_FLOAT_EQ(s.tracks[6].pan, -0.5f);
}

TEST(Arrangement, ShortRhythmsRepeatAndRampScalesVelocity)
{
    Score s = parseOk("rhythm four x...x...x...x...\nplay 1 1 four ramp=0.5-1.0\n");
    std::vector<Note> n = notesOf(mgScoreNotes(s), 1);
    ASSERT_EQ(n.size(), 16u); // a 16-row bar repeats four times in a song pattern
    for (size_t i = 0; i < n.size(); ++i) {
        // Rows count from the start of the song. The pattern played is number 1, so its 64 rows
        // begin at 64.
        EXPECT_EQ(n[i].row, 64 + 4 * int(i));
        EXPECT_EQ(n[i].pitch, 36);
    }
    EXPECT_EQ(n.front().vel, 64); // 127 * 0.5
    // The ramp runs over rows 0 to 63 of the pattern and reaches its end value on row 63. The last
    // hit is on row 60, so it gets 123.98, rounded to 124, and not 127.
    EXPECT_EQ(n.back().vel, 124); // 127 * (0.5 + 0.5 * 60/63)
    for (size_t i = 1; i < n.size(); ++i)
        EXPECT_GE(n[i].vel, n[i - 1].vel);
}

TEST(Arrangement, HoldsMelodiesAndPatternCycling)
{
    // The lengths 4 + 4 + 8 + 48 fill the 64 rows, and the bar sign adds none. The two names take
    // turns over the range: a plays in pattern 0 and b in pattern 1.
    Score s = parseOk("melody a A4:4! .:4 C5:8~ | E5:48\nmelody b G4:64\nplay 5 0-1 a b\n");
    std::vector<Note> n = notesOf(mgScoreNotes(s), 5);
    // The rest yields no note but still moves the position on by 4 rows, so the second note starts
    // on row 8.
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(n[0].row, 0);
    EXPECT_EQ(n[0].len, 4);
    EXPECT_EQ(n[0].pitch, 69);
    // The sign ! gives velocity 127, ~ gives 72, and a note with neither gets 100.
    EXPECT_EQ(n[0].vel, 127);
    EXPECT_EQ(n[1].row, 8);
    EXPECT_EQ(n[1].len, 8);
    EXPECT_EQ(n[1].pitch, 72);
    EXPECT_EQ(n[1].vel, 72);
    EXPECT_EQ(n[2].row, 16);
    EXPECT_EQ(n[2].len, 48);
    EXPECT_EQ(n[2].pitch, 76);
    EXPECT_EQ(n[2].vel, 100);
    EXPECT_EQ(n[3].row, 64);
    EXPECT_EQ(n[3].len, 64);
    EXPECT_EQ(n[3].pitch, 67);
}

TEST(Arrangement, ChordTracksTakeTheBarsChord)
{
    // Bars: Am F C G. Bass plays the root in [36, 48), held for 4 rows.
    Score s = parseOk("rhythm hold x===............\nplay 3 0 hold\nplay 4 0 hold\n");
    std::vector<Note> all = mgScoreNotes(s);
    std::vector<Note> bass = notesOf(all, 3);
    // The 16-row rhythm repeats four times and has one start in each bar, so there is one bass
    // note for each chord.
    ASSERT_EQ(bass.size(), 4u);
    const int roots[4] = {45, 41, 36, 43}; // A2 F2 C2 G2
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bass[size_t(i)].pitch, roots[i]);
        // The length counts the start and its three hold signs.
        EXPECT_EQ(bass[size_t(i)].len, 4);
        EXPECT_EQ(bass[size_t(i)].row, 16 * i);
    }
    std::vector<Note> pad = notesOf(all, 4);
    ASSERT_EQ(pad.size(), 12u); // three tones for each of four triads
    std::vector<int> firstBar;
    for (const Note &p : pad)
        if (p.row == 0)
            firstBar.push_back(p.pitch);
    // The pitches come in rising order because notes on the same row and track are sorted by
    // pitch.
    EXPECT_EQ(firstBar, (std::vector<int>{57, 60, 64}));
}

TEST(Arrangement, ArpeggioClimbsTwoOctavesAndRestartsEachBar)
{
    Score s = parseOk("rhythm run xxxxxxxxxxxxxxxx\nplay 7 0 run\n");
    std::vector<Note> arp = notesOf(mgScoreNotes(s), 7);
    ASSERT_EQ(arp.size(), 64u);
    // Am over [57, 69): A C E, then the octave above.
    const int am[6] = {57, 60, 64, 69, 72, 76};
    // The six tones repeat within the bar: step 6 is back at 57, and step 15 is entry 3, which is
    // 69.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(arp[size_t(i)].pitch, am[i % 6]) << i;
    // Bar 2 (F: A C F) starts again from the bottom.
    EXPECT_EQ(arp[16].pitch, 57);
    // The third tone tells the chords apart: F gives 65 where Am would give 64.
    EXPECT_EQ(arp[18].pitch, 65);
}

TEST(Arrangement, NotesComeSortedByRowTrackPitch)
{
    // The tracks are played in the order 4, 1, 3, so notes left in the order of the play lines
    // would fail the check. The pad has several notes on one row, which brings the comparison by
    // pitch into use.
    Score s = parseOk("rhythm a x.x.x.x.x.x.x.x.\nrhythm b x===x===x===x===\n"
                      "play 4 0-1 b\nplay 1 0-1 a\nplay 3 1 b\n");
    std::vector<Note> n = mgScoreNotes(s);
    // An empty list counts as sorted and would pass.
    ASSERT_FALSE(n.empty());
    EXPECT_TRUE(std::is_sorted(n.begin(), n.end(), [](const Note &a, const Note &b) {
        if (a.row != b.row)
            return a.row < b.row;
        if (a.track != b.track)
            return a.track < b.track;
        return a.pitch < b.pitch;
    }));
}

TEST(Timing, RowsFollowThePatternLength)
{
    Score s;
    s.patternMs = 10666.0;
    EXPECT_DOUBLE_EQ(mgRowMs(s, 64), 10666.0);
    EXPECT_DOUBLE_EQ(mgRowMs(s, 1), 166.65625);
    // The position is rounded once, from the row number. Adding up rows rounded to 7350 samples
    // would give 470400, which is 29 samples late after a single pattern.
    EXPECT_EQ(mgRowSample(s, 64, 44100), 470371); // 10666 ms * 44.1, rounded
    EXPECT_EQ(mgRowSample(s, 0, 44100), 0);
}
