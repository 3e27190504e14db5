// The switches of the offline modes; see capture.h for the contract.
#include "demo/export/capture.h"
#include "demo/export/capture_local.h"

#include "demo/show/show.h"

#include "Base.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

const SYS_SWITCH_t CAPTURE_SWITCHES[] = {
    {"capture", 1, 1, 0, "DIR",
     "draw every frame at a fixed step into DIR/frame_NNNNNN.png and the music into DIR/music.wav"},
    {"video", 1, 1, 0, "FILE", "the same as a video (.mp4 or .mkv) made by ffmpeg"},
    {"bench", 0, 0, 0, nullptr, "time the start-up and every frame at a fixed step, report"},
    {"bench-json", 0, 0, 0, nullptr, "the same report as one JSON line"},
    {"fps", 1, 1, 1000, "N", "the fixed step: N frames per second (default 60); alone, the show's clock counts frames"},
    {"from", 1, 0, MUSICLENGTH, "MS", "start of the show time range of -capture, -video, -bench"},
    {"to", 1, 0, MUSICLENGTH, "MS", "end of that range (default 185000)"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

static bool is_switch(const char *arg, const char *name)
{
    return SYS_CfgIsSwitch(arg, name);
}

static bool parse_int(const char *text, long lo, long hi, int32_t *out)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != 0 || v < lo || v > hi)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool capture_endswith(const std::string &s, const char *tail)
{
    const size_t n = std::strlen(tail);
    return s.size() > n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

bool CAPTURE_PARSE(int ARGC, char **ARGV, CAPTURE_OPTIONS *OPTIONS, std::string *ERROR)
{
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
            if (o.MODE != CAPTURE_BENCH)
                ++modes;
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
        } else if (const SYS_SWITCH_t *other =
                       (is_switch(a, "from") || is_switch(a, "to")) ? nullptr : SYS_CfgFind(a)) {
            i += other->values; // its values are not ours ("-debug-log -fps" names a file)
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
    if (o.MODE == CAPTURE_VIDEO && !capture_endswith(o.VIDEO, ".mp4") && !capture_endswith(o.VIDEO, ".mkv")) {
        *ERROR = "-video: the file name must end in .mp4 or .mkv.";
        return false;
    }
    *OPTIONS = o;
    return true;
}
