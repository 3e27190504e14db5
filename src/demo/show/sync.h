// The show clock and the music-sync values. Once per frame the clock update
// reads the framework clock and derives the pattern time, pattern and row,
// the loudness of the fourteen instrument tracks and the envelope and note
// number of every note track. In debug mode the seek keys move the clock and
// restart the music at the new position.
//
// Data: the loudness tracks ("01.rms" .. "14.rms", 16-bit little-endian
// values, one per 10 ms, 16384 = 1.0) and the note file ("music.msd", 8-byte
// TSYNCDATA records) are loaded by the loading sequence, which also records
// how many values / records each block holds (TRACKRMSLEN, SYNCCOUNT): reads
// past the end of a loudness track give 0, and the note scan covers only the
// records the file holds, however many that is.
#ifndef QV_DEMO_SYNC_H
#define QV_DEMO_SYNC_H

#include <cstddef>
#include <cstdint>
#include <string>

// One record of the note file, little-endian as stored.
struct TSYNCDATA {
    int32_t EVENTTIME;  // start in ticks, 1.44 per millisecond of show time
    uint8_t EVENTTYPE;  // not read by the show
    uint8_t EVENTTRACK; // note track 0..26; records with 27 or more are ignored
    uint8_t PARAM1;     // note number
    uint8_t PARAM2;     // not read by the show
};
static_assert(sizeof(TSYNCDATA) == 8, "the note file holds 8-byte records");

constexpr int32_t SYNC_NOTETRACKS = 27; // note tracks 0..26
constexpr int32_t SYNC_RMSTRACKS = 14;  // loudness tracks 1..14
constexpr int32_t SYNC_TRACKSLEN = 51;  // TRACKS[0..50]
constexpr int32_t SYNC_NOTEBASE = 19;   // TRACKS index of note track 0

// Clock values, recomputed at the start of every frame.
extern int32_t TIME;  // show time in ms
extern int32_t TIME2; // TIME / 1.0666 rounded (halves to even): 10000 per pattern
extern int32_t TIME3; // part time in TIME2 units, set by the part being drawn
extern int32_t ORDER; // pattern: TIME div 10666
extern int32_t ROW;   // row 0..63: (TIME mod 10666) / 166.66 truncated

// Music-sync tables. TRACKRMS[N - 1] holds "NN.rms" with TRACKRMSLEN[N - 1]
// values; SYNC holds SYNCCOUNT records. Null / 0 entries read as silence, so
// hand loaded blocks over with SYNC_SETRMS / SYNC_SETNOTES, which record the
// sizes, rather than assigning the pointers alone.
extern uint16_t *TRACKRMS[SYNC_NOTETRACKS];
extern size_t TRACKRMSLEN[SYNC_NOTETRACKS];
extern TSYNCDATA *SYNC;
extern size_t SYNCCOUNT;

// 0..13 loudness of tracks 1..14; 19..45 envelope of note tracks 0..26.
// Only written, never cleared: a note track keeps its last started note.
extern float TRACKS[SYNC_TRACKSLEN];
// Note number + 1 of the latest started note of each track; 0 before the first.
extern int16_t TRACKNOTE[SYNC_NOTETRACKS];
// Working value of the note scan: how far the note it looked at last has
// fallen (that note track's envelope is 1 - LEVEL).
extern float LEVEL;

// Hands a loaded loudness track block of BYTES bytes to track N (1..14).
// Returns 0, or -1 for a track number out of range.
int SYNC_SETRMS(int N, void *DATA, size_t BYTES);
// Hands the loaded note file block of BYTES bytes over (a trailing partial
// record is not read; every whole record is scanned).
void SYNC_SETNOTES(void *DATA, size_t BYTES);

// What is wrong with a loudness track or note file NAME of BYTES bytes, the
// file named: "05.rms is empty", "05.rms holds 3 bytes, not whole 16-bit
// values", "music.msd holds 12 bytes, not whole 8-byte note records"; ""
// when nothing is. NOTES: the note file.
std::string SYNC_DATAPROBLEM(const std::string &NAME, size_t BYTES, bool NOTES);

// The pattern (ORDER) of show time T: T div 10666.
int32_t SYNC_ORDERAT(int32_t T);
// TIME := T; TIME2, ORDER, ROW from it.
void SYNC_SETCLOCK(int32_t T);
// TRACKS and TRACKNOTE for the current TIME.
void SYNC_UPDATETRACKS(void);
// The clock update of a frame: TIME from SYS_TimerGet, then all of the above.
void SYNC_UPDATE(void);

// Applies the clock change of seek key KEY (window-manager code: 100 right
// +1 s, 98 left -1 s, 32 home to 0, 33 page up -7.5 s, 54 page down +7.5 s).
// Returns 1 when KEY is a seek key, else 0 and the clock is untouched.
int SYNC_SEEK(int KEY);
// The seek keys of a debug frame: SYNC_SEEK(WM_KEY); after a seek, unless
// CFG_NOSOUND, MUSIC_PLAY(SYS_TimerGet) realigns the music with the clock.
// The new time takes effect with the next frame's clock update.
void SYNC_SEEKKEYS(void);

#endif
