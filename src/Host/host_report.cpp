// The benchmark's figures and report and the progress line of the offline
// modes; see host_local.h for the contract.
#include "host_local.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Turns measured numbers and raw text into the strings that the offline modes print or pass to
// ffmpeg; it keeps no state between calls and writes no output itself. For the benchmark,
// HOST_STATSOF condenses the frame times of each part and of the whole run, HOST_PEAKKB supplies
// the memory figure, and the filled report goes to either HOST_BENCHTEXT or HOST_BENCHJSON, which
// share bench_fps and so agree on the rate. The functions after them stand alone and serve the
// progress line, the closing line, ffmpeg's failure message and the chapter file.
HOST_STATS HOST_STATSOF(std::vector<double> TIMES)
{
    HOST_STATS s;
    s.FRAMES = static_cast<int64_t>(TIMES.size());
    // An empty set leaves FRAMES at 0, which both reports test to leave a part out.
    if (TIMES.empty())
        return s;
    // TIMES is a copy, so the caller's order survives; every figure below relies on the sorted
    // order.
    std::sort(TIMES.begin(), TIMES.end());
    const size_t n = TIMES.size();
    s.MIN = TIMES.front();
    s.MAX = TIMES.back();
    s.MEDIAN = n % 2 ? TIMES[n / 2] : (TIMES[n / 2 - 1] + TIMES[n / 2]) / 2.0;
    // Nearest rank: the smallest value with at least 95 % of the set at or below it.
    const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
    // With 30 times, 0.95 * 30 = 28.5 rounds up to rank 29, which is index 28.
    s.P95 = TIMES[std::max<size_t>(rank, 1) - 1];
    return s;
}

int64_t HOST_PEAKKB(const std::string &STATUS)
{
    // The newline in the pattern ties the match to the start of a line; the very first line has
    // none before it and is tested separately.
    size_t at = STATUS.rfind("\nVmHWM:");
    if (at != std::string::npos)
        ++at;
    else if (STATUS.compare(0, 6, "VmHWM:") == 0)
        at = 0;
    else
        return -1;
    char *end = nullptr;
    // strtoll skips the blanks after the label and stops at the unit; if it finds no digits, end
    // does not move and the result is -1, the same as for a missing line.
    const long long kb = std::strtoll(STATUS.c_str() + at + 6, &end, 10);
    return end == STATUS.c_str() + at + 6 ? -1 : kb;
}

