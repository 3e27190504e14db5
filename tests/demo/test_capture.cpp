// The unattended modes: the music of a range as WAVE, the program search, the
// benchmark figures, and the show run as a process with -capture, -video and
// -bench-json next to the small test pack.
#include "host_local.h"
#include "demo/show/show.h"
#include "show_install.h"
#include "show_pack.h"

#include "Music.h"
#include "music_local.h" // the fake song sets the unit's state directly

#include "XvfbSession.h"

#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace showtest;

namespace {

// ---------------------------------------------------------------------------
// The music of a range
// ---------------------------------------------------------------------------

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t> &b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Checks the 44-byte header against the format and the data size.
void expectHeader(const std::vector<uint8_t> &w, int channels, int rate, size_t data)
{
    ASSERT_GE(w.size(), 44u);
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    EXPECT_EQ(le32(w, 4), data + 36);
    EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(w, 16), 16u);
    EXPECT_EQ(le16(w, 20), 1);
    EXPECT_EQ(le16(w, 22), channels);
    EXPECT_EQ(le32(w, 24), static_cast<uint32_t>(rate));
    EXPECT_EQ(le32(w, 28), static_cast<uint32_t>(rate * channels * 2));
    EXPECT_EQ(le16(w, 32), channels * 2);
    EXPECT_EQ(le16(w, 34), 16);
    EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
    EXPECT_EQ(le32(w, 40), data);
    EXPECT_EQ(w.size(), data + 44);
}

// A stand-in song of the music unit: BYTES of PCM whose bytes tell their
// offset, in the given format; the unit's own state is put back afterwards.
class CaptureWav : public testing::Test {
protected:
    void TearDown() override { set({}, 0, 0); }
    void set(std::vector<uint8_t> pcm, int32_t channels, int32_t rate)
    {
        MUSIC_STOP();
        block_.assign(44, 0);
        block_.insert(block_.end(), pcm.begin(), pcm.end());
        pcm_ = std::move(pcm);
        const bool song = !pcm_.empty();
        win_music::SONGBLOCK = song ? block_.data() : nullptr;
        win_music::MUSICBUFFER = song ? block_.data() + 44 : nullptr;
        win_music::SONGSIZE = static_cast<int32_t>(pcm_.size());
        win_music::SONGCHANNELS = channels;
        win_music::SONGRATE = rate;
        win_music::PLAYBUFFER = nullptr;
    }
    static std::vector<uint8_t> pattern(size_t bytes)
    {
        std::vector<uint8_t> pcm(bytes);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<uint8_t>(i * 7 + (i >> 9) + 1);
        return pcm;
    }
    // HOST_WRITEMUSIC's file of [FROM, TO), "" when it failed.
    std::string write(int32_t from, int32_t to)
    {
        const std::string dir = TempDir("wav");
        const std::string file = dir + "/music.wav";
        const bool ok = HOST_WRITEMUSIC(file, from, to);
        const std::string bytes = ok ? ReadFile(file) : "";
        std::error_code ec;
        fs::remove_all(dir, ec);
        return bytes;
    }
    std::vector<uint8_t> block_, pcm_;
};

TEST_F(CaptureWav, RangeIsCutAtTheSampleFramesOfItsTimes)
{
    EXPECT_EQ(HOST_PCMOFFSET(1000, 2, 44100), 176400u);
    EXPECT_EQ(HOST_PCMOFFSET(1, 2, 44100), 176u); // 44.1 frames: 44 whole ones
    EXPECT_EQ(HOST_PCMOFFSET(10, 1, 48000), 960u);
    EXPECT_EQ(HOST_PCMOFFSET(185000, 2, 44100), 32634000u);

    set(pattern(2 * 176400), 2, 44100); // two seconds of stereo
    const std::string f = write(250, 1001);
    const std::vector<uint8_t> w(f.begin(), f.end());
    const size_t begin = 11025 * 4, end = 44144 * 4;
    expectHeader(w, 2, 44100, end - begin);
    EXPECT_TRUE(std::equal(w.begin() + 44, w.end(), pcm_.begin() + begin));
}

