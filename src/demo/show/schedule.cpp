// Playback schedule and per-frame rendering; see schedule.h for the contract.
#include "demo/show/schedule.h"

#include "demo/show/loading.h"
#include "demo/paths/paths.h"
#include "demo/show/sync.h"

#include "IFE.h"

#include <algorithm>
#include <cstdint>
#include <xmmintrin.h>

int32_t MAXKEYS = 500;
float V = 0.0f, V2 = 0.0f;
PLN_VECTOR VV1 = {}, VV2 = {};

// Per part: number, camera target x, camera distance, loudness push, doubled
// x, glitch pass.
static const SCHEDULE_PART PARTS[6] = {
    {1, 400.0f, 285.0f, false, false, false}, {2, 400.0f, 285.0f, true, false, false},
    {3, 400.0f, 285.0f, true, false, false},  {4, 400.0f, 125.0f, false, false, false},
    {5, 800.0f, 145.0f, false, true, true},   {6, 400.0f, 360.0f, false, false, true},
};

// First TIME2 of parts 1..6 (a pattern is 10000 TIME2 units).
static const int32_t PART_START[6] = {0, 50000, 80000, 110000, 120000, 150000};

// The part's length in TIME2 units before part 6 turns around.
static constexpr int32_t PART6_TURN = 20000;

int32_t SCHEDULE_PARTOF(int32_t INDEX)
{
    if (INDEX <= 4)
        return 1;
    if (INDEX <= 7)
        return 2;
    if (INDEX <= 10)
        return 3;
    if (INDEX == 11)
        return 4;
    if (INDEX <= 14)
        return 5;
    return 6;
}

const SCHEDULE_PART &SCHEDULE_GETPART(int32_t PART)
{
    if (PART < 1 || PART > 6)
        PART = 6;
    return PARTS[PART - 1];
}

int32_t SCHEDULE_PARTSTART(int32_t PART)
{
    if (PART < 1 || PART > 6)
        PART = 6;
    return PART_START[PART - 1];
}

int32_t SCHEDULE_PARTTIME(int32_t PART, int32_t AT)
{
    if (PART <= 1)
        return AT;
    const int32_t t = AT - SCHEDULE_PARTSTART(PART);
    if (PART < 6)
        return t;
    return t < PART6_TURN ? PART6_TURN - t : (t - PART6_TURN) * 6;
}

void SCHEDULE_KEYINDEX(const SCHEDULE_PART &PART, int32_t P, const float *TRACKS_, int32_t LIMIT, float &TAIL,
                       float &HEAD)
{
    const float m = PART.LOUDPUSH ? 5.0f * TRACKS_[5] : 0.0f;
    TAIL = static_cast<float>(P) / 100.0f + m;
    HEAD = TAIL + 4.5f + 0.5f;
    const float limit = static_cast<float>(LIMIT);
    TAIL = std::min(std::max(TAIL, 0.0f), limit);
    HEAD = std::min(std::max(HEAD, 0.0f), limit);
}

void SCHEDULE_LINECOLOR(float TRACK4, float RGB[3])
{
    const float v = 1.0f + TRACK4 / 4.0f;
    RGB[0] = 0.15f * v;
    RGB[1] = 0.15f * v;
    RGB[2] = 0.1f * v;
}

// Writes X, Y, Z of R (X doubled for the fifth part) and returns the next slot.
static inline float *emit(float *out, __m128 r, bool doublex)
{
    if (doublex)
        r = _mm_mul_ps(r, _mm_set_ps(1.0f, 1.0f, 1.0f, 2.0f));
    _mm_storel_pi(reinterpret_cast<__m64 *>(out), r);
    _mm_store_ss(out + 2, _mm_movehl_ps(r, r));
    return out + 3;
}

// The paths lie a path length apart, so every particle's keys are a cache
// and address-translation miss of their own: the loops ask for the keys of
// the particle SCHEDULE_PREFETCH places ahead while they evaluate this one.
// (The requests stay in the loops: GCC takes a function made of prefetches
// alone for one without effects and drops its calls.) A prefetch never
// faults, so a path without keys needs no test.
static constexpr int32_t SCHEDULE_PREFETCH = 4;
static inline const char *key_address(const PLN_VECTOR *KEYS, int32_t K)
{
    return reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(KEYS) +
                                          static_cast<uintptr_t>(K) * sizeof(PLN_VECTOR));
}

// The point of path S at FRAME the general way (a path whose length differs
// from the one the steps were located for, or without keys).
static inline __m128 point(const SPLINE &S, float FRAME)
{
    PLN_VECTOR v;
    SPLINE_INTERPOLATE(v, S, FRAME);
    return _mm_loadu_ps(&v.X);
}

