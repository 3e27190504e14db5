// Internals of the music unit shared between its sources.
#ifndef QV_MUSIC_LOCAL_H
#define QV_MUSIC_LOCAL_H

#include <stddef.h>
#include <stdint.h>

typedef struct Vorbis_t Vorbis_t;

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

#endif