TEST_F(CaptureWav, PastTheSongIsSilenceSoTheSoundLastsTheRange)
{
    set(std::vector<uint8_t>(176400, 0x55), 2, 44100); // one second
    std::string f = write(500, 1500);
    std::vector<uint8_t> w(f.begin(), f.end());
    expectHeader(w, 2, 44100, 176400);
    EXPECT_TRUE(std::all_of(w.begin() + 44, w.begin() + 44 + 88200, [](uint8_t b) { return b == 0x55; }));
    EXPECT_TRUE(std::all_of(w.begin() + 44 + 88200, w.end(), [](uint8_t b) { return b == 0; }));

    f = write(3000, 3010); // wholly past the end
    w.assign(f.begin(), f.end());
    expectHeader(w, 2, 44100, 441 * 4);
    EXPECT_TRUE(std::all_of(w.begin() + 44, w.end(), [](uint8_t b) { return b == 0; }));

    set({}, 0, 0); // no decoded song at all: silence in the show's own format
    f = write(0, 100);
    w.assign(f.begin(), f.end());
    expectHeader(w, 2, 44100, 4410 * 4);
    EXPECT_TRUE(std::all_of(w.begin() + 44, w.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(CaptureWav, HeaderDescribesTheStreamsOwnFormat)
{
    set(pattern(96000 * 2), 1, 48000); // two seconds of mono 48 kHz
    std::string f = write(0, 1000);
    std::vector<uint8_t> w(f.begin(), f.end());
    expectHeader(w, 1, 48000, 96000);
    EXPECT_TRUE(std::equal(w.begin() + 44, w.end(), pcm_.begin()));
    // An empty range is a valid WAVE file without samples.
    f = write(700, 700);
    w.assign(f.begin(), f.end());
    expectHeader(w, 1, 48000, 0);
    // A format that cannot be described is not written.
    set(pattern(1000), 0, 48000);
    EXPECT_EQ(write(0, 10), "");
}

// The image that plays lays its header over the song; the file has the song.
TEST_F(CaptureWav, ThePlayingImageDoesNotShowInTheFile)
{
    set(pattern(2 * 176400), 2, 44100);
    sndEnable(0);
    MUSIC_PLAY(500); // its header lies over the 44 bytes in front of byte 88200
    ASSERT_NE(win_music::PLAYBUFFER, nullptr);
    const std::string f = write(400, 600);
    const std::vector<uint8_t> w(f.begin(), f.end());
    expectHeader(w, 2, 44100, 35280);
    EXPECT_TRUE(std::equal(w.begin() + 44, w.end(), pcm_.begin() + 70560));
}

// ---------------------------------------------------------------------------
// Program search, figures, report
// ---------------------------------------------------------------------------

TEST(CaptureFindProgram, OnlyExecutableFilesAlongThePathInOrder)
{
    const std::string root = TempDir("find");
    ASSERT_FALSE(root.empty());
    const std::string a = root + "/a", b = root + "/b", c = root + "/c";
    for (const std::string &d : {a, b, c})
        fs::create_directories(d);
    auto touch = [](const std::string &p, int mode) {
        std::ofstream(p) << "#!/bin/sh\n";
        chmod(p.c_str(), mode);
    };
    touch(a + "/ffmpeg", 0644);            // not executable
    fs::create_directories(b + "/ffmpeg"); // a directory
    touch(c + "/ffmpeg", 0755);
    touch(b + "/other", 0755);

    EXPECT_EQ(HOST_FINDPROGRAM("ffmpeg", (a + ":" + b + ":" + c).c_str()), c + "/ffmpeg");
    EXPECT_EQ(HOST_FINDPROGRAM("other", (c + ":" + b).c_str()), b + "/other");
    EXPECT_EQ(HOST_FINDPROGRAM("ffmpeg", (a + ":" + b).c_str()), "");
    EXPECT_EQ(HOST_FINDPROGRAM("ffmpeg", ""), "");
    EXPECT_EQ(HOST_FINDPROGRAM("ffmpeg", nullptr), "");
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(CaptureStats, MinMedianNearestRankPercentileMax)
{
    struct Case {
        std::vector<double> times;
        double min, median, p95, max;
    };
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i);
    const Case cases[] = {
        {{}, 0, 0, 0, 0},
        {{4}, 4, 4, 4, 4},
        {{9, 1, 5}, 1, 5, 9, 9},
        {{4, 1, 3, 2}, 1, 2.5, 4, 4},
        {hundred, 1, 50.5, 95, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.times.size() << " times");
        const HOST_STATS s = HOST_STATSOF(c.times);
        EXPECT_EQ(s.FRAMES, static_cast<int64_t>(c.times.size()));
        EXPECT_DOUBLE_EQ(s.MIN, c.min);
        EXPECT_DOUBLE_EQ(s.MEDIAN, c.median);
        EXPECT_DOUBLE_EQ(s.P95, c.p95);
        EXPECT_DOUBLE_EQ(s.MAX, c.max);
    }
}

TEST(CaptureStats, PeakResidentMemoryFromTheStatusText)
{
    EXPECT_EQ(HOST_PEAKKB("Name:\tx\nVmPeak:\t  999 kB\nVmHWM:\t   12345 kB\nVmRSS:\t 100 kB\n"), 12345);
    EXPECT_EQ(HOST_PEAKKB("VmHWM:\t7 kB\n"), 7);
    EXPECT_EQ(HOST_PEAKKB("Name:\tx\nVmRSS:\t 100 kB\n"), -1);
    EXPECT_EQ(HOST_PEAKKB("Name:\tx\nVmHWM:\t kB\n"), -1);
    EXPECT_EQ(HOST_PEAKKB("Name:\tVmHWM: 5\n"), -1); // only at the start of a line
}

TEST(CaptureReport, TextAndJsonCarryEveryFigure)
{
    HOST_BENCHREPORT b;
    b.WIDTH = 1024;
    b.HEIGHT = 576;
    b.FPS = 60;
    b.TO = 185000;
    b.STARTUPMS = 4321;
    b.LOADINGMS = 321;
    b.PRECOMPUTEMS = 3900;
    b.MUSICMS = 77;
    b.PARTS[1] = HOST_STATSOF({10, 20, 30});
    b.ALL = HOST_STATSOF({10, 20, 30, 40});
    b.SECONDS = 2.0;
    b.PEAKKB = 1234567;
    const std::string text = HOST_BENCHTEXT(b);
    for (const char *s :
         {"1024 x 576", "fixed step 60 fps", "start-up: 4321 ms (loading 321 ms, precomputation 3900 ms, music 77 ms)",
          "part 2", "frames per second: 2.0 (4 frames in 2.00 s)", "peak resident memory: 1234567 kB"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    EXPECT_EQ(text.find("part 1"), std::string::npos) << "parts without frames are left out";

    const std::string json = HOST_BENCHJSON(b);
    EXPECT_EQ(json.find('\n'), json.size() - 1) << "one line";
    for (const char *s : {"{\"width\":1024,\"height\":576,\"step_fps\":60,", "\"startup_ms\":4321,",
                          "\"precompute_ms\":3900,\"music_ms\":77,",
                          "\"parts\":[{\"part\":2,\"frames\":3,\"min_ms\":10.000,"
                          "\"median_ms\":20.000,\"p95_ms\":30.000,\"max_ms\":30.000}]",
                          "\"all\":{\"frames\":4,", "\"wall_s\":2.000,\"fps\":2.00,\"peak_rss_kb\":1234567}"})
        EXPECT_NE(json.find(s), std::string::npos) << s << "\n" << json;
}

TEST(CaptureReport, ProgressLine)
{
    EXPECT_EQ(HOST_PROGRESS(120, 600, 2.0), "frame 120/600, 60.0 fps, 8 s left");
    EXPECT_EQ(HOST_PROGRESS(600, 600, 10.0), "frame 600/600, 60.0 fps, 0 s left");
    EXPECT_EQ(HOST_PROGRESS(0, 600, 0.0), "frame 0/600, 0.0 fps, time left unknown");
    EXPECT_EQ(HOST_DONE(120, 25.3125), "120 frames in 25.31 s (4.74 fps)");
    EXPECT_EQ(HOST_DONE(0, 0.0), "0 frames in 0.00 s (0.00 fps)");
}

// ---------------------------------------------------------------------------
// The video's encoder: chapters, settings, messages, outputs
// ---------------------------------------------------------------------------

// The show's parts begin at patterns 5, 8, 11, 12 and 15 of 10666 ms.
constexpr int32_t kPartStart[7] = {0, 0, 5 * 10666, 8 * 10666, 11 * 10666, 12 * 10666, 15 * 10666};

// The first frame of a range at FPS drawn at or after show time T.
int64_t firstFrameFrom(int32_t from, int32_t fps, int32_t t)
{
    int64_t n = 0;
    while (from + n * 1000 / fps < t)
        ++n;
    return n;
}

TEST(CaptureChapters, EveryPartTheRangeTouchesClippedToTheRange)
{
    struct Case {
        int32_t from, to, fps;
        std::vector<int32_t> parts;
    } cases[] = {
        {0, 185000, 60, {1, 2, 3, 4, 5, 6}},
        {53000, 54000, 10, {1, 2}},
        {116800, 128900, 1, {3, 4, 5}},
        {60000, 62000, 60, {2}},
        {53330, 53400, 30, {2}}, // from the part's first frame
        {53000, 53330, 30, {1}}, // up to it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "-" + std::to_string(c.to) + " at " + std::to_string(c.fps));
        const std::vector<HOST_CHAPTER> ch = HOST_CHAPTERSOF(SHOW_DESCRIPTION(), c.from, c.to, c.fps);
        ASSERT_EQ(ch.size(), c.parts.size());
        const int64_t frames = HOST_FRAMECOUNT(c.from, c.to, c.fps);
        for (size_t i = 0; i < ch.size(); ++i) {
            const int32_t part = c.parts[i];
            EXPECT_EQ(ch[i].PART, part);
            EXPECT_EQ(ch[i].TITLE, "part " + std::to_string(part));
            EXPECT_EQ(ch[i].FIRST, i == 0 ? 0 : firstFrameFrom(c.from, c.fps, kPartStart[part]));
            EXPECT_EQ(ch[i].END, i + 1 == ch.size() ? frames : ch[i + 1].FIRST);
        }
    }
    EXPECT_TRUE(HOST_CHAPTERSOF(SHOW_DESCRIPTION(), 0, 1000, 0).empty());

    const std::string meta = HOST_FFMETADATA(HOST_CHAPTERSOF(SHOW_DESCRIPTION(), 53000, 54000, 10), 10);
    EXPECT_EQ(meta, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/10\nSTART=0\nEND=4\ntitle=part 1\n"
                    "[CHAPTER]\nTIMEBASE=1/10\nSTART=4\nEND=10\ntitle=part 2\n");
    EXPECT_EQ(HOST_FFMETADATA({{1, 0, 5, "a=b;c#d\\"}}, 25),
              ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/25\nSTART=0\nEND=5\ntitle=a\\=b\\;c\\#d\\\\\n");
}

TEST(CaptureSettings, ProfilesWithQualityAndSpeedOverThem)
{
    struct Case {
        HOST_PROFILE profile;
        int32_t crf;
        const char *preset;
        bool lossless;
        HOST_VIDEOSETTINGS want;
    } cases[] = {
        {HOST_WEB, -1, "", false, {false, 23, "veryfast", 240, -1, 192}},
        {HOST_UPLOAD, -1, "", false, {false, 18, "slow", 30, 2, 384}},
        {HOST_MASTER, -1, "", false, {false, 8, "slow", 60, -1, 384}},
        {HOST_MASTER, -1, "", true, {true, 8, "slow", 60, -1, 384}},
        {HOST_UPLOAD, 21, "medium", false, {false, 21, "medium", 30, 2, 384}},
        {HOST_WEB, 35, "", false, {false, 35, "veryfast", 240, -1, 192}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.profile));
        HOST_OPTIONS o;
        o.PROFILE = c.profile;
        o.CRF = c.crf;
        o.PRESET = c.preset;
        o.LOSSLESS = c.lossless;
        const HOST_VIDEOSETTINGS v = HOST_SETTINGSOF(o);
        EXPECT_EQ(v.FFV1, c.want.FFV1);
        EXPECT_EQ(v.CRF, c.want.CRF);
        EXPECT_EQ(v.PRESET, c.want.PRESET);
        EXPECT_EQ(v.GOP, c.want.GOP);
        EXPECT_EQ(v.BFRAMES, c.want.BFRAMES);
        EXPECT_EQ(v.AUDIOKBPS, c.want.AUDIOKBPS);
    }
    // Half the rate, at least one frame.
    HOST_OPTIONS o;
    o.PROFILE = HOST_UPLOAD;
    o.FPS = 1;
    EXPECT_EQ(HOST_SETTINGSOF(o).GOP, 1);
}

// A render farm's chunk draws with LP_NUM_THREADS threads and encodes with as
// many: libx264's stream header names its thread count, so chunks of machines
// of other sizes join only when it is the same.
TEST(CaptureFfmpegArgs, EncoderThreadsFollowLpNumThreads)
{
    const char *before = std::getenv("LP_NUM_THREADS");
    const std::string saved = before != nullptr ? before : "";
    struct Case {
        const char *value;   // nullptr: unset
        const char *threads; // nullptr: no -threads
    } cases[] = {{nullptr, nullptr}, {"4", "4"},      {"1", "1"},    {"256", "256"},  {"0", nullptr},
                 {"257", nullptr},   {"4x", nullptr}, {"", nullptr}, {"-2", nullptr}, {"0004", nullptr}};
    for (bool lossless : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.value != nullptr ? c.value : "(unset)") + (lossless ? " ffv1" : " h264"));
            if (c.value != nullptr)
                setenv("LP_NUM_THREADS", c.value, 1);
            else
                unsetenv("LP_NUM_THREADS");
            HOST_OPTIONS o;
            o.VIDEO = lossless ? "out.mkv" : "out.mp4";
            o.LOSSLESS = lossless;
            const std::vector<std::string> args = HOST_FFMPEGARGS(o, 64, 36, "", "", o.VIDEO, false);
            const auto at = std::find(args.begin(), args.end(), "-threads");
            if (c.threads == nullptr) {
                EXPECT_EQ(at, args.end());
            } else {
                ASSERT_NE(at, args.end());
                ASSERT_NE(at + 1, args.end());
                EXPECT_EQ(*(at + 1), c.threads);
                // An output option: after the encoder, before the output file.
                EXPECT_LT(std::find(args.begin(), args.end(), "-c:v"), at);
                EXPECT_EQ(args.back(), "file:" + o.VIDEO);
            }
        }
    }
    if (before != nullptr)
        setenv("LP_NUM_THREADS", saved.c_str(), 1);
    else
        unsetenv("LP_NUM_THREADS");
}

TEST(CaptureFfmpegError, TheLastLineThatSaysSomethingAsOneLine)
{
    EXPECT_EQ(HOST_FFMPEGERROR(""), "");
    EXPECT_EQ(HOST_FFMPEGERROR("\n  \n"), "");
    EXPECT_EQ(HOST_FFMPEGERROR("[libx264 @ 0x55] broken\nConversion failed!\n\n"), "Conversion failed");
    EXPECT_EQ(HOST_FFMPEGERROR("file:/x/.a.part.mp4: No space left on device.\r\n"),
              "file:/x/.a.part.mp4: No space left on device");
    EXPECT_EQ(HOST_FFMPEGERROR("a\x1b[31mred\x07\tb"), "a [31mred  b");
    const std::string longLine(1000, 'x');
    EXPECT_EQ(HOST_FFMPEGERROR(longLine), std::string(300, 'x') + "...");
}

TEST(CaptureOutputCheck, DirectoryThereWritableAndTheNameNoDirectory)
{
    const std::string root = TempDir("out");
    ASSERT_FALSE(root.empty());
    fs::create_directories(root + "/d");
    std::ofstream(root + "/file") << "x";
    EXPECT_EQ(HOST_CHECKOUTPUT(root + "/a.mp4", "the video"), "");
    EXPECT_EQ(HOST_CHECKOUTPUT(root + "/file", "the video"), "") << "an old file is replaced";
    EXPECT_EQ(HOST_CHECKOUTPUT(root + "/none/a.mp4", "the video"),
              "Unable to write the video " + root + "/none/a.mp4: no directory " + root + "/none.");
    EXPECT_EQ(HOST_CHECKOUTPUT(root + "/d", "the music file"),
              "Unable to write the music file " + root + "/d: " + root + "/d is a directory.");
    EXPECT_EQ(HOST_CHECKOUTPUT(root + "/file/a.wav", "the music file"),
              "Unable to write the music file " + root + "/file/a.wav: no directory " + root + "/file.");
    EXPECT_EQ(HOST_CHECKDIR(root + "/d"), "");
    EXPECT_EQ(HOST_CHECKDIR(root + "/new/deeper"), "") << "made with its parents";
    EXPECT_EQ(HOST_CHECKDIR(root + "/file"),
              "Unable to write the frames to " + root + "/file: " + root + "/file is not a directory.");
    EXPECT_EQ(HOST_CHECKDIR(root + "/file/sub"),
              "Unable to write the frames to " + root + "/file/sub: " + root + "/file is not a directory.");
    if (geteuid() != 0) { // root writes anywhere
        chmod((root + "/d").c_str(), 0555);
        EXPECT_NE(HOST_CHECKOUTPUT(root + "/d/a.mp4", "the video").find("is not writable"), std::string::npos);
        EXPECT_NE(HOST_CHECKDIR(root + "/d/frames").find("is not writable"), std::string::npos);
        chmod((root + "/d").c_str(), 0755);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

// ---------------------------------------------------------------------------
// The show as a process
// ---------------------------------------------------------------------------

using CaptureRun = InstalledShow;

// PATH set to VALUE while alive.
class PathOverride {
public:
    explicit PathOverride(const std::string &value)
    {
        const char *old = std::getenv("PATH");
        had_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("PATH", value.c_str(), 1);
    }
    ~PathOverride()
    {
        if (had_)
            setenv("PATH", old_.c_str(), 1);
        else
            unsetenv("PATH");
    }

private:
    bool had_ = false;
    std::string old_;
};

// The whole song of the test pack decoded to 16-bit little-endian PCM.
std::vector<uint8_t> decodeTestSong(const std::string &dir, int *channels, int *rate)
{
    std::string error;
    if (!WriteShowData(dir, {}, &error))
        return {};
    OggVorbis_File vf;
    if (ov_fopen((dir + "/music.ogg").c_str(), &vf) != 0)
        return {};
    const vorbis_info *info = ov_info(&vf, -1);
    *channels = info->channels;
    *rate = static_cast<int>(info->rate);
    std::vector<uint8_t> pcm;
    char buf[8192];
    int section = 0;
    long n;
    while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0)
        pcm.insert(pcm.end(), buf, buf + n);
    ov_clear(&vf);
    return pcm;
}

// WAV is the WAVE file of the song's samples from FROM to TO ms (PCM the
// whole song decoded).
void expectSongRange(const std::string &wav, const std::vector<uint8_t> &pcm, int channels, int rate, int32_t from,
                     int32_t to)
{
    const std::vector<uint8_t> w(wav.begin(), wav.end());
    const size_t begin = HOST_PCMOFFSET(from, channels, rate), end = HOST_PCMOFFSET(to, channels, rate);
    ASSERT_LE(end, pcm.size());
    expectHeader(w, channels, rate, end - begin);
    EXPECT_TRUE(std::equal(w.begin() + 44, w.end(), pcm.begin() + static_cast<std::ptrdiff_t>(begin)));
}

TEST_F(CaptureRun, TwoCapturesOfARangeGiveIdenticalFramesAndTheSongsPcm)
{
    const std::vector<std::string> range = {"-fps", "20", "-from", "250", "-to", "700"};
    // The first directory is named relative to the working directory (the
    // show changes to its own directory while starting).
    std::vector<std::string> a = {"-capture", "a"}, b = {"-capture", root_ + "/b"};
    a.insert(a.end(), range.begin(), range.end());
    b.insert(b.end(), range.begin(), range.end());
    const RunResult ra = show(a);
    ASSERT_FALSE(ra.timedOut);
    ASSERT_EQ(ra.code, 0) << ra.err;
    EXPECT_NE(ra.err.find("frame 9/9, "), std::string::npos) << "progress: " << ra.err;
    const RunResult rb = show(b);
    ASSERT_FALSE(rb.timedOut);
    ASSERT_EQ(rb.code, 0) << rb.err;

    // Frames 250, 300, ..., 650 ms: nine pictures, nothing more.
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(root_ + "/a"))
        names.insert(e.path().filename().string());
    std::set<std::string> expected = {"music.wav"};
    for (int i = 0; i < 9; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "frame_%06d.png", i);
        expected.insert(n);
    }
    EXPECT_EQ(names, expected);

    std::set<std::string> distinct;
    for (int i = 0; i < 9; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "/frame_%06d.png", i);
        SCOPED_TRACE(n);
        const std::string pa = ReadFile(root_ + "/a" + n), pb = ReadFile(root_ + "/b" + n);
        ASSERT_FALSE(pa.empty());
        EXPECT_TRUE(pa == pb) << "the runs drew different pictures";
        Picture pic;
        ASSERT_TRUE(ReadPng(root_ + "/a" + n, &pic));
        EXPECT_EQ(pic.w, 1024);
        EXPECT_EQ(pic.h, 576);
        distinct.insert(pa);
    }
    // The show moves between the frames: the step is really applied.
    EXPECT_GT(distinct.size(), 1u);

    // The sound track is the decoded song from 250 ms to 700 ms.
    int channels = 0, rate = 0;
    const std::vector<uint8_t> pcm = decodeTestSong(root_ + "/song", &channels, &rate);
    ASSERT_FALSE(pcm.empty());
    const std::string wav = ReadFile(root_ + "/a/music.wav");
    expectSongRange(wav, pcm, channels, rate, 250, 700);
    EXPECT_EQ(ReadFile(root_ + "/b/music.wav"), wav);
}

