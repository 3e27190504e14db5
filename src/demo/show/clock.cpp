// The fixed-step clock of the offline modes; see capture.h for the contract.
#include "demo/export/capture.h"

#include <algorithm>
#include <climits>
#include <cmath>

static int32_t clock_fps = 0; // 0: the framework timer
static int32_t clock_from = 0;

void CAPTURE_SETCLOCK(int32_t FPS, int32_t FROM)
{
    clock_fps = FPS > 0 ? FPS : 0;
    clock_from = FPS > 0 ? std::max<int32_t>(FROM, 0) : 0;
}

bool CAPTURE_CLOCKFIXED(void)
{
    return clock_fps > 0;
}

int32_t CAPTURE_FRAMETIME(int32_t FROM, int32_t FPS, int64_t FRAME)
{
    if (FPS <= 0 || FRAME <= 0)
        return FROM;
    // Each frame's time from its index, not by adding steps, so that a rate
    // that does not divide 1000 does not drift.
    const long double t = static_cast<long double>(FROM) + std::floor(static_cast<long double>(FRAME) * 1000.0L / FPS);
    return t >= static_cast<long double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(t);
}

int32_t CAPTURE_CLOCKAT(int64_t FRAME)
{
    return CAPTURE_FRAMETIME(clock_from, clock_fps, FRAME);
}

int64_t CAPTURE_FRAMECOUNT(int32_t FROM, int32_t TO, int32_t FPS)
{
    if (FPS <= 0 || TO <= FROM)
        return 0;
    const int64_t span = static_cast<int64_t>(TO) - FROM;
    return (span * FPS + 999) / 1000;
}
