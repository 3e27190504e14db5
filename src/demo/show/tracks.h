// The show's sync tracks: the numbers of the show a show maker tunes (the
// fades, the particles' size and brightness, the glitch, the camera), each read every frame
// from a track of the Sync module whose default is the number the show had
// fixed. Without track files and without an editor every value is its
// default, exactly (a float as the show had it), so the frames are those of
// the show without tracks.
//
// Track files are named SHOWTRACK_PREFIX + "_" + the track's name + ".track"
// (Sync.h spells out the encoding: "fade:in" is
// "driftmarrow_fade-3Ain.track") and are read through the file layer: a
// file on disk in the program's directory first, then mapped directories,
// then the data pack. The pack carries none unless the show maker adds them.
// A damaged file gives a message on standard error (and in the log) that
// names it; the track keeps its default.
//
// Rows: the music's, 64 to a pattern of 10666 ms, so that row R of the
// editor is row R mod 64 of pattern R div 64 of the music. The show's 185 s
// are rows 0..1110 (SHOWTRACK_LASTROW); a row the editor names past it holds
// the show at its end.
//
// Every value the show reads is clamped to its track's range (SHOWTRACK_DEF:
// MIN..MAX), whatever an editor or a track file holds: the show can draw
// every value in the range (no GL error: a line width or point size of 0
// or less is one), and every default is in it.
//
// With -sync-editor the real-time show is a client of a GNU Rocket editor on
// these tracks (the host's servicing, Host.h): the editor's keys change the
// values while the show plays, its row and pause drive the show clock, and
// the show's seeks (the debug seek keys) and play move the editor's row.
#ifndef QV_DEMO_SHOW_TRACKS_H
#define QV_DEMO_SHOW_TRACKS_H

#include <cstdint>
#include <string>

class SyncTracks;

// The show's tracks, numbered as SHOWTRACKS() holds them.
enum SHOWTRACK : int {
    SHOWTRACK_FADEIN,          // "fade:in", 0: pattern time (TIME2) at which the fade-in starts
    SHOWTRACK_FADEOUT,         // "fade:out", 172000: pattern time at which the fade-out starts
    SHOWTRACK_TRAILWIDTH,      // "trail:width", 2: the particles' trails, pixels wide
    SHOWTRACK_TRAILBRIGHTNESS, // "trail:brightness", 1: times the trails' colour
    SHOWTRACK_HEADSIZE,        // "head:size", 1: the particles' heads, pixels across
    SHOWTRACK_HEADBRIGHTNESS,  // "head:brightness", 1: the heads' grey (1 white)
    SHOWTRACK_GLITCHBOOST,     // "glitch:boost", 0: added to the glitch's loudness-driven amount
    SHOWTRACK_GLITCHINVERT,    // "glitch:invert", 1: the glitch pass's inversion (0 none)
    SHOWTRACK_CAMERAZOOM,      // "camera:zoom", 1: times the part's camera distance
    SHOWTRACK_COUNT
};

struct SHOWTRACK_DEF {
    const char *NAME;
    float DEFAULT; // the number the show had fixed
    float MIN;     // the range the value is clamped to
    float MAX;
};
extern const SHOWTRACK_DEF SHOWTRACK_DEFS[SHOWTRACK_COUNT];

// V clamped to track ID's range; a value that is no finite number is the
// track's default.
float SHOWTRACK_CLAMP(SHOWTRACK ID, float V);

// The prefix of the show's track files.
constexpr const char *SHOWTRACK_PREFIX = "driftmarrow";
// Rows per second of show time: the music's 64 rows per 10666 ms.
constexpr double SHOWTRACK_ROWSPERSECOND = 64000.0 / 10666.0;
constexpr int32_t SHOWTRACK_ROWS = 64;      // rows of
constexpr int32_t SHOWTRACK_MS = 10666;     // this many milliseconds, exactly
constexpr int32_t SHOWTRACK_LASTROW = 1110; // the row of the show's last millisecond

// Makes the show's tracks in SET (which must hold none yet), in SHOWTRACK
// order, and reads their files; a damaged or unreadable file gets a message
// naming it and leaves its track at the default. With a data directory DIR
// (-data) the files are read there alone, not beside the program.
void SHOWTRACKS_MAKE(SyncTracks &SET, const std::string &DIR = "");
// The show's own tracks, made by SHOWTRACKS_MAKE on first use (the first
// frame: the data pack is open by then), in the show's data directory.
SyncTracks &SHOWTRACKS(void);
// The value of track ID at the show time of the frame (TIME), clamped.
float SHOWTRACK_VALUE(SHOWTRACK ID);

// The file NAME (a plain file name, or a path whose last part is one) has
// changed: when it is the file of a track of SET, that track is read
// again. 1 when it was read, or when NAME is a path to a file that is gone
// (the track then has no keys, so it is at its default); 0 when NAME is no
// track file of SET; -1 when
// the file is damaged or cannot be read: a message naming it, and the track
// keeps the keys it had.
int SHOWTRACKS_FILECHANGED(SyncTracks &SET, const char *NAME);

#endif