// -music: the sound of the range alone, the same bytes -capture writes,
// without a display (it opens no window); a name relative to the working
// directory; a file it cannot write is a failure that leaves nothing.
TEST_F(CaptureRun, MusicAloneIsTheSoundOfTheRangeWithoutAWindow)
{
    int channels = 0, rate = 0;
    const std::vector<uint8_t> pcm = decodeTestSong(root_ + "/song", &channels, &rate);
    ASSERT_FALSE(pcm.empty());
    const Env noDisplay = {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}};
    RunResult r = show({"-music", "sound.wav", "-from", "250", "-to", "700"}, 120, noDisplay);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.err;
    expectSongRange(ReadFile(root_ + "/sound.wav"), pcm, channels, rate, 250, 700);

    // Past the song's end the range goes on as silence.
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, 44100);
    const int32_t songMs =
        static_cast<int32_t>(pcm.size() / static_cast<size_t>(channels * 2) * 1000 / static_cast<size_t>(rate));
    r = show(
        {"-music", root_ + "/tail.wav", "-from", std::to_string(songMs - 100), "-to", std::to_string(songMs + 400)},
        120, noDisplay);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string tail = ReadFile(root_ + "/tail.wav");
    const size_t tailBytes =
        HOST_PCMOFFSET(songMs + 400, channels, rate) - HOST_PCMOFFSET(songMs - 100, channels, rate);
    ASSERT_EQ(tail.size(), 44 + tailBytes);
    EXPECT_EQ(tail.substr(tail.size() - 4 * 4410), std::string(4 * 4410, '\0')) << "the last 100 ms are silence";

    r = show({"-music", "/proc/none/sound.wav", "-to", "1000"}, 120, noDisplay);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Unable to write the music file /proc/none/sound.wav: no directory /proc/none.\n");
}

