// musicgen: renders the show's soundtrack and its sync data from the text
// score in content/music/. Output: "music.ogg", "01.rms" .. "14.rms" and
// "music.msd" (optionally "music.wav"). Deterministic: the same score and
// the same binary give the same bytes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dsp.h"
#include "render.h"
#include "score.h"

#ifndef MUSICGEN_DEFAULT_SCORE
// The path is relative, so the default only resolves when the tool runs from the directory that
// holds content/. A build can define the macro to point elsewhere; it must be a string literal,
// since the usage text prints it with %s.
#define MUSICGEN_DEFAULT_SCORE "content/music/score.txt"
#endif

namespace {

// Passed to libvorbis, where a higher value means better sound and a larger file. Any change
// alters the bytes of music.ogg.
constexpr float kOggQuality = 0.5f;

// The caller picks the stream: --help prints to stdout and exits with 0, while a bad command line
// prints to stderr and exits with 2.
void usage(FILE *f)
{
    std::fprintf(f,
                 "usage: musicgen [--score FILE] [--wav] [--stats] OUTDIR\n"
                 "Renders the soundtrack and writes into OUTDIR (created if missing):\n"
                 "  music.ogg        the mix, 44100 Hz stereo Ogg Vorbis\n"
                 "  01.rms .. 14.rms loudness of each track, one 16-bit value per 10 ms\n"
                 "  music.msd        note records, 8 bytes each, in time order\n"
                 "Options:\n"
                 "  --score FILE  score to render (default: %s)\n"
                 "  --wav         also write the mix as music.wav\n"
                 "  --stats       print the loudness of every section and of the whole\n"
                 "  --help        show this text\n",
                 MUSICGEN_DEFAULT_SCORE);
}

bool readText(const std::string &path, std::string &text, std::string &err)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = "cannot read score " + path + ": " + std::strerror(errno);
        return false;
    }
    // An empty score is not an error here: the text comes back empty and the parser decides what
    // to make of it.
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

bool writeFile(const std::filesystem::path &p, const std::vector<uint8_t> &bytes, std::string &err)
{
    FILE *f = std::fopen(p.c_str(), "wb");
    if (!f) {
        err = "cannot write " + p.string() + ": " + std::strerror(errno);
        return false;
    }
    // An empty vector may have a null data pointer, so fwrite is skipped; the count 0 still equals
    // the size and an empty file results.
    size_t n = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    bool ok = n == bytes.size();
    // fclose writes out what stdio still buffers, so a full disk may show up only here. Its result
    // counts as much as that of fwrite.
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        err = "cannot write " + p.string() + ": " + std::strerror(errno);
    return ok;
}

// Returns 1 so that callers can print and leave in one statement; bad usage returns 2 instead.
int fail(const std::string &msg)
{
    std::fprintf(stderr, "musicgen: %s\n", msg.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::string scorePath = MUSICGEN_DEFAULT_SCORE;
    std::string outDir;
    bool wav = false, stats = false;
    // Arguments are handled strictly left to right: --help ends the run at once, but an error in
    // front of it is reported first.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--wav") {
            wav = true;
        } else if (a == "--stats") {
            stats = true;
        } else if (a == "--score") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "musicgen: --score needs a file name\n");
                usage(stderr);
                return 2;
            }
            // The next argument is taken as it is, even when it starts with a dash, and the
            // increment keeps the loop from reading it again as a directory.
            scorePath = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "musicgen: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        } else if (outDir.empty()) {
            // An empty argument also lands here and leaves outDir empty, so it ends in the "no
            // output directory" message below.
            outDir = a;
        } else {
            std::fprintf(stderr, "musicgen: more than one output directory given\n");
            usage(stderr);
            return 2;
        }
    }
    if (outDir.empty()) {
        std::fprintf(stderr, "musicgen: no output directory given\n");
        usage(stderr);
        return 2;
    }

    std::string text, err;
    if (!readText(scorePath, text, err))
        return fail(err);
    mg::Score score;
    // The parser's message already starts with the line number, so the prefix gives the familiar
    // "score.txt:12: message" form.
    if (!mg::mgParseScore(text, score, err))
        return fail(scorePath + ":" + err);

    std::error_code ec;
    std::filesystem::path dir(outDir);
    // The score has been read and parsed by now, so a bad one creates no directory. An existing
    // directory is no error; the is_directory test catches a path that is something else.
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir))
        return fail("cannot create output directory " + outDir + ": " + (ec ? ec.message() : "not a directory"));

    mg::Rendered r;
    mg::mgRender(score, r);
    std::vector<uint8_t> ogg;
    // Encoding comes before the first write, so a refused encoder setup leaves no output files
    // behind.
    if (!mg::mgEncodeOgg(r.pcm, mg::kRate, kOggQuality, ogg, err))
        return fail(err);

    if (!writeFile(dir / "music.ogg", ogg, err))
        return fail(err);
    for (int t = 0; t < mg::kNumTracks; ++t) {
        char name[16];
        // Tracks count from 0 here and from 1 in the file names: index 0 gives "01.rms" and index
        // 13 gives "14.rms".
        std::snprintf(name, sizeof name, "%02d.rms", t + 1);
        if (!writeFile(dir / name, mg::mgEncodeRms(r.rms[size_t(t)]), err))
            return fail(err);
    }
    if (!writeFile(dir / "music.msd", mg::mgEncodeSync(r.sync), err))
        return fail(err);
    if (wav && !writeFile(dir / "music.wav", mg::mgEncodeWav(r.pcm, mg::kRate, 2), err))
        return fail(err);

    if (stats) {
        // Section limits are multiples of the pattern length. At the default 10666 ms the break
        // runs from 117326 to 127992 ms. A section that begins past the end of the audio prints
        // -200.0.
        const double p = score.patternMs;
        struct Section {
            const char *name;
            double from, to;
        } sections[] = {
            {"intro    patterns 0-4  ", 0, 5 * p},       {"build    patterns 5-7  ", 5 * p, 8 * p},
            {"full     patterns 8-10 ", 8 * p, 11 * p},  {"break    pattern 11    ", 11 * p, 12 * p},
            {"climax   patterns 12-14", 12 * p, 15 * p}, {"outro    patterns 15-  ", 15 * p, score.lengthMs},
        };
        for (const Section &s : sections)
            std::printf("%s %7.1f dBFS\n", s.name, mg::mgLevelDbfs(r.pcm, s.from, s.to));
        // Both figures are measured on the final 16-bit samples, so they include the limiter, the
        // fades and the rounding.
        std::printf("integrated %.1f LUFS, true peak %.1f dBTP\n", mg::mgMixLufs(r.pcm), mg::mgMixTruePeakDb(r.pcm));
        std::printf("notes %zu, audio %.1f s, ogg %zu bytes\n", r.sync.size(), double(r.pcm.size() / 2) / mg::kRate,
                    ogg.size());
    }
    return 0;
}
