// The host's internals shared by its units: its one state record, the
// unattended modes' pieces (sound file, processes, reports, read-back) and
// the modes themselves. Units: host_main.cpp (the modes, the start-up),
// host_options.cpp (the command line), host_clock.cpp, host_frame.cpp (the
// off-screen frame), host_play.cpp (the real-time loop, the play keys, the
// sync editor), host_live.cpp (the watcher and the kinds), host_shots.cpp
// (-shot), host_run.cpp (-capture, -video, -bench), host_music.cpp
// (-music), host_wave.cpp, host_report.cpp, host_readback.cpp and
// host_posix.cpp (processes and files).
#ifndef QV_HOST_LOCAL_H
#define QV_HOST_LOCAL_H

#include "Host.h"

#include "Base.h"
#include "ModernOpenGL.h"
#include "WM.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SyncEditor;

// ---------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------

// Byte offset in 16-bit PCM of CHANNELS channels at RATE Hz of the sample
// frame at MS: floor(MS x RATE / 1000) frames.
size_t HOST_PCMOFFSET(int32_t MS, int32_t CHANNELS, int32_t RATE);
// Writes the sound of show time [FROM, TO) to FILE as a RIFF/WAVE file: the
// music unit's song (MUSIC_SAMPLES) in its own format, cut at the sample
// frames of the two times, with the music unit's header. The part of the
// range past the end of the song is silence, so the sound is as long as the
// range; without a song all of it is, at 44100 Hz stereo. False when it
// cannot be written, or for a range too long for the 32-bit sizes.
bool HOST_WRITEMUSIC(const std::string &FILENAME, int32_t FROM, int32_t TO);

// ---------------------------------------------------------------------------
// Processes and reports
// ---------------------------------------------------------------------------

// The full name of the executable NAME in the directories of the PATH value
// SEARCH ("" when there is none).
std::string HOST_FINDPROGRAM(const std::string &NAME, const char *SEARCH);

// Minimum, median, 95th percentile (nearest rank) and maximum of a set of
// frame times in ms; all 0 for an empty set.
struct HOST_STATS {
    int64_t FRAMES = 0;
    double MIN = 0, MEDIAN = 0, P95 = 0, MAX = 0;
};
HOST_STATS HOST_STATSOF(std::vector<double> TIMES);

// The value of the "VmHWM:" line of a /proc/PID/status text in kB, -1 when
// it has none.
int64_t HOST_PEAKKB(const std::string &STATUS);

// The benchmark's figures.
struct HOST_BENCHREPORT {
    int32_t WIDTH = 0, HEIGHT = 0, FPS = 60, FROM = 0, TO = 0;
    // Start-up from the end of the setup dialog to the first frame, and the
    // loading, the precomputation and the decoding of the song's opening
    // within it.
    int32_t STARTUPMS = 0, LOADINGMS = 0, PRECOMPUTEMS = 0, MUSICMS = 0;
    HOST_STATS PARTS[HOST_MAXPARTS]; // parts 1..HOST_MAXPARTS (those without frames are left out)
    HOST_STATS ALL;
    double SECONDS = 0; // wall time of the frames
    int64_t PEAKKB = -1;
};
// The report as text (several lines) or as one JSON line.
std::string HOST_BENCHTEXT(const HOST_BENCHREPORT &B);
std::string HOST_BENCHJSON(const HOST_BENCHREPORT &B);

// The progress line: "frame N/TOTAL, F fps, S s left".
std::string HOST_PROGRESS(int64_t DONE, int64_t TOTAL, double SECONDS);
// The last line of -capture and -video: "N frames in S s (F fps)", the wall
// time from the first frame until everything is written.
std::string HOST_DONE(int64_t FRAMES, double SECONDS);

// ---------------------------------------------------------------------------
// The video's encoder
// ---------------------------------------------------------------------------

// The encoder's settings of a -video: its profile (HOST_PROFILE) with -crf
// and -preset over it.
struct HOST_VIDEOSETTINGS {
    bool FFV1 = false; // FFV1 in RGB (-lossless) rather than libx264
    int32_t CRF = 23;  // libx264
    std::string PRESET = "veryfast";
    int32_t GOP = 240;       // frames from key frame to key frame (four seconds at 60 fps)
    int32_t BFRAMES = -1;    // consecutive B-frames (-1: the preset's)
    int32_t AUDIOKBPS = 192; // AAC (.mp4)
};
HOST_VIDEOSETTINGS HOST_SETTINGSOF(const HOST_OPTIONS &O);

