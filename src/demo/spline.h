// Particle paths as uniform cubic Catmull-Rom splines kept in Bezier form:
// every key stores its position and an ease (tangent) term, and a point of
// the path blends the two keys of a segment with their ease terms by the
// cubic Bernstein weights. All four components of a vector are computed at
// once with packed single-precision (SSE) arithmetic; nothing here allocates.
// Also the cube outline that the fifth part's source picture is made of.
#ifndef QV_DEMO_SPLINE_H
#define QV_DEMO_SPLINE_H

#include <cstdint>

// Four 32-bit floats; the spline code treats all four alike. The particles
// keep their screen position in X and Y, 0 in Z and do not read P.
struct PLN_VECTOR {
  float X, Y, Z, P;
};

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

// OUT := (VEC2 - VEC1) / 6, component by component.
void SPLINE_INIT_EASE(PLN_VECTOR &OUT, const PLN_VECTOR &VEC1, const PLN_VECTOR &VEC2);

// Fills SCENE.EASE from SCENE.POSITION: inner keys get (P[i+1] - P[i-1]) / 6,
// the two end keys the one-sided difference / 6. A path of one key gets a
// zero ease; a path without keys (or without arrays) is left alone.
void SPLINE_INITIALIZE(SPLINE &SCENE);

// The point of the path at the fractional key index FRAME. With k = FRAME - 0.5
// rounded to nearest (halves to even): k <= 0 gives P[0], k >= POSKEYS - 1
// gives the last key, otherwise the Bezier segment from key k to k + 1 at
// t = FRAME - k. No key outside the arrays is ever read (NaN gives P[0]); a
// path without keys gives the zero vector.
void SPLINE_INTERPOLATE(PLN_VECTOR &POSITION, const SPLINE &SCENE, float FRAME);

// The twelve edges of the cube with corners (+-SSS, +-SSS, +-SSS) as one
// GL_LINES batch; sets no colour, width or matrix. Needs a current context.
void DRAWCUBELINE(float SSS);

#endif
