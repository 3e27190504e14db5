// The command line read into the options record; see Host.h.
#include "host_local.h"

#include "Base.h"
#include "Dialogs.h"
#include "FR.h"
#include "Sync.h"
#include "TL.h"
#include "TM.h"
#include "WM.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>

namespace {

// A row holds the name, the number of values, the smallest and largest number, the value's name in
// the help and the help text. A nameless row ends the table, and the loops below stop at it. The
// editor's address is optional, so its row counts 0 values and HOST_PARSE takes the word out
// beforehand.
SYS_SWITCH_t g_showswitches[] = {
    {"help", 0, 0, 0, nullptr, "this list (-h too)"},
    {"version", 0, 0, 0, nullptr, "the program's version, its data pack and commit, and the GL renderer"},
    {"debug", 0, 0, 0, nullptr, "debug overlay; arrows, Home, Page Up/Down seek"},
    {"speed", 1, 1, 100000, "N", "run the show clock N times as fast"},
    {"sync-editor", 0, 0, 0, "[HOST:PORT]",
     "play with a GNU Rocket sync editor (default 127.0.0.1:1338): its keys set the show's tracks"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

// Not const, because set_length fills in the largest value of shot, from and to, and the help of
// to, once the show's length is known. Rows whose value is text, such as capture or preset, hold 1
// and 0 as their limits.
SYS_SWITCH_t g_exportswitches[] = {
    {"shot", 2, 0, 0, "MS FILE", "save the frame at show time MS as a PNG and end"},
    {"capture", 1, 1, 0, "DIR",
     "draw every frame at a fixed step into DIR/frame_NNNNNN.png and the music into DIR/music.wav"},
    {"video", 1, 1, 0, "FILE", "the same as a video (.mp4 or .mkv) made by ffmpeg"},
    {"noaudio", 0, 0, 0, nullptr, "-video without a sound track"},
    {"lossless", 0, 0, 0, nullptr, "-video in FFV1 (every frame a key frame) with FLAC, as drawn (.mkv)"},
    {"profile", 1, 1, 0, "NAME",
     "-video settings: web (default: veryfast, CRF 23), upload (slow, CRF 18, GOP of half the rate, AAC 384k), "
     "master (slow, CRF 8; with -lossless FFV1)"},
    {"crf", 1, 1, 51, "N", "-video quality of libx264, 1 (best) to 51 (default: the profile's, 23 for web)"},
    {"preset", 1, 1, 0, "NAME", "-video speed of libx264, ultrafast ... veryslow (default: the profile's)"},
    {"music", 1, 1, 0, "FILE", "write only the music of the range as WAVE (.wav), draw nothing"},
    {"bench", 0, 0, 0, nullptr, "time the start-up and every frame at a fixed step, report"},
    {"bench-json", 0, 0, 0, nullptr, "the same report as one JSON line"},
    {"fps", 1, 1, 1000, "N", "the fixed step: N frames per second (default 60); alone, the show's clock counts frames"},
    {"from", 1, 0, 0, "MS", "start of the show time range of -capture, -video, -bench"},
    {"to", 1, 0, 0, "MS", nullptr},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

// The largest value of loop is also set by set_length. HOST_PARSE checks its second time itself.
SYS_SWITCH_t g_liveswitches[] = {
    {"data", 1, 1, 0, "DIR", "read the show's files from the directory tree DIR (as qvpack extract writes it)"},
    {"live", 0, 0, 0, nullptr, "with -data: reload what changes in DIR while the show plays; Space, L, R keys"},
    {"loop", 2, 0, 0, "A B", "play the show time from A to B ms over and over"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

} // namespace

// These pointers do more than give read access: group_of tells the tables apart by comparing them,
// so each must keep pointing at the table itself and not at a copy.
const SYS_SWITCH_t *const HOST_SHOWSWITCHES = g_showswitches;
const SYS_SWITCH_t *const HOST_EXPORTSWITCHES = g_exportswitches;
const SYS_SWITCH_t *const HOST_LIVESWITCHES = g_liveswitches;

namespace {

// The help text of -to, which names the show's length.
std::string g_tohelp;

// Every table, in the order the check and the help see them: the host's
// show switches, the show's own, the framework's.
std::vector<const SYS_SWITCH_t *> tables(const HOST_DESC &desc)
{
    // A show without switches of its own has a null table, which must stay out of the list: the
    // callers walk each entry without a test for null.
    std::vector<const SYS_SWITCH_t *> t = {HOST_SHOWSWITCHES};
    if (desc.SWITCHES)
        t.push_back(desc.SWITCHES);
    for (const SYS_SWITCH_t *framework : {DLG_SWITCHES, WM_SWITCHES, HOST_EXPORTSWITCHES, HOST_LIVESWITCHES,
                                          BASE_SWITCHES, TL_SWITCHES, FR_SWITCHES, TM_SWITCHES})
        t.push_back(framework);
    return t;
}

// The host's rows whose largest value is a show time.
void set_length(int32_t length)
{
    // Rows are found by name, so renaming one of these four switches in its table means renaming
    // it here too, or its limit stays 0.
    for (SYS_SWITCH_t *table : {g_exportswitches, g_liveswitches})
        for (SYS_SWITCH_t *row = table; row->name; ++row)
            if (!std::strcmp(row->name, "shot") || !std::strcmp(row->name, "from") || !std::strcmp(row->name, "to") ||
                !std::strcmp(row->name, "loop"))
                row->max = length;
    // The row keeps only a pointer to the text, so the string lives at file scope. Assigning it
    // may move its characters, which is why the pointer is set again right after. A length of
    // 180000 gives "end of that range (default 180000)".
    g_tohelp = "end of that range (default " + std::to_string(length) + ")";
    for (SYS_SWITCH_t *row = g_exportswitches; row->name; ++row)
        if (!std::strcmp(row->name, "to"))
            row->help = g_tohelp.c_str();
}

} // namespace

// Puts the show's length into the rows first and then declares every table, so that the check and
// the help work with this show's limits. Both HOST_PARSE and HOST_HELPTEXT begin with it.
void HOST_DECLARE(const HOST_DESC &DESC)
{
    set_length(DESC.LENGTHMS);
    for (const SYS_SWITCH_t *table : tables(DESC))
        SYS_CfgDeclare(table);
}

namespace {

bool ends_with(const std::string &s, const char *tail)
{
    // The name must be longer than the ending: "a.MP4" passes for ".mp4", but ".mp4" alone does
    // not. Case is ignored.
    const size_t n = std::strlen(tail);
    return s.size() > n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// A value the check found to be a whole number in its range.
int32_t number(const char *text)
{
    // There is no error handling here: text that is no number would quietly become 0, so only
    // checked values may come in.
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

std::string absolute(const std::string &name)
{
    // Names are fixed against the working directory while the line is read, because the
    // framework's start changes that directory. If the lookup fails, the name stays as it was
    // typed.
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(name, ec);
    return ec ? name : p.string();
}

// libx264's preset names, fastest first.
bool is_preset(const std::string &name)
{
    for (const char *p :
         {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow", "placebo"})
        if (name == p)
            return true;
    return false;
}

bool given(int argc, char **argv, const char *name)
{
    // Looks at every word after the program's name, even one that stands as the value of another
    // switch: "-music -help" shows the list.
    for (int i = 1; i < argc; ++i)
        if (SYS_CfgIsSwitch(argv[i], name))
            return true;
    return false;
}

} // namespace

namespace {

// The editor's address may follow -sync-editor: a word that is no switch.
// It is taken out of the line (into *ADDRESS) before the check, which knows
// switches of a fixed number of values only.
std::vector<char *> without_editor_address(int argc, char **argv, std::string *address)
{
    // Copies the pointers only: the caller's argv stays whole, and the words still belong to it.
    std::vector<char *> out(argv, argv + argc);
    for (size_t i = 1; i + 1 < out.size(); ++i) {
        const char *next = out[i + 1];
        if (SYS_CfgIsSwitch(out[i], "sync-editor") && next && next[0] != '-' && next[0] != '/') {
            *address = next;
            // The words "-sync-editor localhost:1338 -debug" become "-sync-editor -debug". If the
            // switch is repeated with addresses, the last one counts.
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
    }
    return out;
}

// A row of the show's own table.
bool of_show(const HOST_DESC &desc, const SYS_SWITCH_t *row)
{
    // Compares addresses and not names, so a row of another table with the same name does not
    // count as the show's.
    for (const SYS_SWITCH_t *r = desc.SWITCHES; r && r->name; ++r)
        if (r == row)
            return true;
    return false;
}

} // namespace

// Returns -1 when the line is good and 2, the exit code for wrong switches, when it is refused.
// *OUT is written only with -1; a refusal puts its reason into ERROR, if there is one. The words
// are read first, and the rules between switches are tested afterwards, so the order on the line
// does not matter to them.
int HOST_PARSE(const HOST_DESC &DESC, int ARGC, char **ARGV, HOST_OPTIONS *OUT, std::string *ERROR)
{
    HOST_DECLARE(DESC);
    auto refuse = [&](const std::string &text) {
        if (ERROR)
            *ERROR = text;
        return 2;
    };
    HOST_OPTIONS o;
    o.TO = DESC.LENGTHMS;
    // The list and the version answer whatever else the line holds.
    const bool help = given(ARGC, ARGV, "help") || given(ARGC, ARGV, "h");
    // This comes before SYS_CfgCheck, so a mistyped word elsewhere cannot hide the answer. Help
    // wins when both are given, and the other options keep their defaults.
    if (help || given(ARGC, ARGV, "version")) {
        o.MODE = help ? HOST_MODE_HELP : HOST_MODE_VERSION;
        *OUT = o;
        return -1;
    }
    // From here ARGC and ARGV mean the shortened copy, which has to live as long as the loop below
    // reads from it.
    std::vector<char *> line = without_editor_address(ARGC, ARGV, &o.SYNCADDRESS);
    ARGC = static_cast<int>(line.size());
    ARGV = line.data();
    std::string error;
    if (SYS_CfgCheck(ARGC, ARGV, &error) != 0)
        return refuse(error);

    int modes = 0;
    bool toGiven = false, tqGiven = false, badVideo = false, badMusic = false, profileGiven = false;
    int32_t w = 0, h = 0; // the first -width, -height and -tq count, as the dialog takes them
    for (int i = 1; i < ARGC; ++i) {
        const char *a = ARGV[i];
        const SYS_SWITCH_t *row = SYS_CfgFind(a); // the check found every word
        if (!row)
            continue;
        // The values are read without testing the end of the line; that rests on SYS_CfgCheck
        // having passed.
        const char *value = row->values > 0 ? ARGV[i + 1] : nullptr;
        auto is = [a](const char *name) { return SYS_CfgIsSwitch(a, name); };
        // The show's rows are tested first and handed on unread in SHOW, so one that shares a name
        // with a switch below never reaches that branch.
        if (of_show(DESC, row)) {
            HOST_SHOWSWITCH mine;
            mine.NAME = row->name;
            for (int v = 1; v <= row->values; ++v)
                mine.VALUES.push_back(ARGV[i + v]);
            o.SHOW.push_back(mine);
        } else if (is("shot")) {
            if (!*ARGV[i + 2])
                return refuse("-shot needs a file name after the time (see -help)");
            o.SHOTS.push_back({number(value), absolute(ARGV[i + 2])});
        } else if (is("capture") || is("video")) {
            const bool video = is("video");
            if (!*value)
                return refuse(video ? "-video needs a file name." : "-capture needs a directory.");
            // Only noted here and refused after the loop, so that a conflict of modes is reported
            // before a wrong ending.
            if (video && !ends_with(value, ".mp4") && !ends_with(value, ".mkv"))
                badVideo = true;
            (video ? o.VIDEO : o.DIR) = absolute(value);
            o.MODE = video ? HOST_MODE_VIDEO : HOST_MODE_CAPTURE;
            ++modes;
        } else if (is("music")) {
            if (!*value)
                return refuse("-music needs a file name.");
            // A repeated -music replaces both the name and this verdict, so the two belong to the
            // same file.
            badMusic = !ends_with(value, ".wav");
            o.MUSIC = absolute(value);
        } else if (is("noaudio")) {
            o.NOAUDIO = true;
        } else if (is("lossless")) {
            o.LOSSLESS = true;
        } else if (is("profile")) {
            const std::string name = value;
            if (name == "web")
                o.PROFILE = HOST_WEB;
            else if (name == "upload")
                o.PROFILE = HOST_UPLOAD;
            else if (name == "master")
                o.PROFILE = HOST_MASTER;
            else
                return refuse("-profile: \"" + name + "\" is none of web, upload and master.");
            profileGiven = true;
        } else if (is("crf")) {
            o.CRF = number(value);
        } else if (is("preset")) {
            if (!is_preset(value))
                return refuse(std::string("-preset: \"") + value +
                              "\" is none of libx264's presets (ultrafast, superfast, veryfast, faster, fast, medium, "
                              "slow, slower, veryslow, placebo).");
            o.PRESET = value;
        } else if (is("bench") || is("bench-json")) {
            // Counts only when the mode changes to the benchmark, so -bench with -bench-json is
            // one mode. A second -capture or -video does count and is refused.
            modes += o.MODE != HOST_MODE_BENCH;
            o.MODE = HOST_MODE_BENCH;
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
            // Zero means not given yet, so the first value stays: "-width 640 -width 800" gives
            // 640.
            w = w ? w : number(value);
        } else if (is("height")) {
            h = h ? h : number(value);
        } else if (is("speed")) {
            o.SPEED = number(value);
        } else if (is("debug")) {
            o.DEBUG = true;
        } else if (is("sync-editor")) {
            o.SYNCEDITOR = true;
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
            // Refuses an empty word, trailing characters such as "500x" and times outside the
            // show.
            if (!*ARGV[i + 2] || *end || to < 0 || to > DESC.LENGTHMS)
                return refuse("-loop needs two times in ms, 0 to " + std::to_string(DESC.LENGTHMS) + " (see -help)");
            o.LOOPFROM = number(value);
            o.LOOPTO = static_cast<int32_t>(to);
            // As the start is at least 0, an accepted loop has an end above 0, which host_play
            // takes as the sign that there is a loop.
            if (o.LOOPTO <= o.LOOPFROM)
                return refuse("-loop: the end must be later than the start.");
        } else if (is("tq")) {
            o.TQ = tqGiven ? o.TQ : number(value);
            tqGiven = true;
        }
        // Steps over the values so they are not read as switches: "-shot 1000 a.png" at 1 moves i
        // to 3, and the loop goes on at 4.
        i += row->values;
    }
    if (modes > 1)
        return refuse("Give only one of -capture, -video and -bench.");
    if (!o.SHOTS.empty() && modes > 0)
        return refuse("Give -shot or one of -capture, -video and -bench, not both (see -help).");
    if (!o.MUSIC.empty() && (modes > 0 || !o.SHOTS.empty()))
        return refuse("-music writes the sound alone: give it without -shot, -capture, -video and -bench (see -help).");
    // Shots and music become the mode only after the conflicts are ruled out. The tests below need
    // the final mode, so they have to follow.
    if (!o.SHOTS.empty())
        o.MODE = HOST_MODE_SHOTS;
    if (!o.MUSIC.empty())
        o.MODE = HOST_MODE_MUSIC;
    if ((o.NOAUDIO || o.LOSSLESS) && o.MODE != HOST_MODE_VIDEO)
        return refuse(std::string(o.NOAUDIO ? "-noaudio" : "-lossless") + " is for -video (see -help).");
    // A CRF of 0 or more and a PRESET that is not empty count as given; the message names the
    // first one found.
    if ((profileGiven || o.CRF >= 0 || !o.PRESET.empty()) && o.MODE != HOST_MODE_VIDEO)
        return refuse(std::string(profileGiven ? "-profile"
                                  : o.CRF >= 0 ? "-crf"
                                               : "-preset") +
                      " is for -video (see -help).");
    if (o.LOSSLESS && (o.CRF >= 0 || !o.PRESET.empty()))
        return refuse(std::string(o.CRF >= 0 ? "-crf" : "-preset") +
                      " sets libx264; -lossless writes FFV1: give one of them.");
    // PROFILE alone cannot tell a default from a typed value; without profileGiven a plain
    // -lossless could be refused for a profile nobody asked for.
    if (o.LOSSLESS && profileGiven && o.PROFILE != HOST_MASTER)
        return refuse("-lossless is the master in FFV1: give it without -profile or with -profile master.");
    if (o.SYNCEDITOR && o.MODE != HOST_MODE_SHOW)
        return refuse(
            "-sync-editor plays with the real-time show, not with -shot, -capture, -video, -bench or -music.");
    if (o.SYNCEDITOR) {
        std::string host;
        int port = 0;
        // Host and port are thrown away: this only tests the form, and HOST_EDITORSTART later gets
        // the address as text.
        if (SyncParseAddress(o.SYNCADDRESS.c_str(), &host, &port) != 0)
            return refuse("-sync-editor needs HOST:PORT, HOST or :PORT with a port from 1 to 65535, not \"" +
                          o.SYNCADDRESS + "\" (see -help).");
    }
    // Equal times are refused too, as the range would be empty. Without -to the end is the show's
    // length, so the message blames -from.
    if (o.TO <= o.FROM)
        return refuse(toGiven ? "-to must be later than -from." : "-from must be earlier than the end of the show.");
    if (badVideo)
        return refuse("-video: the file name must end in .mp4 or .mkv.");
    if (o.LOSSLESS && !ends_with(o.VIDEO, ".mkv"))
        return refuse("-lossless writes Matroska: the -video file name must end in .mkv.");
    if (badMusic)
        return refuse("-music: the file name must end in .wav.");
    std::error_code dirError;
    // With an error code the test does not throw; a path that cannot be examined counts as no
    // directory.
    if (!o.DATA.empty() && !std::filesystem::is_directory(o.DATA, dirError))
        return refuse("-data: " + o.DATA + " is not a directory.");
    if (o.LIVE && o.DATA.empty())
        return refuse("-live needs -data DIR: the directory to watch.");
    if (o.LIVE && o.MODE != HOST_MODE_SHOW)
        return refuse("-live plays the show on screen; give it without -shot, -capture, -video, -bench and -music.");
    // One side alone gives the other for the 16:9 band.
    if (w > 0 && h > 0) {
        o.WIDTH = w;
        o.HEIGHT = h;
    } else if (w > 0) {
        o.WIDTH = w;
        // A width of 1280 gives 720. A half goes to the even number in the default rounding mode:
        // 1000 gives 562.5 and so 562.
        o.HEIGHT = static_cast<int32_t>(std::nearbyint(static_cast<double>(w) / 16.0 * 9.0));
    } else if (h > 0) {
        o.HEIGHT = h;
        o.WIDTH = static_cast<int32_t>(std::nearbyint(static_cast<double>(h) / 9.0 * 16.0));
    }
    // The show's own test comes last and sees the finished options, size included. An empty answer
    // accepts them; other text becomes the error.
    if (DESC.CHECK) {
        const std::string refused = DESC.CHECK(o);
        if (!refused.empty())
            return refuse(refused);
    }
    *OUT = o;
    return -1;
}

namespace {

// The order is that of the headings in HOST_HELPTEXT, which uses these values as indexes; change
// both together.
enum Group { SHOWGROUP, LIVEGROUP, EXPORTGROUP, DEBUGGROUP, LOGGROUP };

// The framework's switches: the log's (its file and the modules' detail
// lines) or the other debugging aids (memory checks, processor and texture
// format flags).
Group framework_group(const char *name)
{
    if (std::strcmp(name, "v") == 0 || std::strcmp(name, "c") == 0)
        return LOGGROUP;
    // These three share the "debug-" prefix with the log's switches, so they must be picked out
    // before the prefix test.
    for (const char *aid : {"debug-memalloc", "debug-memleak", "debug-dfree"})
        if (std::strcmp(name, aid) == 0)
            return DEBUGGROUP;
    return std::strncmp(name, "debug-", 6) == 0 ? LOGGROUP : DEBUGGROUP;
}

// Gives each row exactly one group, mostly by the address of its table. Only the framework tables
// that no test names are sorted by the row's name.
Group group_of(const HOST_DESC &desc, const SYS_SWITCH_t *table, const SYS_SWITCH_t *row)
{
    if (table == desc.SWITCHES)
        return SHOWGROUP;
    if (table == HOST_EXPORTSWITCHES)
        return EXPORTGROUP;
    if (table == HOST_LIVESWITCHES)
        return LIVEGROUP;
    if (table == HOST_SHOWSWITCHES)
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
    // Text that fills the column still gets one space: "-speed N" is padded to 22, while
    // "-sync-editor [HOST:PORT]" has 24 characters and becomes 25.
    left.resize(std::max<size_t>(left.size() + 1, 22), ' ');
    return "  " + left + (row->help ? row->help : "") + "\n";
}

} // namespace

std::string HOST_HELPTEXT(const HOST_DESC &DESC)
{
    // Needed before the rows are printed: until then -to has no help text.
    HOST_DECLARE(DESC);
    static const char *const heads[] = {
        "The show:\n",
        "Live editing (for show makers):\n",
        "Pictures, video and benchmark (nobody needs to be there; -width and -height give the frame):\n",
        "Debugging:\n",
        "The framework's log switches:\n",
    };
    std::string text = std::string(DESC.NAME) + " - " + DESC.TITLE +
                       "\n"
                       "Switches are written with -, -- or /, in any case; -shot may be given several times.\n";
    // Walks all tables once for each heading, so a group can gather rows from several tables and
    // keeps their order within it.
    for (int g = SHOWGROUP; g <= LOGGROUP; ++g) {
        text += std::string("\n") + heads[g];
        for (const SYS_SWITCH_t *table : tables(DESC))
            for (const SYS_SWITCH_t *row = table; row->name; ++row)
                if (group_of(DESC, table, row) == g)
                    text += help_line(row);
    }
    return text +
           "\nExit codes: 0 done, 1 a failure (a missing or damaged file, no display, no GL), 2 wrong switches.\n";
}
