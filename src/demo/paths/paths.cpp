// Particle path precomputation; see paths.h for the contract and the
// generator's stream layout. The parts' pictures are drawn and masked here
// and their jobs posted to the stepper (paths_stepper.cpp), which runs the
// seeding and stepping of paths_steps.cpp; the memory is paths_memory.cpp's.
#include "demo/paths/paths.h"
#include "demo/paths/paths_local.h"

#include "Base.h"
#include "WM.h"

#include <algorithm>
#include <cstdio>

const int32_t PATHS_POSKEYS[PATHS_PARTS] = {510, 310, 310, 110, 310, 220};

SPLINE SP1[PATHS_PARTICLES], SP2[PATHS_PARTICLES], SP3[PATHS_PARTICLES], SP4[PATHS_PARTICLES], SP5[PATHS_PARTICLES],
    SP6[PATHS_PARTICLES];
SPLINE *const PATHS_SETS[PATHS_PARTS] = {SP1, SP2, SP3, SP4, SP5, SP6};

uint8_t SCREEN[1080001];
float XA[PATHS_PARTICLES], YA[PATHS_PARTICLES], XXA[PATHS_PARTICLES], YYA[PATHS_PARTICLES];
PLN_VECTOR RAND[PATHS_RANDS];

// The steps run on a thread of their own, one job after the other in the
// order they were posted: the seeding of a part, then its frames. The caller
// draws and masks frames ahead of them, up to PATHS_AHEAD, into a ring of
// masks: the renderer is held up only when the steps fall that far behind,
// and the steps use whatever processor time the renderer leaves, such as the
// loading screen's pauses. Jobs still run strictly in order, so every stream
// draws the same numbers as if drawing and stepping took turns.
static constexpr int32_t PATHS_AHEAD = 8;
static uint8_t g_masks[PATHS_AHEAD][PATHS_MASKBYTES];

// Masks FRAME into the next free mask of the ring and posts its job.
static void post_frame(PATHS_STEPPER &stepper, const PATHS_FRAME &frame, PATHS_JOB job)
{
    const int64_t number = stepper.POSTED();
    // The mask's last user is the job PATHS_AHEAD before this one.
    stepper.WAIT(number - PATHS_AHEAD + 1);
    uint8_t *mask = g_masks[number % PATHS_AHEAD];
    job.DARK = !PATHS_LITMASK(frame, mask);
    job.MASK = mask;
    stepper.POST(job);
}

// Puts the streams where a part starts (SETSTREAMS) or notes where they are
// (NOTESTREAMS): one block, between the jobs before and after it.
static void post_streams(PATHS_STEPPER &stepper, PATHS_JOBKIND kind, PATHS_RNG *streams)
{
    stepper.POST(PATHS_JOB{kind, 0, 0, 1, 1, false, false, nullptr, streams});
}

static void compute_part(PATHS_STEPPER &stepper, int32_t part, int32_t count, int32_t threads, bool keep,
                         PATHS_DRAWFRAME_t draw, PATHS_LOADING_t loading, void *user)
{
    const int32_t n = PATHS_POSKEYS[part - 1];
    post_frame(stepper, draw(part, 0, true, user),
               PATHS_JOB{PATHS_SEEDING, part, -1, count, threads, false, keep, nullptr, nullptr});
    for (int32_t f = 0; f < n; ++f) {
        if (f % 20 == 0 && loading)
            loading(user);
        post_frame(stepper, draw(part, f, false, user),
                   PATHS_JOB{PATHS_STEPPING, part, f, count, threads, false, keep, nullptr, nullptr});
    }
}

void PATHS_CHAINSEED(PATHS_CHAIN *CHAIN)
{
    CHAIN->KNOWN = PATHS_PARTBIT(1);
    for (int32_t k = 0; k < PATHS_STREAMS; ++k)
        CHAIN->STARTS[0][k].SEED(PATHS_SEED, static_cast<uint64_t>(k) + 1);
}

uint32_t PATHS_PLAN(uint32_t WANTED, uint32_t KNOWN)
{
    KNOWN |= PATHS_PARTBIT(1);
    uint32_t plan = 0;
    for (int32_t part = 1; part <= PATHS_PARTS; ++part) {
        if (!(WANTED & PATHS_PARTBIT(part)))
            continue;
        int32_t from = part;
        while (!(KNOWN & PATHS_PARTBIT(from)))
            --from;
        for (int32_t p = from; p <= part; ++p)
            plan |= PATHS_PARTBIT(p);
    }
    return plan;
}

static bool same_streams(const PATHS_RNG *a, const PATHS_RNG *b)
{
    for (int32_t k = 0; k < PATHS_STREAMS; ++k)
        if (a[k].state != b[k].state || a[k].inc != b[k].inc)
            return false;
    return true;
}

