// Internals of the music unit shared between its sources (and the tests that
// set up a song by hand).
#ifndef QV_MUSIC_LOCAL_H
#define QV_MUSIC_LOCAL_H

#include <stddef.h>
#include <stdint.h>

typedef struct Vorbis_t Vorbis_t;

// State of win_music, kept until the process ends. The show reaches it only
// through the functions of Music.h; tests that fake a song set it directly.
//
// The song is held once. A play image is made in place: the 44 bytes in
// front of the play position (the header room for a play from 0, song bytes
// otherwise) are saved in SAVED and overwritten by the header, so the image
// is the header followed by the rest of the song. MUSIC_STOP and the next
// MUSIC_PLAY stop the sound first and then put the saved bytes back, so
// MUSICBUFFER holds the whole song again whenever no image is current.
namespace win_music {
extern Vorbis_t *V;              // the stream while the song is decoded; null afterwards
extern int32_t SONGSIZE;         // bytes of PCM in MUSICBUFFER (0: no song)
extern int32_t SONGCHANNELS;     // the stream's channel count and sample rate
extern int32_t SONGRATE;         //   (logged; the image always declares 44100 Hz stereo)
extern uint8_t *SONGBLOCK;       // SONGSIZE + 44 bytes: header room, then the song
extern uint8_t *MUSICBUFFER;     // SONGBLOCK + 44: the whole song as 16-bit PCM
extern uint8_t *PLAYBUFFER;      // the current image inside SONGBLOCK, null when none
extern uint8_t SAVED[44];        // the bytes the current image's header covers
extern uint32_t HDR[11];         // working copy of the WAVE header
extern const uint8_t WAVHDR[44]; // the WAVE header template
} // namespace win_music

// Vorbis_ReadOn and Vorbis_Close without the last error: the error code is
// the process's, and the thread that decodes the song while it plays must
// not clear a code that another thread has yet to read. A bad argument
// gives -1 and nothing else.
int vorbis_ReadOnQuiet(Vorbis_t *v, void *buffer, int32_t *done, int32_t upto);
void vorbis_CloseQuiet(Vorbis_t *v);

// A block of whole pages of its own (null when there is no memory).
void *music_PagesGet(size_t bytes);
// Gives the block back.
void music_PagesFree(void *block, size_t bytes);
// Gives the whole pages inside [block + from, block + to) back to the system
// while the block stays mapped (they read as zeros afterwards). Returns the
// offset up to which pages went (a page boundary), FROM when none did.
size_t music_PagesDrop(void *block, size_t from, size_t to);

// Gives the heap's free memory at its top and in whole free pages back to
// the system (what a decoding needed on the side).
void music_TrimHeap(void);

// Sends the errors of ALSA's library (when the machine has it) to the debug
// log instead of standard error; before SDL's audio is started. Once per
// process (sound_alsa.cpp).
void snd_QuietAlsa(void);

#endif
