// Spline timing on one core, with paths of the show's size:
//  - SPLINE_INTERPOLATE for the 420,000 points of one frame (20000 particles,
//    ten trail segments of two points and one head each, as the playback
//    evaluates them), over 510-key paths; target under 3 ms per frame;
//  - SPLINE_INITIALIZE for all 120,006 paths (20001 per part, 510/310/310/
//    110/310/220 keys); target under 0.3 s.
// Usage: bench_show_spline [frames]   (default 50 timed frames)
#include "paths.h"
#include "spline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Processor time of this thread: on a shared, busy machine the wall time
// also counts the time slices other processes took.
double cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// COUNT paths of KEYS keys each in two blocks, keys a random walk like the
// precomputed particles (steps of up to 4 pixels).
struct PathSet {
  std::vector<PLN_VECTOR> pos, ease;
  std::vector<SPLINE> paths;
  PathSet(int count, int keys) : pos(size_t(count) * keys), ease(size_t(count) * keys), paths(count) {
    PATHS_RNG rng;
    rng.SEED(84, 7);
    for (int b = 0; b < count; ++b) {
      PLN_VECTOR *p = &pos[size_t(b) * keys];
      float x = float(rng.RANDOM(800)), y = float(rng.RANDOM(450));
      for (int k = 0; k < keys; ++k) {
        x += rng.STEP() * 2;
        y += rng.STEP() * 2;
        p[k] = {x, y, 0, 0};
      }
      paths[b] = SPLINE{keys, &ease[size_t(b) * keys], p, 0};
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

  // SPLINE_INITIALIZE over all six parts' paths, one part's blocks at a time.
  double init_ms = 0, init_cpu = 0;
  long paths_done = 0;
  for (int part = 0; part < PATHS_PARTS; ++part) {
    PathSet set(PATHS_PARTICLES, PATHS_POSKEYS[part]);
    const auto t0 = Clock::now();
    const double c0 = cpu_ms();
    for (SPLINE &s : set.paths) SPLINE_INITIALIZE(s);
    init_cpu += cpu_ms() - c0;
    init_ms += ms_since(t0);
    paths_done += long(set.paths.size());
  }
  std::printf("SPLINE_INITIALIZE: %ld paths in %.1f ms wall, %.1f ms processor (target < 300 ms)\n",
              paths_done, init_ms, init_cpu);

  // SPLINE_INTERPOLATE for whole frames of the first part.
  PathSet set(PATHS_PARTICLES, PATHS_POSKEYS[0]);
  for (SPLINE &s : set.paths) SPLINE_INITIALIZE(s);
  std::vector<double> times, cpu;
  float checksum = 0;
  for (int f = 0; f < frames + 3; ++f) {
    const float v = 1.0f + 9.7f * float(f);  // the part time advances between frames
    const float v2 = v + 5.0f;
    PLN_VECTOR a{}, b{};
    float sum = 0;
    const auto t0 = Clock::now();
    const double c0 = cpu_ms();
    for (int i = 0; i < 20000; ++i) {
      const SPLINE &s = set.paths[i];
      for (int j = 0; j < 10; ++j) {
        SPLINE_INTERPOLATE(a, s, v + float(j) / 2);
        SPLINE_INTERPOLATE(b, s, v + float(j) / 2 + 0.5f);
        sum += a.X + b.Y;
      }
      SPLINE_INTERPOLATE(a, s, v2);
      sum += a.X;
    }
    const double c = cpu_ms() - c0;
    const double ms = ms_since(t0);
    checksum += sum;
    if (f >= 3) {  // the first frames warm the caches
      times.push_back(ms);
      cpu.push_back(c);
    }
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("SPLINE_INTERPOLATE: 420000 points per frame, %d frames: wall median %.2f ms, best %.2f ms;"
              " processor median %.2f ms, best %.2f ms (target < 3 ms)\n",
              frames, times[times.size() / 2], times.front(), cpu[cpu.size() / 2], cpu.front());
  std::printf("(checksum %g)\n", double(checksum));
  return 0;
}
