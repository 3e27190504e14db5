// Memory release on POSIX systems: madvise for the pages of static arrays,
// malloc_trim (glibc) for the heap.
#include "demo/show/memory.h"

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void SHOW_MEMORYSETUP(void)
{
#if defined(__GLIBC__)
    // A fixed threshold also switches glibc's moving threshold off.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void SHOW_DROPPAGES(void *P, size_t BYTES)
{
    if (!P || BYTES == 0)
        return;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return;
    const uintptr_t mask = static_cast<uintptr_t>(page) - 1;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(P) + mask) & ~mask;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(P) + BYTES) & ~mask;
    if (end <= begin)
        return;
    // Private anonymous memory (a static array) reads as zeros after this.
    if (madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED) != 0) {
        // Not granted: clear the range so the contents are the same either way.
        std::memset(reinterpret_cast<void *>(begin), 0, end - begin);
    }
}

void SHOW_TRIMHEAP(void)
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void SHOW_HEAPAFTERFRAME(int64_t FRAME)
{
    if (FRAME % SHOW_TRIMFRAMES == 0)
        SHOW_TRIMHEAP();
}
