// Show clock and time helpers.
//
// The clock counts milliseconds of the monotonic clock from the last reset,
// minus an adjustment (seeking backwards adds to it, pauses add their
// length). It belongs to the main thread and has no lock.
#include "base_core.h"
#include "base_local.h"

#include <cstdio>
#include <ctime>
#include <time.h>

static int64_t _base = 0;    // reading at the last reset
static int64_t _adjust = 0;  // accumulated adjustment, subtracted
static int64_t _current = 0; // last value handed out
static int _paused = 0;
static int64_t _delta = 0; // reading when the pause began

// Milliseconds of the monotonic clock.
static int64_t timer_reading(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SYS_TimerReset(void)
{
    _base = timer_reading();
    _adjust = 0;
    _current = 0;
    if (_paused)
        _delta = _base;
}

int SYS_TimerGet(void)
{
    if (_paused)
        return static_cast<int>(_current);
    int64_t v = timer_reading() - _base - _adjust;
    if (v < 0) {
        SYS_TimerReset();
        return 0;
    }
    _current = v;
    return static_cast<int>(v);
}

void SYS_TimerSetAdjust(int ms)
{
    _adjust += ms;
    // While paused the frozen value follows the adjustment, so that resuming
    // continues from the adjusted position.
    if (_paused) {
        _current -= ms;
        if (_current < 0) {
            _current = 0;
            _adjust = _delta - _base;
        }
    }
}

void SYS_TimerPause(void)
{
    if (!_paused) {
        SYS_TimerGet();
        _delta = timer_reading();
        _paused = 1;
    } else {
        _delta = timer_reading() - _delta;
        _adjust += _delta;
        _paused = 0;
    }
}

int SYS_TimerPaused(void)
{
    return _paused;
}

void base_FormatTime(char *buf, size_t size)
{
    time_t t = time(nullptr);
    struct tm lt;
    localtime_r(&t, &lt);
    snprintf(buf, size, "%d%02d%02d %02d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
             lt.tm_sec);
}

char *SYS_CurrentTime(void)
{
    char buf[64];
    base_FormatTime(buf, sizeof(buf));
    return SYS_StrDup(buf);
}

void SYS_Sleep(int ms)
{
    if (ms <= 0)
        return;
    struct timespec ts = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {}
}
