// The particle paths' memory: one block for the keys and ease terms of the
// parts a run shows,
// reserved ahead of the precomputation and backed by a thread of its own,
// and the staging area of the steps.
#include "demo/paths/paths.h"
#include "demo/paths/paths_local.h"

#include "Base.h"

#include <algorithm>
#include <atomic>

// The one block holding the paths; the positions and the ease terms of each
// part are contiguous ranges of it.
static PLN_VECTOR *g_paths;

size_t PATHS_MEMORY(int32_t PARTICLES, uint32_t PARTS)
{
    size_t keys = 0;
    for (int32_t p = 1; p <= PATHS_PARTS; ++p)
        if (PARTS & PATHS_PARTBIT(p))
            keys += static_cast<size_t>(PATHS_POSKEYS[p - 1]);
    return keys * static_cast<size_t>(PARTICLES) * 2 * sizeof(PLN_VECTOR);
}

// The system backs a fresh block page by page as the keys first reach it,
// and clearing the pages is a large share of the precomputation's work. A
// thread of its own has them backed ahead, from the first part's keys on,
// while the rest of the start-up and the precomputation leave a core idle.
static std::atomic<bool> g_prefault_stop{false};
void PREFAULTER::STOP()
{
    g_prefault_stop = true;
    if (THREAD.joinable())
        THREAD.join();
    g_prefault_stop = false;
}
PREFAULTER::~PREFAULTER()
{
    STOP();
}
PREFAULTER g_prefaulter;
int32_t g_reserved;
// The parts of that block.
static uint32_t g_reservedparts;

static void start_prefault(size_t bytes)
{
    char *block = reinterpret_cast<char *>(g_paths);
    try {
        g_prefaulter.THREAD = std::thread([block, bytes] {
            constexpr size_t chunk = size_t{8} << 20;
            for (size_t done = 0; done < bytes && !g_prefault_stop.load(std::memory_order_relaxed); done += chunk)
                paths_block_prefault(block + done, std::min(chunk, bytes - done));
        });
    } catch (...) {
        // Without the thread the steps back the pages themselves.
    }
}

void free_stage(void)
{
    paths_block_free(g_stage);
    g_stage = nullptr;
}

void *g_partblocks[PATHS_PARTS];

bool need_stage(void)
{
    if (!g_stage)
        g_stage = static_cast<PATHS_STAGEBLOCK *>(paths_block_alloc(sizeof(PATHS_STAGEBLOCK) * PATHS_STREAMS));
    return g_stage != nullptr;
}

void PATHS_FREE(void)
{
    g_prefaulter.STOP();
    for (void *&block : g_partblocks) {
        paths_block_free(block);
        block = nullptr;
    }
    g_reserved = 0;
    g_reservedparts = 0;
    free_stage();
    paths_block_free(g_paths);
    g_paths = nullptr;
    for (int32_t p = 0; p < PATHS_PARTS; ++p) {
        for (int32_t b = 0; b < PATHS_PARTICLES; ++b)
            PATHS_SETS[p][b] = SPLINE{};
    }
}

// Allocates the paths' block (positions, then ease terms, of the first part
// of PARTS, then the next ...) and the staging area, and points the first
// COUNT paths of each set of PARTS into the block. False (all released) when
// any of them is missing.
static bool allocate_paths(int32_t count, uint32_t parts)
{
    const size_t need = PATHS_MEMORY(count, parts);
    const uint64_t avail = SYS_MemAvail();
    // The system overcommits: a block it grants may still be missing when it is
    // written. Ask for what the machine can give before taking it.
    if (avail && need > avail) {
        SYS_DBG(DBG_ERROR, "[demo]", "particle paths need %zu MB, %llu MB available\n", need >> 20,
                static_cast<unsigned long long>(avail >> 20));
        return false;
    }
    g_paths = static_cast<PLN_VECTOR *>(paths_block_alloc(need));
    g_stage = static_cast<PATHS_STAGEBLOCK *>(paths_block_alloc(sizeof(PATHS_STAGEBLOCK) * PATHS_STREAMS));
    if ((need > 0 && !g_paths) || !g_stage) {
        SYS_DBG(DBG_ERROR, "[demo]", "particle paths: no memory for %zu MB\n", need >> 20);
        PATHS_FREE();
        return false;
    }
    PLN_VECTOR *next = g_paths;
    for (int32_t p = 0; p < PATHS_PARTS; ++p) {
        if (!(parts & PATHS_PARTBIT(p + 1)))
            continue;
        const size_t keys = static_cast<size_t>(PATHS_POSKEYS[p]) * count;
        PLN_VECTOR *position = next, *ease = next + keys;
        next += 2 * keys;
        for (int32_t b = 0; b < count; ++b) {
            SPLINE &s = PATHS_SETS[p][b];
            s.POSKEYS = PATHS_POSKEYS[p];
            s.POSITION = position + static_cast<size_t>(b) * PATHS_POSKEYS[p];
            s.EASE = ease + static_cast<size_t>(b) * PATHS_POSKEYS[p];
        }
    }
    return true;
}

bool PATHS_RESERVE(int32_t PARTICLES, uint32_t PARTS)
{
    if (PARTICLES < 1 || PARTICLES > PATHS_PARTICLES || (PARTS & ~PATHS_ALLPARTS) != 0)
        return false;
    if (g_reserved == PARTICLES && g_reservedparts == PARTS)
        return true;
    PATHS_FREE();
    if (!allocate_paths(PARTICLES, PARTS))
        return false;
    g_reserved = PARTICLES;
    g_reservedparts = PARTS;
    start_prefault(PATHS_MEMORY(PARTICLES, PARTS));
    return true;
}
