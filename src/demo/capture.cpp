// Deterministic offline rendering: fixed-step clock, frame capture, video
// export and the benchmark; see capture.h for the contract.
#include "capture.h"
#include "capture_local.h"

#include "loading.h"
#include "memory.h"
#include "schedule.h"
#include "show.h"
#include "sync.h"

#include "Base.h"
#include "Music.h"
#include "WM.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <strings.h>

// ---------------------------------------------------------------------------
// Clock source
// ---------------------------------------------------------------------------

static int32_t clock_fps = 0;  // 0: the framework timer
static int32_t clock_from = 0;

void CAPTURE_SETCLOCK(int32_t FPS, int32_t FROM) {
  clock_fps = FPS > 0 ? FPS : 0;
  clock_from = FPS > 0 ? std::max<int32_t>(FROM, 0) : 0;
}

bool CAPTURE_CLOCKFIXED(void) { return clock_fps > 0; }

int32_t CAPTURE_FRAMETIME(int32_t FROM, int32_t FPS, int64_t FRAME) {
  if (FPS <= 0 || FRAME <= 0) return FROM;
  // Each frame's time from its index, not by adding steps, so that a rate
  // that does not divide 1000 does not drift.
  const long double t = static_cast<long double>(FROM) + std::floor(static_cast<long double>(FRAME) * 1000.0L / FPS);
  return t >= static_cast<long double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(t);
}

int32_t CAPTURE_CLOCKAT(int64_t FRAME) { return CAPTURE_FRAMETIME(clock_from, clock_fps, FRAME); }

int64_t CAPTURE_FRAMECOUNT(int32_t FROM, int32_t TO, int32_t FPS) {
  if (FPS <= 0 || TO <= FROM) return 0;
  const int64_t span = static_cast<int64_t>(TO) - FROM;
  return (span * FPS + 999) / 1000;
}

// ---------------------------------------------------------------------------
// Switches
// ---------------------------------------------------------------------------

