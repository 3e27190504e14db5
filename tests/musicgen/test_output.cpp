// The built tool on the real score: files, formats, sync with the music,
// loudness of the sections, determinism and the command line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "Prerequisite.h"

#include "dsp.h"
#include "render.h"
#include "score.h"

namespace fs = std::filesystem;
using namespace mg;

namespace {

// The code stays -1 when the tool could not be started or did not exit normally, so a caller
// expecting 0, 1 or 2 fails in both cases.
struct RunResult {
    int code = -1;
    std::string output; // stdout and stderr together
};

// The string passes through the shell unquoted, so spaces separate arguments and an empty string
// runs the tool with none.
RunResult runTool(const std::string &args)
{
    RunResult r;
    std::string cmd = std::string(MUSICGEN_EXE) + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // Everything is read before pclose, because a tool with more output than the pipe holds would
    // otherwise block or lose its reader.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int st = pclose(p);
    // WEXITSTATUS has a meaning only after a normal exit, hence the test on WIFEXITED first.
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A file that cannot be opened reads as an empty vector, not as an error. SetUpTestSuite relies on
// this when there is no stamp yet, and tests that compare contents must rule out empty results
// themselves.
std::vector<uint8_t> readBytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes unsigned 16-bit values, low byte first: the bytes 34 12 (hex) give 0x1234. An odd last
// byte is dropped by the division, so the file size has to be checked separately.
std::vector<uint16_t> readRms(const fs::path &p)
{
    std::vector<uint8_t> b = readBytes(p);
    std::vector<uint16_t> v(b.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint16_t(b[2 * i] | (b[2 * i + 1] << 8));
    return v;
}

// One 8-byte note record after decoding. The time is in ticks, 1.44 to the millisecond. The track
// counts from 0, while the loudness files and the score count from 1, so track 5 here belongs to
// 06.rms.
struct Rec {
    int32_t time;
    uint8_t type, track, note, vel;
};

// Stops at the last whole record and ignores trailing bytes; NoteRecordsAreOrderedInRangeAndOnRows
// checks the size for that reason.
std::vector<Rec> readMsd(const fs::path &p)
{
    std::vector<uint8_t> b = readBytes(p);
    std::vector<Rec> out;
    for (size_t i = 0; i + 8 <= b.size(); i += 8) {
        Rec r;
        // Each byte is widened to uint32_t before its shift. As a plain int, a top byte of 128 or
        // more shifted by 24 would run into the sign bit.
        r.time =
            int32_t(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24);
        r.type = b[i + 4];
        r.track = b[i + 5];
        r.note = b[i + 6];
        r.vel = b[i + 7];
        out.push_back(r);
    }
    return out;
}

// Takes the track number counted from 1 and pads it to two digits: 4 gives "04.rms".
std::string rmsName(int track)
{
    char name[16];
    std::snprintf(name, sizeof name, "%02d.rms", track);
    return name;
}

const double kPatternMs = 10666.0;
const double kShowMs = 185000.0;

} // namespace

// CTest runs every test in a process of its own, so the suite renders the
// score once into the build tree and reuses that output while the tool and
// the score are unchanged. A lock keeps parallel test processes from
// rendering at the same time.
class MusicOutput : public ::testing::Test {
protected:
    static fs::path dir;
    // When cached output is reused no tool runs, so the code is set to 0 by hand and the output
    // text stays empty.
    static RunResult run;
    static std::vector<int16_t> wav; // interleaved stereo from music.wav

    // Identifies the tool and the score by path, size and modification time, one line for each. A
    // change in any of these makes the text differ from the stored stamp and forces a new render.
    static std::string stamp()
    {
        std::string st;
        for (const char *p : {MUSICGEN_EXE, MUSICGEN_SCORE}) {
            // With an error code the two calls return fixed failure values for a missing file
            // instead of throwing out of the suite setup.
            std::error_code ec;
            auto size = fs::file_size(p, ec);
            auto time = fs::last_write_time(p, ec).time_since_epoch().count();
            st += std::string(p) + " " + std::to_string(size) + " " + std::to_string(time) + "\n";
        }
        return st;
    }

    static void SetUpTestSuite()
    {
        dir = fs::path(QV_BINARY_DIR) / "tests" / "musicgen" / "output";
        // Only the parent is created here, since the lock file needs it. The lock lies beside the
        // output directory, not in it, so that remove_all below cannot delete a lock that is being
        // held.
        fs::create_directories(dir.parent_path());
        int lock = open((dir.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
        if (lock >= 0)
            flock(lock, LOCK_EX);
        // The stamp is read after the lock is taken. A process that waited for another one's
        // render then finds the new stamp and skips its own.
        const std::string want = stamp();
        std::vector<uint8_t> have = readBytes(dir / "stamp");
        if (std::string(have.begin(), have.end()) == want) {
            run.code = 0;
        } else {
            std::error_code ec;
            // Old files go first, or a leftover could pass for the output of a run that no longer
            // writes it.
            fs::remove_all(dir, ec);
            run = runTool("--wav " + dir.string());
            // The stamp is written last and only on success, so a failed render is tried again by
            // the next process. The temporary stream closes at the end of the statement, before
            // the lock is released.
            if (run.code == 0)
                std::ofstream(dir / "stamp", std::ios::binary) << want;
        }
        if (lock >= 0)
            close(lock); // releases the lock
        std::vector<uint8_t> b = readBytes(dir / "music.wav");
        // The first 44 bytes are skipped as the WAV header. A missing or shorter file leaves wav
        // empty, which the tests using it check before they measure anything.
        if (b.size() > 44) {
            wav.resize((b.size() - 44) / 2);
            for (size_t i = 0; i < wav.size(); ++i)
                wav[i] = int16_t(b[44 + 2 * i] | (b[45 + 2 * i] << 8));
        }
    }
    // Assigning a new vector gives the memory back; clear() would keep the capacity.
    static void TearDownTestSuite() { wav = std::vector<int16_t>(); }
    // A failed render is reported here for each test along with what the tool printed, since the
    // test bodies would otherwise fail on missing files with no cause shown.
    void SetUp() override { ASSERT_EQ(run.code, 0) << run.output; }
};

fs::path MusicOutput::dir;
RunResult MusicOutput::run;
std::vector<int16_t> MusicOutput::wav;

TEST_F(MusicOutput, WritesTheSixteenFiles)
{
    EXPECT_TRUE(fs::is_regular_file(dir / "music.ogg"));
    EXPECT_TRUE(fs::is_regular_file(dir / "music.msd"));
    for (int t = 1; t <= kNumTracks; ++t)
        EXPECT_TRUE(fs::is_regular_file(dir / rmsName(t))) << t;
    // This file is there because the suite's run passes --wav. TwoRunsGiveIdenticalBytes leaves
    // the option out and does not compare it.
    EXPECT_TRUE(fs::is_regular_file(dir / "music.wav"));
}

TEST_F(MusicOutput, OggDecodesTo185SecondsOfStereoWithoutClipping)
{
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen((dir / "music.ogg").c_str(), &vf), 0);
    // The index -1 means the current stream here, and the whole file in the two total calls below.
    vorbis_info *vi = ov_info(&vf, -1);
    ASSERT_NE(vi, nullptr);
    EXPECT_EQ(vi->channels, 2);
    EXPECT_EQ(vi->rate, 44100);
    const double seconds = ov_time_total(&vf, -1);
    EXPECT_NEAR(seconds, kShowMs / 1000.0, 2.0);
    const int64_t expectFrames = ov_pcm_total(&vf, -1);

    char buf[8192];
    int section = 0;
    int64_t bytes = 0;
    int peak = 0;
    int64_t fullScale = 0;
    for (;;) {
        // The arguments ask for little-endian, 2-byte, signed samples. The result is a byte count,
        // 0 at the end and negative on a decoding error, which ends the test.
        long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
        ASSERT_GE(n, 0) << "decode error";
        if (n == 0)
            break;
        for (long i = 0; i + 1 < n; i += 2) {
            // The casts to uint8_t stop sign extension. A low byte of 0x80 held in a signed char
            // would otherwise set all the bits of the high byte.
            int s = int16_t(uint8_t(buf[i]) | (uint8_t(buf[i + 1]) << 8));
            peak = std::max(peak, std::abs(s));
            if (s >= 32767 || s <= -32768)
                ++fullScale;
        }
        bytes += n;
    }
    ov_clear(&vf);
    // A frame is 4 bytes, two channels of 2 bytes, so this proves that the stream decodes to its
    // full declared length.
    EXPECT_EQ(bytes, expectFrames * 4);
    EXPECT_EQ(fullScale, 0); // the decoded stream never reaches full scale
    EXPECT_GT(peak, 16000);  // and it is not near-silent either
}

TEST_F(MusicOutput, MixStaysUnderTheLimiterCeilingAndEndsInSilence)
{
    ASSERT_FALSE(wav.empty());
    int peak = 0;
    for (int16_t s : wav)
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_LE(peak, int(std::lround(kCeiling * 32767.0f)));
    // The fade reaches silence at 183.5 s; from there on every sample is 0.
    size_t silentFrom = size_t(183.5 * kRate) * 2;
    // The index counts interleaved samples, hence the factor 2. Without this check a short file
    // would put the start iterator past the end, and an empty range would pass all_of.
    ASSERT_LT(silentFrom, wav.size());
    EXPECT_TRUE(std::all_of(wav.begin() + long(silentFrom), wav.end(), [](int16_t s) { return s == 0; }));
}

// ffmpeg's EBU R128 meter (true peak four times oversampled) on a file: its
// integrated loudness and true peak from the summary, NaN when unread.
struct R128 {
    double lufs = std::nan(""), truePeak = std::nan("");
};
R128 measureR128(const fs::path &file)
{
    R128 m;
    RunResult r;
    std::string cmd = "ffmpeg -hide_banner -nostats -i '" + file.string() + "' -af ebur128=peak=true -f null - 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return m;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    if (pclose(p) != 0)
        return m;
    // The summary comes last: "I: -14.0 LUFS" and, under "True peak:", "Peak: -2.4 dBFS".
    const size_t summary = r.output.rfind("Summary:");
    if (summary == std::string::npos)
        return m;
    const std::string s = r.output.substr(summary);
    const size_t i = s.find("I:"), tp = s.find("True peak:");
    if (i != std::string::npos)
        m.lufs = std::atof(s.c_str() + i + 2);
    const size_t peak = tp == std::string::npos ? tp : s.find("Peak:", tp);
    if (peak != std::string::npos)
        m.truePeak = std::atof(s.c_str() + peak + 5);
    return m;
}

// The master and the song as it ships (its Vorbis coding rebuilds the wave
// and overshoots a little): -14 LUFS integrated within 1 LU, at most -1 dBTP
// as the video sites and lossy coders ask, as ffmpeg's meter reads them.
// The generator's own meter agrees with ffmpeg's.
TEST_F(MusicOutput, MasterIsAtMinus14LufsAndUnderMinus1TruePeak)
{
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0)
        QVTEST_PREREQUISITE_MISSING("ffmpeg is not installed");
    for (const char *name : {"music.wav", "music.ogg"}) {
        SCOPED_TRACE(name);
        const R128 m = measureR128(dir / name);
        ASSERT_FALSE(std::isnan(m.lufs) || std::isnan(m.truePeak));
        RecordProperty(std::string(name) + "_lufs", std::to_string(m.lufs));
        RecordProperty(std::string(name) + "_dbtp", std::to_string(m.truePeak));
        EXPECT_NEAR(m.lufs, kTargetLufs, 1.0);
        EXPECT_LE(m.truePeak, -1.0);
        if (std::string(name) == "music.wav") {
            EXPECT_NEAR(mgMixLufs(wav), m.lufs, 0.2);
            EXPECT_NEAR(mgMixTruePeakDb(wav), m.truePeak, 0.3);
            EXPECT_LE(mgMixTruePeakDb(wav), 20.0 * std::log10(kCeiling) + 0.05);
        }
    }
}

TEST_F(MusicOutput, SectionsFollowTheShowSchedule)
{
    ASSERT_FALSE(wav.empty());
    const double p = kPatternMs;
    // Bounds are in milliseconds: the build covers patterns 5 to 7, from 53330 to 85328. The outro
    // stops at 183500, because the digital silence after it would pull its level down.
    double intro = mgLevelDbfs(wav, 0, 5 * p), build = mgLevelDbfs(wav, 5 * p, 8 * p),
           full = mgLevelDbfs(wav, 8 * p, 11 * p), pause = mgLevelDbfs(wav, 11 * p, 12 * p),
           climax = mgLevelDbfs(wav, 12 * p, 15 * p), outro = mgLevelDbfs(wav, 15 * p, 183500);
    // Stores the six levels in the test report, where they can be read even when the test passes.
    RecordProperty("levels", std::to_string(intro) + " " + std::to_string(build) + " " + std::to_string(full) + " " +
                                 std::to_string(pause) + " " + std::to_string(climax) + " " + std::to_string(outro));
    EXPECT_GT(intro, -35.0); // audible from the start
    EXPECT_GT(build, intro + 3.0);
    EXPECT_GT(full, build);
    EXPECT_LT(pause, full - 5.0); // the break drops out
    EXPECT_GT(climax, full);      // and the climax is the loudest section
    EXPECT_LT(outro, climax - 3.0);
}

TEST_F(MusicOutput, LoudnessFilesCoverTheShowAndReadInRange)
{
    for (int t = 1; t <= kNumTracks; ++t) {
        EXPECT_EQ(fs::file_size(dir / rmsName(t)) % 2, 0u) << t;
        std::vector<uint16_t> v = readRms(dir / rmsName(t));
        // A window lasts 10 ms, so 18600 of them cover 186 s, and index 18350 below is the end of
        // the fade at 183.5 s.
        EXPECT_GE(v.size(), 18600u) << t;
        uint16_t mx = *std::max_element(v.begin(), v.end());
        // Loud passages read between 1.0 and 2.0; nothing is pinned at 65535.
        EXPECT_GE(mx, kRmsUnit) << t;
        EXPECT_LE(mx, uint16_t(kRmsPeakReading * kRmsUnit)) << t;
        // The fade silences every track by 183.5 s.
        for (size_t k = 18350; k < v.size(); ++k)
            ASSERT_EQ(v[k], 0) << "track " << t << " window " << k;
    }
}

TEST_F(MusicOutput, Track4IsSustainedThroughTheShow)
{
    std::vector<uint16_t> v = readRms(dir / rmsName(4));
    ASSERT_GE(v.size(), 18000u);
    size_t present = 0;
    const size_t from = 100, to = 17000; // from the end of the first swell to the start of the fade
    // Adds 1 for each window above a tenth of the unit reading. Of the 16900 windows at most 844,
    // about 8.4 s, may fall below that.
    for (size_t k = from; k < to; ++k)
        present += v[k] > kRmsUnit / 10;
    EXPECT_GT(double(present) / double(to - from), 0.95);
}

TEST_F(MusicOutput, Track6PeaksOnTheRowsWhereItsNotesStart)
{
    std::vector<uint16_t> v = readRms(dir / rmsName(6));
    std::vector<Rec> recs = readMsd(dir / "music.msd");
    std::vector<bool> noteRow(2000, false);
    int notes = 0;
    for (const Rec &r : recs) {
        if (r.track != 5)
            continue;
        noteRow[size_t(r.time / kTicksPerRow)] = true;
        ++notes;
    }
    ASSERT_GT(notes, 100);
    // Converts a row to ticks, then to milliseconds and to a half-open range of windows. The end
    // is clamped to the file, so a row beyond it gives 0 instead of reading outside the vector.
    auto rowPeak = [&](int row) {
        size_t a = size_t(row * kTicksPerRow / 1.44 / kRmsWindowMs);
        size_t b = std::min(v.size(), size_t((row + 1) * kTicksPerRow / 1.44 / kRmsWindowMs));
        uint16_t pk = 0;
        for (size_t k = a; k < b; ++k)
            pk = std::max(pk, v[k]);
        return int(pk);
    };
    // Each note row is louder than the rows before it decays from; a row
    // without a note start never rises above the last note row (10% slack
    // for the window that straddles the row boundary).
    int last = 0;
    int rows = int(kShowMs * 1.44 / kTicksPerRow);
    for (int row = 0; row < rows; ++row) {
        int pk = rowPeak(row);
        if (noteRow[size_t(row)]) {
            EXPECT_GT(pk, 0) << "row " << row;
            // Every note row sets a new reference, so the rows after a soft note are held to that
            // note and not to an earlier loud one.
            last = pk;
            continue;
        }
        // With a last peak of 1000 the limit is 1116. Before the first note last is 0, so only a
        // reading up to 16 passes.
        EXPECT_LE(pk, last * 11 / 10 + 16) << "row " << row;
    }
    // Every note start lifts the loudness within 70 ms.
    for (const Rec &r : recs) {
        if (r.track != 5)
            continue;
        size_t w = size_t(r.time / 1.44 / kRmsWindowMs);
        // Too close to the start there are not four earlier windows, and w - 4 would wrap around
        // as an unsigned value.
        if (w < 4)
            continue;
        // Window w - 1 is left out of the reading before the note and counted in the one after it,
        // since the onset may already reach into it.
        uint16_t before = std::max({v[w - 4], v[w - 3], v[w - 2]});
        uint16_t after = *std::max_element(v.begin() + long(w) - 1, v.begin() + long(w) + 7);
        // The rise must exceed a third: from 300 the reading has to pass 400, and from silence
        // anything above 0 will do.
        EXPECT_GT(after, before + before / 3) << "tick " << r.time;
    }
}

TEST_F(MusicOutput, NoteRecordsAreOrderedInRangeAndOnRows)
{
    EXPECT_EQ(fs::file_size(dir / "music.msd") % 8, 0u);
    std::vector<Rec> recs = readMsd(dir / "music.msd");
    // Without a minimum count an empty file would pass the loop below untested.
    ASSERT_GT(recs.size(), 500u);
    for (size_t i = 0; i < recs.size(); ++i) {
        const Rec &r = recs[i];
        if (i > 0) {
            // Equal times are allowed, because notes on the same row share one tick value.
            ASSERT_LE(recs[i - 1].time, r.time) << i;
        }
        ASSERT_GE(r.time, 0) << i;
        ASSERT_EQ(r.time % kTicksPerRow, 0) << i;
        // The limit is 186 s at 1.44 ticks per millisecond, which is 267840 ticks.
        ASSERT_LT(r.time, int32_t(186000 * 1.44)) << i;
        ASSERT_LT(r.track, kNumTracks) << i; // within the 27 note tracks, one per instrument
        ASSERT_LE(r.note, 127) << i;
        ASSERT_GE(r.vel, 1) << i;
        ASSERT_LE(r.vel, 127) << i;
    }
}

TEST_F(MusicOutput, NoteRecordsAreTheScoresNotes)
{
    std::ifstream in(MUSICGEN_SCORE);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Score s;
    std::string err;
    ASSERT_TRUE(mgParseScore(text, s, err)) << err;
    // Takes the score through the same library steps in the test process. This shows that the tool
    // wrote what the library yields; whether the expansion itself is right is left to the score
    // tests. It also needs the tool's default score to match MUSICGEN_SCORE, as the suite passes
    // no --score.
    std::vector<uint8_t> expect = mgEncodeSync(mgSyncRecords(s, mgScoreNotes(s)));
    EXPECT_EQ(readBytes(dir / "music.msd"), expect);

    // The kick (track 6) hits hardest in the climax, patterns 12-14.
    double sum[2] = {0, 0};
    int cnt[2] = {0, 0};
    for (const Rec &r : readMsd(dir / "music.msd")) {
        if (r.track != 5)
            continue;
        int pattern = r.time / (kTicksPerRow * kRowsPerPattern);
        // Slot 1 gathers the climax and slot 0 all the other patterns, so the means compare the
        // two groups.
        int k = (pattern >= 12 && pattern <= 14) ? 1 : 0;
        sum[k] += r.vel;
        cnt[k]++;
    }
    ASSERT_GT(cnt[0], 0);
    ASSERT_GT(cnt[1], 0);
    EXPECT_GT(sum[1] / cnt[1], sum[0] / cnt[0] + 10.0);
}

TEST_F(MusicOutput, TwoRunsGiveIdenticalBytes)
{
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    fs::path second = fs::temp_directory_path() / ("musicgen_again_" + std::to_string(getpid()));
    RunResult again = runTool(second.string());
    ASSERT_EQ(again.code, 0) << again.output;
    std::vector<std::string> names = {"music.ogg", "music.msd"};
    for (int t = 1; t <= kNumTracks; ++t)
        names.push_back(rmsName(t));
    for (const std::string &n : names) {
        std::vector<uint8_t> a = readBytes(dir / n), b = readBytes(second / n);
        // Two missing files would both read as empty and compare equal, so emptiness is ruled out
        // first.
        EXPECT_FALSE(a.empty()) << n;
        EXPECT_TRUE(a == b) << n << " differs between runs";
    }
    std::error_code ec;
    fs::remove_all(second, ec);
}

TEST(CommandLine, UsageAndErrors)
{
    fs::path tmp = fs::temp_directory_path() / ("musicgen_cli_" + std::to_string(getpid()));
    fs::create_directories(tmp);
    {
        // The inner block closes both streams, and so flushes them, before the tool opens the
        // files.
        std::ofstream bad(tmp / "bad.txt");
        bad << "# a score with a typo\ntempo 90\n";
        std::ofstream file(tmp / "plain-file");
        file << "x";
    }
    // Exit code 2 goes with a wrong command line and 1 with a file or directory that cannot be
    // used. The text only has to occur somewhere in the output.
    struct Case {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"--help", 0, "usage: musicgen"},
        {"", 2, "no output directory given"},
        {"--bogus " + tmp.string(), 2, "unknown option --bogus"},
        {"a b", 2, "more than one output directory"},
        {"--score", 2, "--score needs a file name"},
        {"--score " + (tmp / "missing.txt").string() + " " + (tmp / "out").string(), 1, "cannot read score"},
        {"--score " + (tmp / "bad.txt").string() + " " + (tmp / "out").string(), 1,
         (tmp / "bad.txt").string() + ":2: unknown keyword: tempo"},
        {"--score " + (tmp / "bad.txt").string() + " x", 1, "unknown keyword"},
        {(tmp / "plain-file").string(), 1, "cannot create output directory"},
    };
    for (const Case &c : cases) {
        RunResult r = runTool(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
    // A failed run leaves no output directory behind when the score is bad.
    EXPECT_FALSE(fs::exists(tmp / "out"));
    std::error_code ec;
    fs::remove_all(tmp, ec);
}
