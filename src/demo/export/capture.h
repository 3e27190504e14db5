// The unattended modes: pictures at given show times (-shot), the frames of
// a range as PNG files with the music as WAVE (-capture), the same as a video
// through an ffmpeg process (-video) and the benchmark (-bench). Their
// options come from the options record (demo/options/options.h); they drive
// the show through demo/show/show.h alone.
//
// Each opens the show unattended (no setup dialog, a window that shows
// nothing, silent, without vsync, fatal messages on standard error) for the
// parts its show times touch and no other (CAPTURE_PARTSOF), and waits for
// nobody. In a range the frame of index N is drawn at show time FROM +
// floor(N x 1000 / FPS), so two runs with the same switches draw identical
// frames however fast they run. The frames are drawn into the off-screen
// frame of the show; the picture band of frame N is read back while frame
// N + 1 is drawn and written by a thread of its own (CAPTURE_READBACK).
//
// Units: capture_shots.cpp (-shot), capture_run.cpp (-capture, -video,
// -bench), capture_music.cpp (-music), capture_wave.cpp (the sound file), capture_report.cpp, capture_readback.cpp
// and capture_posix.cpp (processes and files).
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

#include "demo/options/options.h"

#include "Base.h"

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
constexpr int32_t CAPTURE_PARTS = 6; // the show's parts
struct CAPTURE_BENCHREPORT {
    int32_t WIDTH = 0, HEIGHT = 0, FPS = 60, FROM = 0, TO = 0;
    // Start-up from the end of the setup dialog to the first frame, and the
    // loading, the precomputation and the decoding of the song's opening
    // within it.
    int32_t STARTUPMS = 0, LOADINGMS = 0, PRECOMPUTEMS = 0, MUSICMS = 0;
    CAPTURE_STATS PARTS[CAPTURE_PARTS]; // parts 1..6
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
// The video's encoder
// ---------------------------------------------------------------------------

// The encoder's settings of a -video: its profile (OPTIONS_PROFILE) with
// -crf and -preset over it.
struct CAPTURE_VIDEOSETTINGS {
    bool FFV1 = false; // FFV1 in RGB (-lossless) rather than libx264
    int32_t CRF = 23;  // libx264
    std::string PRESET = "veryfast";
    int32_t GOP = 240;       // frames from key frame to key frame (four seconds at 60 fps)
    int32_t BFRAMES = -1;    // consecutive B-frames (-1: the preset's)
    int32_t AUDIOKBPS = 192; // AAC (.mp4)
};
CAPTURE_VIDEOSETTINGS CAPTURE_SETTINGSOF(const OPTIONS &O);

// One chapter of a video: the show's part PART, named "part N" as the show's
// reports name it, over the frames [FIRST, END) of the range.
struct CAPTURE_CHAPTER {
    int32_t PART = 0;
    int64_t FIRST = 0, END = 0;
    std::string TITLE;
};
// The chapters of the range [FROM, TO) at FPS frames per second: one for
// each run of frames of one part, so a range holds the parts it touches,
// clipped to it.
std::vector<CAPTURE_CHAPTER> CAPTURE_CHAPTERSOF(int32_t FROM, int32_t TO, int32_t FPS);
// The chapters as an FFMETADATA1 text (time base 1/FPS: frame numbers).
std::string CAPTURE_FFMETADATA(const std::vector<CAPTURE_CHAPTER> &CHAPTERS, int32_t FPS);

// The ffmpeg command line of a -video of W x H frames (ARGS[0] "ffmpeg"): the
// frames on standard input, the sound from the WAVE file WAV ("" without)
// resampled once to 48 kHz (by soxr when SOXR), the chapters from the
// FFMETADATA file CHAPTERS ("" without), written to OUT. H.264 is converted
// with the BT.709 matrix into limited range and tagged so (bt709 primaries,
// transfer and matrix, tv range); FFV1 stays RGB, tagged as such (bt709
// primaries, the sRGB transfer, the RGB matrix, full range). Every run with
// the same frame size, rate and switches gets the same encoder settings, so
// that the videos of adjacent ranges (the chunks of driftmarrow-render) join
// by stream copy.
std::vector<std::string> CAPTURE_FFMPEGARGS(const OPTIONS &O, int32_t W, int32_t H, const std::string &WAV,
                                            const std::string &CHAPTERS, const std::string &OUT, bool SOXR);

// ffmpeg's error output summed up in one line: its last line that says
// something (the name of the file it could not open, the reason), "" for an
// empty text.
std::string CAPTURE_FFMPEGERROR(const std::string &TEXT);

// Whether NAME can be written as the output WHAT ("the video", "the music
// file"): its directory exists and is writable and NAME is no directory.
// "" when it can, else the one line that says why, in the form of -shot's.
std::string CAPTURE_CHECKOUTPUT(const std::string &NAME, const char *WHAT);
// The same for the directory of -capture: DIR, or the directory it would be
// made in, is a writable directory.
std::string CAPTURE_CHECKDIR(const std::string &DIR);

// ---------------------------------------------------------------------------
// Pictures and the read-back
// ---------------------------------------------------------------------------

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

// The parts whose frames a mode draws: those of the -shot times, or those
// of the frames of the range.
uint32_t CAPTURE_PARTSOF(const OPTIONS &O);

// -shot: the start-up for the parts of the requested times, then for each in
// order the frame at its time, whose picture band is saved as a PNG file by
// the texture loader's writer, then the shut-down. Returns the exit code: 0
// when every picture was written, 1 when a directory is missing or a picture
// could not be written, 2 for a frame size the GL renderer cannot draw.
// ARGC and ARGV go to the framework (its own switches).
int CAPTURE_SHOTS(int ARGC, char **ARGV, const OPTIONS &O);
// -capture, -video or -bench: the start-up, the frames, the shut-down;
// returns the exit code (0 when everything was written, 1 on a failure, 2
// for a frame size the GL renderer cannot draw).
int CAPTURE_MAIN(int ARGC, char **ARGV, const OPTIONS &O);
// -music: the sound of the range [FROM, TO) alone as a WAVE file, the same
// samples a -capture run of the range takes (the song's own rate; a -video
// resamples them to 48 kHz), without a window, a
// frame or the particle paths (for a video whose frames are made in pieces:
// its sound is encoded once). Returns 0 when written, 1 when the data pack is
// missing or the file cannot be written (nothing is left under its name).
int CAPTURE_MUSIC(int ARGC, char **ARGV, const OPTIONS &O);

#endif
