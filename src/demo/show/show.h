// The show as the modes drive it: open it for a set of parts, draw the frame
// at show time T, close it. The real-time show, the pictures on request and
// the capture, video and benchmark modes all go through this interface and
// nothing else of the show; the clock belongs to the mode that draws.
//
// Everything here runs on the main thread, which owns the GL context.
#ifndef QV_DEMO_SHOW_H
#define QV_DEMO_SHOW_H

#include "demo/show/clock.h"

#include <cstdint>
#include <string>

constexpr int32_t MUSICLENGTH = 185000; // length of the show in ms

// A set of the show's six parts: bit K - 1 stands for part K.
constexpr uint32_t SHOW_ALLPARTS = 0x3f;
// The part drawn at show time T (1..6) and its bit.
int32_t SHOW_PARTAT(int32_t T);
uint32_t SHOW_PARTBITAT(int32_t T);

// How a mode opens the show.
struct SHOW_SETUP {
    // Nobody is there: the setup dialog is not shown; its settings are set in
    // its place (a window, no sound, no vertical sync, the texture quality
    // TQ), fatal messages go to standard error, the sound device is never
    // opened, and the frames are drawn into an off-screen frame of WIDTH x
    // HEIGHT.
    bool UNATTENDED = false;
    int32_t WIDTH = 1024, HEIGHT = 576;
    int32_t TQ = 0; // 0 high, 1 medium, 2 low
    // The parts whose paths are computed (and whose memory is taken); the
    // other parts draw no particles. The real-time show takes all six. The
    // parts' start states come from, and go to, the record of the user's
    // cache directory (demo/paths/paths_record.h).
    uint32_t PARTS = SHOW_ALLPARTS;
    bool DEBUG = false; // the debug overlay and the seek keys
    // The real-time show's GNU Rocket sync editor: off when SYNCEDITOR is
    // false, else the editor at SYNCADDRESS ("" for 127.0.0.1:1338).
    bool SYNCEDITOR = false;
    std::string SYNCADDRESS;
    // The directory tree the show reads its files from (mapped in place of
    // the data pack; absolute), "" for the pack. A run over a directory keeps
    // no record of the parts' start states: its pictures are not the pack's.
    std::string DATA;
};

// Start-up steps 1 to 5: the framework, the data pack, the setup dialog (or
// the unattended settings) and the window; for an unattended run the
// off-screen frame, a size the GL renderer cannot draw ending the run with
// one line on standard error and exit code 2. ARGC and ARGV are handed to the
// framework, whose modules read their own switches (log, memory, dialog).
// Returns -1 when the loading may follow, else the exit code to end with.
int SHOW_OPEN(int ARGC, char **ARGV, const SHOW_SETUP &SETUP);
// "" when the memory for the paths of PARTS can be had now (it is taken and
// given back), else the message a run without it ends with. For a mode that
// ends before SHOW_OPEN for another reason: the memory is said first.
std::string SHOW_MEMORYPROBLEM(uint32_t PARTS);
// Start-up steps 6 to 21: the loading sequence with the precomputation of the
// setup's parts; the music starts when the dialog left the sound on.
void SHOW_LOAD(void);
// Draws the frame at show time T without swapping; returns its part.
int32_t SHOW_DRAWFRAME(int32_t T);
// The end of a frame: the window's events, the GL error check (a pending
// error ends the program) and the heap's upkeep. False once the viewer asked
// to quit (Escape or the window closed).
bool SHOW_ENDFRAME(void);
// The real-time frame loop (frame steps 11 to 14 included) until the viewer
// quits or the clock reaches MUSICLENGTH, the clock read from CLOCK.
void SHOW_LOOP(const SHOW_CLOCKSOURCE &CLOCK);
// A data file NAME changed while the show plays (a file name, or a path
// whose last part is one): when it is one of the show's sync track files
// (demo/show/tracks.h), that track is read again. 1 read (a path to a file
// that is gone: the track has no keys), 0 no track file of the show, -1
// damaged or unreadable: a message naming the file, and the track keeps the
// keys it had.
int SHOW_TRACKFILECHANGED(const char *NAME);
// Shut-down: music stopped, the off-screen frame and the window gone.
void SHOW_CLOSE(void);

// Where the picture of the frame just drawn is: the drawing area's size, the
// rows of its 16:9 band (the first from the bottom, and how many) and the GL
// colour buffer to read them from.
struct SHOW_PICTURE {
    int32_t WIDTH = 0, HEIGHT = 0;
    int32_t BANDY = 0, BANDROWS = 0;
    uint32_t READBUFFER = 0;
};
SHOW_PICTURE SHOW_PICTUREAREA(void);

// The start-up's figures: the loading (steps 6 to 18) and the precomputation
// (step 19) in ms, and the milliseconds since the setup dialog ended (since
// SHOW_OPEN began when none was shown).
struct SHOW_STARTUPTIMES {
    int32_t LOADINGMS = 0, PRECOMPUTEMS = 0;
};
SHOW_STARTUPTIMES SHOW_STARTUP(void);
int32_t SHOW_SINCESETUP(void);

// Called once right after the window is made (null: nothing); lets a host
// add its own events or state before the loading starts.
extern void (*SHOW_AFTERWINDOW)(void);

// The data pack beside the program (its full name) and the FNV-1a (64 bits)
// of the bytes of PACK, as 16 hex digits; "" when it cannot be read.
std::string SHOW_PACKFILE(void);
// Opens the data pack PACK (a full name, as SHOW_PACKFILE gives it): "" when
// it is open, else what is wrong, naming the file and its directory:
// "driftmarrow.dat not found beside the program (DIR)." or
// "driftmarrow.dat beside the program (DIR) cannot be read."
std::string SHOW_PACKPROBLEM(const std::string &PACK);
std::string SHOW_PACKHASH(const std::string &PACK);

#endif