static std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string format(const char *fmt, ...)
{
    // Longer results are cut to 511 characters, so reports are joined from several short pieces.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

static double bench_fps(const HOST_BENCHREPORT &B)
{
    return B.SECONDS > 0 ? static_cast<double>(B.ALL.FRAMES) / B.SECONDS : 0.0;
}

std::string HOST_BENCHTEXT(const HOST_BENCHREPORT &B)
{
    std::string t = format("driftmarrow benchmark: %d x %d, fixed step %d fps, show time %d-%d ms, %lld frames\n",
                           B.WIDTH, B.HEIGHT, B.FPS, B.FROM, B.TO, static_cast<long long>(B.ALL.FRAMES));
    t += format("start-up: %d ms (loading %d ms, precomputation %d ms, music %d ms)\n", B.STARTUPMS, B.LOADINGMS,
                B.PRECOMPUTEMS, B.MUSICMS);
    t += "frame time in ms   frames      min   median      p95      max\n";
    auto row = [&](const char *name, const HOST_STATS &s) {
        t += format("  %-15s %7lld %8.2f %8.2f %8.2f %8.2f\n", name, static_cast<long long>(s.FRAMES), s.MIN, s.MEDIAN,
                    s.P95, s.MAX);
    };
    for (int p = 0; p < HOST_MAXPARTS; ++p) {
        if (B.PARTS[p].FRAMES == 0)
            continue;
        const std::string name = "part " + std::to_string(p + 1);
        row(name.c_str(), B.PARTS[p]);
    }
    row("all", B.ALL);
    t += format("frames per second: %.1f (%lld frames in %.2f s)\n", bench_fps(B), static_cast<long long>(B.ALL.FRAMES),
                B.SECONDS);
    t += B.PEAKKB >= 0 ? format("peak resident memory: %lld kB\n", static_cast<long long>(B.PEAKKB))
                       : std::string("peak resident memory: unknown\n");
    return t;
}

static std::string stats_json(const HOST_STATS &s)
{
    // The braces are left to the caller, so that a part's number can precede these members in the
    // same object.
    return format("\"frames\":%lld,\"min_ms\":%.3f,\"median_ms\":%.3f,\"p95_ms\":%.3f,\"max_ms\":%.3f",
                  static_cast<long long>(s.FRAMES), s.MIN, s.MEDIAN, s.P95, s.MAX);
}

std::string HOST_BENCHJSON(const HOST_BENCHREPORT &B)
{
    std::string j = format("{\"width\":%d,\"height\":%d,\"step_fps\":%d,\"from_ms\":%d,\"to_ms\":%d,"
                           "\"startup_ms\":%d,\"loading_ms\":%d,\"precompute_ms\":%d,\"music_ms\":%d,\"parts\":[",
                           B.WIDTH, B.HEIGHT, B.FPS, B.FROM, B.TO, B.STARTUPMS, B.LOADINGMS, B.PRECOMPUTEMS, B.MUSICMS);
    // The comma depends on what was written, not on p: if only parts 2 and 4 have frames, part 2
    // must come without one.
    bool first = true;
    for (int p = 0; p < HOST_MAXPARTS; ++p) {
        if (B.PARTS[p].FRAMES == 0)
            continue;
        j += format("%s{\"part\":%d,", first ? "" : ",", p + 1) + stats_json(B.PARTS[p]) + "}";
        first = false;
    }
    j += "],\"all\":{" + stats_json(B.ALL) + "}";
    // An unknown peak stays a negative number here, where the text report says so in words.
    j += format(",\"wall_s\":%.3f,\"fps\":%.2f,\"peak_rss_kb\":%lld}\n", B.SECONDS, bench_fps(B),
                static_cast<long long>(B.PEAKKB));
    return j;
}

std::string HOST_PROGRESS(int64_t DONE, int64_t TOTAL, double SECONDS)
{
    const double fps = SECONDS > 0 ? static_cast<double>(DONE) / SECONDS : 0.0;
    // 100 of 250 frames in 4 s is 25 fps, so 150 / 25 = 6 s are left; without a rate, -1 selects
    // the unknown text.
    const long long left = fps > 0 ? static_cast<long long>(std::ceil(static_cast<double>(TOTAL - DONE) / fps)) : -1;
    std::string t =
        format("frame %lld/%lld, %.1f fps, ", static_cast<long long>(DONE), static_cast<long long>(TOTAL), fps);
    return t + (left >= 0 ? std::to_string(left) + " s left" : std::string("time left unknown"));
}


std::string HOST_DONE(int64_t FRAMES, double SECONDS)
{
    const double fps = SECONDS > 0 ? static_cast<double>(FRAMES) / SECONDS : 0.0;
    return format("%lld frames in %.2f s (%.2f fps)", static_cast<long long>(FRAMES), SECONDS, fps);
}

std::string HOST_FFMPEGERROR(const std::string &TEXT)
{
    // Its last line with something in it; ffmpeg ends with the reason.
    std::string last;
    size_t start = 0;
    while (start < TEXT.size()) {
        size_t end = TEXT.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = TEXT.size();
        std::string line = TEXT.substr(start, end - start);
        const size_t a = line.find_first_not_of(" \t");
        // Closing dots and exclamation marks go too, since the caller ends the sentence itself. A
        // line of blanks or such marks alone leaves the previous candidate in place.
        const size_t b = line.find_last_not_of(" \t.!");
        if (a != std::string::npos && b != std::string::npos && b >= a)
            last = line.substr(a, b - a + 1);
        start = end + 1;
    }
    // One line of ours: nothing that would start another or move the cursor.
    for (char &c : last)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    constexpr size_t kLongest = 300;
    if (last.size() > kLongest)
        last = last.substr(0, kLongest) + "...";
    return last;
}

std::string HOST_FFMETADATA(const std::vector<HOST_CHAPTER> &CHAPTERS, int32_t FPS)
{
    std::string text = ";FFMETADATA1\n";
    for (const HOST_CHAPTER &c : CHAPTERS) {
        char head[160];
        // The time base is one frame, so START and END are plain frame numbers: at 60 fps,
        // START=120 means 2 s. The title is appended outside this buffer, so its length is not
        // limited by it.
        std::snprintf(head, sizeof head, "[CHAPTER]\nTIMEBASE=1/%d\nSTART=%lld\nEND=%lld\ntitle=", FPS,
                      static_cast<long long>(c.FIRST), static_cast<long long>(c.END));
        // The title is ours ("part N"); the format's special characters are
        // escaped all the same.
        std::string title;
        for (char ch : c.TITLE) {
            if (ch == '=' || ch == ';' || ch == '#' || ch == '\\' || ch == '\n')
                title += '\\';
            title += ch;
        }
        text += head + title + "\n";
    }
    return text;
}
