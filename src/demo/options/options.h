// The program's command line, read once into one record. The main program
// fills it before anything starts and the modes read it; no other code of the
// show looks at the command line. (The framework's modules still read their
// own switches from the framework's table: the log, the memory manager, the
// texture loader, the setup dialog.)
//
// Switches are written with "-", "--" or "/" and compared without regard to
// case (SYS_CfgIsSwitch); the declared tables below, the framework's and the
// check of SYS_CfgCheck decide what is accepted.
#ifndef QV_DEMO_OPTIONS_H
#define QV_DEMO_OPTIONS_H

#include "Base.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t OPTIONS_SHOWLENGTH = 185000; // the show's length in ms: the largest time
constexpr int32_t OPTIONS_FRAMEWIDTH = 1024, OPTIONS_FRAMEHEIGHT = 576;

enum OPTIONS_MODE {
    OPTIONS_SHOW,    // the real-time show (setup dialog, window, music)
    OPTIONS_SHOTS,   // -shot: pictures at given show times
    OPTIONS_CAPTURE, // -capture DIR: the frames of a range as PNG files and the music as WAVE
    OPTIONS_VIDEO,   // -video FILE: the same through ffmpeg
    OPTIONS_BENCH,   // -bench, -bench-json: start-up and frame times
    OPTIONS_MUSIC,   // -music FILE: the sound of the range as WAVE, no frames
    OPTIONS_HELP,    // -help: the switch list
    OPTIONS_VERSION, // -version: the program, its data and its GL renderer
};

// The named settings of a -video (-profile): a quick preview, what the video
// sites ask for, a master to keep.
enum OPTIONS_PROFILE {
    OPTIONS_WEB,    // libx264 veryfast, CRF 23, AAC 192 kbit/s
    OPTIONS_UPLOAD, // libx264 slow, CRF 18, closed groups of half the rate, two B-frames, AAC-LC 384 kbit/s
    OPTIONS_MASTER, // libx264 slow, CRF 8 (-lossless: FFV1), FLAC in .mkv, AAC 384 kbit/s in .mp4
};

// One requested picture: show time and PNG file (absolute).
struct OPTIONS_SHOT {
    int32_t MS;
    std::string FILE;
};

struct OPTIONS {
    OPTIONS_MODE MODE = OPTIONS_SHOW;
    // The frame of the unattended modes (-width, -height; one alone gives the
    // other for 16:9).
    int32_t WIDTH = OPTIONS_FRAMEWIDTH, HEIGHT = OPTIONS_FRAMEHEIGHT;
    std::vector<OPTIONS_SHOT> SHOTS;           // -shot, in order
    std::string DIR;                           // -capture, absolute
    std::string VIDEO;                         // -video, absolute
    bool NOAUDIO = false;                      // -noaudio: a -video without a sound track
    bool LOSSLESS = false;                     // -lossless: a -video of FFV1 and FLAC (.mkv)
    OPTIONS_PROFILE PROFILE = OPTIONS_WEB;     // -profile
    int32_t CRF = -1;                          // -crf (-1: the profile's)
    std::string PRESET;                        // -preset ("": the profile's)
    std::string MUSIC;                         // -music, absolute
    bool JSON = false;                         // -bench-json
    int32_t FPS = 60;                          // -fps
    bool FPSGIVEN = false;                     // alone it makes the real-time show's clock count frames
    int32_t FROM = 0, TO = OPTIONS_SHOWLENGTH; // -from, -to: the range [FROM, TO)
    int32_t SPEED = 1;                         // -speed
    bool DEBUG = false;                        // -debug
    bool SYNCEDITOR = false;                   // -sync-editor
    std::string SYNCADDRESS;                   // its HOST:PORT ("" for the default)
    bool NOSOUND = false;                      // -nosound
    int32_t TQ = 0;                            // -tq (0 without it, the dialog's start value)
    // Live editing: the show's files from a directory tree (-data, absolute),
    // watched and reloaded while it plays (-live), a range of show time played
    // over and over (-loop A B; -1 without it).
    std::string DATA;
    bool LIVE = false;
    int32_t LOOPFROM = -1, LOOPTO = -1;
    bool UNATTENDED() const
    {
        return MODE == OPTIONS_SHOTS || MODE == OPTIONS_CAPTURE || MODE == OPTIONS_VIDEO || MODE == OPTIONS_BENCH;
    }
};

// Declares every switch the program accepts (its own and the framework
// modules') with SYS_CfgDeclare.
void OPTIONS_DECLARE(void);
// Reads ARGV into *OPTIONS. Names are made absolute from the working
// directory. Returns -1 when the program may go on; otherwise the exit code,
// 2, with the one line that says what is wrong in *ERROR: an unknown switch,
// a word that is no switch, a missing value, a number out of range, an empty
// directory or file name, two modes at once, -shot with another mode, an
// empty range, a video name without .mp4 or .mkv, -noaudio or -lossless
// without -video, -lossless for a .mp4, -crf, -preset or -profile without
// -video, -crf or -preset with -lossless, an unknown -preset or -profile
// name, -lossless with a -profile other than master, -music with another
// mode or without .wav, -data that names no directory, -live without -data or with another
// mode than the show, an empty -loop. -help and -version win over everything
// else; *OPTIONS is left alone on failure.
int OPTIONS_PARSE(int ARGC, char **ARGV, OPTIONS *OPTIONS, std::string *ERROR);

// The text of -help: the switches in groups (the show; live editing;
// pictures, video and benchmark; debugging; the framework's log), then the
// exit codes.
std::string OPTIONS_HELPTEXT(void);

// The switch tables of the show's own switches: the show's, and those of the
// unattended modes.
extern const SYS_SWITCH_t OPTIONS_SHOWSWITCHES[];
extern const SYS_SWITCH_t OPTIONS_EXPORTSWITCHES[];
extern const SYS_SWITCH_t OPTIONS_LIVESWITCHES[];

// The program's version, the commit it was built from (40 hex digits,
// "-dirty" after them when the sources differed from it; "unknown" without
// git) and the build id the linker gave it (hex; "" when it has none).
extern const char *const OPTIONS_VERSIONTEXT;
extern const char *const OPTIONS_COMMIT;
std::string OPTIONS_BUILDID(void);

#endif
