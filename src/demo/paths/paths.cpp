// Particle path precomputation; see paths.h for the contract and the
// generator's stream layout. The parts' pictures are drawn and masked here
// and their jobs posted to the stepper (paths_stepper.cpp), which runs the
// seeding and stepping of paths_steps.cpp; the memory is paths_memory.cpp's.
#include "demo/paths/paths.h"
#include "demo/paths/paths_local.h"

#include "Base.h"
#include "WM.h"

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

static void compute_part(PATHS_STEPPER &stepper, int32_t part, int32_t count, int32_t threads, PATHS_DRAWFRAME_t draw,
                         PATHS_LOADING_t loading, void *user)
{
    const int32_t n = PATHS_POSKEYS[part - 1];
    post_frame(stepper, draw(part, 0, true, user), PATHS_JOB{part, -1, count, threads, false, nullptr});
    for (int32_t f = 0; f < n; ++f) {
        if (f % 20 == 0 && loading)
            loading(user);
        post_frame(stepper, draw(part, f, false, user), PATHS_JOB{part, f, count, threads, false, nullptr});
    }
}

bool PATHS_PRECOMPUTE(PATHS_DRAWFRAME_t DRAW, PATHS_LOADING_t LOADING, void *USER, int32_t PARTICLES, int32_t THREADS)
{
    if (!DRAW || PARTICLES < 1 || PARTICLES > PATHS_PARTICLES)
        return false;
    // A reserved block of the right size is taken as it is, its backing
    // perhaps under way; anything else is released and allocated afresh.
    if (!PATHS_RESERVE(PARTICLES))
        return false;
    g_reserved = 0;
    if (THREADS <= 0) {
        const unsigned hc = std::thread::hardware_concurrency();
        THREADS = hc ? static_cast<int32_t>(hc) : 1;
    }
    for (int32_t k = 0; k < PATHS_STREAMS; ++k)
        g_streams[k].SEED(PATHS_SEED, k + 1);
    {
        PATHS_STEPPER stepper;
        for (int32_t part = 1; part <= PATHS_PARTS; ++part)
            compute_part(stepper, part, PARTICLES, THREADS, DRAW, LOADING, USER);
        stepper.WAIT(stepper.POSTED());
    }
    g_prefaulter.STOP();
    free_stage();
    return true;
}

void PATHS_RUN(PATHS_DRAWFRAME_t DRAW, PATHS_LOADING_t LOADING, void *USER)
{
    if (PATHS_PRECOMPUTE(DRAW, LOADING, USER))
        return;
    char text[128];
    std::snprintf(text, sizeof text, "Not enough memory for the particle paths (%zu MB needed).",
                  PATHS_MEMORY(PATHS_PARTICLES) >> 20);
    MSGBOX(text);
}
