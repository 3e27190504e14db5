// The offline modes -capture, -video and -bench: the start-up, the frames of
// the range with their read-back and writer, the encoder, the report; see
// capture.h for the contract.
#include "demo/export/capture.h"
#include "demo/export/capture_local.h"

#include "demo/show/frame.h"
#include "demo/show/loading.h"
#include "demo/show/memory.h"
#include "demo/show/schedule.h"
#include "demo/show/show.h"
#include "demo/show/sync.h"

#include "Base.h"
#include "Music.h"
#include "WM.h"
#include "GLTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t)
{
    return std::chrono::duration<double>(steady::now() - t).count();
}

// Reads in flight: the frame drawn last and the one before it, while the
// writer has the third.
constexpr int kReadDepth = 3;

std::vector<std::string> ffmpeg_args(const CAPTURE_OPTIONS &o, int32_t w, int32_t h, const std::string &wav)
{
    const bool mkv = capture_endswith(o.VIDEO, ".mkv");
    // "file:" keeps names that look like options or protocols plain file names.
    std::vector<std::string> args = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pixel_format",
                                     "rgb24",
                                     "-video_size",
                                     std::to_string(w) + "x" + std::to_string(h),
                                     "-framerate",
                                     std::to_string(o.FPS),
                                     "-i",
                                     "pipe:0",
                                     "-i",
                                     "file:" + wav,
                                     "-map",
                                     "0:v:0",
                                     "-map",
                                     "1:a:0",
                                     "-vf",
                                     "pad=ceil(iw/2)*2:ceil(ih/2)*2", // 4:2:0 needs even sizes
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "veryfast",
                                     "-pix_fmt",
                                     "yuv420p"};
    if (mkv) {
        // FLAC: the song's samples as they are, from the first on (AAC's
        // priming samples would shift the sound, Matroska having no edit list).
        args.insert(args.end(), {"-c:a", "flac", "-f", "matroska"});
    } else {
        // AAC; the index in front of the data, so that a browser plays the file
        // while it downloads.
        args.insert(args.end(), {"-c:a", "aac", "-movflags", "+faststart", "-f", "mp4"});
    }
    args.push_back("file:" + o.VIDEO);
    return args;
}

// Everything after the start-up; returns the exit code.
int run_frames(const CAPTURE_OPTIONS &o, int32_t startupMs, int32_t musicMs)
{
    const int64_t total = CAPTURE_FRAMECOUNT(o.FROM, o.TO, o.FPS);
    const int32_t W = FIS_WINDOW_WIDTH;
    int32_t bandY = 0, bandH = 0;
    FRAME_BANDROWS(W, FIS_WINDOW_HEIGHT, &bandY, &bandH);
    CAPTURE_PIPE pipe;
    std::string wav;
    CAPTURE_WRITE write;
    if (o.MODE == CAPTURE_FRAMES) {
        if (!CAPTURE_WRITEMUSIC(o.DIR + "/music.wav", o.FROM, o.TO)) {
            std::fprintf(stderr, "Unable to write %s/music.wav.\n", o.DIR.c_str());
            return 1;
        }
        write = [&o, W, bandH](const uint8_t *rgb, int64_t index) -> std::string {
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(index));
            if (CAPTURE_WRITEPNG(o.DIR + name, rgb, W, bandH))
                return "";
            return "Unable to write the picture " + o.DIR + name + ".";
        };
    }
    if (o.MODE == CAPTURE_VIDEO) {
        std::string error;
        wav = capture_tempwav();
        if (wav.empty() || !CAPTURE_WRITEMUSIC(wav, o.FROM, o.TO)) {
            std::fprintf(stderr, "Unable to write the music for the video.\n");
            if (!wav.empty())
                std::remove(wav.c_str());
            return 1;
        }
        const std::string ffmpeg = CAPTURE_FINDPROGRAM("ffmpeg", std::getenv("PATH"));
        if (ffmpeg.empty() || !capture_spawn(ffmpeg, ffmpeg_args(o, W, bandH, wav), &pipe, &error)) {
            std::fprintf(stderr, "%s\n",
                         ffmpeg.empty() ? "ffmpeg not found: install it or use -capture DIR" : error.c_str());
            std::remove(wav.c_str());
            return 1;
        }
        const size_t bytes = static_cast<size_t>(W) * static_cast<size_t>(bandH) * 3;
        write = [&pipe, bytes](const uint8_t *rgb, int64_t) -> std::string {
            return capture_pipewrite(&pipe, rgb, bytes) ? "" : "ffmpeg stopped reading the frames.";
        };
    }

    CAPTURE_READBACK readback;
    int failed = 0;
    if (write && !readback.START(W, bandY, bandH, kReadDepth, write))
        failed = 1; // said below
    std::vector<double> partTimes[PATHS_PARTS], allTimes;
    int64_t done = 0;
    const steady::time_point start = steady::now();
    steady::time_point lastProgress = start;
    for (; done < total && !WM_QUIT && !failed; ++done) {
        const steady::time_point t0 = steady::now();
        SHOW_DRAWFRAME(CAPTURE_CLOCKAT(done));
        // The frame goes nowhere but to its reader: nothing is swapped.
        if (write && !readback.PUSH(done))
            failed = 1;
        if (o.MODE == CAPTURE_BENCH) {
            // The frame counts as done once the GL has finished it.
            glFinish();
            const double ms = seconds_since(t0) * 1000.0;
            const int32_t part = std::clamp(SCHEDULE_PARTOF(ORDER), 1, PATHS_PARTS);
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
    // The frames still in flight are written before the encoder hears the end.
    if (write && !readback.FINISH() && !failed)
        failed = 1;
    std::fputc('\n', stderr);
    if (failed && !readback.ERROR().empty())
        std::fprintf(stderr, "%s\n", readback.ERROR().c_str());
    if (!failed && done < total) {
        std::fprintf(stderr, "Stopped at frame %lld of %lld.\n", static_cast<long long>(done),
                     static_cast<long long>(total));
        failed = 1;
    }
    if (o.MODE == CAPTURE_VIDEO) {
        const int code = capture_pipeclose(&pipe);
        std::remove(wav.c_str());
        if (code != 0) {
            std::fprintf(stderr, "ffmpeg failed (exit code %d); %s may be incomplete.\n", code, o.VIDEO.c_str());
            failed = 1;
        }
    }
    const double seconds = seconds_since(start);
    SYS_DBG(DBG_NORMAL, "[capture]", "%lld frames of %lld in %.1f s\n", static_cast<long long>(done),
            static_cast<long long>(total), seconds);
    if (o.MODE != CAPTURE_BENCH && !failed)
        std::fprintf(stderr, "%s\n", CAPTURE_DONE(done, seconds).c_str());

    if (o.MODE == CAPTURE_BENCH && !failed) {
        CAPTURE_BENCHREPORT bench;
        bench.WIDTH = FIS_WINDOW_WIDTH;
        bench.HEIGHT = FIS_WINDOW_HEIGHT;
        bench.FPS = o.FPS;
        bench.FROM = o.FROM;
        bench.TO = o.TO;
        bench.STARTUPMS = startupMs;
        bench.MUSICMS = musicMs;
        bench.LOADINGMS = LOADING_MS;
        bench.PRECOMPUTEMS = LOADING_PRECOMPUTE_MS;
        for (int p = 0; p < PATHS_PARTS; ++p)
            bench.PARTS[p] = CAPTURE_STATSOF(partTimes[p]);
        bench.ALL = CAPTURE_STATSOF(allTimes);
        bench.SECONDS = seconds;
        bench.PEAKKB = CAPTURE_PEAKKB(capture_selfstatus());
        const std::string report = o.JSON ? CAPTURE_BENCHJSON(bench) : CAPTURE_BENCHTEXT(bench);
        std::fputs(report.c_str(), stdout);
        std::fflush(stdout);
    }
    return failed;
}

} // namespace