TEST_F(CaptureRun, VideoWithoutFfmpegFailsAtOnceWithTheWayOut)
{
    const std::string empty = root_ + "/nobin";
    fs::create_directories(empty);
    const std::string out = root_ + "/show.mp4";
    RunResult r;
    {
        PathOverride path(empty);
        r = show({"-video", out, "-to", "1000"}, 60);
    }
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ffmpeg not found: install it or use -capture DIR"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    // Bad switches end before anything starts as well.
    r = show({"-video", root_ + "/show.avi"}, 60);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(".mp4 or .mkv"), std::string::npos) << r.err;
}

// A stand-in ffmpeg that records its arguments (one a line) and the bytes it
// is given, writes half a video and fails: shows what the encoder is handed,
// that its failure is the run's failure, said in one line of ours, and that
// the old output is left as it was with nothing beside it.
TEST_F(CaptureRun, VideoHandsFramesAndNamesToTheEncoderAndReportsItsFailure)
{
    const std::string bin = root_ + "/fakebin";
    fs::create_directories(bin);
    {
        std::ofstream s(bin + "/ffmpeg");
        s << "#!/bin/sh\n[ \"$2\" = -version ] && exit 0\nprintf '%s\\n' \"$@\" > '" << root_
          << "/args'\nfor last; do :; done\nprintf 'half a video' > \"${last#file:}\"\nwc -c > '" << root_
          << "/bytes'\necho '[libx264 @ 0x5] something' >&2\necho 'Conversion failed!' >&2\nexit 3\n";
    }
    chmod((bin + "/ffmpeg").c_str(), 0755);
    fs::create_directories(root_ + "/out");
    struct Case {
        std::string name;              // shell syntax must reach the encoder as it stands
        std::vector<std::string> more; // frame size and video switches
        const char *videoSize;
        long frameBytes;
        std::vector<std::string> codec;     // the video encoder's settings, in order
        bool sound;                         // a second input, the music
        std::vector<std::string> container; // the arguments in front of the output
    };
    const std::vector<std::string> tags = {"-color_range",     "tv",    "-colorspace", "bt709",
                                           "-color_primaries", "bt709", "-color_trc",  "bt709"};
    auto h264 = [&](const char *preset, const char *crf, const char *gop, bool bframes) {
        std::vector<std::string> v = {"-c:v",       "libx264", "-preset",  preset,    "-crf", crf,
                                      "-profile:v", "high",    "-pix_fmt", "yuv420p", "-g",   gop};
        if (bframes)
            v.insert(v.end(), {"-bf", "2"});
        v.insert(v.end(), {"-x264-params", "open-gop=0"});
        v.insert(v.end(), tags.begin(), tags.end());
        return v;
    };
    const std::vector<std::string> ffv1 = {"-c:v",
                                           "ffv1",
                                           "-level",
                                           "3",
                                           "-g",
                                           "1",
                                           "-slices",
                                           "4",
                                           "-slicecrc",
                                           "1",
                                           "-pix_fmt",
                                           "bgr0",
                                           "-color_range",
                                           "pc",
                                           "-colorspace",
                                           "rgb",
                                           "-color_primaries",
                                           "bt709",
                                           "-color_trc",
                                           "iec61966-2-1"};
    const std::vector<std::string> mp4 = {"-movflags", "+faststart", "-f", "mp4"};
    auto aac = [&](const char *rate) {
        std::vector<std::string> v = {"-c:a", "aac", "-profile:a", "aac_low", "-b:a", rate};
        v.insert(v.end(), mp4.begin(), mp4.end());
        return v;
    };
    const Case cases[] = {
        {"my $(touch pwned) show.mkv",
         {},
         "1024x576",
         1024L * 576 * 3,
         h264("veryfast", "23", "40", false),
         true,
         {"-c:a", "flac", "-f", "matroska"}},
        // Not 16:9: the band of the frame is what goes to the encoder.
        {"show.MP4",
         {"-width", "320", "-height", "240"},
         "320x180",
         320L * 180 * 3,
         h264("veryfast", "23", "40", false),
         true,
         aac("192k")},
        // What the video sites ask for: closed groups of half the rate.
        {"upload.mp4",
         {"-profile", "upload", "-width", "160"},
         "160x90",
         160L * 90 * 3,
         h264("slow", "18", "5", true),
         true,
         aac("384k")},
        {"master.mp4",
         {"-profile", "master", "-crf", "4", "-preset", "medium", "-width", "160"},
         "160x90",
         160L * 90 * 3,
         h264("medium", "4", "10", false),
         true,
         aac("384k")},
        // A piece of a video: no sound track, the same settings.
        {"chunk.mp4", {"-noaudio"}, "1024x576", 1024L * 576 * 3, h264("veryfast", "23", "40", false), false, mp4},
        // Lossless: FFV1, every frame a key frame, a fixed slice count.
        {"chunk.mkv",
         {"-lossless", "-noaudio", "-width", "160"},
         "160x90",
         160L * 90 * 3,
         ffv1,
         false,
         {"-f", "matroska"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = root_ + "/out/" + c.name;
        std::ofstream(out) << "the old video";
        std::vector<std::string> args = {"-video", out, "-fps", "10", "-from", "30000", "-to", "30400"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        RunResult r;
        {
            const char *old = std::getenv("PATH");
            PathOverride path(bin + ":" + (old ? old : "/usr/bin:/bin")); // found first
            r = show(args);
        }
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.code, 1);
        // One line of ours names the file and sums up ffmpeg's end; nothing of
        // ffmpeg's own text and no second line about the frames.
        EXPECT_NE(
            r.err.find("\nUnable to write the video " + out + ": ffmpeg failed (exit code 3): Conversion failed.\n"),
            std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("libx264 @"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("stopped reading"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(root_ + "/pwned"));
        // The old output as it was, and nothing left beside it.
        EXPECT_EQ(ReadFile(out), "the old video");
        EXPECT_EQ(FilesBelow(root_ + "/out"), std::set<std::string>({c.name}));
        fs::remove(out);

        std::vector<std::string> got;
        std::istringstream lines(ReadFile(root_ + "/args"));
        for (std::string l; std::getline(lines, l);)
            got.push_back(l);
        auto after = [&](const std::string &opt, size_t from = 0) -> std::string {
            for (size_t i = from; i + 1 < got.size(); ++i)
                if (got[i] == opt)
                    return got[i + 1];
            return "";
        };
        EXPECT_EQ(after("-video_size"), c.videoSize);
        EXPECT_EQ(after("-framerate"), "10");
        EXPECT_EQ(after("-pixel_format"), "rgb24");
        EXPECT_NE(std::search(got.begin(), got.end(), c.codec.begin(), c.codec.end()), got.end())
            << "the encoder's settings in full";
        if (c.codec[1] == "libx264") {
            EXPECT_EQ(after("-vf"), "pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709:out_range=tv");
        }
        ASSERT_GT(got.size(), c.container.size());
        // Written beside the output under a name of its own.
        const fs::path written(got.back().substr(std::min<size_t>(5, got.back().size())));
        EXPECT_EQ(got.back().rfind("file:", 0), 0u);
        EXPECT_EQ(written.parent_path(), fs::path(out).parent_path());
        EXPECT_NE(written.filename(), fs::path(out).filename());
        EXPECT_TRUE(std::equal(c.container.begin(), c.container.end(), got.end() - 1 - c.container.size()));
        // The inputs: the frames, the music (a WAVE file), the chapters (an
        // FFMETADATA file); the temporary ones are gone afterwards.
        std::vector<std::string> inputs;
        for (size_t i = 0; i + 1 < got.size(); ++i)
            if (got[i] == "-i")
                inputs.push_back(got[i + 1]);
        ASSERT_EQ(inputs.size(), c.sound ? 3u : 2u);
        EXPECT_EQ(inputs[0], "pipe:0");
        for (size_t i = 1; i < inputs.size(); ++i) {
            ASSERT_EQ(inputs[i].rfind("file:", 0), 0u) << inputs[i];
            EXPECT_FALSE(fs::exists(inputs[i].substr(5)));
        }
        EXPECT_EQ(inputs.back().substr(inputs.back().size() - 4), ".txt");
        const auto chaptersInput = std::find(got.begin(), got.end(), inputs.back());
        ASSERT_GE(chaptersInput - got.begin(), 3);
        EXPECT_EQ(*(chaptersInput - 2), "ffmetadata") << "read as chapters";
        EXPECT_EQ(after("-map_chapters"), c.sound ? "2" : "1");
        EXPECT_EQ(after("-map"), "0:v:0");
        if (c.sound) {
            EXPECT_EQ(inputs[1].substr(inputs[1].size() - 4), ".wav");
            EXPECT_EQ(std::count(got.begin(), got.end(), "-map"), 2);
            // Resampled once to 48 kHz, by soxr when the ffmpeg on the PATH has it.
            EXPECT_EQ(after("-af").rfind("aresample=", 0), 0u) << after("-af");
            EXPECT_NE(after("-af").find("osr=48000"), std::string::npos) << after("-af");
            EXPECT_EQ(after("-ar"), "48000");
        } else {
            // The frames alone: one stream, no sound encoder.
            EXPECT_EQ(std::count(got.begin(), got.end(), "-map"), 1);
            EXPECT_EQ(std::count(got.begin(), got.end(), "-c:a"), 0);
            EXPECT_EQ(std::count(got.begin(), got.end(), "-af"), 0);
        }
        // Four frames of RGB went down the pipe.
        EXPECT_EQ(std::atol(ReadFile(root_ + "/bytes").c_str()), 4L * c.frameBytes);
    }
}

// Before anything starts (well within the start-up's time), an output that
// cannot be written is said in one line, as -shot says it, with exit code 1.
TEST_F(CaptureRun, UnwritableOutputsAreSaidBeforeAnythingStarts)
{
    std::ofstream(root_ + "/afile") << "x";
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"-video", "/nonexistent/x.mp4"}, "Unable to write the video /nonexistent/x.mp4: no directory /nonexistent."},
        {{"-capture", root_ + "/afile/frames"},
         "Unable to write the frames to " + root_ + "/afile/frames: " + root_ + "/afile is not a directory."},
        {{"-capture", root_ + "/afile"},
         "Unable to write the frames to " + root_ + "/afile: " + root_ + "/afile is not a directory."},
    };
    fs::create_directories(root_ + "/dir.mp4");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        const RunResult r = show(c.args, 60);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.line + "\n");
    }
    RunResult r = show({"-video", root_ + "/dir.mp4", "-to", "1000"}, 60);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Unable to write the video " + root_ + "/dir.mp4: " + root_ + "/dir.mp4 is a directory.\n");
    r = show({"-music", root_ + "/none/s.wav", "-to", "1000"}, 60);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Unable to write the music file " + root_ + "/none/s.wav: no directory " + root_ + "/none.\n");
    EXPECT_TRUE(fs::is_directory(root_ + "/dir.mp4"));
    EXPECT_FALSE(fs::exists(root_ + "/none"));
}

