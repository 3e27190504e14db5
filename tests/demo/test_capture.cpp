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
    EXPECT_NE(r.err.find("Unable to write the music file /proc/none/sound.wav."), std::string::npos) << r.err;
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
// is given, then fails: shows what the encoder is handed and that its
// failure is the run's failure.
TEST_F(CaptureRun, VideoHandsFramesAndNamesToTheEncoderAndReportsItsFailure)
{
    const std::string bin = root_ + "/fakebin";
    fs::create_directories(bin);
    {
        std::ofstream s(bin + "/ffmpeg");
        s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << root_ << "/args'\nwc -c > '" << root_ << "/bytes'\nexit 3\n";
    }
    chmod((bin + "/ffmpeg").c_str(), 0755);
    struct Case {
        std::string name;              // shell syntax must reach the encoder as it stands
        std::vector<std::string> more; // frame size and video switches
        const char *videoSize;
        long frameBytes;
        std::vector<std::string> codec;     // the video encoder's settings, in order
        bool sound;                         // a second input, the music
        std::vector<std::string> container; // the arguments in front of the output
    };
    const std::vector<std::string> h264 = {"-c:v",     "libx264", "-preset", "veryfast", "-profile:v",   "high",
                                           "-pix_fmt", "yuv420p", "-g",      "40",       "-x264-params", "open-gop=0"};
    const std::vector<std::string> ffv1 = {"-c:v",    "ffv1", "-level",    "3", "-g",       "1",
                                           "-slices", "4",    "-slicecrc", "1", "-pix_fmt", "bgr0"};
    const Case cases[] = {
        {"my $(touch pwned) show.mkv", {}, "1024x576", 1024L * 576 * 3, h264, true, {"-c:a", "flac", "-f", "matroska"}},
        // Not 16:9: the band of the frame is what goes to the encoder.
        {"show.MP4",
         {"-width", "320", "-height", "240"},
         "320x180",
         320L * 180 * 3,
         h264,
         true,
         {"-c:a", "aac", "-movflags", "+faststart", "-f", "mp4"}},
        // A piece of a video: no sound track, the same settings.
        {"chunk.mp4", {"-noaudio"}, "1024x576", 1024L * 576 * 3, h264, false, {"-movflags", "+faststart", "-f", "mp4"}},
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
        const std::string out = root_ + "/" + c.name;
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
        EXPECT_NE(r.err.find("ffmpeg failed (exit code 3)"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(root_ + "/pwned"));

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
        ASSERT_GT(got.size(), c.container.size());
        EXPECT_EQ(got.back(), "file:" + out);
        EXPECT_TRUE(std::equal(c.container.begin(), c.container.end(), got.end() - 1 - c.container.size()));
        size_t firstInput = 0;
        while (firstInput < got.size() && got[firstInput] != "-i")
            ++firstInput;
        const std::string wav = after("-i", firstInput + 1);
        if (c.sound) {
            // The second input is the music, a WAVE file that is gone afterwards.
            ASSERT_EQ(wav.rfind("file:", 0), 0u) << wav;
            EXPECT_EQ(wav.substr(wav.size() - 4), ".wav");
            EXPECT_FALSE(fs::exists(wav.substr(5)));
            EXPECT_EQ(after("-map", firstInput), "0:v:0");
        } else {
            // The frames alone: one input, one stream, no sound encoder.
            EXPECT_EQ(wav, "");
            EXPECT_EQ(std::count(got.begin(), got.end(), "-map"), 1);
            EXPECT_EQ(std::count(got.begin(), got.end(), "-c:a"), 0);
        }
        // Four frames of RGB went down the pipe.
        EXPECT_EQ(std::atol(ReadFile(root_ + "/bytes").c_str()), 4L * c.frameBytes);
    }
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
// band, the range's frames at the step's rate, the sound of the same length
// and the song's range (AAC in MP4, FLAC in MKV); an MP4 has its index in
// front. Made without a display (MP4) and with one (MKV).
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
                                   "|codec_type=audio|sample_rate=44100|channels=2|"),
                  std::string::npos)
            << streams.out;

        const RunResult packets = showtest::Run(
            ffprobe,
            {"-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time", "-of", "csv=p=0", out},
            root_, 120);
        ASSERT_EQ(packets.code, 0) << packets.err;
        const std::vector<double> ends = streamEnds(packets.out);
        EXPECT_NEAR(ends[0], 0.8, 1e-6) << "16 frames of 1/20 s";
        EXPECT_NEAR(ends[1], ends[0], 1.0 / 20) << "the sound lasts as long as the frames, within a frame";

        // The sound is the song from 100 ms on: best matched there, to a few
        // samples, and far better than a little earlier or later.
        const RunResult sound = showtest::Run(
            ffmpeg, {"-v", "error", "-i", out, "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-ar", "44100", "pipe:1"},
            root_, 120);
        ASSERT_EQ(sound.code, 0) << sound.err;
        if (std::string(c.audio) == "flac") {
            EXPECT_TRUE(sound.out == std::string(song.begin() + static_cast<long>(HOST_PCMOFFSET(100, 2, 44100)),
                                                 song.begin() + static_cast<long>(HOST_PCMOFFSET(900, 2, 44100))))
                << "the song's samples of the range, each as it is";
        }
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
