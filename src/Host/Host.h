// Host: the program around a show. A show hands the host a description
// (HOST_DESC: its name, length, rows per second, song, and the functions
// that open it, draw the frame at show time T, hear that a file changed and
// close it) and calls HOST_MAIN from main. The host owns everything else:
//
//   - the command line, read once into one record (HOST_OPTIONS), with the
//     show's own switches added to the same record and the same -help;
//     unknown switches, missing values and numbers out of range are refused
//     in one line with exit code 2;
//   - the mode it asks for: the real-time show (setup dialog, window or full
//     screen, the music, vertical sync), pictures (-shot), the frames of a
//     range as PNG files (-capture), a video through ffmpeg (-video), the
//     sound alone (-music), the benchmark (-bench, -bench-json), -help and
//     -version;
//   - the framework's start-up and the window, and for the unattended modes
//     the off-screen frame of any size the GL renderer can draw, its
//     overlapped read-back and the PNG writer thread;
//   - the clocks: the music's (the framework timer times -speed), the fixed
//     step of the unattended modes (frame N at FROM + floor(N x 1000 / FPS)),
//     the sync editor's rows;
//   - the real-time loop with the play keys (Space pauses, L loops the part
//     on screen, R goes back to its start, the seek keys: arrows 1 s, Page
//     Up/Down 7.5 s, Home the start) and -loop A B;
//   - the live loop (-data DIR -live): the directory watched, each changed
//     file handed to the reloader of its kind (HOST_ADDKIND; the song and
//     the sync tracks are the host's own kinds), its problems on screen, on
//     standard error and in the log; a change that nothing takes is said to
//     be so, never logged as reloaded;
//   - the GNU Rocket sync editor's servicing (-sync-editor [HOST:PORT]) on
//     the show's tracks.
//
// Everything here runs on the main thread, which owns the GL context. The
// host's state is one private record (host_local.h); a program has one
// host.
//
// The contract a program on the host keeps towards the render tool
// (quorvane-render, driftmarrow-render): it takes -video FILE (.mp4 or
// .mkv), -lossless, -noaudio, -profile NAME, -crf N, -preset NAME, -music
// FILE.wav, -from MS, -to MS, -fps N, -width W, -height H and -tq N; "--version" prints one first line
// "NAME VERSION pack HASH commit COMMIT" (and a GL renderer line when a GL
// context can be had); exit codes are 0 done, 1 a failure, 2 wrong switches
// or a frame size the renderer cannot draw.
#ifndef QV_HOST_H
#define QV_HOST_H

#include "Base.h"

#include <cstdint>
#include <string>
#include <vector>

class SyncTracks;

constexpr int32_t HOST_FRAMEWIDTH = 1024, HOST_FRAMEHEIGHT = 576; // the unattended modes' frame
constexpr int32_t HOST_MAXPARTS = 32;                             // parts of a show, at most

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

enum HOST_MODE {
    HOST_MODE_SHOW,    // the real-time show (setup dialog, window, music)
    HOST_MODE_SHOTS,   // -shot: pictures at given show times
    HOST_MODE_CAPTURE, // -capture DIR: the frames of a range as PNG files and the music as WAVE
    HOST_MODE_VIDEO,   // -video FILE: the same through ffmpeg
    HOST_MODE_BENCH,   // -bench, -bench-json: start-up and frame times
    HOST_MODE_MUSIC,   // -music FILE: the sound of the range as WAVE, no frames
    HOST_MODE_HELP,    // -help, -h: the switch list
    HOST_MODE_VERSION, // -version: the program, its data and its GL renderer
};

// The named settings of a -video (-profile): a quick preview, what the video
// sites ask for, a master to keep.
enum HOST_PROFILE {
    HOST_WEB,    // libx264 veryfast, CRF 23, AAC 192 kbit/s
    HOST_UPLOAD, // libx264 slow, CRF 18, closed groups of half the rate, two B-frames, AAC-LC 384 kbit/s
    HOST_MASTER, // libx264 slow, CRF 8 (-lossless: FFV1), FLAC in .mkv, AAC 384 kbit/s in .mp4
};

// One requested picture: show time and PNG file (absolute).
struct HOST_SHOT {
    int32_t MS;
    std::string FILE;
};

