// The clocks of the modes; see Host.h for the contract.
#include "Host.h"

#include "Base.h"

#include <algorithm>
#include <climits>
#include <cmath>

int32_t HOST_FRAMETIME(int32_t FROM, int32_t FPS, int64_t FRAME)
{
    if (FPS <= 0 || FRAME <= 0)
        return FROM;
    // Each frame's time from its index, not by adding steps, so that a rate
    // that does not divide 1000 does not drift.
    const long double t = static_cast<long double>(FROM) + std::floor(static_cast<long double>(FRAME) * 1000.0L / FPS);
    return t >= static_cast<long double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(t);
}

int32_t HOST_CLOCKAT(const HOST_CLOCK &CLOCK, int64_t FRAME)
{
    if (CLOCK.FPS > 0)
        return HOST_FRAMETIME(std::max<int32_t>(CLOCK.FROM, 0), CLOCK.FPS, FRAME);
    const int64_t t = static_cast<int64_t>(SYS_TimerGet()) * std::max<int32_t>(CLOCK.SPEED, 1);
    return static_cast<int32_t>(std::min<int64_t>(t, INT32_MAX));
}

int64_t HOST_FRAMECOUNT(int32_t FROM, int32_t TO, int32_t FPS)
{
    if (FPS <= 0 || TO <= FROM)
        return 0;
    const int64_t span = static_cast<int64_t>(TO) - FROM;
    return (span * FPS + 999) / 1000;
}