const SYS_SWITCH_t CAPTURE_SWITCHES[] = {
    {"capture", 1, 1, 0, "DIR", "draw every frame at a fixed step into DIR/frame_NNNNNN.png and the music into DIR/music.wav"},
    {"video", 1, 1, 0, "FILE", "the same as a video (.mp4 or .mkv) made by ffmpeg"},
    {"bench", 0, 0, 0, nullptr, "time the start-up and every frame at a fixed step, report"},
    {"bench-json", 0, 0, 0, nullptr, "the same report as one JSON line"},
    {"fps", 1, 1, 1000, "N", "the fixed step: N frames per second (default 60); alone, the show's clock counts frames"},
    {"from", 1, 0, MUSICLENGTH, "MS", "start of the show time range of -capture, -video, -bench"},
    {"to", 1, 0, MUSICLENGTH, "MS", "end of that range (default 185000)"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

static bool is_switch(const char *arg, const char *name) { return SYS_CfgIsSwitch(arg, name); }

static bool parse_int(const char *text, long lo, long hi, int32_t *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != 0 || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

static bool ends_with(const std::string &s, const char *tail) {
  const size_t n = std::strlen(tail);
  return s.size() > n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

bool CAPTURE_PARSE(int ARGC, char **ARGV, CAPTURE_OPTIONS *OPTIONS, std::string *ERROR) {
  CAPTURE_OPTIONS o;
  int modes = 0;
  bool toGiven = false;
  for (int i = 1; i < ARGC; ++i) {
    const char *a = ARGV[i];
    const char *value = i + 1 < ARGC ? ARGV[i + 1] : nullptr;
    if (is_switch(a, "capture") || is_switch(a, "video")) {
      const bool video = is_switch(a, "video");
      if (!value || !*value) {
        *ERROR = video ? "-video needs a file name." : "-capture needs a directory.";
        return false;
      }
      (video ? o.VIDEO : o.DIR) = value;
      o.MODE = video ? CAPTURE_VIDEO : CAPTURE_FRAMES;
      ++modes;
      ++i;
    } else if (is_switch(a, "bench") || is_switch(a, "bench-json")) {
      if (o.MODE != CAPTURE_BENCH) ++modes;
      o.MODE = CAPTURE_BENCH;
      o.JSON = o.JSON || is_switch(a, "bench-json");
    } else if (is_switch(a, "fps")) {
      if (!parse_int(value, 1, 1000, &o.FPS)) {
        *ERROR = std::string("-fps needs a number of frames per second from 1 to 1000") +
                 (value ? std::string(", not ") + value : std::string()) + ".";
        return false;
      }
      o.FPSGIVEN = true;
      ++i;
    } else if (const SYS_SWITCH_t *other = (is_switch(a, "from") || is_switch(a, "to")) ? nullptr : SYS_CfgFind(a)) {
      i += other->values;  // its values are not ours ("-debug-log -fps" names a file)
    } else if (is_switch(a, "from") || is_switch(a, "to")) {
      const bool to = is_switch(a, "to");
      if (!parse_int(value, 0, MUSICLENGTH, to ? &o.TO : &o.FROM)) {
        *ERROR = std::string(to ? "-to" : "-from") + " needs a show time in ms from 0 to " +
                 std::to_string(MUSICLENGTH) + (value ? std::string(", not ") + value : std::string()) + ".";
        return false;
      }
      toGiven = toGiven || to;
      ++i;
    }
  }
  if (modes > 1) {
    *ERROR = "Give only one of -capture, -video and -bench.";
    return false;
  }
  if (o.TO <= o.FROM) {
    *ERROR = toGiven ? "-to must be later than -from." : "-from must be earlier than the end of the show.";
    return false;
  }
  if (o.MODE == CAPTURE_VIDEO && !ends_with(o.VIDEO, ".mp4") && !ends_with(o.VIDEO, ".mkv")) {
    *ERROR = "-video: the file name must end in .mp4 or .mkv.";
    return false;
  }
  *OPTIONS = o;
  return true;
}

// ---------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------

size_t CAPTURE_PCMOFFSET(int32_t MS, int32_t CHANNELS, int32_t RATE) {
  if (MS <= 0 || CHANNELS <= 0 || RATE <= 0) return 0;
  // Whole sample frames: the same truncation as the playback's MS x 44.1.
  const uint64_t frames = static_cast<uint64_t>(MS) * static_cast<uint64_t>(RATE) / 1000u;
  return static_cast<size_t>(frames * static_cast<uint64_t>(CHANNELS) * 2u);
}

static void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static void put16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

std::vector<uint8_t> CAPTURE_WAV(const uint8_t *PCM, size_t BYTES, int32_t CHANNELS, int32_t RATE,
                                 int32_t FROM, int32_t TO) {
  if (CHANNELS <= 0 || CHANNELS > 8 || RATE <= 0) return {};
  const size_t begin = CAPTURE_PCMOFFSET(FROM, CHANNELS, RATE);
  const size_t end = std::max(begin, CAPTURE_PCMOFFSET(TO, CHANNELS, RATE));
  const size_t data = end - begin;
  if (data > 0xFFFFFFFFu - 36u) return {};
  std::vector<uint8_t> wav(44 + data, 0);  // the part past the song stays silent
  uint8_t *h = wav.data();
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, static_cast<uint32_t>(data + 36));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, static_cast<uint32_t>(CHANNELS));
  put32(h + 24, static_cast<uint32_t>(RATE));
  put32(h + 28, static_cast<uint32_t>(RATE) * static_cast<uint32_t>(CHANNELS) * 2u);
  put16(h + 32, static_cast<uint32_t>(CHANNELS) * 2u);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, static_cast<uint32_t>(data));
  if (PCM && begin < BYTES) std::memcpy(h + 44, PCM + begin, std::min(end, BYTES) - begin);
  return wav;
}

bool CAPTURE_WRITEMUSIC(const std::string &FILE, int32_t FROM, int32_t TO) {
  // A play image borrows the 44 bytes in front of its position for its
  // header; stopping it gives the song back its own bytes.
  if (win_music::PLAYBUFFER) MUSIC_STOP();
  MUSIC_LOADWAIT();  // the whole song, however it was started
  const uint8_t *pcm = win_music::SONGSIZE > 0 ? win_music::MUSICBUFFER : nullptr;
  // Without a decoded song the range is silence in the show's own format.
  const std::vector<uint8_t> wav =
      CAPTURE_WAV(pcm, pcm ? static_cast<size_t>(win_music::SONGSIZE) : 0, pcm ? win_music::SONGCHANNELS : 2,
                  pcm ? win_music::SONGRATE : 44100, FROM, TO);
  if (wav.empty()) return false;
  std::ofstream f(FILE, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(wav.data()), static_cast<std::streamsize>(wav.size()));
  f.close();
  return static_cast<bool>(f);
}

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------

CAPTURE_STATS CAPTURE_STATSOF(std::vector<double> TIMES) {
  CAPTURE_STATS s;
  s.FRAMES = static_cast<int64_t>(TIMES.size());
  if (TIMES.empty()) return s;
  std::sort(TIMES.begin(), TIMES.end());
  const size_t n = TIMES.size();
  s.MIN = TIMES.front();
  s.MAX = TIMES.back();
  s.MEDIAN = n % 2 ? TIMES[n / 2] : (TIMES[n / 2 - 1] + TIMES[n / 2]) / 2.0;
  // Nearest rank: the smallest value with at least 95 % of the set at or below it.
  const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
  s.P95 = TIMES[std::max<size_t>(rank, 1) - 1];
  return s;
}

int64_t CAPTURE_PEAKKB(const std::string &STATUS) {
  size_t at = STATUS.rfind("\nVmHWM:");
  if (at != std::string::npos) ++at;
  else if (STATUS.compare(0, 6, "VmHWM:") == 0) at = 0;
  else return -1;
  char *end = nullptr;
  const long long kb = std::strtoll(STATUS.c_str() + at + 6, &end, 10);
  return end == STATUS.c_str() + at + 6 ? -1 : kb;
}

static std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string format(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

static double bench_fps(const CAPTURE_BENCHREPORT &B) {
  return B.SECONDS > 0 ? static_cast<double>(B.ALL.FRAMES) / B.SECONDS : 0.0;
}

std::string CAPTURE_BENCHTEXT(const CAPTURE_BENCHREPORT &B) {
  std::string t = format("driftmarrow benchmark: %d x %d, fixed step %d fps, show time %d-%d ms, %lld frames\n",
                         B.WIDTH, B.HEIGHT, B.FPS, B.FROM, B.TO, static_cast<long long>(B.ALL.FRAMES));
  t += format("start-up: %d ms (loading %d ms, precomputation %d ms, music %d ms)\n", B.STARTUPMS, B.LOADINGMS,
              B.PRECOMPUTEMS, B.MUSICMS);
  t += "frame time in ms   frames      min   median      p95      max\n";
  auto row = [&](const char *name, const CAPTURE_STATS &s) {
    t += format("  %-15s %7lld %8.2f %8.2f %8.2f %8.2f\n", name, static_cast<long long>(s.FRAMES), s.MIN, s.MEDIAN,
                s.P95, s.MAX);
  };
  for (int p = 0; p < 6; ++p) {
    if (B.PARTS[p].FRAMES == 0) continue;
    const std::string name = "part " + std::to_string(p + 1);
    row(name.c_str(), B.PARTS[p]);
  }
  row("all", B.ALL);
  t += format("frames per second: %.1f\n", bench_fps(B));
  t += B.PEAKKB >= 0 ? format("peak resident memory: %lld kB\n", static_cast<long long>(B.PEAKKB))
                     : std::string("peak resident memory: unknown\n");
  return t;
}

static std::string stats_json(const CAPTURE_STATS &s) {
  return format("\"frames\":%lld,\"min_ms\":%.3f,\"median_ms\":%.3f,\"p95_ms\":%.3f,\"max_ms\":%.3f",
                static_cast<long long>(s.FRAMES), s.MIN, s.MEDIAN, s.P95, s.MAX);
}

std::string CAPTURE_BENCHJSON(const CAPTURE_BENCHREPORT &B) {
  std::string j = format("{\"width\":%d,\"height\":%d,\"step_fps\":%d,\"from_ms\":%d,\"to_ms\":%d,"
                         "\"startup_ms\":%d,\"loading_ms\":%d,\"precompute_ms\":%d,\"music_ms\":%d,\"parts\":[",
                         B.WIDTH, B.HEIGHT, B.FPS, B.FROM, B.TO, B.STARTUPMS, B.LOADINGMS, B.PRECOMPUTEMS, B.MUSICMS);
  bool first = true;
  for (int p = 0; p < 6; ++p) {
    if (B.PARTS[p].FRAMES == 0) continue;
    j += format("%s{\"part\":%d,", first ? "" : ",", p + 1) + stats_json(B.PARTS[p]) + "}";
    first = false;
  }
  j += "],\"all\":{" + stats_json(B.ALL) + "}";
  j += format(",\"fps\":%.2f,\"peak_rss_kb\":%lld}\n", bench_fps(B), static_cast<long long>(B.PEAKKB));
  return j;
}

std::string CAPTURE_PROGRESS(int64_t DONE, int64_t TOTAL, double SECONDS) {
  const double fps = SECONDS > 0 ? static_cast<double>(DONE) / SECONDS : 0.0;
  const long long left = fps > 0 ? static_cast<long long>(std::ceil(static_cast<double>(TOTAL - DONE) / fps)) : -1;
  std::string t = format("frame %lld/%lld, %.1f fps, ", static_cast<long long>(DONE), static_cast<long long>(TOTAL), fps);
  return t + (left >= 0 ? std::to_string(left) + " s left" : std::string("time left unknown"));
}

// ---------------------------------------------------------------------------
// The modes
// ---------------------------------------------------------------------------

using steady = std::chrono::steady_clock;

static double seconds_since(steady::time_point t) {
  return std::chrono::duration<double>(steady::now() - t).count();
}

// The rows of the picture band that the window shows (the band may be taller
// than the window): first row from the bottom and height.
static void band_rows(int32_t *y0, int32_t *h) {
  const int32_t SH = LOADING_BANDHEIGHT(FIS_WINDOW_WIDTH);
  *y0 = std::max(0, LOADING_BANDOFFSET(FIS_WINDOW_HEIGHT, SH));
  *h = std::min(SH, FIS_WINDOW_HEIGHT - *y0);
}

// The band of the back buffer as RGB rows from the top.
static void read_band(std::vector<uint8_t> *rgb) {
  int32_t y0, h;
  band_rows(&y0, &h);
  const size_t row = static_cast<size_t>(FIS_WINDOW_WIDTH) * 3;
  std::vector<uint8_t> up(row * static_cast<size_t>(h));
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, y0, FIS_WINDOW_WIDTH, h, GL_RGB, GL_UNSIGNED_BYTE, up.data());
  rgb->resize(up.size());
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(rgb->data() + row * static_cast<size_t>(y), up.data() + row * static_cast<size_t>(h - 1 - y), row);
}

static std::vector<std::string> ffmpeg_args(const CAPTURE_OPTIONS &o, int32_t w, int32_t h, const std::string &wav) {
  // "file:" keeps names that look like options or protocols plain file names.
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
          "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", std::to_string(w) + "x" + std::to_string(h),
          "-framerate", std::to_string(o.FPS), "-i", "pipe:0",
          "-i", "file:" + wav,
          "-map", "0:v:0", "-map", "1:a:0",
          "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2",  // 4:2:0 needs even sizes
          "-pix_fmt", "yuv420p",
          "-f", ends_with(o.VIDEO, ".mkv") ? "matroska" : "mp4",
          "file:" + o.VIDEO};
}

