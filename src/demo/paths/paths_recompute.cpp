// One part's paths computed again while the show plays; see paths.h.
#include "demo/paths/paths.h"
#include "demo/paths/paths_local.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Pictures drawn ahead of the steps, as in the precomputation.
constexpr int32_t AHEAD = 8;

} // namespace

struct PATHS_RECOMPUTE {
    int32_t PART = 0, COUNT = 0;
    int32_t NEXT = -1; // the next picture: -1 the seeding one, then the frames
    PLN_VECTOR *BLOCK = nullptr;
    std::vector<SPLINE> SET;
    PATHS_RNG START[PATHS_STREAMS];
    uint8_t MASKS[AHEAD][PATHS_MASKBYTES];
    PATHS_STEPPER STEPPER;
};

PATHS_RECOMPUTE *PATHS_RECOMPUTESTART(int32_t PART, const PATHS_RNG *START, int32_t PARTICLES)
{
    if (PART < 1 || PART > PATHS_PARTS || !START || PARTICLES < 1 || PARTICLES > PATHS_PARTICLES)
        return nullptr;
    const size_t keys = static_cast<size_t>(PATHS_POSKEYS[PART - 1]) * PARTICLES;
    PLN_VECTOR *block = static_cast<PLN_VECTOR *>(paths_block_alloc(2 * keys * sizeof(PLN_VECTOR)));
    if (!block || !need_stage()) {
        paths_block_free(block);
        return nullptr;
    }
    PATHS_RECOMPUTE *r = new (std::nothrow) PATHS_RECOMPUTE;
    if (!r) {
        paths_block_free(block);
        return nullptr;
    }
    r->PART = PART;
    r->COUNT = PARTICLES;
    r->BLOCK = block;
    r->SET.assign(PATHS_PARTICLES, SPLINE{});
    for (int32_t b = 0; b < PARTICLES; ++b) {
        SPLINE &s = r->SET[static_cast<size_t>(b)];
        s.POSKEYS = PATHS_POSKEYS[PART - 1];
        s.POSITION = block + static_cast<size_t>(b) * s.POSKEYS;
        s.EASE = block + keys + static_cast<size_t>(b) * s.POSKEYS;
    }
    std::copy(START, START + PATHS_STREAMS, r->START);
    r->STEPPER.POST(PATHS_JOB{PATHS_SETSTREAMS, 0, 0, 1, 1, false, false, nullptr, r->START});
    return r;
}

bool PATHS_RECOMPUTESTEP(PATHS_RECOMPUTE *R, int32_t PICTURES, PATHS_DRAWFRAME_t DRAW, void *USER)
{
    const int32_t n = PATHS_POSKEYS[R->PART - 1];
    const unsigned hc = std::thread::hardware_concurrency();
    const int32_t threads = hc ? static_cast<int32_t>(hc) : 1;
    for (int32_t i = 0; i < PICTURES && R->NEXT < n; ++i, ++R->NEXT) {
        const bool seeding = R->NEXT < 0;
        const PATHS_FRAME frame = DRAW(R->PART, seeding ? 0 : R->NEXT, seeding, USER);
        const int64_t number = R->STEPPER.POSTED();
        R->STEPPER.WAIT(number - AHEAD + 1); // the mask's last user
        uint8_t *mask = R->MASKS[number % AHEAD];
        PATHS_JOB job{seeding ? PATHS_SEEDING : PATHS_STEPPING,
                      R->PART,
                      seeding ? -1 : R->NEXT,
                      R->COUNT,
                      threads,
                      !PATHS_LITMASK(frame, mask),
                      true,
                      mask,
                      nullptr};
        job.SET = R->SET.data();
        R->STEPPER.POST(job);
    }
    return R->NEXT >= n;
}

bool PATHS_RECOMPUTEDONE(PATHS_RECOMPUTE *R)
{
    return R->NEXT >= PATHS_POSKEYS[R->PART - 1] && R->STEPPER.DONE() >= R->STEPPER.POSTED();
}

int32_t PATHS_RECOMPUTEPART(const PATHS_RECOMPUTE *R)
{
    return R->PART;
}

static void finish(PATHS_RECOMPUTE *R)
{
    R->STEPPER.WAIT(R->STEPPER.POSTED());
    paths_block_free(R->BLOCK);
    delete R;
    free_stage();
}

void PATHS_RECOMPUTESWAP(PATHS_RECOMPUTE *R)
{
    R->STEPPER.WAIT(R->STEPPER.POSTED());
    const int32_t p = R->PART - 1;
    SPLINE *set = PATHS_SETS[p];
    // The old keys: a block of an earlier recompute, or the part's range of
    // the precomputation's block, whose pages go back to the system.
    void *old = g_partblocks[p];
    int32_t count = 0;
    while (count < PATHS_PARTICLES && set[count].POSITION)
        ++count;
    if (!old && count > 0)
        paths_block_drop(set[0].POSITION, 2 * static_cast<size_t>(PATHS_POSKEYS[p]) * count * sizeof(PLN_VECTOR));
    std::copy(R->SET.begin(), R->SET.end(), set);
    g_partblocks[p] = R->BLOCK;
    R->BLOCK = nullptr;
    paths_block_free(old);
    finish(R);
}

void PATHS_RECOMPUTECANCEL(PATHS_RECOMPUTE *R)
{
    if (R)
        finish(R);
}