// A run cancelled by a signal (here the stand-in ffmpeg sends it once it has
// read the first frame, then writes a whole file and ends well) leaves the
// old output as it was and no partial file.
TEST_F(CaptureRun, CancelledVideoLeavesTheOldOutput)
{
    const std::string bin = root_ + "/fakebin";
    fs::create_directories(bin);
    {
        std::ofstream s(bin + "/ffmpeg");
        s << "#!/bin/sh\n[ \"$2\" = -version ] && exit 0\nfor last; do :; done\n"
             "head -c 4000 > /dev/null\nkill -TERM $PPID\ncat > \"${last#file:}\"\nexit 0\n";
    }
    chmod((bin + "/ffmpeg").c_str(), 0755);
    fs::create_directories(root_ + "/out");
    const std::string out = root_ + "/out/show.mp4";
    std::ofstream(out) << "the old video";
    RunResult r;
    {
        const char *old = std::getenv("PATH");
        PathOverride path(bin + ":" + (old ? old : "/usr/bin:/bin"));
        r = show({"-video", out, "-fps", "10", "-from", "30000", "-to", "32000", "-width", "160"});
    }
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("Stopped at frame "), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(out), "the old video");
    EXPECT_EQ(FilesBelow(root_ + "/out"), std::set<std::string>({"show.mp4"}));
}

