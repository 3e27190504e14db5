// Giving memory back to the system once the start-up no longer needs it.
// The show's peak memory is reached while it plays (the particle paths, the
// song and the renderer's working memory at once), so whatever only the
// loading and the precomputation used is returned before that.
#ifndef QV_DEMO_MEMORY_H
#define QV_DEMO_MEMORY_H

#include <cstddef>
#include <cstdint>

// Sets the general-purpose heap up for a program whose memory peaks while
// it holds a few very large blocks: every block of 256 kB or more gets pages
// of its own, which go back to the system as soon as it is freed (the
// allocator would otherwise move that limit up after the first large free
// and keep later large blocks, freed or not, in its heap). Call first thing.
void SHOW_MEMORYSETUP(void);

// Returns the whole pages inside [P, P + BYTES) of a static work array to
// the system. Those bytes read as 0 afterwards; the bytes of the partial
// pages at either end keep their values. Nothing happens for a null P.
void SHOW_DROPPAGES(void *P, size_t BYTES);

// Returns the free memory of the general-purpose heap to the system (the
// allocator otherwise keeps freed blocks for later use).
void SHOW_TRIMHEAP(void);

// Called after every drawn frame with its number: every SHOW_TRIMFRAMES-th
// frame returns the heap's free pages. The renderer's shader compilations
// and passes free memory in the middle of the heap, which the allocator
// would keep; without this the playing show grows by several MB.
constexpr int64_t SHOW_TRIMFRAMES = 50;
void SHOW_HEAPAFTERFRAME(int64_t FRAME);

#endif
