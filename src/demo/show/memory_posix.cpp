// Memory release on POSIX systems: madvise for the pages of static arrays,
// malloc_trim (glibc) for the heap.
#include "demo/show/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void SHOW_MEMORYSETUP(void)
{
#if defined(__GLIBC__)
    // A fixed threshold also switches glibc's moving threshold off.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    struct rlimit rl {};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        mallopt(M_ARENA_MAX, SHOW_HEAPARENAS);
#endif
}

// The threads a software renderer starts per context: LP_NUM_THREADS when it
// is a number, else the processors of this process's affinity mask.
static int32_t renderer_threads(void)
{
    long threads = -1;
    if (const char *text = std::getenv("LP_NUM_THREADS"); text && *text) {
        char *end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end && *end == '\0' && n >= 0)
            threads = n;
    }
    if (threads < 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        threads = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
    }
    return static_cast<int32_t>(std::clamp<long>(threads, 1, SHOW_RENDERERTHREADS));
}

size_t SHOW_RENDERERMEMORY(void)
{
    // Measured with llvmpipe: the driver and its compiler take about 250 MB
    // of address space at one thread, each further thread 16 MB (two stacks);
    // the loading's textures, the frames and the shader compilations come on
    // top of that.
    constexpr size_t MB = size_t{1} << 20;
    return 400 * MB + static_cast<size_t>(renderer_threads()) * 16 * MB;
}

bool SHOW_ADDRESSROOM(size_t BYTES)
{
    struct rlimit rl {};
    if (BYTES == 0 || getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return true;
    // Reserved address space counts against the limit whether or not it is
    // ever backed, so a reservation of BYTES succeeds exactly when that much
    // is left.
    void *room = mmap(nullptr, BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    munmap(room, BYTES);
    return true;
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
