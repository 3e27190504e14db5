// Seeding and stepping of the particle paths, one particle block at a time:
// the random draws, the pixel test against a frame's lit mask, the staged
// keys and their flush into the paths with their ease terms.
#include "demo/paths/paths.h"
#include "demo/paths/paths_local.h"

#include <xmmintrin.h>

#include <algorithm>

PATHS_RNG g_streams[PATHS_STREAMS];
PATHS_STAGEBLOCK *g_stage;

// A block works on a copy of its stream, kept in registers, and stores it
// back at the end: the streams of neighbouring blocks share cache lines, and
// two threads updating them there would take the lines from each other at
// every draw.
static void seed_block(int32_t block, int32_t count, bool dark, const uint8_t *mask)
{
    PATHS_RNG rng = g_streams[block];
    const int32_t end = std::min(count, (block + 1) * PATHS_BLOCK);
    for (int32_t b = block * PATHS_BLOCK; b < end; ++b) {
        for (int32_t tries = 1;; ++tries) {
            XA[b] = static_cast<float>(rng.RANDOM(PATHS_WIDTH));
            YA[b] = static_cast<float>(rng.RANDOM(PATHS_HEIGHT));
            XXA[b] = rng.STEP();
            YYA[b] = rng.STEP();
            if (!outside(mask, XA[b], YA[b], XXA[b], YYA[b]))
                break;
            if (dark || tries >= PATHS_MAXTRIES) { // nowhere to go: start at rest
                XXA[b] = 0.0f;
                YYA[b] = 0.0f;
                break;
            }
        }
    }
    g_streams[block] = rng;
}

// Moves the staged keys of frames (f rounded down to PATHS_STAGE) .. f of a
// block into its paths and fills every ease term those keys complete, with
// SPLINE_INIT_EASE on the same operands SPLINE_INITIALIZE uses; at the last
// key N - 1 the paths are then exactly what SPLINE_INITIALIZE would give.
// The operands come from the stage, and the keys and ease terms go out with
// streaming stores: the paths are not read again before the show plays, so
// their cache lines are neither fetched nor kept (fetching them, a path
// length apart, took most of the steps' time). Every key is 16-byte aligned:
// the block is page-aligned and made of whole vectors.
static inline void put_key(PLN_VECTOR *to, const PLN_VECTOR &v)
{
    _mm_stream_ps(&to->X, _mm_loadu_ps(&v.X));
}

static void flush_block(int32_t block, int32_t count, SPLINE *SP, int32_t f, int32_t n)
{
    const int32_t base = f - f % PATHS_STAGE;
    const int32_t end = std::min(count, (block + 1) * PATHS_BLOCK);
    for (int32_t b = block * PATHS_BLOCK; b < end; ++b) {
        PLN_VECTOR *const K = g_stage[block][b - block * PATHS_BLOCK];
        // Key j of the path, for j from base - 2 on.
        auto key = [&](int32_t j) -> const PLN_VECTOR & { return K[PATHS_STAGEKEEP + j - base]; };
        PLN_VECTOR *P = SP[b].POSITION;
        PLN_VECTOR *E = SP[b].EASE;
        for (int32_t j = base; j <= f; ++j)
            put_key(P + j, key(j));
        PLN_VECTOR e;
        for (int32_t i = std::max(base - 1, 0); i < f; ++i) {
            if (i == 0)
                SPLINE_INIT_EASE(e, key(0), key(1));
            else
                SPLINE_INIT_EASE(e, key(i - 1), key(i + 1));
            put_key(E + i, e);
        }
        if (f == n - 1) {
            if (n == 1)
                e = PLN_VECTOR{0.0f, 0.0f, 0.0f, 0.0f};
            else
                SPLINE_INIT_EASE(e, key(n - 2), key(n - 1));
            put_key(E + n - 1, e);
        } else {
            // The next stage starts at f + 1: its two keys before.
            K[0] = key(f - 1);
            K[1] = key(f);
        }
    }
    // Streaming stores are weakly ordered: they are complete before the block
    // is reported done.
    _mm_sfence();
}

// KEEP false: the particles move and draw as ever, their keys go nowhere.
static void step_block(int32_t block, int32_t count, SPLINE *SP, int32_t f, int32_t n, bool dark, const uint8_t *mask,
                       bool keep)
{
    PATHS_RNG rng = g_streams[block];
    const int32_t end = std::min(count, (block + 1) * PATHS_BLOCK);
    for (int32_t b = block * PATHS_BLOCK; b < end; ++b) {
        if (!dark) {
            float x = rng.STEP();
            float y = rng.STEP();
            for (int32_t tries = 1; outside(mask, XA[b], YA[b], x + XXA[b], y + YYA[b]); ++tries) {
                if (tries >= PATHS_MAXTRIES) { // no reachable lit pixel: stay, at rest
                    XXA[b] = YYA[b] = x = y = 0.0f;
                    break;
                }
                XXA[b] = rng.STEP();
                YYA[b] = rng.STEP();
                x = rng.STEP();
                y = rng.STEP();
            }
            // The very sum the pixel test checked, so the key lies on that pixel.
            XA[b] = (x + XXA[b]) + XA[b];
            YA[b] = (y + YYA[b]) + YA[b];
        }
        if (keep)
            g_stage[block][b - block * PATHS_BLOCK][PATHS_STAGEKEEP + f % PATHS_STAGE] =
                PLN_VECTOR{XA[b], YA[b], 0.0f, 0.0f};
    }
    g_streams[block] = rng;
    if (keep && (f % PATHS_STAGE == PATHS_STAGE - 1 || f == n - 1))
        flush_block(block, count, SP, f, n);
}

void run_block(const PATHS_JOB &j, int32_t block)
{
    switch (j.KIND) {
        case PATHS_SEEDING: seed_block(block, j.COUNT, j.DARK, j.MASK); break;
        case PATHS_STEPPING:
            step_block(block, j.COUNT, j.SET ? j.SET : PATHS_SETS[j.PART - 1], j.FRAME, PATHS_POSKEYS[j.PART - 1],
                       j.DARK, j.MASK, j.KEEP);
            break;
        case PATHS_SETSTREAMS: std::copy(j.STREAMS, j.STREAMS + PATHS_STREAMS, g_streams); break;
        case PATHS_NOTESTREAMS: std::copy(g_streams, g_streams + PATHS_STREAMS, j.STREAMS); break;
    }
}