// One chapter of a video: the show's part PART, named "part N" as the
// benchmark's report names it, over the frames [FIRST, END) of the range.
struct HOST_CHAPTER {
    int32_t PART = 0;
    int64_t FIRST = 0, END = 0;
    std::string TITLE;
};
// The chapters of the range [FROM, TO) at FPS frames per second (the parts
// of DESC's PARTAT): one for each run of frames of one part, so a range holds
// the parts it touches, clipped to it.
std::vector<HOST_CHAPTER> HOST_CHAPTERSOF(const HOST_DESC &DESC, int32_t FROM, int32_t TO, int32_t FPS);
// The chapters as an FFMETADATA1 text (time base 1/FPS: frame numbers).
std::string HOST_FFMETADATA(const std::vector<HOST_CHAPTER> &CHAPTERS, int32_t FPS);

// The ffmpeg command line of a -video of W x H frames (ARGS[0] "ffmpeg"): the
// frames on standard input, the sound from the WAVE file WAV ("" without)
// resampled once to 48 kHz (by soxr when SOXR), the chapters from the
// FFMETADATA file CHAPTERS ("" without), written to OUT. H.264 is converted
// with the BT.709 matrix into limited range and tagged so (bt709 primaries,
// transfer and matrix, tv range); FFV1 stays RGB, tagged as such (bt709
// primaries, the sRGB transfer, the RGB matrix, full range). Every run with
// the same frame size, rate and switches gets the same encoder settings, so
// that the videos of adjacent ranges (the chunks of the render tool) join by
// stream copy.
std::vector<std::string> HOST_FFMPEGARGS(const HOST_OPTIONS &O, int32_t W, int32_t H, const std::string &WAV,
                                         const std::string &CHAPTERS, const std::string &OUT, bool SOXR);

// ffmpeg's error output summed up in one line: its last line that says
// something (the name of the file it could not open, the reason), "" for an
// empty text.
std::string HOST_FFMPEGERROR(const std::string &TEXT);

// Whether NAME can be written as the output WHAT ("the video", "the music
// file"): its directory exists and is writable and NAME is no directory.
// "" when it can, else the one line that says why, in the form of -shot's.
std::string HOST_CHECKOUTPUT(const std::string &NAME, const char *WHAT);
// The same for the directory of -capture: DIR, or the directory it would be
// made in, is a writable directory.
std::string HOST_CHECKDIR(const std::string &DIR);

// ---------------------------------------------------------------------------
// Pictures and the read-back
// ---------------------------------------------------------------------------

// What the writer thread does with frame INDEX: its W x ROWS picture as RGB
// rows from the top. "" when done, else the one line that says what failed.
using HOST_WRITE = std::function<std::string(const uint8_t *RGB, int64_t INDEX)>;

// The read-back of the frames, overlapped with the drawing: the band of each
// frame is read into one of DEPTH pixel buffer objects; DEPTH - 1 frames
// later (the renderer has had the time of a frame to finish it) the buffer is
// mapped and handed to a writer thread, which turns it into RGB rows and
// calls WRITE while the next frame is drawn; the buffer is taken back for a
// new read once the writer is done with it (the drawing waits for a writer
// that falls behind). The GL calls stay on the thread that calls START,
// PUSH and FINISH; WRITE runs on the writer thread, frame after frame in
// order.
class HOST_READBACK {
public:
    HOST_READBACK() = default;
    HOST_READBACK(const HOST_READBACK &) = delete;
    HOST_READBACK &operator=(const HOST_READBACK &) = delete;
    ~HOST_READBACK();

    // Reads W x ROWS pixels from row Y0 of the bound framebuffer's colour
    // buffer. False (ERROR says why) without pixel buffer objects or memory.
    bool START(int32_t W, int32_t Y0, int32_t ROWS, int DEPTH, HOST_WRITE WRITE);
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
    HOST_WRITE WRITE_;
    std::vector<SLOT> SLOTS_;
    std::thread THREAD_;
    mutable std::mutex MUTEX_;
    std::condition_variable WAKE_, DONE_; // work for the writer; a slot written
    std::deque<SLOT *> QUEUE_;            // mapped, oldest first
    bool STOP_ = false, FAILED_ = false;
    std::string ERROR_;
};

// ---------------------------------------------------------------------------
// The state
// ---------------------------------------------------------------------------

// A kind of file of the live loop, and a message on screen: a file's problem
// stays until the file loads; a note goes after a few seconds.
struct HOST_KIND {
    std::string SUFFIX;
    HOST_RELOAD_t RELOAD;
};
struct HOST_MESSAGE {
    std::string FILE, TEXT;
    bool NOTE;
    std::chrono::steady_clock::time_point SINCE;
};

