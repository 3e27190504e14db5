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
// and keep later large blocks, freed or not, in its heap). Under a limit of
// the address space (RLIMIT_AS) the heap also keeps to SHOW_HEAPARENAS
// arenas: every arena reserves 64 MB of address space (128 MB while it is
// made), and the allocator makes one for nearly every thread, the GL
// renderer's included. Call first thing.
constexpr int SHOW_HEAPARENAS = 2;
void SHOW_MEMORYSETUP(void);

// The address space the GL renderer is counted to take once the show's window
// and its context are made, with its working memory while the show loads and
// plays: a software renderer starts two threads of 8 MB of stack for every
// processor it uses (LP_NUM_THREADS, else the processors this process may run
// on, at most SHOW_RENDERERTHREADS).
constexpr int32_t SHOW_RENDERERTHREADS = 32;
size_t SHOW_RENDERERMEMORY(void);
// True when the address-space limit (RLIMIT_AS) leaves BYTES unused now (the
// room is tried with a reservation that is given back at once); true without
// a limit. A GL driver that runs out of address space while it makes its
// context may crash instead of failing, so the room is made sure of first.
bool SHOW_ADDRESSROOM(size_t BYTES);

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