// One switch of the show's own (HOST_DESC.SWITCHES) as the line gave it:
// its name as declared and its values.
struct HOST_SHOWSWITCH {
    std::string NAME;
    std::vector<std::string> VALUES;
};

struct HOST_OPTIONS {
    HOST_MODE MODE = HOST_MODE_SHOW;
    // The frame of the unattended modes (-width, -height; one alone gives the
    // other for 16:9).
    int32_t WIDTH = HOST_FRAMEWIDTH, HEIGHT = HOST_FRAMEHEIGHT;
    std::vector<HOST_SHOT> SHOTS;    // -shot, in order
    std::string DIR;                 // -capture, absolute
    std::string VIDEO;               // -video, absolute
    bool NOAUDIO = false;            // -noaudio: a -video without a sound track
    bool LOSSLESS = false;           // -lossless: a -video of FFV1 and FLAC (.mkv)
    HOST_PROFILE PROFILE = HOST_WEB; // -profile
    int32_t CRF = -1;                // -crf (-1: the profile's)
    std::string PRESET;              // -preset ("": the profile's)
    std::string MUSIC;               // -music, absolute
    bool JSON = false;               // -bench-json
    int32_t FPS = 60;                // -fps
    bool FPSGIVEN = false;           // alone it makes the real-time show's clock count frames
    int32_t FROM = 0, TO = 0;        // -from, -to: the range [FROM, TO) (TO: the show's length)
    int32_t SPEED = 1;               // -speed
    bool DEBUG = false;              // -debug
    bool SYNCEDITOR = false;         // -sync-editor
    std::string SYNCADDRESS;         // its HOST:PORT ("" for the default)
    bool NOSOUND = false;            // -nosound
    int32_t TQ = 0;                  // -tq (0 without it, the dialog's start value)
    // Live editing: the show's files from a directory tree (-data, absolute),
    // watched and reloaded while it plays (-live), a range of show time played
    // over and over (-loop A B; -1 without it).
    std::string DATA;
    bool LIVE = false;
    int32_t LOOPFROM = -1, LOOPTO = -1;
    // The show's own switches that the line gave, in order.
    std::vector<HOST_SHOWSWITCH> SHOW;
    bool UNATTENDED() const
    {
        return MODE == HOST_MODE_SHOTS || MODE == HOST_MODE_CAPTURE || MODE == HOST_MODE_VIDEO ||
               MODE == HOST_MODE_BENCH;
    }
};

// ---------------------------------------------------------------------------
// The show's description
// ---------------------------------------------------------------------------

// How the host opens the show.
struct HOST_SETUP {
    // Nobody is there: no setup dialog (its settings are set in its place: a
    // window, no sound, no vertical sync, the texture quality TQ), fatal
    // messages on standard error, the sound device never opened, and the
    // frames drawn into the off-screen frame of WIDTH x HEIGHT.
    bool UNATTENDED = false;
    int32_t WIDTH = HOST_FRAMEWIDTH, HEIGHT = HOST_FRAMEHEIGHT;
    int32_t TQ = 0; // 0 high, 1 medium, 2 low
    // The parts the run draws (HOST_DESC.PARTSAT; bit K - 1 for part K): a
    // show may prepare only those. The real-time show takes all.
    uint32_t PARTS = 0xffffffffu;
    bool DEBUG = false; // -debug
    bool SYNCEDITOR = false;
    std::string SYNCADDRESS;
    // The directory tree the show's files come from (mapped over the data
    // pack; absolute), "" for the pack alone.
    std::string DATA;
};

struct HOST_DESC {
    // The program's name: the first word of -help and of the version line,
    // the window's title (unless WINDOWTITLE), and with ".dat" the data pack
    // beside the program (unless PACK).
    const char *NAME = "show";
    const char *TITLE = "a show on the quorvane framework"; // -help: "NAME - TITLE"
    const char *VERSION = "0";                              // the version line's VERSION
    const char *COMMIT = "unknown";                         // and its COMMIT
    const char *PACK = nullptr;
    const char *WINDOWTITLE = nullptr;
    int32_t LENGTHMS = 60000;   // the show's length: the largest show time
    double ROWSPERSECOND = 8.0; // the sync tracks' rows per second of show time
    const char *SONG = nullptr; // the song's file in the data (Ogg Vorbis), or null
    int32_t PARTCOUNT = 1;      // parts of the show (the benchmark's rows), 1..HOST_MAXPARTS

