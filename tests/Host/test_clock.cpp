// The clock a mode draws with: the framework's timer (sped up for unattended
// runs) or a frame counter whose frame times come from their index.
#include "Host.h"

#include "Base.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

TEST(ModeClock, FrameTimesComeFromTheIndexWithoutDrift)
{
    struct Case {
        int32_t from, fps;
        int64_t frame;
        int32_t time;
    };
    const Case cases[] = {
        {0, 60, 0, 0},
        {0, 60, 1, 16},
        {0, 60, 2, 33},
        {0, 60, 3, 50},
        {0, 60, 60, 1000},
        {0, 60, 11100, 185000},
        {0, 7, 1, 142},
        {0, 7, 7000, 1000000},
        {30000, 25, 3, 30120},
        {500, 1000, 250, 750},
        {0, 0, 5, 0},                             // no rate: stays at FROM
        {100, 1, INT64_C(5000000000), INT32_MAX}, // clamped, not wrapped
    };
    for (const Case &c : cases)
        EXPECT_EQ(HOST_FRAMETIME(c.from, c.fps, c.frame), c.time)
            << c.from << " + frame " << c.frame << " at " << c.fps << " fps";
}

TEST(ModeClock, FrameCountCoversTheRangeHalfOpen)
{
    struct Case {
        int32_t from, to, fps;
        int64_t frames;
    };
    const Case cases[] = {{0, 185000, 60, 11100}, {0, 1000, 60, 60}, {0, 1001, 60, 61}, {250, 700, 20, 9},
                          {0, 1000, 7, 7},        {0, 1, 1, 1},      {500, 500, 60, 0}, {600, 500, 60, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "-" << c.to << " at " << c.fps);
        const int64_t n = HOST_FRAMECOUNT(c.from, c.to, c.fps);
        EXPECT_EQ(n, c.frames);
        // The count is exactly the frames whose time lies inside the range.
        if (n > 0) {
            EXPECT_LT(HOST_FRAMETIME(c.from, c.fps, n - 1), c.to);
            EXPECT_GE(HOST_FRAMETIME(c.from, c.fps, n), c.to);
        }
    }
}

TEST(ModeClock, FrameCounterOrTheTimerTimesTheSpeed)
{
    HOST_CLOCK fixed;
    fixed.FPS = 50;
    fixed.FROM = 1000;
    fixed.SPEED = 100; // the frame counter does not look at it
    EXPECT_EQ(HOST_CLOCKAT(fixed, 0), 1000);
    EXPECT_EQ(HOST_CLOCKAT(fixed, 7), 1140);

    SYS_TimerReset();
    SYS_TimerSetAdjust(-2000); // the timer reads 2000 ms
    HOST_CLOCK timer;
    const int32_t plain = HOST_CLOCKAT(timer, 5);
    EXPECT_GE(plain, 2000);
    EXPECT_LT(plain, 2000 + 150);
    timer.SPEED = 50;
    const int32_t fast = HOST_CLOCKAT(timer, 5);
    EXPECT_GE(fast, 100000);
    EXPECT_LT(fast, 50 * (2000 + 150));
    timer.SPEED = 100000; // beyond INT32_MAX: held there, not wrapped
    SYS_TimerSetAdjust(-30000);
    EXPECT_EQ(HOST_CLOCKAT(timer, 5), INT32_MAX);
    SYS_TimerReset();
}

} // namespace
