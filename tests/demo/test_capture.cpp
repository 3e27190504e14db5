// Offline rendering: the fixed-step clock, the switches, the music of a range
// as WAVE, the program search, the benchmark figures, and the show run as a
// process with -capture, -video and -bench-json next to the small test pack.
#include "capture.h"
#include "show.h"
#include "show_pack.h"

#include "XvfbSession.h"

#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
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
// Clock source
// ---------------------------------------------------------------------------

TEST(CaptureClock, FrameTimesComeFromTheIndexWithoutDrift) {
  struct Case {
    int32_t from, fps;
    int64_t frame;
    int32_t time;
  };
  const Case cases[] = {
      {0, 60, 0, 0},        {0, 60, 1, 16},          {0, 60, 2, 33},  {0, 60, 3, 50},
      {0, 60, 60, 1000},    {0, 60, 11100, 185000},  {0, 7, 1, 142},  {0, 7, 7000, 1000000},
      {30000, 25, 3, 30120}, {500, 1000, 250, 750},  {0, 0, 5, 0},    // no rate: stays at FROM
      {100, 1, INT64_C(5000000000), INT32_MAX},                       // clamped, not wrapped
  };
  for (const Case &c : cases)
    EXPECT_EQ(CAPTURE_FRAMETIME(c.from, c.fps, c.frame), c.time)
        << c.from << " + frame " << c.frame << " at " << c.fps << " fps";
}

TEST(CaptureClock, FrameCountCoversTheRangeHalfOpen) {
  struct Case {
    int32_t from, to, fps;
    int64_t frames;
  };
  const Case cases[] = {{0, 185000, 60, 11100}, {0, 1000, 60, 60},  {0, 1001, 60, 61}, {250, 700, 20, 9},
                        {0, 1000, 7, 7},        {0, 1, 1, 1},      {500, 500, 60, 0}, {600, 500, 60, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "-" << c.to << " at " << c.fps);
    const int64_t n = CAPTURE_FRAMECOUNT(c.from, c.to, c.fps);
    EXPECT_EQ(n, c.frames);
    // The count is exactly the frames whose time lies inside the range.
    if (n > 0) {
      EXPECT_LT(CAPTURE_FRAMETIME(c.from, c.fps, n - 1), c.to);
      EXPECT_GE(CAPTURE_FRAMETIME(c.from, c.fps, n), c.to);
    }
  }
}

TEST(CaptureClock, ShowClockCountsFramesWhenFixed) {
  const int64_t drawn = SHOW_FRAMESDRAWN;
  CAPTURE_SETCLOCK(50, 1000);
  EXPECT_TRUE(CAPTURE_CLOCKFIXED());
  SHOW_FRAMESDRAWN = 0;
  EXPECT_EQ(SHOW_CLOCK(), 1000);
  SHOW_FRAMESDRAWN = 7;
  EXPECT_EQ(SHOW_CLOCK(), 1140);
  EXPECT_EQ(CAPTURE_CLOCKAT(7), 1140);
  CAPTURE_SETCLOCK(0, 1000);  // back to the timer
  EXPECT_FALSE(CAPTURE_CLOCKFIXED());
  SHOW_FRAMESDRAWN = drawn;
}

// ---------------------------------------------------------------------------
// Switches
// ---------------------------------------------------------------------------

bool parse(std::vector<std::string> args, CAPTURE_OPTIONS *o, std::string *error) {
  args.insert(args.begin(), "driftmarrow");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  return CAPTURE_PARSE(static_cast<int>(argv.size()), argv.data(), o, error);
}