size_t SCHEDULE_BUILDTRAILS(const SPLINE *SP, int32_t COUNT, float TAIL, bool DOUBLEX, float *OUT)
{
    float *o = OUT;
    if (COUNT <= 0)
        return 0;
    // Every particle of a part has as many keys as the first and is evaluated
    // at the same key indices, so the segments and their weights are located
    // once for all of them.
    const int32_t keys = SP[0].POSKEYS > 0 ? SP[0].POSKEYS : 1;
    float frame[SCHEDULE_SEGMENTS][2];
    SPLINE_STEP step[SCHEDULE_SEGMENTS][2];
    for (int32_t j = 0; j < SCHEDULE_SEGMENTS; ++j) {
        const float k = TAIL + static_cast<float>(j) / 2.0f;
        frame[j][0] = k;
        frame[j][1] = k + 0.5f;
        for (int e = 0; e < 2; ++e)
            step[j][e] = SPLINE_LOCATE(keys, frame[j][e]);
    }
    // The keys the segments read: from the first segment's first key to the
    // last one's second.
    const int32_t first = step[0][0].KEY;
    const int32_t last = std::min(step[SCHEDULE_SEGMENTS - 1][1].KEY + 1, keys - 1);
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (int32_t i = 0; i < COUNT; ++i) {
        const SPLINE &s = SP[i];
        if (i + SCHEDULE_PREFETCH < COUNT) {
            const SPLINE &t = SP[i + SCHEDULE_PREFETCH];
            _mm_prefetch(key_address(t.POSITION, first), _MM_HINT_T0);
            _mm_prefetch(key_address(t.EASE, first), _MM_HINT_T0);
            _mm_prefetch(key_address(t.POSITION, last), _MM_HINT_T0);
            _mm_prefetch(key_address(t.EASE, last), _MM_HINT_T0);
        }
        if (s.POSKEYS == keys && s.POSITION) {
            for (int32_t j = 0; j < SCHEDULE_SEGMENTS; ++j) {
                a = SPLINE_EVALUATE(s.POSITION, s.EASE, step[j][0]);
                o = emit(o, a, DOUBLEX);
                b = SPLINE_EVALUATE(s.POSITION, s.EASE, step[j][1]);
                o = emit(o, b, DOUBLEX);
            }
            continue;
        }
        for (int32_t j = 0; j < SCHEDULE_SEGMENTS; ++j) {
            a = point(s, frame[j][0]);
            o = emit(o, a, DOUBLEX);
            b = point(s, frame[j][1]);
            o = emit(o, b, DOUBLEX);
        }
    }
    _mm_storeu_ps(&VV1.X, a);
    _mm_storeu_ps(&VV2.X, b);
    return static_cast<size_t>(o - OUT) / 3;
}

size_t SCHEDULE_BUILDHEADS(const SPLINE *SP, int32_t COUNT, float HEAD, bool DOUBLEX, float *OUT)
{
    float *o = OUT;
    if (COUNT <= 0)
        return 0;
    const int32_t keys = SP[0].POSKEYS > 0 ? SP[0].POSKEYS : 1;
    const SPLINE_STEP step = SPLINE_LOCATE(keys, HEAD);
    const int32_t last = std::min(step.KEY + 1, keys - 1);
    __m128 p = _mm_setzero_ps();
    for (int32_t i = 0; i < COUNT; ++i) {
        const SPLINE &s = SP[i];
        if (i + SCHEDULE_PREFETCH < COUNT) {
            const SPLINE &t = SP[i + SCHEDULE_PREFETCH];
            _mm_prefetch(key_address(t.POSITION, step.KEY), _MM_HINT_T0);
            _mm_prefetch(key_address(t.EASE, step.KEY), _MM_HINT_T0);
            _mm_prefetch(key_address(t.POSITION, last), _MM_HINT_T0);
            _mm_prefetch(key_address(t.EASE, last), _MM_HINT_T0);
        }
        p = s.POSKEYS == keys && s.POSITION ? SPLINE_EVALUATE(s.POSITION, s.EASE, step) : point(s, HEAD);
        o = emit(o, p, DOUBLEX);
    }
    _mm_storeu_ps(&VV2.X, p);
    return static_cast<size_t>(o - OUT) / 3;
}

SCHEDULE_FRAME SCHEDULE_PREPARE(void)
{
    const int32_t part = SCHEDULE_PARTOF(ORDER);
    SCHEDULE_FRAME f{};
    f.PART = &SCHEDULE_GETPART(part);
    f.SP = PATHS_SETS[part - 1];
    if (part > 1)
        TIME3 = SCHEDULE_PARTTIME(part, TIME2);
    SCHEDULE_LINECOLOR(TRACKS[3], f.COLOR);
    V = 1.0f + TRACKS[3] / 4.0f;
    SCHEDULE_KEYINDEX(*f.PART, part == 1 ? TIME2 : TIME3, TRACKS, MAXKEYS, V, V2);
    f.TAIL = V;
    f.HEAD = V2;
    f.GLITCHVALUE = TRACKS[5] / 30.0f;
    f.FREQ = static_cast<float>(TIME);
    return f;
}

void SCHEDULE_DRAW(void)
{
    SCHEDULE_RENDER(SCHEDULE_PREPARE());
}

void SCHEDULE_OVERLAYS(void)
{
    IFE_RENDER(KERET, 500.0f);
    IFE_RENDER(FADEIN, static_cast<float>(TIME2));
    IFE_RENDER(FADEOUT, static_cast<float>(TIME2 - 172000));
}
