// Internals of the particle path precomputation shared by its sources.
#ifndef QV_DEMO_PATHS_LOCAL_H
#define QV_DEMO_PATHS_LOCAL_H

#include <cstddef>

// A block for path keys, page-aligned: null when the memory is not there.
// Its contents are undefined.
void *paths_block_alloc(size_t bytes);
// Has the system back BYTES bytes from BLOCK (inside a block of
// paths_block_alloc) with memory now, so that the first writes there find it
// ready; the contents are left as they are, so other threads may be writing
// the range meanwhile.
void paths_block_prefault(void *block, size_t bytes);
// Releases a block of paths_block_alloc (null: nothing).
void paths_block_free(void *block);

#endif