// The first channel of interleaved 16-bit stereo as numbers.
std::vector<double> leftChannel(const std::string &pcm)
{
    std::vector<double> v;
    for (size_t i = 0; i + 3 < pcm.size(); i += 4)
        v.push_back(static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | static_cast<uint8_t>(pcm[i + 1]) << 8));
    return v;
}

// Normalized correlation of A from sample LAG on with B over B's length.
double correlation(const std::vector<double> &a, const std::vector<double> &b, long lag)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        const long j = static_cast<long>(i) + lag;
        const double x = j >= 0 && j < static_cast<long>(a.size()) ? a[static_cast<size_t>(j)] : 0.0;
        ab += x * b[i];
        aa += x * x;
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The end (pts + duration) of the last packet of each stream, in seconds,
// from ffprobe's packet list ("stream_index,pts_time,duration_time" lines).
std::vector<double> streamEnds(const std::string &packets)
{
    std::vector<double> ends(2, 0.0);
    std::istringstream lines(packets);
    for (std::string l; std::getline(lines, l);) {
        int stream = -1;
        double pts = 0, duration = 0;
        if (std::sscanf(l.c_str(), "%d,%lf,%lf", &stream, &pts, &duration) == 3 && stream >= 0 && stream < 2)
            ends[static_cast<size_t>(stream)] = std::max(ends[static_cast<size_t>(stream)], pts + duration);
    }
    return ends;
}