// Everything the host holds, in one place.
struct HOST_STATE {
    HOST_DESC DESC;
    HOST_OPTIONS OPTIONS;
    HOST_SETUP SETUP;      // the setup of the run (HOST_OPEN)
    bool PREPARED = false; // PREPARE ran: CLOSE is owed
    bool WINDOW = false;   // the window is open
    // The drawing area, and the off-screen frame target.
    int32_t AREAW = 0, AREAH = 0;
    FrameBufferObject TARGET;
    // The start-up: when the setup dialog ended, the dialog wrapped to note
    // it, and the show's figures.
    std::chrono::steady_clock::time_point SETUPENDED;
    WM_SHOWCFG_t SETUPDIALOG = nullptr;
    int32_t LOADINGMS = 0, PRECOMPUTEMS = 0;
    // The real-time loop: the last frame's show time, a pause (Space).
    int32_t LASTDRAWN = 0;
    bool PAUSED = false;
    int32_t LOOPFROM = -1, LOOPTO = -1; // the loop of L or -loop (LOOPTO <= 0: none)
    // The live loop.
    std::vector<HOST_KIND> KINDS;
    std::vector<HOST_MESSAGE> MESSAGES;
    SYS_Watch_t *WATCH = nullptr;
    std::string LIVEDIR;
    // The sync editor: the connection, its tracks, show time per timer
    // millisecond (0: a clock that counts frames).
    std::unique_ptr<SyncEditor> EDITOR;
    SyncTracks *EDITORTRACKS = nullptr;
    bool EDITORSTOPPING = false; // editor mode ends: a pause is released without the music
    int32_t EDITORSPEED = 1;
};
HOST_STATE &host_state(void);

// ---------------------------------------------------------------------------
// The start-up and the modes
// ---------------------------------------------------------------------------

// The parts whose frames a mode draws: those of the -shot times, or those
// of the frames of the range (all for the real-time show).
uint32_t HOST_PARTSOF(const HOST_DESC &DESC, const HOST_OPTIONS &O);

// HOST_OPEN for the unattended modes: the frame of O's size, the texture
// quality of -tq, the parts HOST_PARTSOF gives.
int host_openunattended(int ARGC, char **ARGV, const HOST_OPTIONS &O);

// The modes: the real-time show, -shot, -capture/-video/-bench, -music and
// -version. Each returns the exit code.
int host_play(int ARGC, char **ARGV, const HOST_OPTIONS &O);
int host_shots(int ARGC, char **ARGV, const HOST_OPTIONS &O);
int host_frames(int ARGC, char **ARGV, const HOST_OPTIONS &O);
int host_music(int ARGC, char **ARGV, const HOST_OPTIONS &O);
int host_version(int ARGC, char **ARGV);

// ---------------------------------------------------------------------------
// Processes and files (host_posix.cpp)
// ---------------------------------------------------------------------------

// A running ffmpeg process reading raw RGB frames on its standard input.
struct HOST_PIPE {
    int PID = -1;
    int FD = -1; // write end of its standard input
};

// Starts PROGRAM with ARGS (no shell; ARGS[0] is the program's name) with a
// pipe on its standard input, its standard error into the file ERRORS when
// one is named. False with *ERROR when it cannot be started.
bool host_spawn(const std::string &PROGRAM, const std::vector<std::string> &ARGS, HOST_PIPE *P, std::string *ERROR,
                const std::string &ERRORS = "");
// Runs PROGRAM with ARGS to its end: its standard output ("" when it cannot
// be run).
std::string host_output(const std::string &PROGRAM, const std::vector<std::string> &ARGS);
// Writes BYTES bytes to the pipe; false when the process no longer reads.
bool host_pipewrite(HOST_PIPE *P, const uint8_t *DATA, size_t BYTES);
// Closes the pipe and waits for the process: its exit code (128 + signal
// when killed, -1 when it cannot be waited for).
int host_pipeclose(HOST_PIPE *P);
// A new empty file name for the music of a video (in TMPDIR or /tmp), or for
// another file with the ending SUFFIX; "" on failure.
std::string host_tempwav(const char *SUFFIX = ".wav");
// A new empty file beside NAME (in its directory, a hidden name ending in
// NAME's extension) for the output to be written under; "" on failure.
std::string host_tempbeside(const std::string &NAME);
// The text of a file ("" when unreadable); writes TEXT as the file (false
// when it cannot).
std::string host_readtext(const std::string &NAME);
bool host_writetext(const std::string &NAME, const std::string &TEXT);
// The text of /proc/self/status ("" when unreadable).
std::string host_selfstatus(void);
// Creates the directory DIR and its parents; false when it cannot be made.
bool host_makedir(const std::string &DIR);

#endif
