// Page-granular blocks for the music unit on POSIX systems (mmap, madvise).
#include "music_local.h"

#include <malloc.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t pageSize()
{
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096;
}

} // namespace

void *music_PagesGet(size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void music_PagesFree(void *block, size_t bytes)
{
    if (block)
        munmap(block, bytes == 0 ? 1 : bytes);
}

size_t music_PagesDrop(void *block, size_t from, size_t to)
{
    if (!block || to <= from)
        return from;
    const size_t page = pageSize();
    // The block starts on a page: whole pages from the first boundary at or
    // after FROM up to the last boundary at or before TO.
    size_t begin = (from + page - 1) / page * page;
    size_t end = to / page * page;
    if (end <= begin)
        return from;
    madvise(static_cast<uint8_t *>(block) + begin, end - begin, MADV_DONTNEED);
    return end;
}

void music_TrimHeap(void)
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