// Everything after the start-up; returns the exit code.
static int run_frames(const CAPTURE_OPTIONS &o, int32_t startupMs, int32_t musicMs) {
  const int64_t total = CAPTURE_FRAMECOUNT(o.FROM, o.TO, o.FPS);
  int32_t bandY, bandH;
  band_rows(&bandY, &bandH);
  CAPTURE_PIPE pipe;
  std::string wav;
  if (o.MODE == CAPTURE_FRAMES && !CAPTURE_WRITEMUSIC(o.DIR + "/music.wav", o.FROM, o.TO)) {
    std::fprintf(stderr, "Unable to write %s/music.wav.\n", o.DIR.c_str());
    return 1;
  }
  if (o.MODE == CAPTURE_VIDEO) {
    std::string error;
    wav = capture_tempwav();
    if (wav.empty() || !CAPTURE_WRITEMUSIC(wav, o.FROM, o.TO)) {
      std::fprintf(stderr, "Unable to write the music for the video.\n");
      if (!wav.empty()) std::remove(wav.c_str());
      return 1;
    }
    const std::string ffmpeg = CAPTURE_FINDPROGRAM("ffmpeg", std::getenv("PATH"));
    if (ffmpeg.empty() || !capture_spawn(ffmpeg, ffmpeg_args(o, FIS_WINDOW_WIDTH, bandH, wav), &pipe, &error)) {
      std::fprintf(stderr, "%s\n", ffmpeg.empty() ? "ffmpeg not found: install it or use -capture DIR" : error.c_str());
      std::remove(wav.c_str());
      return 1;
    }
  }

  CAPTURE_BENCHREPORT bench;
  std::vector<double> partTimes[6], allTimes;
  std::vector<uint8_t> rgb;
  int failed = 0;
  int64_t done = 0;
  const steady::time_point start = steady::now();
  steady::time_point lastProgress = start;
  for (; done < total && !WM_QUIT && !failed; ++done) {
    const steady::time_point t0 = steady::now();
    SHOW_DRAWFRAME(CAPTURE_CLOCKAT(done));
    if (o.MODE == CAPTURE_FRAMES) {
      glFinish();
      GLBUG();
      char name[32];
      std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(done));
      if (!SHOW_SAVEBAND(o.DIR + name)) {
        std::fprintf(stderr, "\nUnable to write the picture %s%s.\n", o.DIR.c_str(), name);
        failed = 1;
      }
    } else if (o.MODE == CAPTURE_VIDEO) {
      read_band(&rgb);
      if (!capture_pipewrite(&pipe, rgb.data(), rgb.size())) {
        std::fprintf(stderr, "\nffmpeg stopped reading the frames.\n");
        failed = 1;
      }
    }
    wmSwapBuffers(WINDOW);
    if (o.MODE == CAPTURE_BENCH) {
      // The frame counts as done once the GL has finished it.
      glFinish();
      const double ms = seconds_since(t0) * 1000.0;
      const int32_t part = std::clamp(SCHEDULE_PARTOF(ORDER), 1, 6);
      partTimes[part - 1].push_back(ms);
      allTimes.push_back(ms);
    }
    WM_KEY = 0;
    wmHandleEvents();
    GLBUG();
    SHOW_HEAPAFTERFRAME(SHOW_FRAMESDRAWN);
    ++SHOW_FRAMESDRAWN;
    if (seconds_since(lastProgress) >= 0.5 || done + 1 == total) {
      lastProgress = steady::now();
      std::fprintf(stderr, "\r%s  ", CAPTURE_PROGRESS(done + 1, total, seconds_since(start)).c_str());
      std::fflush(stderr);
    }
  }
  const double seconds = seconds_since(start);
  std::fputc('\n', stderr);
  if (!failed && done < total) {
    std::fprintf(stderr, "Stopped at frame %lld of %lld.\n", static_cast<long long>(done),
                 static_cast<long long>(total));
    failed = 1;
  }
  SYS_DBG(DBG_NORMAL, "[capture]", "%lld frames of %lld in %.1f s\n", static_cast<long long>(done),
          static_cast<long long>(total), seconds);

  if (o.MODE == CAPTURE_VIDEO) {
    const int code = capture_pipeclose(&pipe);
    std::remove(wav.c_str());
    if (code != 0) {
      std::fprintf(stderr, "ffmpeg failed (exit code %d); %s may be incomplete.\n", code, o.VIDEO.c_str());
      failed = 1;
    }
  }
  if (o.MODE == CAPTURE_BENCH && !failed) {
    bench.WIDTH = FIS_WINDOW_WIDTH;
    bench.HEIGHT = FIS_WINDOW_HEIGHT;
    bench.FPS = o.FPS;
    bench.FROM = o.FROM;
    bench.TO = o.TO;
    bench.STARTUPMS = startupMs;
    bench.MUSICMS = musicMs;
    bench.LOADINGMS = LOADING_MS;
    bench.PRECOMPUTEMS = LOADING_PRECOMPUTE_MS;
    for (int p = 0; p < 6; ++p) bench.PARTS[p] = CAPTURE_STATSOF(partTimes[p]);
    bench.ALL = CAPTURE_STATSOF(allTimes);
    bench.SECONDS = seconds;
    bench.PEAKKB = CAPTURE_PEAKKB(capture_selfstatus());
    const std::string report = o.JSON ? CAPTURE_BENCHJSON(bench) : CAPTURE_BENCHTEXT(bench);
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
  }
  return failed;
}

