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
//   -width, -height  the frame size (frame.h)
//
// The three modes take the start-up without the setup dialog (as "-default
// -window -nosound -novsync -batch"), play no sound and wait for nobody. The
// frame of index N is drawn at show time FROM + floor(N x 1000 / FPS), so two
// runs with the same switches draw identical frames however fast they run.
// The frames are drawn into the off-screen frame (frame.h); the picture band
// of frame N is read back while frame N + 1 is drawn and written by a thread
// of its own (CAPTURE_READBACK).
//
// Units: capture_clock.cpp (the clock), capture_switches.cpp, capture_wave.cpp
// (the sound file), capture_report.cpp, capture_png.cpp, capture_readback.cpp,
// capture_run.cpp (the modes) and capture_posix.cpp (processes and files).
#ifndef QV_DEMO_CAPTURE_H
#define QV_DEMO_CAPTURE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base.h"
#include "demo/paths/paths.h"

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
    std::string DIR;   // -capture
    std::string VIDEO; // -video
    bool JSON = false; // -bench-json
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
// Writes the sound of show time [FROM, TO) to FILE as a RIFF/WAVE file: the
// music unit's song (MUSIC_SAMPLES) in its own format, cut at the sample
// frames of the two times, with the music unit's header. The part of the
// range past the end of the song is silence, so the sound is as long as the
// range; without a song all of it is, at 44100 Hz stereo. False when it
// cannot be written, or for a range too long for the 32-bit sizes.
bool CAPTURE_WRITEMUSIC(const std::string &FILENAME, int32_t FROM, int32_t TO);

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
    CAPTURE_STATS PARTS[PATHS_PARTS]; // parts 1..6
    CAPTURE_STATS ALL;
    double SECONDS = 0; // wall time of the frames
    int64_t PEAKKB = -1;
};
// The report as text (several lines) or as one JSON line.
std::string CAPTURE_BENCHTEXT(const CAPTURE_BENCHREPORT &B);
std::string CAPTURE_BENCHJSON(const CAPTURE_BENCHREPORT &B);

// The progress line: "frame N/TOTAL, F fps, S s left".
std::string CAPTURE_PROGRESS(int64_t DONE, int64_t TOTAL, double SECONDS);
// The last line of -capture and -video: "N frames in S s (F fps)", the wall
// time from the first frame until everything is written.
std::string CAPTURE_DONE(int64_t FRAMES, double SECONDS);

// ---------------------------------------------------------------------------
// Pictures and the read-back
// ---------------------------------------------------------------------------

// Writes W x H RGB rows (from the top) as an 8-bit RGB PNG file, byte for byte
// the file the texture loader's writer makes of the same picture, without the
// framework's file layer: safe on any thread. False when it is not written.
bool CAPTURE_WRITEPNG(const std::string &FILENAME, const uint8_t *RGB, int32_t W, int32_t H);

// What the writer thread does with frame INDEX: its W x ROWS picture as RGB
// rows from the top. "" when done, else the one line that says what failed.
using CAPTURE_WRITE = std::function<std::string(const uint8_t *RGB, int64_t INDEX)>;

// The read-back of the frames, overlapped with the drawing: the band of each
// frame is read into one of DEPTH pixel buffer objects; DEPTH - 1 frames
// later (the renderer has had the time of a frame to finish it) the buffer is
// mapped and handed to a writer thread, which turns it into RGB rows and
// calls WRITE while the next frame is drawn; the buffer is taken back for a
// new read once the writer is done with it (the drawing waits for a writer
// that falls behind). The GL calls stay on the thread that calls START,
// PUSH and FINISH; WRITE runs on the writer thread, frame after frame in
// order.
class CAPTURE_READBACK {
public:
    CAPTURE_READBACK() = default;
    CAPTURE_READBACK(const CAPTURE_READBACK &) = delete;
    CAPTURE_READBACK &operator=(const CAPTURE_READBACK &) = delete;
    ~CAPTURE_READBACK();

    // Reads W x ROWS pixels from row Y0 of the bound framebuffer's colour
    // buffer. False (ERROR says why) without pixel buffer objects or memory.
    bool START(int32_t W, int32_t Y0, int32_t ROWS, int DEPTH, CAPTURE_WRITE WRITE);
    // Call once frame INDEX is drawn (INDEX counts from 0). False once a read
    // or a WRITE has failed: nothing more is written then.
    bool PUSH(int64_t INDEX);
    // Hands over the reads still in flight, waits until the writer is done and
    // releases the buffers. False when anything failed.
    bool FINISH();
    // The line of the first failure ("" when none).
    std::string ERROR() const;

private:
    struct SLOT {
        enum { FREE, READING, MAPPED, WRITTEN } STATE = FREE;
        uint32_t BUFFER = 0;
        int64_t INDEX = -1;
        const uint8_t *PIXELS = nullptr; // mapped, while MAPPED or WRITTEN
    };
    int state(const SLOT &SLOT) const;
    void hand_over(SLOT &SLOT);
    void free_slot(SLOT &SLOT);
    void release();
    void writer();

    int32_t W_ = 0, Y0_ = 0, ROWS_ = 0;
    size_t BYTES_ = 0;
    CAPTURE_WRITE WRITE_;
    std::vector<SLOT> SLOTS_;
    std::thread THREAD_;
    mutable std::mutex MUTEX_;
    std::condition_variable WAKE_, DONE_; // work for the writer; a slot written
    std::deque<SLOT *> QUEUE_;            // mapped, oldest first
    bool STOP_ = false, FAILED_ = false;
    std::string ERROR_;
};

// ---------------------------------------------------------------------------
// The modes
// ---------------------------------------------------------------------------

// Runs "-capture", "-video" or "-bench" when one is given: start-up, the
// frames, shut-down; returns the exit code (0 when everything was written,
// 1 on a failure, 2 for bad switches). Returns -1 without doing anything
// when none is given (after setting the fixed clock for a lone "-fps").
int CAPTURE_MAIN(int ARGC, char **ARGV);

#endif