TEST(CaptureSwitches, ModesRangesAndRates) {
  struct Case {
    std::vector<std::string> args;
    CAPTURE_MODE mode;
    std::string target;
    bool json, fpsGiven;
    int32_t fps, from, to;
  };
  const Case cases[] = {
      {{"-default", "-window"}, CAPTURE_NONE, "", false, false, 60, 0, 185000},
      {{"-capture", "out dir"}, CAPTURE_FRAMES, "out dir", false, false, 60, 0, 185000},
      {{"/CAPTURE", "d", "-fps", "25", "-from", "1000", "-to", "2000"}, CAPTURE_FRAMES, "d", false, true, 25, 1000, 2000},
      {{"-video", "show.MP4", "-Fps", "30"}, CAPTURE_VIDEO, "show.MP4", false, true, 30, 0, 185000},
      {{"-video", "-x.mkv"}, CAPTURE_VIDEO, "-x.mkv", false, false, 60, 0, 185000},
      {{"-bench"}, CAPTURE_BENCH, "", false, false, 60, 0, 185000},
      {{"-bench-json", "-to", "5000"}, CAPTURE_BENCH, "", true, false, 60, 0, 5000},
      {{"-bench", "-bench-json"}, CAPTURE_BENCH, "", true, false, 60, 0, 185000},
      {{"-fps", "1000", "-from", "184999"}, CAPTURE_NONE, "", false, true, 1000, 184999, 185000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " args, first " << c.args[0]);
    CAPTURE_OPTIONS o;
    std::string error;
    ASSERT_TRUE(parse(c.args, &o, &error)) << error;
    EXPECT_EQ(o.MODE, c.mode);
    EXPECT_EQ(c.mode == CAPTURE_VIDEO ? o.VIDEO : o.DIR, c.target);
    EXPECT_EQ(o.JSON, c.json);
    EXPECT_EQ(o.FPSGIVEN, c.fpsGiven);
    EXPECT_EQ(o.FPS, c.fps);
    EXPECT_EQ(o.FROM, c.from);
    EXPECT_EQ(o.TO, c.to);
  }
}

