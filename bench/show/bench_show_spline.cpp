// Spline timing on one core, over the show's own path layout: the paths of
// all six parts are precomputed first (20001 particles each) over a synthetic
// picture, a lit ring drifting across the 800 x 450 frame, then
//  - SPLINE_INITIALIZE runs again over all 120,006 paths; target under 0.3 s;
//  - SPLINE_INTERPOLATE evaluates the 420,000 points of a frame of part 1
//    through the playback's own loops (20000 particles, ten trail segments of
//    two points each, in the show's batches, then a head each) at advancing
//    part times; target under 3 ms. As in the playing show at 60 frames a
//    second, six times as fast, and with new keys every frame.
// Times are given as wall time and as the thread's processor time, which on a
// busy shared machine leaves out the time slices other processes took.
// Usage: bench_show_spline [frames]   (default 60 timed frames)
#include "demo/paths/paths.h"
#include "demo/show/schedule.h"
#include "demo/paths/spline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double wall_ms(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double cpu_ms()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A ring of radii 100..150 around a centre that drifts by under a pixel a frame.
PATHS_FRAME ring_picture(int32_t part, int32_t frame, bool, void *)
{
    std::memset(SCREEN, 0, sizeof SCREEN);
    const float mx = 400 + 100 * std::sin(frame / 100.0f + part);
    const float my = 225 + 60 * std::cos(frame / 100.0f + part);
    for (int y = 0; y < PATHS_HEIGHT; ++y)
        for (int x = 0; x < PATHS_WIDTH; ++x) {
            const float dx = x - mx, dy = y - my, r2 = dx * dx + dy * dy;
            if (r2 >= 100.0f * 100.0f && r2 <= 150.0f * 150.0f)
                SCREEN[3 * (x + PATHS_WIDTH * y)] = 255;
        }
    return PATHS_SCREENFRAME();
}

} // namespace

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

    const auto p0 = Clock::now();
    if (!PATHS_PRECOMPUTE(ring_picture, nullptr, nullptr)) {
        std::fprintf(stderr, "not enough memory for the paths (%zu MB)\n", PATHS_MEMORY(PATHS_PARTICLES) >> 20);
        return 1;
    }
    std::printf("precomputation (synthetic pictures, all cores): %.2f s\n", wall_ms(p0) / 1000);

    long paths = 0;
    const auto i0 = Clock::now();
    const double ic = cpu_ms();
    for (SPLINE *set : PATHS_SETS)
        for (int b = 0; b < PATHS_PARTICLES; ++b, ++paths)
            SPLINE_INITIALIZE(set[b]);
    const double init_cpu = cpu_ms() - ic, init_wall = wall_ms(i0);
    std::printf("SPLINE_INITIALIZE: %ld paths: %.1f ms wall, %.1f ms processor (target < 300 ms)\n", paths, init_wall,
                init_cpu);

    // The trails are built a batch at a time into one buffer, as the show
    // draws them.
    std::vector<float> trails(SCHEDULE_TRAILFLOATS / SCHEDULE_DRAWN * SCHEDULE_TRAILBATCH),
        heads(static_cast<size_t>(SCHEDULE_DRAWN) * 3);
    double checksum = 0;
    // Runs of frames: the part time advancing as in the playing show at 60
    // frames a second (one key per 100 units of part time, 1.0666 ms a unit:
    // 0.156 keys a frame), where a frame mostly reads the lines the previous
    // one read; six times as fast (the sixth part's forward run, or the show
    // at 10 frames a second); and advancing 9.7 keys a frame, where every
    // frame fetches its keys from memory. All wrap before the last key.
    const struct {
        const char *name;
        float keys_per_frame;
    } runs[] = {{"playing at 60 fps", 1000.0f / 60.0f / 1.0666f / 100.0f},
                {"six times as fast", 6 * 1000.0f / 60.0f / 1.0666f / 100.0f},
                {"new keys every frame", 9.7f}};
    for (const auto &run : runs) {
        std::vector<double> wall, cpu;
        for (int f = 0; f < frames + 3; ++f) {
            const float v = 1.0f + std::fmod(run.keys_per_frame * float(f + 1), 490.0f);
            const float v2 = v + 5.0f;
            const auto t0 = Clock::now();
            const double c0 = cpu_ms();
            size_t n_trail = 0;
            for (int32_t first = 0; first < SCHEDULE_DRAWN; first += SCHEDULE_TRAILBATCH)
                n_trail = SCHEDULE_BUILDTRAILS(SP1 + first, SCHEDULE_TRAILBATCH, v, false, trails.data());
            const size_t n_head = SCHEDULE_BUILDHEADS(SP1, SCHEDULE_DRAWN, v2, false, heads.data());
            const double c = cpu_ms() - c0, w = wall_ms(t0);
            checksum += trails[3 * (n_trail - 1)] + heads[3 * (n_head - 1) + 1];
            if (f >= 3) { // the first frames warm the caches
                wall.push_back(w);
                cpu.push_back(c);
            }
        }
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("SPLINE_INTERPOLATE, %s: 420000 points a frame, %d frames: processor median %.2f ms, best %.2f ms;"
                    " wall median %.2f ms, best %.2f ms (target < 3 ms)\n",
                    run.name, frames, cpu[cpu.size() / 2], cpu.front(), wall[wall.size() / 2], wall.front());
    }
    std::printf("(checksum %g)\n", checksum);
    PATHS_FREE();
    return 0;
}