    // The show's own switches (a table ended by a row without a name, as
    // SYS_CfgDeclare takes), added to the record (HOST_OPTIONS.SHOW) and to
    // -help under "The show". Null: none. CHECK, when given, hears the
    // record once it is read: "" to go on, else the one line that refuses
    // the command line (exit code 2).
    const SYS_SWITCH_t *SWITCHES = nullptr;
    std::string (*CHECK)(const HOST_OPTIONS &OPTIONS) = nullptr;

    // A problem a run of SETUP would end with before anything is made (the
    // memory the show needs, say): "" none, else the line said first, with
    // exit code 1, where the run ends early for another reason (no display).
    // May be null.
    std::string (*PROBLEM)(const HOST_SETUP &SETUP) = nullptr;
    // Before the framework starts (nothing of it is up yet): work that may
    // start early, on threads of its own. May be null.
    void (*PREPARE)(const HOST_SETUP &SETUP) = nullptr;
    // The framework is up and the data open, the window (and its GL
    // context) not made yet: the show may end the run here through MSGBOX
    // (memory it could not have, say). May be null.
    void (*BEFOREWINDOW)(const HOST_SETUP &SETUP) = nullptr;
    // The framework is up, the data is mapped, the window (and for an
    // unattended run the off-screen frame) exists: load everything. For the
    // real-time show the host then starts the song (unless STARTSCLOCK) and
    // the clock. Returns -1 to go on, else the exit code to end with.
    int (*OPEN)(const HOST_SETUP &SETUP) = nullptr;
    // Draws the frame at show time T into the screen's framebuffer
    // (SCREENFRAMEBUFFER) over the drawing area (HOST_AREA) without swapping;
    // returns the part (1..PARTCOUNT) T is in.
    int32_t (*DRAW)(int32_t T) = nullptr;
    // After the window's events of every frame: the show's checks and upkeep
    // (a GL error check, say). May be null.
    void (*FRAMEDONE)(void) = nullptr;
    // A file of the data directory changed (-live) that no kind of
    // HOST_ADDKIND takes: 1 taken, 0 not the show's, -1 damaged (*MESSAGE
    // names it and says what is wrong). May be null.
    int (*FILECHANGED)(const std::string &NAME, std::string *MESSAGE) = nullptr;
    // The show is over: free what OPEN made (the host closes the window, the
    // music and the frame). Called whenever PREPARE was, even when OPEN was
    // not (a start that failed).
    void (*CLOSE)(void) = nullptr;

    // Parts on demand: the part that show time T is in (1..PARTCOUNT). The
    // host asks it for the times a run draws and opens the show for those
    // parts. Null: one part.
    int32_t (*PARTAT)(int32_t T) = nullptr;
    // The sync tracks the editor services and the live loop reads again
    // (".track" files). Null: none.
    SyncTracks *(*TRACKS)(void) = nullptr;
    // The show time range of part PART for the play keys (L loops it, R goes
    // back to its start). Null: the whole show is one part.
    void (*PARTRANGE)(int32_t PART, int32_t *START, int32_t *END) = nullptr;
    // In the live loop (-live), once a frame after the changes were handed
    // out and before the frame is drawn: the show's own work between frames.
    // May be null.
    void (*BETWEENFRAMES)(void) = nullptr;
    // Draws the live loop's messages (HOST_LIVEMESSAGES, may be empty) and
    // the play state (HOST_PAUSED, HOST_LOOPRANGE) over the picture, in
    // screen-space state, every frame of the play keys' loop. Null: the
    // messages go to standard error and the log alone.
    void (*DRAWMESSAGES)(const std::vector<std::string> &TEXTS) = nullptr;
    // OPEN starts the song and the clock itself.
    bool STARTSCLOCK = false;
};

// The program: the command line read into the record, then its mode.
// Returns the exit code: 0 done, 1 a failure, 2 wrong switches.
int HOST_MAIN(const HOST_DESC &DESC, int ARGC, char **ARGV);

