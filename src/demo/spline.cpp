// Spline evaluation for the particle paths; see spline.h for the contract.
#include "spline.h"

#include "GLTable.h"

#include <xmmintrin.h>

static_assert(sizeof(PLN_VECTOR) == 16, "a PLN_VECTOR is one packed SSE register");

void SPLINE_INIT_EASE(PLN_VECTOR &OUT, const PLN_VECTOR &VEC1, const PLN_VECTOR &VEC2) {
  const __m128 six = _mm_loadu_ps(&SPLINE_CONST_6P.X);
  const __m128 d = _mm_sub_ps(_mm_loadu_ps(&VEC2.X), _mm_loadu_ps(&VEC1.X));
  _mm_storeu_ps(&OUT.X, _mm_div_ps(d, six));
}

void SPLINE_INITIALIZE(SPLINE &SCENE) {
  const int32_t n = SCENE.POSKEYS;
  PLN_VECTOR *P = SCENE.POSITION;
  PLN_VECTOR *E = SCENE.EASE;
  if (n <= 0 || !P || !E) return;
  if (n == 1) {
    _mm_storeu_ps(&E[0].X, _mm_setzero_ps());
    return;
  }
  SPLINE_INIT_EASE(E[0], P[0], P[1]);
  SPLINE_INIT_EASE(E[n - 1], P[n - 2], P[n - 1]);
  for (int32_t i = 1; i < n - 1; ++i) SPLINE_INIT_EASE(E[i], P[i - 1], P[i + 1]);
}

void SPLINE_INTERPOLATE(PLN_VECTOR &POSITION, const SPLINE &SCENE, float FRAME) {
  const int32_t n = SCENE.POSKEYS;
  const PLN_VECTOR *P = SCENE.POSITION;
  if (n <= 0 || !P) {
    _mm_storeu_ps(&POSITION.X, _mm_setzero_ps());
    return;
  }
  // Frames far beyond the end would not convert to an integer.
  if (FRAME >= static_cast<float>(n)) {
    _mm_storeu_ps(&POSITION.X, _mm_loadu_ps(&P[n - 1].X));
    return;
  }
  // Round to nearest, halves to even (the default MXCSR mode). A NaN or a
  // hugely negative value converts to INT32_MIN and lands on the first key.
  const int32_t k = _mm_cvtss_si32(_mm_set_ss(FRAME - SPLINE_CONST_05));
  if (k <= 0) {
    _mm_storeu_ps(&POSITION.X, _mm_loadu_ps(&P[0].X));
    return;
  }
  if (k >= n - 1) {
    _mm_storeu_ps(&POSITION.X, _mm_loadu_ps(&P[n - 1].X));
    return;
  }
  const PLN_VECTOR *E = SCENE.EASE;
  // Weights in scalar arithmetic, once per call, then broadcast to the lanes.
  const float t = FRAME - static_cast<float>(k);
  const float u = 1.0f - t;
  const float b0 = u * u * u;
  const float b1 = SPLINE_CONST_3 * u * u * t;
  const float b2 = SPLINE_CONST_3 * t * t * u;
  const float b3 = t * t * t;

  const __m128 p0 = _mm_loadu_ps(&P[k].X);
  const __m128 p1 = _mm_loadu_ps(&P[k + 1].X);
  const __m128 c0 = _mm_add_ps(p0, _mm_loadu_ps(&E[k].X));
  const __m128 c1 = _mm_sub_ps(p1, _mm_loadu_ps(&E[k + 1].X));
  __m128 r = _mm_mul_ps(_mm_set1_ps(b0), p0);
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(b1), c0));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(b2), c1));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(b3), p1));
  _mm_storeu_ps(&POSITION.X, r);
}

void DRAWCUBELINE(float SSS) {
  const float s = SSS;
  // Corner pairs as signs of x, y, z: the face z = +s, the face z = -s, then
  // the four edges along z.
  static const signed char EDGES[12][2][3] = {
      {{+1, +1, +1}, {-1, +1, +1}}, {{-1, +1, +1}, {-1, -1, +1}},
      {{-1, -1, +1}, {+1, -1, +1}}, {{+1, -1, +1}, {+1, +1, +1}},
      {{+1, +1, -1}, {-1, +1, -1}}, {{-1, +1, -1}, {-1, -1, -1}},
      {{-1, -1, -1}, {+1, -1, -1}}, {{+1, -1, -1}, {+1, +1, -1}},
      {{+1, +1, -1}, {+1, +1, +1}}, {{-1, +1, -1}, {-1, +1, +1}},
      {{-1, -1, -1}, {-1, -1, +1}}, {{+1, -1, -1}, {+1, -1, +1}},
  };
  glBegin(GL_LINES);
  for (const auto &edge : EDGES)
    for (const auto &c : edge) glVertex3f(c[0] * s, c[1] * s, c[2] * s);
  glEnd();
}
