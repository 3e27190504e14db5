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
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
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

// Set by SIGINT, SIGTERM and SIGHUP while a video is made: the frames stop
// and the unfinished file is removed, so a cancelled run leaves the old
// output as it was.
volatile std::sig_atomic_t g_cancelled = 0;

extern "C" void on_cancel(int)
{
    g_cancelled = 1;
}

// The cancel handlers while alive; the old ones afterwards.
class CancelSignals {
public:
    CancelSignals()
    {
        g_cancelled = 0;
        struct sigaction sa {};
        sa.sa_handler = on_cancel;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &sa, &old_[i]);
    }
    ~CancelSignals()
    {
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &old_[i], nullptr);
    }
    CancelSignals(const CancelSignals &) = delete;
    CancelSignals &operator=(const CancelSignals &) = delete;

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[3];
};

// Whether the ffmpeg at PROGRAM has the SoX resampler.
bool has_soxr(const std::string &program)
{
    return host_output(program, {"ffmpeg", "-hide_banner", "-version"}).find("--enable-libsoxr") != std::string::npos;
}

// Everything after the start-up; returns the exit code.
int run_frames(const HOST_OPTIONS &o, int32_t startupMs, int32_t musicMs)
{
    const int64_t total = HOST_FRAMECOUNT(o.FROM, o.TO, o.FPS);
    const HOST_PICTURE picture = HOST_PICTUREAREA();
    const HOST_DESC &desc = host_state().DESC;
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
    // The video: ffmpeg writes a file of its own beside the output, renamed
    // over it only when everything went well; its messages go to a file and
    // come out as one line of ours.
    std::string temp, errors, chapters;
    auto cleanup = [&]() {
        for (const std::string *f : {&wav, &errors, &chapters, &temp})
            if (!f->empty())
                std::remove(f->c_str());
    };
    std::unique_ptr<CancelSignals> cancel;
    if (o.MODE == HOST_MODE_VIDEO) {
        std::string error;
        if (!o.NOAUDIO) {
            wav = host_tempwav();
            if (wav.empty() || !HOST_WRITEMUSIC(wav, o.FROM, o.TO)) {
                std::fprintf(stderr, "Unable to write the music for the video.\n");
                cleanup();
                return 1;
            }
        }
        chapters = host_tempwav(".txt");
        errors = host_tempwav(".log");
        temp = host_tempbeside(o.VIDEO);
        if (temp.empty()) {
            std::fprintf(stderr, "Unable to write the video %s: %s.\n", o.VIDEO.c_str(), std::strerror(errno));
            cleanup();
            return 1;
        }
        if (chapters.empty() ||
            !host_writetext(chapters, HOST_FFMETADATA(HOST_CHAPTERSOF(desc, o.FROM, o.TO, o.FPS), o.FPS))) {
            std::fprintf(stderr, "Unable to write the chapters for the video.\n");
            cleanup();
            return 1;
        }
        const std::string ffmpeg = HOST_FINDPROGRAM("ffmpeg", std::getenv("PATH"));
        if (ffmpeg.empty() || !host_spawn(ffmpeg, HOST_FFMPEGARGS(o, W, bandH, wav, chapters, temp, has_soxr(ffmpeg)),
                                          &pipe, &error, errors)) {
            std::fprintf(stderr, "%s\n",
                         ffmpeg.empty() ? "ffmpeg not found: install it or use -capture DIR" : error.c_str());
            cleanup();
            return 1;
        }
        const size_t bytes = static_cast<size_t>(W) * static_cast<size_t>(bandH) * 3;
        write = [&pipe, bytes](const uint8_t *rgb, int64_t) -> std::string {
            return host_pipewrite(&pipe, rgb, bytes) ? "" : "ffmpeg stopped reading the frames.";
        };
        cancel = std::make_unique<CancelSignals>();
    }

    HOST_READBACK readback;
    int failed = 0;
    if (write && !readback.START(W, bandY, bandH, kReadDepth, write))
        failed = 1; // said below
    std::vector<double> partTimes[HOST_MAXPARTS], allTimes;
    int64_t done = 0;
    const steady::time_point start = steady::now();
    steady::time_point lastProgress = start;
    bool going = true;
    for (; done < total && going && !failed && !g_cancelled; ++done) {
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
    // ffmpeg's end, when it is the cause, is said in its own line below.
    const int code = o.MODE == HOST_MODE_VIDEO ? host_pipeclose(&pipe) : 0;
    if (failed && !readback.ERROR().empty() && code == 0)
        std::fprintf(stderr, "%s\n", readback.ERROR().c_str());
    if (!failed && done < total) {
        std::fprintf(stderr, "Stopped at frame %lld of %lld.\n", static_cast<long long>(done),
                     static_cast<long long>(total));
        failed = 1;
    }
    if (o.MODE == HOST_MODE_VIDEO) {
        cancel.reset();
        if (code != 0) {
            const std::string why = HOST_FFMPEGERROR(host_readtext(errors));
            std::fprintf(stderr, "Unable to write the video %s: ffmpeg failed (exit code %d)%s%s.\n", o.VIDEO.c_str(),
                         code, why.empty() ? "" : ": ", why.c_str());
            failed = 1;
        } else if (!failed && std::rename(temp.c_str(), o.VIDEO.c_str()) != 0) {
            std::fprintf(stderr, "Unable to write the video %s: %s.\n", o.VIDEO.c_str(), std::strerror(errno));
            failed = 1;
        } else if (!failed) {
            temp.clear(); // it is the output now
        }
        cleanup();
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

HOST_VIDEOSETTINGS HOST_SETTINGSOF(const HOST_OPTIONS &O)
{
    HOST_VIDEOSETTINGS v;
    v.FFV1 = O.LOSSLESS;
    switch (O.PROFILE) {
        case HOST_WEB: // the quick preview: four-second groups, the preset's B-frames
            v.GOP = O.FPS * 4;
            break;
        case HOST_UPLOAD:
            // What the video sites recommend for 1080p and 4K at 60 fps: closed
            // groups of half the frame rate, two consecutive B-frames, AAC-LC at
            // 384 kbit/s.
            v.CRF = 18;
            v.PRESET = "slow";
            v.GOP = std::max(1, O.FPS / 2);
            v.BFRAMES = 2;
            v.AUDIOKBPS = 384;
            break;
        case HOST_MASTER:
            v.CRF = 8;
            v.PRESET = "slow";
            v.GOP = std::max(1, O.FPS);
            v.AUDIOKBPS = 384;
            break;
    }
    if (O.CRF >= 0)
        v.CRF = O.CRF;
    if (!O.PRESET.empty())
        v.PRESET = O.PRESET;
    v.GOP = std::max(1, v.GOP);
    return v;
}

std::vector<HOST_CHAPTER> HOST_CHAPTERSOF(const HOST_DESC &DESC, int32_t FROM, int32_t TO, int32_t FPS)
{
    std::vector<HOST_CHAPTER> out;
    if (FPS <= 0)
        return out;
    const int64_t frames = HOST_FRAMECOUNT(FROM, TO, FPS);
    for (int64_t n = 0; n < frames; ++n) {
        const int32_t t = HOST_FRAMETIME(FROM, FPS, n);
        const int32_t part = DESC.PARTAT ? DESC.PARTAT(t) : 1;
        if (out.empty() || out.back().PART != part)
            out.push_back({part, n, n, "part " + std::to_string(part)});
        out.back().END = n + 1;
    }
    return out;
}

// The encoder's threads: as many as the frames are drawn with when
// LP_NUM_THREADS says so (a render farm's chunk sets it to the processors it
// was given; libx264's own default follows the machine's processor count,
// and its stream header names the count, so chunks made on machines of
// other sizes would not join by stream copy); 0: ffmpeg's default.
static int32_t encoder_threads()
{
    const char *text = std::getenv("LP_NUM_THREADS");
    if (text == nullptr || *text == '\0' || std::strlen(text) > 3)
        return 0;
    for (const char *c = text; *c != '\0'; ++c)
        if (*c < '0' || *c > '9')
            return 0;
    const int32_t n = std::atoi(text);
    return n >= 1 && n <= 256 ? n : 0;
}

std::vector<std::string> HOST_FFMPEGARGS(const HOST_OPTIONS &O, int32_t W, int32_t H, const std::string &WAV,
                                         const std::string &CHAPTERS, const std::string &OUT, bool SOXR)
{
    const bool mkv = is_mkv(O.VIDEO);
    const bool sound = !WAV.empty();
    const HOST_VIDEOSETTINGS v = HOST_SETTINGSOF(O);
    // "file:" keeps names that look like options or protocols plain file names.
    std::vector<std::string> args = {"ffmpeg",
                                     "-hide_banner",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pixel_format",
                                     "rgb24",
                                     "-video_size",
                                     std::to_string(W) + "x" + std::to_string(H),
                                     "-framerate",
                                     std::to_string(O.FPS),
                                     "-i",
                                     "pipe:0"};
    int inputs = 1;
    if (sound) {
        args.insert(args.end(), {"-i", "file:" + WAV});
        ++inputs;
    }
    if (!CHAPTERS.empty())
        args.insert(args.end(), {"-f", "ffmetadata", "-i", "file:" + CHAPTERS});
    args.insert(args.end(), {"-map", "0:v:0"});
    if (sound)
        args.insert(args.end(), {"-map", "1:a:0"});
    if (!CHAPTERS.empty())
        args.insert(args.end(), {"-map_chapters", std::to_string(inputs)});
    if (v.FFV1) {
        // FFV1 in RGB (bgr0 holds rgb24's bytes, reordered): the frames as
        // drawn, tagged as the sRGB pictures they are. Every frame a key
        // frame; a fixed slice count (else it follows the encoder's threads)
        // keeps the stream header the same on every machine.
        args.insert(args.end(), {"-c:v",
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
                                 "iec61966-2-1"});
    } else {
        // H.264 with settings named in full rather than left to the defaults
        // of the installed ffmpeg; 4:2:0 needs even sizes. The conversion is
        // BT.709's into limited range, and the stream says so: players and
        // video sites read untagged HD as BT.709, and swscale's own default
        // is BT.601.
        args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709:out_range=tv",
                                 "-c:v", "libx264", "-preset", v.PRESET, "-crf", std::to_string(v.CRF), "-profile:v",
                                 "high", "-pix_fmt", "yuv420p", "-g", std::to_string(v.GOP)});
        if (v.BFRAMES >= 0)
            args.insert(args.end(), {"-bf", std::to_string(v.BFRAMES)});
        args.insert(args.end(), {"-x264-params", "open-gop=0", "-color_range", "tv", "-colorspace", "bt709",
                                 "-color_primaries", "bt709", "-color_trc", "bt709"});
    }
    if (const int32_t threads = encoder_threads(); threads > 0)
        args.insert(args.end(), {"-threads", std::to_string(threads)});
    if (sound) {
        // The song's samples resampled once, to the 48 kHz of video; FLAC
        // keeps 24 bits of the result (no dither: its noise would differ from
        // run to run, and a range made in pieces must sound as one run).
        std::string resample =
            SOXR ? "aresample=resampler=soxr:precision=28:osr=48000" : "aresample=filter_size=64:cutoff=0.98:osr=48000";
        if (mkv)
            resample += ":osf=s32";
        args.insert(args.end(), {"-af", resample, "-ar", "48000", "-ac", "2"});
    }
    if (mkv) {
        // FLAC: the song's samples from the first on (AAC's priming samples
        // would shift the sound, Matroska having no edit list).
        if (sound)
            args.insert(args.end(), {"-c:a", "flac"});
        args.insert(args.end(), {"-f", "matroska"});
    } else {
        // AAC-LC; the index in front of the data, so that a browser plays the
        // file while it downloads.
        if (sound)
            args.insert(args.end(),
                        {"-c:a", "aac", "-profile:a", "aac_low", "-b:a", std::to_string(v.AUDIOKBPS) + "k"});
        args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
    }
    args.push_back("file:" + OUT);
    return args;
}

int host_frames(int ARGC, char **ARGV, const HOST_OPTIONS &O)
{
    const HOST_OPTIONS &o = O;
    const HOST_DESC &desc = host_state().DESC;
    // Checked before anything is started, so a missing encoder costs nothing.
    if (o.MODE == HOST_MODE_VIDEO && HOST_FINDPROGRAM("ffmpeg", std::getenv("PATH")).empty()) {
        std::fputs("ffmpeg not found: install it or use -capture DIR\n", stderr);
        return 1;
    }
    // So is an output that cannot be written.
    const std::string unwritable = o.MODE == HOST_MODE_VIDEO     ? HOST_CHECKOUTPUT(o.VIDEO, "the video")
                                   : o.MODE == HOST_MODE_CAPTURE ? HOST_CHECKDIR(o.DIR)
                                                                 : "";
    if (!unwritable.empty()) {
        std::fprintf(stderr, "%s\n", unwritable.c_str());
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
