// Particle paths as uniform cubic Catmull-Rom splines kept in Bezier form:
// every key stores its position and an ease (tangent) term, and a point of
// the path blends the two keys of a segment with their ease terms by the
// cubic Bernstein weights. All four components of a vector are computed at
// once with packed single-precision (SSE) arithmetic; nothing here allocates.
// The cube outline of the fifth part is drawn by spline_gl.h.
#ifndef QV_DEMO_SPLINE_H
#define QV_DEMO_SPLINE_H

#include <cstdint>
#include <xmmintrin.h>

// Four 32-bit floats; the spline code treats all four alike. The particles
// keep their screen position in X and Y, 0 in Z and do not read P.
struct PLN_VECTOR {
    float X, Y, Z, P;
};
static_assert(sizeof(PLN_VECTOR) == 16, "a PLN_VECTOR is one packed SSE register");

// One path. POSITION and EASE hold POSKEYS vectors each and belong to the
// owner of the path (the precomputation); PADDING is not used.
struct SPLINE {
    int32_t POSKEYS;
    PLN_VECTOR *EASE;
    PLN_VECTOR *POSITION;
    int32_t PADDING;
};

constexpr float SPLINE_CONST_05 = 0.5f;
constexpr float SPLINE_CONST_3 = 3.0f;
constexpr PLN_VECTOR SPLINE_CONST_6P = {6.0f, 6.0f, 6.0f, 6.0f};

// OUT := (VEC2 - VEC1) / 6, component by component. Defined here so the
// precomputation's 35 million ease terms inline it.
inline void SPLINE_INIT_EASE(PLN_VECTOR &OUT, const PLN_VECTOR &VEC1, const PLN_VECTOR &VEC2)
{
    const __m128 six = _mm_loadu_ps(&SPLINE_CONST_6P.X);
    const __m128 d = _mm_sub_ps(_mm_loadu_ps(&VEC2.X), _mm_loadu_ps(&VEC1.X));
    _mm_storeu_ps(&OUT.X, _mm_div_ps(d, six));
}

// Fills SCENE.EASE from SCENE.POSITION: inner keys get (P[i+1] - P[i-1]) / 6,
// the two end keys the one-sided difference / 6. A path of one key gets a
// zero ease; a path without keys (or without arrays) is left alone.
void SPLINE_INITIALIZE(SPLINE &SCENE);

// Where a fractional key index falls on paths of a given number of keys: the
// key a point rests on, or the segment it lies in with its cubic Bernstein
// weights. Depends on FRAME and POSKEYS only, so the playback's loops work it
// out once a frame for all the particles of a part (they share both).
struct SPLINE_STEP {
    int32_t KEY;     // the resting key, or the first key of the segment
    int32_t SEGMENT; // nonzero: blend keys KEY and KEY + 1 with B
    __m128 B[4];     // the weights, each in all four lanes
};

// With k = FRAME - 0.5 rounded to nearest (halves to even): k <= 0 rests on
// key 0, k >= POSKEYS - 1 (or FRAME >= POSKEYS) on the last key, otherwise
// the Bezier segment from key k to k + 1 at t = FRAME - k. A NaN or a hugely
// negative FRAME rests on key 0. POSKEYS must be positive.
inline SPLINE_STEP SPLINE_LOCATE(int32_t POSKEYS, float FRAME)
{
    const int32_t n = POSKEYS;
    SPLINE_STEP s{n - 1, 0, {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()}};
    // Frames far beyond the end would not convert to an integer.
    if (FRAME >= static_cast<float>(n))
        return s;
    // Round to nearest, halves to even (the default MXCSR mode). A NaN or a
    // hugely negative value converts to INT32_MIN and lands on the first key.
    const int32_t k = _mm_cvtss_si32(_mm_set_ss(FRAME - SPLINE_CONST_05));
    if (k <= 0) {
        s.KEY = 0;
        return s;
    }
    if (k >= n - 1)
        return s;
    const float t = FRAME - static_cast<float>(k);
    const float u = 1.0f - t;
    s.KEY = k;
    s.SEGMENT = 1;
    s.B[0] = _mm_set1_ps(u * u * u);
    s.B[1] = _mm_set1_ps(SPLINE_CONST_3 * u * u * t);
    s.B[2] = _mm_set1_ps(SPLINE_CONST_3 * t * t * u);
    s.B[3] = _mm_set1_ps(t * t * t);
    return s;
}

// The point of a path of STEP's number of keys (positive) at STEP.
inline __m128 SPLINE_EVALUATE(const PLN_VECTOR *P, const PLN_VECTOR *E, const SPLINE_STEP &STEP)
{
    const int32_t k = STEP.KEY;
    const __m128 p0 = _mm_loadu_ps(&P[k].X);
    if (!STEP.SEGMENT)
        return p0;
    const __m128 p1 = _mm_loadu_ps(&P[k + 1].X);
    const __m128 c0 = _mm_add_ps(p0, _mm_loadu_ps(&E[k].X));
    const __m128 c1 = _mm_sub_ps(p1, _mm_loadu_ps(&E[k + 1].X));
    __m128 r = _mm_mul_ps(STEP.B[0], p0);
    r = _mm_add_ps(r, _mm_mul_ps(STEP.B[1], c0));
    r = _mm_add_ps(r, _mm_mul_ps(STEP.B[2], c1));
    r = _mm_add_ps(r, _mm_mul_ps(STEP.B[3], p1));
    return r;
}

// The point of the path at the fractional key index FRAME, located as
// SPLINE_LOCATE says. No key outside the arrays is ever read; a path without
// keys gives the zero vector.
// Defined here so the playback's loops over 420,000 points a frame inline it.
inline void SPLINE_INTERPOLATE(PLN_VECTOR &POSITION, const SPLINE &SCENE, float FRAME)
{
    if (SCENE.POSKEYS <= 0 || !SCENE.POSITION) {
        _mm_storeu_ps(&POSITION.X, _mm_setzero_ps());
        return;
    }
    _mm_storeu_ps(&POSITION.X, SPLINE_EVALUATE(SCENE.POSITION, SCENE.EASE, SPLINE_LOCATE(SCENE.POSKEYS, FRAME)));
}

#endif