// The show without HOST_MAIN (a test, or a program of its own loop): the
// start-up for SETUP (PREPARE, the framework, the data: the pack beside the
// program with SETUP.DATA mapped over it, the setup dialog or the unattended
// settings, the window, for an unattended run the off-screen frame, then
// OPEN). A frame size the GL renderer cannot draw ends the run with one line
// on standard error and exit code 2. Returns -1 when the show may play, else
// the exit code (HOST_CLOSE has been called then).
int HOST_OPEN(const HOST_DESC &DESC, int ARGC, char **ARGV, const HOST_SETUP &SETUP);
// The end of a frame: the window's events, the show's FRAMEDONE. False once
// the viewer asked to quit (Escape or the window closed).
bool HOST_ENDFRAME(void);
// The show's CLOSE, the sync editor, the music, the frame and the window.
void HOST_CLOSE(void);
// Where the picture of the frame just drawn is: the drawing area's size, the
// rows of its 16:9 band (the first from the bottom, and how many) and the GL
// colour buffer to read them from.
struct HOST_PICTURE {
    int32_t WIDTH = 0, HEIGHT = 0;
    int32_t BANDY = 0, BANDROWS = 0;
    uint32_t READBUFFER = 0;
};
HOST_PICTURE HOST_PICTUREAREA(void);

// Reads ARGV into *OPTIONS for DESC. Names are made absolute from the working
// directory. Returns -1 when the program may go on; otherwise the exit code,
// 2, with the one line that says what is wrong in *ERROR: an unknown switch,
// a word that is no switch, a missing value, a number out of range, an empty
// directory or file name, two modes at once, -shot with another mode, an
// empty range, a video name without .mp4 or .mkv, -noaudio or -lossless
// without -video, -lossless for a .mp4, -crf, -preset or -profile without
// -video, -crf or -preset with -lossless, an unknown -preset or -profile
// name, -lossless with a -profile other than master, -music with another
// mode or without .wav, -data that names no directory, -live without -data
// or with another mode than the show, an empty -loop, or what DESC.CHECK
// refuses. -help (-h)
// and -version win over everything else; *OPTIONS is left alone on failure.
int HOST_PARSE(const HOST_DESC &DESC, int ARGC, char **ARGV, HOST_OPTIONS *OPTIONS, std::string *ERROR);
// Declares every switch the program accepts (the host's, the show's and the
// framework modules') with SYS_CfgDeclare.
void HOST_DECLARE(const HOST_DESC &DESC);
// The text of -help: the switches in groups (the show; live editing;
// pictures, video and benchmark; debugging; the framework's log), then the
// exit codes.
std::string HOST_HELPTEXT(const HOST_DESC &DESC);
// The host's switch tables, their limits set for DESC by HOST_DECLARE.
extern const SYS_SWITCH_t *const HOST_SHOWSWITCHES;
extern const SYS_SWITCH_t *const HOST_EXPORTSWITCHES;
extern const SYS_SWITCH_t *const HOST_LIVESWITCHES;

// The description and the record of the running program (HOST_MAIN).
const HOST_DESC &HOST_DESCRIPTION(void);
const HOST_OPTIONS &HOST_RECORD(void);

// The data pack beside the program (its full name; DESC's PACK or NAME.dat)
// and the FNV-1a (64 bits) of a file's bytes as 16 hex digits ("" when it
// cannot be read).
std::string HOST_PACKFILE(const HOST_DESC &DESC);
// Opens the data pack PACK (a full name, as HOST_PACKFILE gives it): "" when
// it is open, else what is wrong, naming the file and its directory:
// "NAME.dat not found beside the program (DIR)." or "NAME.dat beside the
// program (DIR) cannot be read." (FALLBACK names the file when PACK is "").
std::string HOST_PACKPROBLEM(const std::string &PACK, const std::string &FALLBACK);
std::string HOST_FILEHASH(const std::string &NAME);

// ---------------------------------------------------------------------------
// The clocks
// ---------------------------------------------------------------------------