int CAPTURE_MAIN(int ARGC, char **ARGV) {
  for (int i = 1; i < ARGC; ++i)
    if (is_switch(ARGV[i], "help")) return -1;
  CAPTURE_OPTIONS o;
  std::string error;
  if (!CAPTURE_PARSE(ARGC, ARGV, &o, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (o.MODE == CAPTURE_NONE) {
    if (o.FPSGIVEN) CAPTURE_SETCLOCK(o.FPS, o.FROM);
    return -1;
  }
  // The start-up changes to the program's directory: names given relative to
  // the working directory are fixed now.
  std::error_code ec;
  if (!o.DIR.empty()) o.DIR = std::filesystem::absolute(o.DIR, ec).string();
  if (!o.VIDEO.empty()) o.VIDEO = std::filesystem::absolute(o.VIDEO, ec).string();
  // Checked before anything is started, so a missing encoder costs nothing.
  if (o.MODE == CAPTURE_VIDEO && CAPTURE_FINDPROGRAM("ffmpeg", std::getenv("PATH")).empty()) {
    std::fputs("ffmpeg not found: install it or use -capture DIR\n", stderr);
    return 1;
  }
  if (o.MODE == CAPTURE_FRAMES && !capture_makedir(o.DIR)) {
    std::fprintf(stderr, "Unable to create the directory %s.\n", o.DIR.c_str());
    return 1;
  }

  // Nobody is there to answer a dialog and nothing may play: the start-up
  // takes the dialog's start values in a window, silent, without vsync.
  bool nosound = false;
  for (int i = 1; i < ARGC; ++i) nosound = nosound || is_switch(ARGV[i], "nosound");
  static std::vector<std::string> args;
  static std::vector<char *> argv;
  args.assign(ARGV, ARGV + ARGC);
  for (const char *s : {"-default", "-window", "-nosound", "-novsync", "-batch"}) args.push_back(s);
  argv.clear();
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  sndEnable(0);
  std::vector<SHOW_SHOTREQUEST> shots;  // pictures on request are not taken here
  const int code = SHOW_START(static_cast<int>(args.size()), argv.data(), &shots);
  if (code >= 0) return code;

  // The music is decoded (not played): for the sound track of the range, and
  // in the benchmark so that its memory figure holds the song as the show
  // does (unless the caller asked for no sound). As in the playing show, the
  // song's opening is decoded before the first frame (the start-up time
  // holds it) and the rest while the frames are drawn.
  int32_t musicMs = 0;
  if (!win_music::MUSICBUFFER && !(o.MODE == CAPTURE_BENCH && nosound)) {
    const steady::time_point m0 = steady::now();
    MUSIC_LOADSTART("music.ogg");
    musicMs = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - m0).count());
  }
  // From the end of the setup dialog (which -default answers at once): what
  // comes before it, the framework's start, is not part of the wait.
  const int32_t startupMs = SHOW_SINCESETUP();
  CAPTURE_SETCLOCK(o.FPS, o.FROM);
  SHOW_FRAMESDRAWN = 0;
  const int result = run_frames(o, startupMs, musicMs);
  SHOW_SHUTDOWN();
  return result;
}
