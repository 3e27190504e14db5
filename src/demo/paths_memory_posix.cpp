// Path key blocks on POSIX systems: aligned to the 2 MB large-page size and
// marked for transparent huge pages (Linux), which the system may or may not
// grant; without them the blocks are ordinary memory. Thread priorities as
// nice values of the calling thread (Linux keeps one per thread).
#include "paths_local.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

static constexpr size_t LARGE_PAGE = size_t{2} << 20;

void *paths_block_alloc(size_t bytes) {
  if (bytes == 0) return nullptr;
  const size_t rounded = (bytes + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  void *p = nullptr;
  if (posix_memalign(&p, LARGE_PAGE, rounded) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  // A hint (failure changes nothing), given for the whole large pages the
  // keys fill: the part-filled last one stays in small pages, so that only
  // the pages the keys reach become resident, not all of its 2 MB.
  const size_t whole = bytes & ~(LARGE_PAGE - 1);
  if (whole) madvise(p, whole, MADV_HUGEPAGE);
#endif
  return p;
}

void paths_block_prefault(void *block, size_t bytes) {
  // One write fault per page, taken like any other fault of the thread (the
  // system's madvise populate call would instead hold the process's memory
  // map lock for the whole range and stall every mmap of the other threads,
  // such as the GL driver's while it loads). The write is an atomic OR with
  // 0: the byte keeps whatever another thread stores there meanwhile, and a
  // read alone would only map the shared zero page.
  constexpr uintptr_t page = 4096;
  volatile unsigned char *p = static_cast<unsigned char *>(block);
  volatile unsigned char *const end = p + bytes;
  const uintptr_t misalign = reinterpret_cast<uintptr_t>(p) & (page - 1);
  if (misalign) {
    __atomic_fetch_or(p, 0, __ATOMIC_RELAXED);
    p += page - misalign;
  }
  for (; p < end; p += page) __atomic_fetch_or(p, 0, __ATOMIC_RELAXED);
}

void paths_block_free(void *block) { std::free(block); }

void paths_thread_yielding(int steps) {
  const id_t self = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (now == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, self, now + steps > 19 ? 19 : now + steps);
}