TEST(CaptureSwitches, BadValuesAreRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    const char *error;
  };
  const Case cases[] = {
      {{"-capture"}, "-capture needs a directory."},
      {{"-video"}, "-video needs a file name."},
      {{"-video", "show.avi"}, "-video: the file name must end in .mp4 or .mkv."},
      {{"-video", ".mp4"}, "-video: the file name must end in .mp4 or .mkv."},
      {{"-capture", "d", "-fps", "0"}, "-fps needs a number of frames per second from 1 to 1000, not 0."},
      {{"-capture", "d", "-fps", "60x"}, "-fps needs a number of frames per second from 1 to 1000, not 60x."},
      {{"-capture", "d", "-fps"}, "-fps needs a number of frames per second from 1 to 1000."},
      {{"-capture", "d", "-from", "-5"}, "-from needs a show time in ms from 0 to 185000, not -5."},
      {{"-capture", "d", "-to", "185001"}, "-to needs a show time in ms from 0 to 185000, not 185001."},
      {{"-capture", "d", "-from", "2000", "-to", "2000"}, "-to must be later than -from."},
      {{"-capture", "d", "-from", "185000"}, "-from must be earlier than the end of the show."},
      {{"-capture", "d", "-bench"}, "Give only one of -capture, -video and -bench."},
      {{"-capture", "d", "-capture", "e"}, "Give only one of -capture, -video and -bench."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    CAPTURE_OPTIONS o;
    o.FPS = 12345;  // untouched on failure
    std::string error;
    EXPECT_FALSE(parse(c.args, &o, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(o.FPS, 12345);
  }
}

TEST(CaptureSwitches, HelpListsThem) {
  const std::string help = SHOW_HELPTEXT();
  for (const char *s : {"-capture DIR", "-video FILE", "-bench ", "-bench-json", "-fps N", "-from MS", "-to MS"})
    EXPECT_NE(help.find(s), std::string::npos) << s;
}

// ---------------------------------------------------------------------------
// The music of a range
// ---------------------------------------------------------------------------

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Checks the 44-byte header against the format and the data size.
void expectHeader(const std::vector<uint8_t> &w, int channels, int rate, size_t data) {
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

TEST(CaptureWav, RangeIsCutAtTheSampleFramesOfItsTimes) {
  EXPECT_EQ(CAPTURE_PCMOFFSET(1000, 2, 44100), 176400u);
  EXPECT_EQ(CAPTURE_PCMOFFSET(1, 2, 44100), 176u);  // 44.1 frames: 44 whole ones
  EXPECT_EQ(CAPTURE_PCMOFFSET(10, 1, 48000), 960u);
  EXPECT_EQ(CAPTURE_PCMOFFSET(185000, 2, 44100), 32634000u);

  // Two seconds of stereo PCM whose bytes tell their offset.
  std::vector<uint8_t> pcm(2 * 176400);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  const std::vector<uint8_t> w = CAPTURE_WAV(pcm.data(), pcm.size(), 2, 44100, 250, 1001);
  const size_t begin = 11025 * 4, end = 44144 * 4;
  expectHeader(w, 2, 44100, end - begin);
  EXPECT_TRUE(std::equal(w.begin() + 44, w.end(), pcm.begin() + begin));
}

TEST(CaptureWav, PastTheSongIsSilenceSoTheSoundLastsTheRange) {
  std::vector<uint8_t> pcm(176400, 0x55);  // one second
  std::vector<uint8_t> w = CAPTURE_WAV(pcm.data(), pcm.size(), 2, 44100, 500, 1500);
  expectHeader(w, 2, 44100, 176400);
  EXPECT_TRUE(std::all_of(w.begin() + 44, w.begin() + 44 + 88200, [](uint8_t b) { return b == 0x55; }));
  EXPECT_TRUE(std::all_of(w.begin() + 44 + 88200, w.end(), [](uint8_t b) { return b == 0; }));

  w = CAPTURE_WAV(pcm.data(), pcm.size(), 2, 44100, 3000, 3010);  // wholly past the end
  expectHeader(w, 2, 44100, 441 * 4);
  EXPECT_TRUE(std::all_of(w.begin() + 44, w.end(), [](uint8_t b) { return b == 0; }));

  w = CAPTURE_WAV(nullptr, 0, 2, 44100, 0, 100);  // no decoded song at all
  expectHeader(w, 2, 44100, 4410 * 4);
}

TEST(CaptureWav, HeaderDescribesTheStreamsOwnFormat) {
  std::vector<uint8_t> pcm(96000 * 2, 1);  // two seconds of mono 48 kHz
  expectHeader(CAPTURE_WAV(pcm.data(), pcm.size(), 1, 48000, 0, 1000), 1, 48000, 96000);
  EXPECT_TRUE(CAPTURE_WAV(pcm.data(), pcm.size(), 0, 48000, 0, 1000).empty());
  EXPECT_TRUE(CAPTURE_WAV(pcm.data(), pcm.size(), 2, 0, 0, 1000).empty());
  // An empty range is a valid WAVE file without samples.
  expectHeader(CAPTURE_WAV(pcm.data(), pcm.size(), 1, 48000, 700, 700), 1, 48000, 0);
}

// ---------------------------------------------------------------------------
// Program search, figures, report
// ---------------------------------------------------------------------------

TEST(CaptureFindProgram, OnlyExecutableFilesAlongThePathInOrder) {
  const std::string root = TempDir("find");
  ASSERT_FALSE(root.empty());
  const std::string a = root + "/a", b = root + "/b", c = root + "/c";
  for (const std::string &d : {a, b, c}) fs::create_directories(d);
  auto touch = [](const std::string &p, int mode) {
    std::ofstream(p) << "#!/bin/sh\n";
    chmod(p.c_str(), mode);
  };
  touch(a + "/ffmpeg", 0644);          // not executable
  fs::create_directories(b + "/ffmpeg");  // a directory
  touch(c + "/ffmpeg", 0755);
  touch(b + "/other", 0755);

  EXPECT_EQ(CAPTURE_FINDPROGRAM("ffmpeg", (a + ":" + b + ":" + c).c_str()), c + "/ffmpeg");
  EXPECT_EQ(CAPTURE_FINDPROGRAM("other", (c + ":" + b).c_str()), b + "/other");
  EXPECT_EQ(CAPTURE_FINDPROGRAM("ffmpeg", (a + ":" + b).c_str()), "");
  EXPECT_EQ(CAPTURE_FINDPROGRAM("ffmpeg", ""), "");
  EXPECT_EQ(CAPTURE_FINDPROGRAM("ffmpeg", nullptr), "");
  std::error_code ec;
  fs::remove_all(root, ec);
}

TEST(CaptureStats, MinMedianNearestRankPercentileMax) {
  struct Case {
    std::vector<double> times;
    double min, median, p95, max;
  };
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  const Case cases[] = {
      {{}, 0, 0, 0, 0},
      {{4}, 4, 4, 4, 4},
      {{9, 1, 5}, 1, 5, 9, 9},
      {{4, 1, 3, 2}, 1, 2.5, 4, 4},
      {hundred, 1, 50.5, 95, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.times.size() << " times");
    const CAPTURE_STATS s = CAPTURE_STATSOF(c.times);
    EXPECT_EQ(s.FRAMES, static_cast<int64_t>(c.times.size()));
    EXPECT_DOUBLE_EQ(s.MIN, c.min);
    EXPECT_DOUBLE_EQ(s.MEDIAN, c.median);
    EXPECT_DOUBLE_EQ(s.P95, c.p95);
    EXPECT_DOUBLE_EQ(s.MAX, c.max);
  }
}

TEST(CaptureStats, PeakResidentMemoryFromTheStatusText) {
  EXPECT_EQ(CAPTURE_PEAKKB("Name:\tx\nVmPeak:\t  999 kB\nVmHWM:\t   12345 kB\nVmRSS:\t 100 kB\n"), 12345);
  EXPECT_EQ(CAPTURE_PEAKKB("VmHWM:\t7 kB\n"), 7);
  EXPECT_EQ(CAPTURE_PEAKKB("Name:\tx\nVmRSS:\t 100 kB\n"), -1);
  EXPECT_EQ(CAPTURE_PEAKKB("Name:\tx\nVmHWM:\t kB\n"), -1);
  EXPECT_EQ(CAPTURE_PEAKKB("Name:\tVmHWM: 5\n"), -1);  // only at the start of a line
}

TEST(CaptureReport, TextAndJsonCarryEveryFigure) {
  CAPTURE_BENCHREPORT b;
  b.WIDTH = 1024;
  b.HEIGHT = 576;
  b.FPS = 60;
  b.TO = 185000;
  b.STARTUPMS = 4321;
  b.LOADINGMS = 321;
  b.PRECOMPUTEMS = 3900;
  b.MUSICMS = 77;
  b.PARTS[1] = CAPTURE_STATSOF({10, 20, 30});
  b.ALL = CAPTURE_STATSOF({10, 20, 30, 40});
  b.SECONDS = 2.0;
  b.PEAKKB = 1234567;
  const std::string text = CAPTURE_BENCHTEXT(b);
  for (const char *s : {"1024 x 576", "fixed step 60 fps", "start-up: 4321 ms (loading 321 ms, precomputation 3900 ms, music 77 ms)",
                        "part 2", "frames per second: 2.0", "peak resident memory: 1234567 kB"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  EXPECT_EQ(text.find("part 1"), std::string::npos) << "parts without frames are left out";

  const std::string json = CAPTURE_BENCHJSON(b);
  EXPECT_EQ(json.find('\n'), json.size() - 1) << "one line";
  for (const char *s : {"{\"width\":1024,\"height\":576,\"step_fps\":60,", "\"startup_ms\":4321,",
                        "\"precompute_ms\":3900,\"music_ms\":77,", "\"parts\":[{\"part\":2,\"frames\":3,\"min_ms\":10.000,"
                        "\"median_ms\":20.000,\"p95_ms\":30.000,\"max_ms\":30.000}]",
                        "\"all\":{\"frames\":4,", "\"fps\":2.00,\"peak_rss_kb\":1234567}"})
    EXPECT_NE(json.find(s), std::string::npos) << s << "\n" << json;
}

TEST(CaptureReport, ProgressLine) {
  EXPECT_EQ(CAPTURE_PROGRESS(120, 600, 2.0), "frame 120/600, 60.0 fps, 8 s left");
  EXPECT_EQ(CAPTURE_PROGRESS(600, 600, 10.0), "frame 600/600, 60.0 fps, 0 s left");
  EXPECT_EQ(CAPTURE_PROGRESS(0, 600, 0.0), "frame 0/600, 0.0 fps, time left unknown");
}

// ---------------------------------------------------------------------------
// The show as a process
// ---------------------------------------------------------------------------

class CaptureRun : public testing::Test {
 protected:
  void SetUp() override {
    QVTEST_REQUIRE_DISPLAY();
    root_ = TempDir("capture");
    ASSERT_FALSE(root_.empty());
    std::string error;
    app_ = MakeInstall(root_, {SHOW_EXE}, {}, &error);
    ASSERT_NE(app_, "") << error;
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  RunResult show(const std::vector<std::string> &args, int timeoutS = 600) {
    return showtest::Run(app_ + "/driftmarrow", args, root_, timeoutS);
  }
  std::string root_, app_;
};

// PATH set to VALUE while alive.
class PathOverride {
 public:
  explicit PathOverride(const std::string &value) {
    const char *old = std::getenv("PATH");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("PATH", value.c_str(), 1);
  }
  ~PathOverride() {
    if (had_) setenv("PATH", old_.c_str(), 1);
    else unsetenv("PATH");
  }

 private:
  bool had_ = false;
  std::string old_;
};

// The whole song of the test pack decoded to 16-bit little-endian PCM.
std::vector<uint8_t> decodeTestSong(const std::string &dir, int *channels, int *rate) {
  std::string error;
  if (!WriteShowData(dir, {}, &error)) return {};
  OggVorbis_File vf;
  if (ov_fopen((dir + "/music.ogg").c_str(), &vf) != 0) return {};
  const vorbis_info *info = ov_info(&vf, -1);
  *channels = info->channels;
  *rate = static_cast<int>(info->rate);
  std::vector<uint8_t> pcm;
  char buf[8192];
  int section = 0;
  long n;
  while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0) pcm.insert(pcm.end(), buf, buf + n);
  ov_clear(&vf);
  return pcm;
}

TEST_F(CaptureRun, TwoCapturesOfARangeGiveIdenticalFramesAndTheSongsPcm) {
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
  for (const auto &e : fs::directory_iterator(root_ + "/a")) names.insert(e.path().filename().string());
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
  const std::vector<uint8_t> w(wav.begin(), wav.end());
  const size_t begin = CAPTURE_PCMOFFSET(250, channels, rate), end = CAPTURE_PCMOFFSET(700, channels, rate);
  ASSERT_LE(end, pcm.size());
  expectHeader(w, channels, rate, end - begin);
  EXPECT_TRUE(std::equal(w.begin() + 44, w.end(), pcm.begin() + static_cast<std::ptrdiff_t>(begin)));
  EXPECT_EQ(ReadFile(root_ + "/b/music.wav"), wav);
}

TEST_F(CaptureRun, VideoWithoutFfmpegFailsAtOnceWithTheWayOut) {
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
TEST_F(CaptureRun, VideoHandsFramesAndNamesToTheEncoderAndReportsItsFailure) {
  const std::string bin = root_ + "/fakebin";
  fs::create_directories(bin);
  {
    std::ofstream s(bin + "/ffmpeg");
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << root_ << "/args'\nwc -c > '" << root_ << "/bytes'\nexit 3\n";
  }
  chmod((bin + "/ffmpeg").c_str(), 0755);
  // Shell syntax in the name must reach the encoder as it stands.
  const std::string out = root_ + "/my $(touch pwned) show.mkv";
  RunResult r;
  {
    const char *old = std::getenv("PATH");
    PathOverride path(bin + ":" + (old ? old : "/usr/bin:/bin"));  // found first
    r = show({"-video", out, "-fps", "10", "-from", "30000", "-to", "30400"});
  }
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ffmpeg failed (exit code 3)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(root_ + "/pwned"));

  std::vector<std::string> args;
  std::istringstream lines(ReadFile(root_ + "/args"));
  for (std::string l; std::getline(lines, l);) args.push_back(l);
  auto after = [&](const std::string &opt, size_t from = 0) -> std::string {
    for (size_t i = from; i + 1 < args.size(); ++i)
      if (args[i] == opt) return args[i + 1];
    return "";
  };
  EXPECT_EQ(after("-video_size"), "1024x576");
  EXPECT_EQ(after("-framerate"), "10");
  EXPECT_EQ(after("-pixel_format"), "rgb24");
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back(), "file:" + out);
  // The second input is the music, a WAVE file that is gone afterwards.
  size_t firstInput = 0;
  while (firstInput < args.size() && args[firstInput] != "-i") ++firstInput;
  const std::string wav = after("-i", firstInput + 1);
  ASSERT_EQ(wav.rfind("file:", 0), 0u) << wav;
  EXPECT_EQ(wav.substr(wav.size() - 4), ".wav");
  EXPECT_FALSE(fs::exists(wav.substr(5)));
  // Four frames of 1024 x 576 RGB went down the pipe.
  EXPECT_EQ(std::atol(ReadFile(root_ + "/bytes").c_str()), 4L * 1024 * 576 * 3);
}

TEST_F(CaptureRun, VideoLastsTheRangeWhenFfmpegIsInstalled) {
  const std::string ffprobe = CAPTURE_FINDPROGRAM("ffprobe", std::getenv("PATH"));
  if (CAPTURE_FINDPROGRAM("ffmpeg", std::getenv("PATH")).empty() || ffprobe.empty())
    QVTEST_PREREQUISITE_MISSING("ffmpeg is not installed");
  const std::string out = root_ + "/show.mkv";
  const RunResult r = show({"-video", out, "-fps", "10", "-from", "0", "-to", "1500"});
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.code, 0) << r.err;
  const RunResult probe = showtest::Run(ffprobe,
                                        {"-v", "error", "-show_entries", "format=duration:stream=codec_type",
                                         "-of", "default=noprint_wrappers=1", out},
                                        root_, 60);
  ASSERT_EQ(probe.code, 0) << probe.err;
  EXPECT_NE(probe.out.find("codec_type=video"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("codec_type=audio"), std::string::npos) << probe.out;
  const size_t at = probe.out.find("duration=");
  ASSERT_NE(at, std::string::npos) << probe.out;
  EXPECT_NEAR(std::atof(probe.out.c_str() + at + 9), 1.5, 0.12) << probe.out;
}

TEST_F(CaptureRun, BenchJsonReportsTheRangesFrames) {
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

}  // namespace
