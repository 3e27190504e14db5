// The particle paths' random generator: PCG32 (XSH-RR) with a selectable
// stream (see paths.h for the streams' layout). Defined inline: the steps
// draw from it in their innermost loops, where a call per draw would cost.
#ifndef QV_DEMO_PATHS_RNG_H
#define QV_DEMO_PATHS_RNG_H

#include <cstdint>

constexpr int32_t OSZTO = 500; // divisor of the random steps
constexpr float KIVONO = 2.0f; // offset of the random steps

// The generator, exposed for tests and for the RAND table.
struct PATHS_RNG {
    uint64_t state = 0, inc = 1;
    void SEED(uint64_t seed, uint64_t stream);
    uint32_t NEXT();
    // Uniform integer 0..n-1 (0 for n <= 1).
    int32_t RANDOM(int32_t n);
    // RANDOM(2000) / OSZTO - KIVONO: -2.0 .. 1.998 in steps of 0.002.
    float STEP();
};

inline void PATHS_RNG::SEED(uint64_t seed, uint64_t stream)
{
    state = 0;
    inc = (stream << 1u) | 1u;
    NEXT();
    state += seed;
    NEXT();
}

inline uint32_t PATHS_RNG::NEXT()
{
    const uint64_t old = state;
    state = old * 6364136223846793005ULL + inc;
    const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const uint32_t rot = static_cast<uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

inline int32_t PATHS_RNG::RANDOM(int32_t n)
{
    if (n <= 1)
        return 0;
    const uint32_t bound = static_cast<uint32_t>(n);
    // Values below the threshold would make the low results more likely.
    const uint32_t threshold = (0u - bound) % bound;
    for (;;) {
        const uint32_t r = NEXT();
        if (r >= threshold)
            return static_cast<int32_t>(r % bound);
    }
}

inline float PATHS_RNG::STEP()
{
    return static_cast<float>(RANDOM(2000)) / static_cast<float>(OSZTO) - KIVONO;
}

#endif
