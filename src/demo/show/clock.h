// The show clock of a mode: the framework's timer, sped up N times for
// unattended runs, or a frame counter that makes two runs draw identical
// frames however long each frame takes.
#ifndef QV_DEMO_SHOW_CLOCK_H
#define QV_DEMO_SHOW_CLOCK_H

#include <cstdint>

// With FPS > 0 frame N is at show time FROM + floor(N x 1000 / FPS); else the
// time is SYS_TimerGet times SPEED.
struct SHOW_CLOCKSOURCE {
    int32_t SPEED = 1;
    int32_t FPS = 0;
    int32_t FROM = 0;
};
// The show time of frame FRAME (never beyond INT32_MAX).
int32_t SHOW_CLOCKAT(const SHOW_CLOCKSOURCE &CLOCK, int64_t FRAME);
// Show time of frame N at FPS frames per second from FROM (FROM itself for
// FPS <= 0 or N <= 0; clamped to INT32_MAX).
int32_t SHOW_FRAMETIME(int32_t FROM, int32_t FPS, int64_t FRAME);
// Frames whose time lies in [FROM, TO): ceil((TO - FROM) x FPS / 1000); 0 for
// an empty range.
int64_t SHOW_FRAMECOUNT(int32_t FROM, int32_t TO, int32_t FPS);

#endif
