// Deterministic offline rendering: the fixed-step clock, frame capture to PNG
// files, video export through an ffmpeg process and the benchmark report.
//
// Switches (written with - or /, any case):
//   -capture DIR     draw every frame of the range at the fixed step and write
//                    DIR/frame_NNNNNN.png (N from 0) and DIR/music.wav
//   -video FILE      the same frames piped to ffmpeg, muxed with the music;
//                    FILE ends in .mp4 or .mkv
//   -bench           start-up and the whole range at the fixed step as fast as
//                    possible, then one report on standard output
//   -bench-json      the same report as one JSON line
//   -fps N           the fixed step: N frames per second of show time (1..1000,
//                    60 by default); alone it makes the playing show's clock
//                    a frame counter
//   -from MS, -to MS the range of show time, [MS, MS) (0 and 185000 by default)
//
// The three modes take the start-up without the setup dialog (as "-default
// -window -nosound -novsync -batch"), play no sound and wait for nobody. The
// frame of index N is drawn at show time FROM + floor(N x 1000 / FPS), so two
// runs with the same switches draw identical frames however fast they run.
#ifndef QV_DEMO_CAPTURE_H
#define QV_DEMO_CAPTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Base.h"

// ---------------------------------------------------------------------------
// Clock source
// ---------------------------------------------------------------------------

// The show clock reads the framework timer (CAPTURE_SETCLOCK(0, 0), the
// default) or counts frames: with FPS > 0 the frame N is at show time
// FROM + floor(N x 1000 / FPS), whatever the time it takes to draw.
void CAPTURE_SETCLOCK(int32_t FPS, int32_t FROM);
// True while the clock counts frames.
bool CAPTURE_CLOCKFIXED(void);
// Show time of frame N of the fixed clock (clamped to INT32_MAX).
int32_t CAPTURE_CLOCKAT(int64_t FRAME);
// Show time of frame N at FPS frames per second from FROM.
int32_t CAPTURE_FRAMETIME(int32_t FROM, int32_t FPS, int64_t FRAME);
// Frames whose time lies in [FROM, TO): ceil((TO - FROM) x FPS / 1000); 0 for
// an empty range.
int64_t CAPTURE_FRAMECOUNT(int32_t FROM, int32_t TO, int32_t FPS);

// ---------------------------------------------------------------------------
// Switches
// ---------------------------------------------------------------------------

enum CAPTURE_MODE { CAPTURE_NONE, CAPTURE_FRAMES, CAPTURE_VIDEO, CAPTURE_BENCH };

struct CAPTURE_OPTIONS {
  CAPTURE_MODE MODE = CAPTURE_NONE;
  std::string DIR;    // -capture
  std::string VIDEO;  // -video
  bool JSON = false;  // -bench-json
  bool FPSGIVEN = false;
  int32_t FPS = 60;
  int32_t FROM = 0;
  int32_t TO = 185000;
};

// The switches above, for SYS_CfgDeclare.
extern const SYS_SWITCH_t CAPTURE_SWITCHES[];
// Reads the switches above from ARGV. False with a one-line *ERROR for a
// switch without its value, a value that is not a number in range, an empty
// range, two modes at once or a video name without .mp4 / .mkv.
bool CAPTURE_PARSE(int ARGC, char **ARGV, CAPTURE_OPTIONS *OPTIONS, std::string *ERROR);

// ---------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------

// Byte offset in 16-bit PCM of CHANNELS channels at RATE Hz of the sample
// frame at MS: floor(MS x RATE / 1000) frames.
size_t CAPTURE_PCMOFFSET(int32_t MS, int32_t CHANNELS, int32_t RATE);
// A RIFF/WAVE image (44-byte header and 16-bit PCM) of show time [FROM, TO)
// cut from the decoded song PCM (BYTES bytes; null for none). The part of the
// range past the end of the song is silence, so the sound is as long as the
// range. Empty for a format that cannot be described (no channels, no rate)
// or a range too long for the 32-bit sizes.
std::vector<uint8_t> CAPTURE_WAV(const uint8_t *PCM, size_t BYTES, int32_t CHANNELS, int32_t RATE,
                                 int32_t FROM, int32_t TO);
// Writes CAPTURE_WAV of the show's decoded music (win_music) to FILE.
// False when it cannot be written.
bool CAPTURE_WRITEMUSIC(const std::string &FILE, int32_t FROM, int32_t TO);

// ---------------------------------------------------------------------------
// Processes and reports
// ---------------------------------------------------------------------------

// The full name of the executable NAME in the directories of the PATH value
// SEARCH ("" when there is none).
std::string CAPTURE_FINDPROGRAM(const std::string &NAME, const char *SEARCH);

// Minimum, median, 95th percentile (nearest rank) and maximum of a set of
// frame times in ms; all 0 for an empty set.
struct CAPTURE_STATS {
  int64_t FRAMES = 0;
  double MIN = 0, MEDIAN = 0, P95 = 0, MAX = 0;
};
CAPTURE_STATS CAPTURE_STATSOF(std::vector<double> TIMES);

// The value of the "VmHWM:" line of a /proc/PID/status text in kB, -1 when
// it has none.
int64_t CAPTURE_PEAKKB(const std::string &STATUS);

// The benchmark's figures.
struct CAPTURE_BENCHREPORT {
  int32_t WIDTH = 0, HEIGHT = 0, FPS = 60, FROM = 0, TO = 0;
  // Start-up from the end of the setup dialog to the first frame, and the
  // loading, the precomputation and the decoding of the song's opening
  // within it.
  int32_t STARTUPMS = 0, LOADINGMS = 0, PRECOMPUTEMS = 0, MUSICMS = 0;
  CAPTURE_STATS PARTS[6];  // parts 1..6
  CAPTURE_STATS ALL;
  double SECONDS = 0;      // wall time of the frames
  int64_t PEAKKB = -1;
};
// The report as text (several lines) or as one JSON line.
std::string CAPTURE_BENCHTEXT(const CAPTURE_BENCHREPORT &B);
std::string CAPTURE_BENCHJSON(const CAPTURE_BENCHREPORT &B);

// The progress line: "frame N/TOTAL, F fps, S s left".
std::string CAPTURE_PROGRESS(int64_t DONE, int64_t TOTAL, double SECONDS);

// ---------------------------------------------------------------------------
// The modes
// ---------------------------------------------------------------------------

// Runs "-capture", "-video" or "-bench" when one is given: start-up, the
// frames, shut-down; returns the exit code (0 when everything was written,
// 1 on a failure, 2 for bad switches). Returns -1 without doing anything
// when none is given (after setting the fixed clock for a lone "-fps").
int CAPTURE_MAIN(int ARGC, char **ARGV);

#endif