int CAPTURE_MAIN(int ARGC, char **ARGV)
{
    for (int i = 1; i < ARGC; ++i)
        if (SYS_CfgIsSwitch(ARGV[i], "help"))
            return -1;
    CAPTURE_OPTIONS o;
    std::string error;
    if (!CAPTURE_PARSE(ARGC, ARGV, &o, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (o.MODE == CAPTURE_NONE) {
        if (o.FPSGIVEN)
            CAPTURE_SETCLOCK(o.FPS, o.FROM);
        return -1;
    }
    // The start-up changes to the program's directory: names given relative to
    // the working directory are fixed now.
    std::error_code ec;
    if (!o.DIR.empty())
        o.DIR = std::filesystem::absolute(o.DIR, ec).string();
    if (!o.VIDEO.empty())
        o.VIDEO = std::filesystem::absolute(o.VIDEO, ec).string();
    // Checked before anything is started, so a missing encoder costs nothing.
    if (o.MODE == CAPTURE_VIDEO && CAPTURE_FINDPROGRAM("ffmpeg", std::getenv("PATH")).empty()) {
        std::fputs("ffmpeg not found: install it or use -capture DIR\n", stderr);
        return 1;
    }

    // Nobody is there to answer a dialog and nothing may play: the start-up
    // takes the dialog's start values in a window, silent, without vsync.
    bool nosound = false;
    for (int i = 1; i < ARGC; ++i)
        nosound = nosound || SYS_CfgIsSwitch(ARGV[i], "nosound");
    static std::vector<std::string> args;
    static std::vector<char *> argv;
    args.assign(ARGV, ARGV + ARGC);
    for (const char *s : {"-default", "-window", "-nosound", "-novsync", "-batch"})
        args.push_back(s);
    argv.clear();
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    sndEnable(0);
    std::vector<SHOW_SHOTREQUEST> shots; // pictures on request are not taken here
    const int code = SHOW_OPEN(static_cast<int>(args.size()), argv.data(), &shots);
    if (code >= 0)
        return code;
    // Made once the frame size is known to be drawable: a refused size leaves
    // nothing behind.
    if (o.MODE == CAPTURE_FRAMES && !capture_makedir(o.DIR)) {
        std::fprintf(stderr, "Unable to create the directory %s.\n", o.DIR.c_str());
        SHOW_SHUTDOWN();
        return 1;
    }
    LOADING_SEQUENCE();

    // The music is decoded (not played): for the sound track of the range, and
    // in the benchmark so that its memory figure holds the song as the show
    // does (unless the caller asked for no sound). As in the playing show, the
    // song's opening is decoded before the first frame (the start-up time
    // holds it) and the rest while the frames are drawn.
    int32_t musicMs = 0, songBytes = 0;
    MUSIC_SONGFORMAT(&songBytes, nullptr, nullptr);
    if (songBytes == 0 && !(o.MODE == CAPTURE_BENCH && nosound)) {
        const steady::time_point m0 = steady::now();
        MUSIC_LOADSTART("music.ogg");
        musicMs =
            static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - m0).count());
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
