// Processor time of the particle steps alone: the precomputation of all six
// parts (20001 particles, 35.4 million steps) over synthetic pictures that
// take no drawing, a lit ring drifting slowly back and forth across the
// 800 x 450 frame, as the show's pictures move. The paths' memory is
// reserved and given time to be backed first, so the figure is the steps'
// own work (random draws, lit-mask tests, key and ease term stores).
// Prints wall and process processor time and a hash of a sample of the paths
// (the same for every thread count and every run), then the hash of each
// part in that run and computed alone from the start the run noted (they
// must agree: the exit code is 1 when one does not).
// Usage: bench_show_steps [threads]   (default 1)
#include "demo/paths/paths.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int RING_FRAMES = 64;
std::vector<std::vector<uint8_t>> g_frames;

// Frame F of part P: the ring at position 0..63 and back, a part starting
// elsewhere on the way.
PATHS_FRAME ring(int32_t part, int32_t frame, bool, void *)
{
    const int32_t t = (frame + part * 11) % (2 * RING_FRAMES - 2);
    const auto &f = g_frames[t < RING_FRAMES ? t : 2 * RING_FRAMES - 2 - t];
    return PATHS_FRAME{f.data(), 1, 0};
}

// A hash of a sample of the paths, continuing from HASH: every 97th path of
// part PART, the X and Y of its keys and ease terms, each a 32-bit word mixed
// in as FNV-1a mixes a byte.
constexpr uint64_t kSampleStart = 1469598103934665603ull;
uint64_t sample_hash(int32_t part, uint64_t hash)
{
    auto mix = [&](const float &v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        hash = (hash ^ u) * 1099511628211ull;
    };
    const SPLINE *set = PATHS_SETS[part - 1];
    for (int b = 0; b < PATHS_PARTICLES; b += 97)
        for (int k = 0; k < set[b].POSKEYS; ++k) {
            mix(set[b].POSITION[k].X);
            mix(set[b].POSITION[k].Y);
            mix(set[b].EASE[k].X);
            mix(set[b].EASE[k].Y);
        }
    return hash;
}

double process_seconds()
{
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

} // namespace

int main(int argc, char **argv)
{
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    for (int k = 0; k < RING_FRAMES; ++k) {
        std::vector<uint8_t> f(static_cast<size_t>(PATHS_WIDTH) * PATHS_HEIGHT, 0);
        const float mx = 380 + 0.6f * k, my = 215 + 0.3f * k;
        for (int y = 0; y < PATHS_HEIGHT; ++y)
            for (int x = 0; x < PATHS_WIDTH; ++x) {
                const float dx = x - mx, dy = y - my, r2 = dx * dx + dy * dy;
                if (r2 >= 60.0f * 60.0f && r2 <= 200.0f * 200.0f)
                    f[static_cast<size_t>(x) + PATHS_WIDTH * y] = 255;
            }
        g_frames.push_back(std::move(f));
    }
    if (!PATHS_RESERVE(PATHS_PARTICLES)) {
        std::fprintf(stderr, "not enough memory for the paths (%zu MB)\n", PATHS_MEMORY(PATHS_PARTICLES) >> 20);
        return 1;
    }
    // Let the reserved block be backed before the clock starts.
    std::this_thread::sleep_for(std::chrono::seconds(4));

    const double c0 = process_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    PATHS_CHAIN chain;
    PATHS_CHAINSEED(&chain);
    if (!PATHS_PRECOMPUTEPARTS(PATHS_ALLPARTS, &chain, ring, nullptr, nullptr, PATHS_PARTICLES, threads))
        return 1;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = process_seconds() - c0;

    int64_t steps = 0;
    uint64_t whole[PATHS_PARTS];
    for (int32_t p = 1; p <= PATHS_PARTS; ++p) {
        steps += static_cast<int64_t>(PATHS_SETS[p - 1][0].POSKEYS) * PATHS_PARTICLES;
        whole[p - 1] = sample_hash(p, kSampleStart);
    }
    uint64_t hash = kSampleStart;
    for (int32_t p = 1; p <= PATHS_PARTS; ++p)
        hash = sample_hash(p, hash);
    std::printf("particle steps: %lld on %d thread(s): wall %.3f s, processor %.3f s (%.1f ns a step); hash %016llx\n",
                static_cast<long long>(steps), threads, wall, cpu, cpu * 1e9 / static_cast<double>(steps),
                static_cast<unsigned long long>(hash));

    // Each part alone from the start the whole run noted: the same paths.
    int differ = 0;
    for (int32_t p = 1; p <= PATHS_PARTS; ++p) {
        PATHS_CHAIN alone = chain;
        const auto a0 = std::chrono::steady_clock::now();
        if (!PATHS_PRECOMPUTEPARTS(PATHS_PARTBIT(p), &alone, ring, nullptr, nullptr, PATHS_PARTICLES, threads))
            return 1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - a0).count();
        const uint64_t h = sample_hash(p, kSampleStart);
        differ += h != whole[p - 1];
        std::printf("part %d: hash %016llx in the whole run, %016llx alone (%.3f s)%s\n", p,
                    static_cast<unsigned long long>(whole[p - 1]), static_cast<unsigned long long>(h), seconds,
                    h == whole[p - 1] ? "" : "  DIFFERENT");
    }
    PATHS_FREE();
    return differ ? 1 : 0;
}