// With FPS > 0 frame N is at show time FROM + floor(N x 1000 / FPS); else the
// time is SYS_TimerGet times SPEED.
struct HOST_CLOCK {
    int32_t SPEED = 1;
    int32_t FPS = 0;
    int32_t FROM = 0;
};
// The show time of frame FRAME (never beyond INT32_MAX).
int32_t HOST_CLOCKAT(const HOST_CLOCK &CLOCK, int64_t FRAME);
// Show time of frame N at FPS frames per second from FROM (FROM itself for
// FPS <= 0 or N <= 0; clamped to INT32_MAX).
int32_t HOST_FRAMETIME(int32_t FROM, int32_t FPS, int64_t FRAME);
// Frames whose time lies in [FROM, TO): ceil((TO - FROM) x FPS / 1000); 0 for
// an empty range.
int64_t HOST_FRAMECOUNT(int32_t FROM, int32_t TO, int32_t FPS);
// The sync editor's row of show time T at ROWSPERSECOND (floor), and the
// first millisecond of row ROW (its row is ROW again, not the one before).
int32_t HOST_ROWAT(int32_t T, double ROWSPERSECOND);
int32_t HOST_ROWMS(int32_t ROW, double ROWSPERSECOND);
// A seek key (WM key code) moves the framework timer: right and left arrow
// 1 s, Page Down and Page Up 7.5 s, Home to the start. 1 when KEY is one.
int HOST_SEEK(int KEY);
// The seek key of this frame (WM_KEY), with the music following the clock.
void HOST_SEEKKEYS(void);
// The show time the clock shows now (the real-time show's) and the time of
// the last frame drawn.
int32_t HOST_NOW(void);
int32_t HOST_LASTDRAWN(void);
// True while Space holds the real-time show; the loop the show plays (L or
// -loop; *TO <= 0: none).
bool HOST_PAUSED(void);
void HOST_LOOPRANGE(int32_t *FROM, int32_t *TO);

// The sync editor (-sync-editor; HOST_MAIN does this for the real-time
// show): connects to the GNU Rocket editor at ADDRESS ("HOST:PORT", "" for
// 127.0.0.1:1338) with TRACKS, whose saved files go to SAVEDIR, for a show
// of LENGTHMS (a row past its end holds it at its last millisecond). The
// editor's keys change the tracks; its row and pause move the framework
// timer (whose reading times SPEED is the show time) and the music. False,
// with a message on standard error, when no editor can be had there; the
// show plays on.
bool HOST_EDITORSTART(SyncTracks &TRACKS, const std::string &ADDRESS, const std::string &SAVEDIR, int32_t LENGTHMS);
// Once a frame, after the frame at show time T: the show's row (of T) goes to
// the editor when it changed, the editor's row and pause come back for the
// next frame; SPEED 0 (a clock that counts frames) leaves the clock alone.
// Nothing without an editor.
void HOST_EDITORUPDATE(int32_t T, int32_t SPEED);
// The editor off (the connection closed; a pause it held released).
void HOST_EDITORSTOP(void);

// ---------------------------------------------------------------------------
// The drawing area and the off-screen frame
// ---------------------------------------------------------------------------
//
// -shot, -capture, -video and -bench draw every frame into a framebuffer
// object of the frame size instead of the window, whatever the sizes of the
// window and of the display are; the target stands for the screen from the
// window's creation on (SCREENFRAMEBUFFER) and HOST_AREA gives its size.
// The largest frame is what the GL renderer allows for a render target: the
// least of GL_MAX_RENDERBUFFER_SIZE, GL_MAX_TEXTURE_SIZE and
// GL_MAX_VIEWPORT_DIMS. A larger one is refused with one line naming the
// limit before anything is loaded or written.

// The size of what the show draws into: the window's, or the frame's.
void HOST_AREA(int32_t *W, int32_t *H);

struct HOST_FRAMELIMITS {
    int32_t RENDERBUFFER = 0; // GL_MAX_RENDERBUFFER_SIZE
    int32_t TEXTURE = 0;      // GL_MAX_TEXTURE_SIZE
    int32_t VIEWPORTW = 0;    // GL_MAX_VIEWPORT_DIMS
    int32_t VIEWPORTH = 0;
};
// The limits of the current GL context.
HOST_FRAMELIMITS HOST_FRAMEGLLIMITS(void);
// "" when a frame of W x H fits LIMITS; otherwise the one line that says so,
// with the largest frame and the limit that binds ("... (see -help)").
std::string HOST_FRAMECHECK(int32_t W, int32_t H, const HOST_FRAMELIMITS &LIMITS);
// Makes the frame target of W x H (colour and depth), binds it and makes it
// the screen (SCREENFRAMEBUFFER, HOST_AREA). False (and nothing changed)
// when GL cannot make it.
bool HOST_FRAMEBEGIN(int32_t W, int32_t H);
// True while the frames go to the frame target.
bool HOST_FRAMEACTIVE(void);
// The colour buffer to read the picture from: the target's, or the window's
// back buffer without one.
uint32_t HOST_FRAMEREADBUFFER(void);
// Deletes the target; the window's framebuffer is the screen again.
void HOST_FRAMEEND(void);
// The rows of the 16:9 picture band of a drawing area of W x H that the area
// holds (a band taller than the area is cut at the top and the bottom): the
// first row from the bottom and the number of rows.
void HOST_BANDROWS(int32_t W, int32_t H, int32_t *Y0, int32_t *ROWS);

