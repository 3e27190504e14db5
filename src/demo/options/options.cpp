// The command line read into the options record; see options.h.
#include "demo/options/options.h"

#include "Base.h"
#include "Dialogs.h"
#include "FR.h"
#include "TL.h"
#include "TM.h"
#include "WM.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>

const SYS_SWITCH_t OPTIONS_SHOWSWITCHES[] = {
    {"help", 0, 0, 0, nullptr, "this list"},
    {"version", 0, 0, 0, nullptr, "the program's version, its data pack and commit, and the GL renderer"},
    {"debug", 0, 0, 0, nullptr, "debug overlay; arrows, Home, Page Up/Down seek"},
    {"speed", 1, 1, 100000, "N", "run the show clock N times as fast"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

const SYS_SWITCH_t OPTIONS_EXPORTSWITCHES[] = {
    {"shot", 2, 0, OPTIONS_SHOWLENGTH, "MS FILE", "save the frame at show time MS as a PNG and end"},
    {"capture", 1, 1, 0, "DIR",
     "draw every frame at a fixed step into DIR/frame_NNNNNN.png and the music into DIR/music.wav"},
    {"video", 1, 1, 0, "FILE", "the same as a video (.mp4 or .mkv) made by ffmpeg"},
    {"bench", 0, 0, 0, nullptr, "time the start-up and every frame at a fixed step, report"},
    {"bench-json", 0, 0, 0, nullptr, "the same report as one JSON line"},
    {"fps", 1, 1, 1000, "N", "the fixed step: N frames per second (default 60); alone, the show's clock counts frames"},
    {"from", 1, 0, OPTIONS_SHOWLENGTH, "MS", "start of the show time range of -capture, -video, -bench"},
    {"to", 1, 0, OPTIONS_SHOWLENGTH, "MS", "end of that range (default 185000)"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

const SYS_SWITCH_t OPTIONS_LIVESWITCHES[] = {
    {"data", 1, 1, 0, "DIR", "read the show's files from the directory tree DIR (as qvpack extract writes it)"},
    {"live", 0, 0, 0, nullptr, "with -data: reload what changes in DIR while the show plays; Space, L, R keys"},
    {"loop", 2, 0, OPTIONS_SHOWLENGTH, "A B", "play the show time from A to B ms over and over"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

// Every table, in the order the check and the help see them.
static const SYS_SWITCH_t *const TABLES[] = {OPTIONS_SHOWSWITCHES, DLG_SWITCHES,  WM_SWITCHES, OPTIONS_EXPORTSWITCHES,
                                             OPTIONS_LIVESWITCHES, BASE_SWITCHES, TL_SWITCHES, FR_SWITCHES,
                                             TM_SWITCHES};

void OPTIONS_DECLARE(void)
{
    for (const SYS_SWITCH_t *table : TABLES)
        SYS_CfgDeclare(table);
}

namespace {

bool ends_with(const std::string &s, const char *tail)
{
    const size_t n = std::strlen(tail);
    return s.size() > n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// A value the check found to be a whole number in its range.
int32_t number(const char *text)
{
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

std::string absolute(const std::string &name)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(name, ec);
    return ec ? name : p.string();
}

bool given(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i)
        if (SYS_CfgIsSwitch(argv[i], name))
            return true;
    return false;
}

} // namespace

int OPTIONS_PARSE(int ARGC, char **ARGV, OPTIONS *OUT, std::string *ERROR)
{
    OPTIONS_DECLARE();
    auto refuse = [&](const std::string &text) {
        if (ERROR)
            *ERROR = text;
        return 2;
    };
    OPTIONS o;
    // The list and the version answer whatever else the line holds.
    if (given(ARGC, ARGV, "help") || given(ARGC, ARGV, "version")) {
        o.MODE = given(ARGC, ARGV, "help") ? OPTIONS_HELP : OPTIONS_VERSION;
        *OUT = o;
        return -1;
    }
    std::string error;
    if (SYS_CfgCheck(ARGC, ARGV, &error) != 0)
        return refuse(error);

    int modes = 0;
    bool toGiven = false, tqGiven = false, badVideo = false;
    int32_t w = 0, h = 0; // the first -width, -height and -tq count, as the dialog takes them
    for (int i = 1; i < ARGC; ++i) {
        const char *a = ARGV[i];
        const SYS_SWITCH_t *row = SYS_CfgFind(a); // the check found every word
        if (!row)
            continue;
        const char *value = row->values > 0 ? ARGV[i + 1] : nullptr;
        auto is = [a](const char *name) { return SYS_CfgIsSwitch(a, name); };
        if (is("shot")) {
            if (!*ARGV[i + 2])
                return refuse("-shot needs a file name after the time (see -help)");
            o.SHOTS.push_back({number(value), absolute(ARGV[i + 2])});
        } else if (is("capture") || is("video")) {
            const bool video = is("video");
            if (!*value)
                return refuse(video ? "-video needs a file name." : "-capture needs a directory.");
            if (video && !ends_with(value, ".mp4") && !ends_with(value, ".mkv"))
                badVideo = true;
            (video ? o.VIDEO : o.DIR) = absolute(value);
            o.MODE = video ? OPTIONS_VIDEO : OPTIONS_CAPTURE;
            ++modes;
        } else if (is("bench") || is("bench-json")) {
            modes += o.MODE != OPTIONS_BENCH;
            o.MODE = OPTIONS_BENCH;
            o.JSON = o.JSON || is("bench-json");
        } else if (is("fps")) {
            o.FPS = number(value);
            o.FPSGIVEN = true;
        } else if (is("from")) {
            o.FROM = number(value);
        } else if (is("to")) {
            o.TO = number(value);
            toGiven = true;
        } else if (is("width")) {
            w = w ? w : number(value);
        } else if (is("height")) {
            h = h ? h : number(value);
        } else if (is("speed")) {
            o.SPEED = number(value);
        } else if (is("debug")) {
            o.DEBUG = true;
        } else if (is("nosound")) {
            o.NOSOUND = true;
        } else if (is("data")) {
            if (!*value)
                return refuse("-data needs a directory.");
            o.DATA = absolute(value);
        } else if (is("live")) {
            o.LIVE = true;
        } else if (is("loop")) {
            char *end = nullptr;
            const long to = std::strtol(ARGV[i + 2], &end, 10);
            if (!*ARGV[i + 2] || *end || to < 0 || to > OPTIONS_SHOWLENGTH)
                return refuse("-loop needs two times in ms, 0 to 185000 (see -help)");
            o.LOOPFROM = number(value);
            o.LOOPTO = static_cast<int32_t>(to);
            if (o.LOOPTO <= o.LOOPFROM)
                return refuse("-loop: the end must be later than the start.");
        } else if (is("tq")) {
            o.TQ = tqGiven ? o.TQ : number(value);
            tqGiven = true;
        }
        i += row->values;
    }
    if (modes > 1)
        return refuse("Give only one of -capture, -video and -bench.");
    if (!o.SHOTS.empty() && modes > 0)
        return refuse("Give -shot or one of -capture, -video and -bench, not both (see -help).");
    if (!o.SHOTS.empty())
        o.MODE = OPTIONS_SHOTS;
    if (o.TO <= o.FROM)
        return refuse(toGiven ? "-to must be later than -from." : "-from must be earlier than the end of the show.");
    if (badVideo)
        return refuse("-video: the file name must end in .mp4 or .mkv.");
    std::error_code dirError;
    if (!o.DATA.empty() && !std::filesystem::is_directory(o.DATA, dirError))
        return refuse("-data: " + o.DATA + " is not a directory.");
    if (o.LIVE && o.DATA.empty())
        return refuse("-live needs -data DIR: the directory to watch.");
    if (o.LIVE && o.UNATTENDED())
        return refuse("-live plays the show on screen; give it without -shot, -capture, -video and -bench.");
    // One side alone gives the other for the 16:9 band.
    if (w > 0 && h > 0) {
        o.WIDTH = w;
        o.HEIGHT = h;
    } else if (w > 0) {
        o.WIDTH = w;
        o.HEIGHT = static_cast<int32_t>(std::nearbyint(static_cast<double>(w) / 16.0 * 9.0));
    } else if (h > 0) {
        o.HEIGHT = h;
        o.WIDTH = static_cast<int32_t>(std::nearbyint(static_cast<double>(h) / 9.0 * 16.0));
    }
    *OUT = o;
    return -1;
}

namespace {

enum Group { SHOWGROUP, LIVEGROUP, EXPORTGROUP, DEBUGGROUP, LOGGROUP };

// The framework's switches: the log's (its file and the modules' detail
// lines) or the other debugging aids (memory checks, processor and texture
// format flags).
Group framework_group(const char *name)
{
    if (std::strcmp(name, "v") == 0 || std::strcmp(name, "c") == 0)
        return LOGGROUP;
    for (const char *aid : {"debug-memalloc", "debug-memleak", "debug-dfree"})
        if (std::strcmp(name, aid) == 0)
            return DEBUGGROUP;
    return std::strncmp(name, "debug-", 6) == 0 ? LOGGROUP : DEBUGGROUP;
}

Group group_of(const SYS_SWITCH_t *table, const SYS_SWITCH_t *row)
{
    if (table == OPTIONS_EXPORTSWITCHES)
        return EXPORTGROUP;
    if (table == OPTIONS_LIVESWITCHES)
        return LIVEGROUP;
    if (table == OPTIONS_SHOWSWITCHES)
        return std::strcmp(row->name, "debug") == 0 ? DEBUGGROUP : SHOWGROUP;
    if (table == DLG_SWITCHES || table == WM_SWITCHES)
        return SHOWGROUP;
    return framework_group(row->name);
}

// One line as SYS_CfgHelp writes it: "-name ARGS" padded to 22 columns.
std::string help_line(const SYS_SWITCH_t *row)
{
    std::string left = std::string("-") + row->name;
    if (row->args)
        left += std::string(" ") + row->args;
    left.resize(std::max<size_t>(left.size() + 1, 22), ' ');
    return "  " + left + (row->help ? row->help : "") + "\n";
}

} // namespace

std::string OPTIONS_HELPTEXT(void)
{
    OPTIONS_DECLARE();
    static const char *const heads[] = {
        "The show:\n",
        "Live editing (for show makers):\n",
        "Pictures, video and benchmark (nobody needs to be there; -width and -height give the frame):\n",
        "Debugging:\n",
        "The framework's log switches:\n",
    };
    std::string text = "driftmarrow - a real-time audiovisual show\n"
                       "Switches are written with -, -- or /, in any case; -shot may be given several times.\n";
    for (int g = SHOWGROUP; g <= LOGGROUP; ++g) {
        text += std::string("\n") + heads[g];
        for (const SYS_SWITCH_t *table : TABLES)
            for (const SYS_SWITCH_t *row = table; row->name; ++row)
                if (group_of(table, row) == g)
                    text += help_line(row);
    }
    return text +
           "\nExit codes: 0 done, 1 a failure (a missing or damaged file, no display, no GL), 2 wrong switches.\n";
}
