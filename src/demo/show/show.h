// The show as the host drives it (Host.h): its description, whose functions
// open it for a set of parts, draw the frame at show time T and close it.
// The real-time show, the pictures on request and the capture, video and
// benchmark modes all go through the description and nothing else of the
// show; the clock belongs to the host.
//
// Everything here runs on the main thread, which owns the GL context.
#ifndef QV_DEMO_SHOW_H
#define QV_DEMO_SHOW_H

#include "Host.h"

#include <cstdint>
#include <string>

constexpr int32_t MUSICLENGTH = 185000; // length of the show in ms

// A set of the show's six parts: bit K - 1 stands for part K.
constexpr uint32_t SHOW_ALLPARTS = 0x3f;
// The part drawn at show time T (1..6) and its bit.
int32_t SHOW_PARTAT(int32_t T);
uint32_t SHOW_PARTBITAT(int32_t T);

// How the host opens the show (Host.h); the real-time show takes all six
// parts, the unattended modes those their times touch. The parts' start
// states come from, and go to, the record of the user's cache directory
// (demo/paths/paths_record.h). A run over a data directory keeps no record
// of the parts' start states: its pictures are not the pack's.
using SHOW_SETUP = HOST_SETUP;

// The show's description for the host: driftmarrow, 185000 ms, the music's
// rows, music.ogg, six parts, and the functions below.
const HOST_DESC &SHOW_DESCRIPTION(void);

// The host's OPEN: start-up steps 5 to 21 once the window exists, the
// loading sequence with the precomputation of the setup's parts; the music
// starts when the dialog left the sound on. -1 (the show may play).
int SHOW_OPEN(const HOST_SETUP &SETUP);
// "" when the memory for the paths of PARTS can be had now (it is taken and
// given back), else the message a run without it ends with. For a mode that
// ends before the start-up for another reason: the memory is said first.
std::string SHOW_MEMORYPROBLEM(uint32_t PARTS);
// Draws the frame at show time T without swapping; returns its part.
int32_t SHOW_DRAWFRAME(int32_t T);
// A data file NAME changed while the show plays (a file name, or a path
// whose last part is one): when it is one of the show's sync track files
// (demo/show/tracks.h), that track is read again. 1 read (a path to a file
// that is gone: the track has no keys), 0 no track file of the show, -1
// damaged or unreadable: a message naming the file, and the track keeps the
// keys it had.
int SHOW_TRACKFILECHANGED(const char *NAME);

// Called once right after the window is made (null: nothing); lets a host
// add its own events or state before the loading starts.
extern void (*SHOW_AFTERWINDOW)(void);

// The data pack beside the program (its full name, HOST_PACKFILE) and the
// FNV-1a (64 bits) of the bytes of PACK, as 16 hex digits; "" when it cannot
// be read.
std::string SHOW_PACKFILE(void);
std::string SHOW_PACKHASH(const std::string &PACK);

#endif