// The start-up's figures a show reports to the benchmark (in ms; 0 when it
// has none): its loading and its precomputation within it.
void HOST_STARTUPFIGURES(int32_t LOADINGMS, int32_t PRECOMPUTEMS);
// Milliseconds since the setup dialog ended (since the start-up began when
// none was shown).
int32_t HOST_SINCESETUP(void);

// ---------------------------------------------------------------------------
// The live loop
// ---------------------------------------------------------------------------

// What a reloader did with a changed file.
enum HOST_RELOADED {
    HOST_RELOAD_DONE = 1,    // the new version is in use
    HOST_RELOAD_UNTAKEN = 0, // nothing of the show uses the file
    HOST_RELOAD_FAILED = -1, // damaged or unreadable: *MESSAGE says why, the old version stays
};
// Loads the file NAME (its path below the data directory) again.
typedef HOST_RELOADED (*HOST_RELOAD_t)(const std::string &NAME, std::string *MESSAGE);

// Routes the files whose names end in SUFFIX (compared without regard to
// case, ".frag" for instance) to RELOAD. A kind added later wins over an
// earlier one for the same suffix; the host's own kinds (the song, ".track")
// are there from the start. Call it before the show plays or between frames.
void HOST_ADDKIND(const char *SUFFIX, HOST_RELOAD_t RELOAD);
// The reloader of NAME's kind, or null when no kind takes it.
HOST_RELOAD_t HOST_KINDOF(const std::string &NAME);

// Starts watching DIR (the mapped data directory). False, with a message on
// screen and in the log, when it cannot be watched; the show plays on.
bool HOST_LIVESTART(const std::string &DIR);
// The changes that are due, each handed to its kind (or named as deleted).
// Returns how many changes were handled. Called at a frame boundary.
int32_t HOST_LIVEPOLL(void);
// Handles one change of NAME (kind WATCH_CHANGED, WATCH_CREATED or
// WATCH_DELETED) as HOST_LIVEPOLL does: a failure stays on screen until the
// file loads; a change nothing takes is said once and is not logged as
// reloaded. Every message, and every file reloaded ("reloaded NAME"), is
// also one line on standard error ("live: ...") and in the log.
void HOST_LIVECHANGE(int KIND, const std::string &NAME);
// Stops watching; the messages go.
void HOST_LIVESTOP(void);
// A message of the show's on screen and in the log: a problem of file NAME
// stays until it loads (HOST_LIVESETTLED) or another message of NAME takes
// its place; a NOTE goes after a few seconds.
void HOST_LIVESAY(const std::string &NAME, const std::string &TEXT, bool NOTE);
void HOST_LIVESETTLED(const std::string &NAME);
// The messages on screen now, oldest first.
std::vector<std::string> HOST_LIVEMESSAGES(void);
// Hands them to the show's DRAWMESSAGES to draw over the picture with the
// play state (screen-space state); nothing without one.
void HOST_LIVEDRAWMESSAGES(void);
// A reloader's trial of a program: the program of VS and FS (file names in
// the data) made on its own and dropped again. "" when it compiles, links and
// has every uniform of UNIFORMS; else the compiler's or linker's message, or
// the uniform it lacks, naming the file. An effect that looks its uniforms up
// when it is made can then be made again without ending the program.
std::string HOST_TRYPROGRAM(const char *VS, const char *FS, const std::vector<std::string> &UNIFORMS);
// How long the last frame of the real-time loop took to draw, in ms.
extern int32_t HOST_FRAMEMS;

#endif
