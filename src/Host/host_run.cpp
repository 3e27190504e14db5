// The offline modes -capture, -video and -bench: the start-up, the frames of
// the range with their read-back and writer, the encoder, the report; see
// Host.h for the contract.
#include "host_local.h"

#include "Base.h"
#include "Music.h"
#include "TL.h"
#include "GLTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t)
{
    return std::chrono::duration<double>(steady::now() - t).count();
}

// Reads in flight: the frame drawn last and the one before it, while the
// writer has the third.
constexpr int kReadDepth = 3;

bool is_mkv(const std::string &name)
{
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".mkv") == 0;
}

// The encoder's command line. Every run with the same frame size, rate and
// switches gets the same encoder settings, so that the videos of adjacent
// ranges (the chunks of driftmarrow-render) join by stream copy: each starts
// with a key frame (an IDR picture for H.264) and has the same parameter
// sets, time base and pixel format.
std::vector<std::string> ffmpeg_args(const HOST_OPTIONS &o, int32_t w, int32_t h, const std::string &wav)
{
    const bool mkv = is_mkv(o.VIDEO);
    const bool sound = !o.NOAUDIO;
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
                                     "pipe:0"};
    if (sound)
        args.insert(args.end(), {"-i", "file:" + wav, "-map", "0:v:0", "-map", "1:a:0"});
    else
        args.insert(args.end(), {"-map", "0:v:0"});
    if (o.LOSSLESS) {
        // FFV1 in RGB (bgr0 holds rgb24's bytes, reordered): the frames as
        // drawn. Every frame a key frame; a fixed slice count (else it follows
        // the encoder's threads) keeps the stream header the same on every
        // machine.
        args.insert(args.end(),
                    {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slices", "4", "-slicecrc", "1", "-pix_fmt", "bgr0"});
    } else {
        // H.264 with settings named in full rather than left to the defaults
        // of the installed ffmpeg; 4:2:0 needs even sizes.
        args.insert(args.end(),
                    {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-preset", "veryfast", "-profile:v",
                     "high", "-pix_fmt", "yuv420p", "-g", std::to_string(o.FPS * 4), "-x264-params", "open-gop=0"});
    }
    if (mkv) {
        // FLAC: the song's samples as they are, from the first on (AAC's
        // priming samples would shift the sound, Matroska having no edit list).
        if (sound)
            args.insert(args.end(), {"-c:a", "flac"});
        args.insert(args.end(), {"-f", "matroska"});
    } else {
        // AAC; the index in front of the data, so that a browser plays the file
        // while it downloads.
        if (sound)
            args.insert(args.end(), {"-c:a", "aac"});
        args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
    }
    args.push_back("file:" + o.VIDEO);
    return args;
}

// Everything after the start-up; returns the exit code.
int run_frames(const HOST_OPTIONS &o, int32_t startupMs, int32_t musicMs)
{
    const int64_t total = HOST_FRAMECOUNT(o.FROM, o.TO, o.FPS);
    const HOST_PICTURE picture = HOST_PICTUREAREA();
    const int32_t W = picture.WIDTH, bandY = picture.BANDY, bandH = picture.BANDROWS;
    HOST_PIPE pipe;
    std::string wav;
    HOST_WRITE write;
    const int level = txOptions(TXGETPNGCOMP, 0); // read here: the writer thread asks the loader nothing
    if (o.MODE == HOST_MODE_CAPTURE) {
        if (!HOST_WRITEMUSIC(o.DIR + "/music.wav", o.FROM, o.TO)) {
            std::fprintf(stderr, "Unable to write %s/music.wav.\n", o.DIR.c_str());
            return 1;
        }
        write = [&o, W, bandH, level](const uint8_t *rgb, int64_t index) -> std::string {
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(index));
            if (txWritePNG((o.DIR + name).c_str(), rgb, W, bandH, 3, level) == 0)
                return "";
            return "Unable to write the picture " + o.DIR + name + ".";
        };
    }
    if (o.MODE == HOST_MODE_VIDEO) {
        std::string error;
        if (!o.NOAUDIO) {
            wav = host_tempwav();
            if (wav.empty() || !HOST_WRITEMUSIC(wav, o.FROM, o.TO)) {
                std::fprintf(stderr, "Unable to write the music for the video.\n");
                if (!wav.empty())
                    std::remove(wav.c_str());
                return 1;
            }
        }
        const std::string ffmpeg = HOST_FINDPROGRAM("ffmpeg", std::getenv("PATH"));
        if (ffmpeg.empty() || !host_spawn(ffmpeg, ffmpeg_args(o, W, bandH, wav), &pipe, &error)) {
            std::fprintf(stderr, "%s\n",
                         ffmpeg.empty() ? "ffmpeg not found: install it or use -capture DIR" : error.c_str());
            if (!wav.empty())
                std::remove(wav.c_str());
            return 1;
        }
        const size_t bytes = static_cast<size_t>(W) * static_cast<size_t>(bandH) * 3;
        write = [&pipe, bytes](const uint8_t *rgb, int64_t) -> std::string {
            return host_pipewrite(&pipe, rgb, bytes) ? "" : "ffmpeg stopped reading the frames.";
        };
    }

    HOST_READBACK readback;
    int failed = 0;
    if (write && !readback.START(W, bandY, bandH, kReadDepth, write))
        failed = 1; // said below
    std::vector<double> partTimes[HOST_MAXPARTS], allTimes;
    const HOST_DESC &desc = host_state().DESC;
    int64_t done = 0;
    const steady::time_point start = steady::now();
    steady::time_point lastProgress = start;
    bool going = true;
    for (; done < total && going && !failed; ++done) {
        const steady::time_point t0 = steady::now();
        const int32_t part =
            std::clamp(desc.DRAW(HOST_FRAMETIME(o.FROM, o.FPS, done)), 1, std::clamp(desc.PARTCOUNT, 1, HOST_MAXPARTS));
        // The frame goes nowhere but to its reader: nothing is swapped.
        if (write && !readback.PUSH(done))
            failed = 1;
        if (o.MODE == HOST_MODE_BENCH) {
            // The frame counts as done once the GL has finished it.
            glFinish();
            const double ms = seconds_since(t0) * 1000.0;
            partTimes[part - 1].push_back(ms);
            allTimes.push_back(ms);
        }
        going = HOST_ENDFRAME();
        if (seconds_since(lastProgress) >= 0.5 || done + 1 == total) {
            lastProgress = steady::now();
            std::fprintf(stderr, "\r%s  ", HOST_PROGRESS(done + 1, total, seconds_since(start)).c_str());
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
    if (o.MODE == HOST_MODE_VIDEO) {
        const int code = host_pipeclose(&pipe);
        if (!wav.empty())
            std::remove(wav.c_str());
        if (code != 0) {
            std::fprintf(stderr, "ffmpeg failed (exit code %d); %s may be incomplete.\n", code, o.VIDEO.c_str());
            failed = 1;
        }
    }
    const double seconds = seconds_since(start);
    SYS_DBG(DBG_NORMAL, "[capture]", "%lld frames of %lld in %.1f s\n", static_cast<long long>(done),
            static_cast<long long>(total), seconds);
    if (o.MODE != HOST_MODE_BENCH && !failed)
        std::fprintf(stderr, "%s\n", HOST_DONE(done, seconds).c_str());

    if (o.MODE == HOST_MODE_BENCH && !failed) {
        HOST_BENCHREPORT bench;
        bench.WIDTH = picture.WIDTH;
        bench.HEIGHT = picture.HEIGHT;
        bench.FPS = o.FPS;
        bench.FROM = o.FROM;
        bench.TO = o.TO;
        bench.STARTUPMS = startupMs;
        bench.MUSICMS = musicMs;
        bench.LOADINGMS = host_state().LOADINGMS;
        bench.PRECOMPUTEMS = host_state().PRECOMPUTEMS;
        for (int p = 0; p < HOST_MAXPARTS; ++p)
            bench.PARTS[p] = HOST_STATSOF(partTimes[p]);
        bench.ALL = HOST_STATSOF(allTimes);
        bench.SECONDS = seconds;
        bench.PEAKKB = HOST_PEAKKB(host_selfstatus());
        const std::string report = o.JSON ? HOST_BENCHJSON(bench) : HOST_BENCHTEXT(bench);
        std::fputs(report.c_str(), stdout);
        std::fflush(stdout);
    }
    return failed;
}

} // namespace

int host_frames(int ARGC, char **ARGV, const HOST_OPTIONS &O)
{
    const HOST_OPTIONS &o = O;
    const HOST_DESC &desc = host_state().DESC;
    // Checked before anything is started, so a missing encoder costs nothing.
    if (o.MODE == HOST_MODE_VIDEO && HOST_FINDPROGRAM("ffmpeg", std::getenv("PATH")).empty()) {
        std::fputs("ffmpeg not found: install it or use -capture DIR\n", stderr);
        return 1;
    }
    const int code = host_openunattended(ARGC, ARGV, o);
    if (code >= 0)
        return code;
    // Made once the frame size is known to be drawable: a refused size leaves
    // nothing behind.
    if (o.MODE == HOST_MODE_CAPTURE && !host_makedir(o.DIR)) {
        std::fprintf(stderr, "Unable to create the directory %s.\n", o.DIR.c_str());
        HOST_CLOSE();
        return 1;
    }

    // The music is decoded (not played): for the sound track of the range, and
    // in the benchmark so that its memory figure holds the song as the show
    // does (unless the caller asked for no sound; a video without a sound
    // track needs none). As in the playing show, the song's opening is
    // decoded before the first frame (the start-up time holds it) and the
    // rest while the frames are drawn.
    int32_t musicMs = 0, songBytes = 0;
    MUSIC_SONGFORMAT(&songBytes, nullptr, nullptr);
    const bool silent = (o.MODE == HOST_MODE_BENCH && o.NOSOUND) || (o.MODE == HOST_MODE_VIDEO && o.NOAUDIO);
    if (songBytes == 0 && !silent && desc.SONG) {
        const steady::time_point m0 = steady::now();
        MUSIC_LOADSTART(desc.SONG);
        musicMs =
            static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - m0).count());
    }
    // From the end of the setup dialog (which an unattended run answers at
    // once): what comes before it, the framework's start, is not part of the
    // wait.
    const int32_t startupMs = HOST_SINCESETUP();
    const int result = run_frames(o, startupMs, musicMs);
    HOST_CLOSE();
    return result;
}
