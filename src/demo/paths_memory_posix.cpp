// Path key blocks on POSIX systems: aligned to the 2 MB large-page size and
// marked for transparent huge pages (Linux), which the system may or may not
// grant; without them the blocks are ordinary memory.
#include "paths_local.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

static constexpr size_t LARGE_PAGE = size_t{2} << 20;

void *paths_block_alloc(size_t bytes) {
  if (bytes == 0) return nullptr;
  const size_t rounded = (bytes + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  void *p = nullptr;
  if (posix_memalign(&p, LARGE_PAGE, rounded) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(p, rounded, MADV_HUGEPAGE);  // a hint: failure changes nothing
#endif
  return p;
}

void paths_block_prefault(void *block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // madvise wants a page-aligned start.
  const uintptr_t page = 4096;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(block) + bytes;
  if (bytes) madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

void paths_block_free(void *block) { std::free(block); }