bool PATHS_PRECOMPUTEPARTS(uint32_t PARTS, PATHS_CHAIN *CHAIN, PATHS_DRAWFRAME_t DRAW, PATHS_LOADING_t LOADING,
                           void *USER, int32_t PARTICLES, int32_t THREADS, uint32_t *DIFFERED)
{
    if (DIFFERED)
        *DIFFERED = 0;
    if (!DRAW || PARTICLES < 1 || PARTICLES > PATHS_PARTICLES || (PARTS & ~PATHS_ALLPARTS) != 0)
        return false;
    // A reserved block of the right size is taken as it is, its backing
    // perhaps under way; anything else is released and allocated afresh.
    if (!PATHS_RESERVE(PARTICLES, PARTS))
        return false;
    g_reserved = 0;
    if (THREADS <= 0) {
        const unsigned hc = std::thread::hardware_concurrency();
        THREADS = hc ? static_cast<int32_t>(hc) : 1;
    }
    static PATHS_CHAIN fresh;
    if (!CHAIN) {
        CHAIN = &fresh;
        CHAIN->KNOWN = 0;
    }
    // Part 1 starts from the seed, whatever the chain says.
    const uint32_t known = CHAIN->KNOWN;
    PATHS_CHAIN seeded;
    PATHS_CHAINSEED(&seeded);
    std::copy(seeded.STARTS[0], seeded.STARTS[0] + PATHS_STREAMS, CHAIN->STARTS[0]);
    CHAIN->KNOWN |= PATHS_PARTBIT(1);
    const uint32_t plan = PATHS_PLAN(PARTS, CHAIN->KNOWN);
    // Where each part after a stepped one starts, as the run reached it.
    static PATHS_RNG reached[PATHS_PARTS][PATHS_STREAMS];
    uint32_t noted = 0;
    {
        PATHS_STEPPER stepper;
        for (int32_t part = 1; part <= PATHS_PARTS; ++part) {
            if (!(plan & PATHS_PARTBIT(part)))
                continue;
            // A part right after one stepped here goes on from where that one
            // left the streams; the first of a run starts from its known state.
            if (!(plan & PATHS_PARTBIT(part - 1)))
                post_streams(stepper, PATHS_SETSTREAMS, CHAIN->STARTS[part - 1]);
            compute_part(stepper, part, PARTICLES, THREADS, (PARTS & PATHS_PARTBIT(part)) != 0, DRAW, LOADING, USER);
            if (part < PATHS_PARTS) {
                post_streams(stepper, PATHS_NOTESTREAMS, reached[part]);
                noted |= PATHS_PARTBIT(part + 1);
            }
        }
        stepper.WAIT(stepper.POSTED());
    }
    for (int32_t part = 2; part <= PATHS_PARTS; ++part) {
        if (!(noted & PATHS_PARTBIT(part)))
            continue;
        PATHS_RNG *start = CHAIN->STARTS[part - 1];
        if ((known & PATHS_PARTBIT(part)) && !same_streams(start, reached[part - 1]) && DIFFERED)
            *DIFFERED |= PATHS_PARTBIT(part);
        std::copy(reached[part - 1], reached[part - 1] + PATHS_STREAMS, start);
        CHAIN->KNOWN |= PATHS_PARTBIT(part);
    }
    g_prefaulter.STOP();
    free_stage();
    return true;
}

bool PATHS_PRECOMPUTE(PATHS_DRAWFRAME_t DRAW, PATHS_LOADING_t LOADING, void *USER, int32_t PARTICLES, int32_t THREADS)
{
    PATHS_CHAIN chain;
    PATHS_CHAINSEED(&chain);
    return PATHS_PRECOMPUTEPARTS(PATHS_ALLPARTS, &chain, DRAW, LOADING, USER, PARTICLES, THREADS);
}

void PATHS_RUN(uint32_t PARTS, PATHS_CHAIN *CHAIN, PATHS_DRAWFRAME_t DRAW, PATHS_LOADING_t LOADING, void *USER,
               uint32_t *DIFFERED)
{
    if (PATHS_PRECOMPUTEPARTS(PARTS, CHAIN, DRAW, LOADING, USER, PATHS_PARTICLES, 0, DIFFERED))
        return;
    MSGBOX(PATHS_NOMEMORYTEXT(PARTS));
}

std::string PATHS_NOMEMORYTEXT(uint32_t PARTS)
{
    char text[128];
    std::snprintf(text, sizeof text, "Not enough memory for the particle paths (%zu MB needed).",
                  PATHS_MEMORY(PATHS_PARTICLES, PARTS) >> 20);
    return text;
}

uint64_t PATHS_HASH(const void *DATA, size_t BYTES, uint64_t HASH)
{
    const auto *p = static_cast<const unsigned char *>(DATA);
    for (size_t i = 0; i < BYTES; ++i)
        HASH = (HASH ^ p[i]) * 1099511628211ull;
    return HASH;
}

uint64_t PATHS_PARTHASH(int32_t PART, int32_t PARTICLES)
{
    uint64_t h = PATHS_HASHSTART;
    if (PART < 1 || PART > PATHS_PARTS)
        return h;
    const SPLINE *set = PATHS_SETS[PART - 1];
    for (int32_t b = 0; b < PARTICLES && b < PATHS_PARTICLES; ++b) {
        const size_t bytes = static_cast<size_t>(std::max(set[b].POSKEYS, 0)) * sizeof(PLN_VECTOR);
        if (!set[b].POSITION || !set[b].EASE)
            continue;
        h = PATHS_HASH(set[b].POSITION, bytes, h);
        h = PATHS_HASH(set[b].EASE, bytes, h);
    }
    return h;
}