// The video as ffprobe and ffmpeg see it: H.264 in yuv420p of the frame's
// band tagged BT.709 in limited range, the range's frames at the step's
// rate, the sound of the same length at 48 kHz and the song's range (AAC in
// MP4, FLAC in MKV), the range's one chapter; an MP4 has its index in front.
// Made without a display (MP4) and with one (MKV).
TEST_F(CaptureRun, VideoIsTheRangeAsFfprobeSeesIt)
{
    const std::string ffprobe = HOST_FINDPROGRAM("ffprobe", std::getenv("PATH"));
    const std::string ffmpeg = HOST_FINDPROGRAM("ffmpeg", std::getenv("PATH"));
    if (ffmpeg.empty() || ffprobe.empty())
        QVTEST_PREREQUISITE_MISSING("ffmpeg is not installed");
    int channels = 0, rate = 0;
    const std::vector<uint8_t> song = decodeTestSong(root_ + "/song", &channels, &rate);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, 44100);
    const Env noDisplay = {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}};
    struct Case {
        const char *name;
        bool display;
        const char *audio; // codec; FLAC keeps the samples as they are
    } cases[] = {{"show.mp4", false, "aac"}, {"show.mkv", true, "flac"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = root_ + "/" + c.name;
        // 100..900 ms at 20 fps: 16 frames, 0.8 s.
        const RunResult r = show({"-video", out, "-fps", "20", "-from", "100", "-to", "900", "-width", "320"}, 600,
                                 c.display ? Env{} : noDisplay);
        ASSERT_FALSE(r.timedOut);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find("16 frames in "), std::string::npos) << r.err;

        const RunResult streams =
            showtest::Run(ffprobe,
                          {"-v", "error", "-count_frames", "-show_entries",
                           "stream=index,codec_type,codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames,"
                           "sample_rate,channels",
                           "-of", "compact=p=0:nk=0", out},
                          root_, 120);
        ASSERT_EQ(streams.code, 0) << streams.err;
        EXPECT_NE(streams.out.find("index=0|codec_name=h264|codec_type=video|width=320|height=180|pix_fmt=yuv420p|"
                                   "r_frame_rate=20/1|nb_read_frames=16"),
                  std::string::npos)
            << streams.out;
        EXPECT_NE(streams.out.find(std::string("index=1|codec_name=") + c.audio +
                                   "|codec_type=audio|sample_rate=48000|channels=2|"),
                  std::string::npos)
            << streams.out;
        // BT.709 in limited range, and said so, in the stream and the container.
        const RunResult colour = showtest::Run(ffprobe,
                                               {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "stream=color_range,color_space,color_transfer,color_primaries", "-of",
                                                "compact=p=0:nk=0", out},
                                               root_, 120);
        EXPECT_EQ(colour.out, "color_range=tv|color_space=bt709|color_transfer=bt709|color_primaries=bt709\n");
        // The range lies in part 1: one chapter over all of it.
        const RunResult chapters =
            showtest::Run(ffprobe, {"-v", "error", "-show_chapters", "-of", "compact=p=0:nk=0", out}, root_, 120);
        EXPECT_NE(chapters.out.find("start_time=0.000000|end="), std::string::npos) << chapters.out;
        EXPECT_NE(chapters.out.find("end_time=0.800000|tag:title=part 1\n"), std::string::npos) << chapters.out;
        EXPECT_EQ(std::count(chapters.out.begin(), chapters.out.end(), '\n'), 1) << chapters.out;

        const RunResult packets = showtest::Run(
            ffprobe,
            {"-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time", "-of", "csv=p=0", out},
            root_, 120);
        ASSERT_EQ(packets.code, 0) << packets.err;
        const std::vector<double> ends = streamEnds(packets.out);
        EXPECT_NEAR(ends[0], 0.8, 1e-6) << "16 frames of 1/20 s";
        EXPECT_NEAR(ends[1], ends[0], 1.0 / 20) << "the sound lasts as long as the frames, within a frame";

        // The sound is the song from 100 ms on (resampled to 48 kHz, and here
        // back): best matched there, to a few samples, and far better than a
        // little earlier or later.
        const RunResult sound = showtest::Run(
            ffmpeg, {"-v", "error", "-i", out, "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-ar", "44100", "pipe:1"},
            root_, 120);
        ASSERT_EQ(sound.code, 0) << sound.err;
        const std::vector<double> heard = leftChannel(sound.out);
        const std::string songBytes(song.begin(), song.end());
        const std::vector<double> whole = leftChannel(songBytes);
        const size_t from = HOST_PCMOFFSET(100, 2, 44100) / 4, to = HOST_PCMOFFSET(900, 2, 44100) / 4;
        ASSERT_LE(to, whole.size());
        ASSERT_GE(heard.size(), to - from - 1024);
        // Compared over the middle of the range, clear of the coder's edges.
        const std::vector<double> middle(heard.begin() + 2048, heard.begin() + static_cast<long>(to - from) - 2048);
        long bestLag = 0;
        double best = -1;
        for (long lag = -1500; lag <= 1500; ++lag) {
            const double rho = correlation(whole, middle, static_cast<long>(from) + 2048 + lag);
            if (rho > best)
                best = rho, bestLag = lag;
        }
        EXPECT_GT(best, 0.9) << "lag " << bestLag;
        EXPECT_LE(std::abs(bestLag), 2) << "the sound starts at the range's start";
        EXPECT_LT(correlation(whole, middle, static_cast<long>(from) + 2048 + 441), 0.5) << "10 ms later";

        if (c.display)
            continue;
        // +faststart: the index ("moov") before the data ("mdat").
        const std::string file = ReadFile(out);
        std::vector<std::string> boxes;
        for (size_t at = 0; at + 8 <= file.size();) {
            const uint32_t size = static_cast<uint32_t>(static_cast<uint8_t>(file[at])) << 24 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(file[at + 1])) << 16 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(file[at + 2])) << 8 |
                                  static_cast<uint8_t>(file[at + 3]);
            boxes.push_back(file.substr(at + 4, 4));
            if (size < 8)
                break;
            at += size;
        }
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
        ASSERT_NE(moov, boxes.end());
        ASSERT_NE(mdat, boxes.end());
        EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin());
    }
}

