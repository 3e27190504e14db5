// Path key blocks on POSIX systems: page-aligned ordinary memory.
#include "demo/paths/paths_local.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

static constexpr size_t PAGE = 4096;

void *paths_block_alloc(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    // No request for large pages: the system backs those from free 2 MB runs
    // that a virtual machine's host has often taken back, and filling them
    // took several times as long as small pages (2.5 s against 0.5 s of one
    // core for the show's 1.13 GB on a 2-core VM). The playback's loops
    // prefetch the keys instead, which hides the extra address-translation
    // misses. Where the system uses large pages on its own, it still may.
    void *p = nullptr;
    if (posix_memalign(&p, PAGE, bytes) != 0)
        return nullptr;
    return p;
}

void paths_block_prefault(void *block, size_t bytes)
{
    // One write fault per page, taken like any other fault of the thread (the
    // system's madvise populate call would instead hold the process's memory
    // map lock for the whole range and stall every mmap of the other threads,
    // such as the GL driver's while it loads). The write is an atomic OR with
    // 0: the byte keeps whatever another thread stores there meanwhile, and a
    // read alone would only map the shared zero page.
    volatile unsigned char *p = static_cast<unsigned char *>(block);
    volatile unsigned char *const end = p + bytes;
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(p) & (PAGE - 1);
    if (misalign) {
        __atomic_fetch_or(p, 0, __ATOMIC_RELAXED);
        p += PAGE - misalign;
    }
    for (; p < end; p += PAGE)
        __atomic_fetch_or(p, 0, __ATOMIC_RELAXED);
}

void paths_block_free(void *block)
{
    std::free(block);
}

void paths_block_drop(void *block, size_t bytes)
{
    // The whole pages inside the range only: its first and last may be
    // shared with keys that stay.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + PAGE - 1) & ~(PAGE - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(PAGE - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}