// A test picture of saturated primaries, their mixtures, a red and a navy of
// the show and greys, through the encoder's own command line: near-lossless
// H.264 decoded by ffmpeg as its tags say is within 2 levels of the picture
// in every channel (away from the patches' edges, which 4:2:0 blurs); FFV1
// gives it back exactly. ffprobe sees the colour tags of each.
TEST(CaptureColour, DecodedVideoIsThePictureAndItsTagsSaySo)
{
    const std::string ffprobe = HOST_FINDPROGRAM("ffprobe", std::getenv("PATH"));
    const std::string ffmpeg = HOST_FINDPROGRAM("ffmpeg", std::getenv("PATH"));
    if (ffmpeg.empty() || ffprobe.empty())
        QVTEST_PREREQUISITE_MISSING("ffmpeg is not installed");
    const uint8_t colours[][3] = {{255, 0, 0},     {0, 255, 0},     {0, 0, 255},   {0, 255, 255},
                                  {255, 0, 255},   {255, 255, 0},   {199, 28, 29}, {16, 24, 64},
                                  {255, 255, 255}, {128, 128, 128}, {64, 64, 64},  {0, 0, 0}};
    constexpr int kPatch = 32, kH = 64, kW = kPatch * 12;
    std::vector<uint8_t> picture(static_cast<size_t>(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            std::memcpy(&picture[(static_cast<size_t>(y) * kW + x) * 3], colours[x / kPatch], 3);
    const std::string root = TempDir("colour");
    ASSERT_FALSE(root.empty());
    struct Case {
        const char *name;
        bool lossless;
        const char *tags;
        int tolerance;
    } cases[] = {
        {"near.mp4", false, "color_range=tv|color_space=bt709|color_transfer=bt709|color_primaries=bt709", 2},
        {"near.mkv", false, "color_range=tv|color_space=bt709|color_transfer=bt709|color_primaries=bt709", 2},
        {"exact.mkv", true, "color_range=pc|color_space=gbr|color_transfer=iec61966-2-1|color_primaries=bt709", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HOST_OPTIONS o;
        o.VIDEO = root + "/" + c.name;
        o.FPS = 10;
        o.NOAUDIO = true;
        o.LOSSLESS = c.lossless;
        if (!c.lossless)
            o.CRF = 1;
        HOST_PIPE pipe;
        std::string error;
        const std::string log = root + "/ffmpeg.log";
        ASSERT_TRUE(host_spawn(ffmpeg, HOST_FFMPEGARGS(o, kW, kH, "", "", o.VIDEO, false), &pipe, &error, log))
            << error;
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(host_pipewrite(&pipe, picture.data(), picture.size()));
        ASSERT_EQ(host_pipeclose(&pipe), 0) << ReadFile(log);

        const RunResult tags = showtest::Run(ffprobe,
                                             {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=color_range,color_space,color_transfer,color_primaries", "-of",
                                              "compact=p=0:nk=0", o.VIDEO},
                                             root, 120);
        EXPECT_EQ(tags.out, std::string(c.tags) + "\n");
        const RunResult decoded = showtest::Run(
            ffmpeg, {"-v", "error", "-i", o.VIDEO, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
            root, 120);
        ASSERT_EQ(decoded.code, 0) << decoded.err;
        ASSERT_EQ(decoded.out.size(), picture.size());
        int worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (!c.lossless && (x % kPatch < 4 || x % kPatch >= kPatch - 4))
                    continue;
                for (int k = 0; k < 3; ++k) {
                    const size_t at = (static_cast<size_t>(y) * kW + x) * 3 + k;
                    worst = std::max(worst, std::abs(static_cast<uint8_t>(decoded.out[at]) - picture[at]));
                }
            }
        EXPECT_LE(worst, c.tolerance);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

// A range over three parts: a chapter for each, named as the show names its
// parts, starting and ending where the schedule changes parts (at the first
// frame at or after the part's start), clipped to the range; in MP4 and MKV.
TEST_F(CaptureRun, VideoChaptersAreTheShowsPartsOfTheRange)
{
    const std::string ffprobe = HOST_FINDPROGRAM("ffprobe", std::getenv("PATH"));
    if (HOST_FINDPROGRAM("ffmpeg", std::getenv("PATH")).empty() || ffprobe.empty())
        QVTEST_PREREQUISITE_MISSING("ffmpeg is not installed");
    const int32_t from = 116800, to = 128900, fps = 1;
    const int64_t frames = HOST_FRAMECOUNT(from, to, fps);
    const double part4 = static_cast<double>(firstFrameFrom(from, fps, kPartStart[4])) / fps;
    const double part5 = static_cast<double>(firstFrameFrom(from, fps, kPartStart[5])) / fps;
    ASSERT_GT(part4, 0.0);
    ASSERT_GT(part5, part4);
    ASSERT_LT(part5, static_cast<double>(frames) / fps);
    const struct {
        const char *title;
        double start, end;
    } want[] = {{"part 3", 0.0, part4}, {"part 4", part4, part5}, {"part 5", part5, static_cast<double>(frames) / fps}};
    for (const char *name : {"parts.mp4", "parts.mkv"}) {
        SCOPED_TRACE(name);
        const std::string out = root_ + "/" + name;
        const RunResult r = show({"-video", out, "-fps", std::to_string(fps), "-from", std::to_string(from), "-to",
                                  std::to_string(to), "-width", "160", "-noaudio"});
        ASSERT_FALSE(r.timedOut);
        ASSERT_EQ(r.code, 0) << r.err;
        const RunResult chapters = showtest::Run(
            ffprobe,
            {"-v", "error", "-show_entries", "chapter=start_time,end_time:chapter_tags=title", "-of", "csv=p=0", out},
            root_, 120);
        ASSERT_EQ(chapters.code, 0) << chapters.err;
        std::istringstream lines(chapters.out);
        size_t i = 0;
        for (std::string l; std::getline(lines, l); ++i) {
            ASSERT_LT(i, std::size(want)) << chapters.out;
            double start = -1, end = -1;
            char title[32] = {};
            ASSERT_EQ(std::sscanf(l.c_str(), "%lf,%lf,%31[^\n]", &start, &end, title), 3) << l;
            EXPECT_STREQ(title, want[i].title);
            EXPECT_NEAR(start, want[i].start, 1e-3) << l;
            EXPECT_NEAR(end, want[i].end, 1e-3) << l;
        }
        EXPECT_EQ(i, std::size(want)) << chapters.out;
    }
}

// -capture writes the frames -shot draws at the same time and size, byte for
// byte, at a size other than the window's and not 16:9 (the band is saved).
TEST_F(CaptureRun, CapturedFramesAreTheShotsOfTheSameSize)
{
    const std::vector<std::string> size = {"-width", "400", "-height", "300"};
    std::vector<std::string> capture = {"-capture", root_ + "/frames", "-fps", "10", "-from", "30000", "-to", "30300"};
    capture.insert(capture.end(), size.begin(), size.end());
    RunResult r = show(capture);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("3 frames in "), std::string::npos) << r.err;
    std::vector<std::string> shots = {"-default", "-batch", "-window", "-nosound"};
    shots.insert(shots.end(), size.begin(), size.end());
    for (int i = 0; i < 3; ++i)
        for (const std::string &a :
             {std::string("-shot"), std::to_string(30000 + 100 * i), root_ + "/shot" + std::to_string(i) + ".png"})
            shots.push_back(a);
    r = show(shots);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.err;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        char name[32];
        std::snprintf(name, sizeof name, "/frames/frame_%06d.png", i);
        const std::string captured = ReadFile(root_ + name);
        ASSERT_FALSE(captured.empty());
        EXPECT_TRUE(captured == ReadFile(root_ + "/shot" + std::to_string(i) + ".png"));
        Picture pic;
        ASSERT_TRUE(ReadPng(root_ + name, &pic));
        EXPECT_EQ(pic.w, 400);
        EXPECT_EQ(pic.h, 225);
    }
}

// Frames larger than the X server's screen (1920 x 1080), and the same frames
// without any X server: identical byte for byte.
TEST_F(CaptureRun, FramesLargerThanTheScreenAndWithoutADisplayAreTheSame)
{
    const Env noDisplay = {{"DISPLAY", nullptr},
                           {"WAYLAND_DISPLAY", nullptr},
                           {"SDL_VIDEODRIVER", nullptr},
                           {"XAUTHORITY", "/nonexistent"}};
    std::string pictures[2];
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "display" : "no display");
        const std::string file = root_ + (display ? "/x.png" : "/none.png");
        const RunResult r = show({"-default", "-batch", "-nosound", "-width", "2560", "-shot", "62000", file}, 600,
                                 display ? Env{} : noDisplay);
        ASSERT_FALSE(r.timedOut);
        ASSERT_EQ(r.code, 0) << r.err;
        Picture pic;
        ASSERT_TRUE(ReadPng(file, &pic));
        EXPECT_EQ(pic.w, 2560);
        EXPECT_EQ(pic.h, 1440);
        // The particles of part 2 (the right of its picture) are drawn, also
        // right of the screen's width.
        int lit = 0;
        for (int y = 0; y < 1440; ++y)
            for (int x = 1920; x < 2560; ++x)
                lit += pic.at(x, y)[0] + pic.at(x, y)[1] + pic.at(x, y)[2] > 30;
        EXPECT_GT(lit, 100);
        pictures[display ? 0 : 1] = ReadFile(file);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the frames differ with and without a display";
}

TEST_F(CaptureRun, BenchJsonReportsTheRangesFrames)
{
    const RunResult r = show({"-bench-json", "-fps", "10", "-from", "29000", "-to", "31000"});
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.code, 0) << r.err;
    // One JSON line on standard output and nothing else.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_EQ(r.out.rfind("{\"width\":1024,\"height\":576,\"step_fps\":10,\"from_ms\":29000,\"to_ms\":31000,", 0), 0u)
        << r.out;
    // 29000..30999 at 10 fps: 20 frames, all of part 1 (patterns 2 and 3).
    EXPECT_NE(r.out.find("\"parts\":[{\"part\":1,\"frames\":20,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"all\":{\"frames\":20,"), std::string::npos) << r.out;
    const size_t kb = r.out.find("\"peak_rss_kb\":");
    ASSERT_NE(kb, std::string::npos);
    EXPECT_GT(std::atoll(r.out.c_str() + kb + 14), 1000);
}

} // namespace
