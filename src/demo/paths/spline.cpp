// Spline evaluation for the particle paths; see spline.h for the contract.
#include "demo/paths/spline.h"

#include <xmmintrin.h>

void SPLINE_INITIALIZE(SPLINE &SCENE)
{
    const int32_t n = SCENE.POSKEYS;
    PLN_VECTOR *P = SCENE.POSITION;
    PLN_VECTOR *E = SCENE.EASE;
    if (n <= 0 || !P || !E)
        return;
    if (n == 1) {
        _mm_storeu_ps(&E[0].X, _mm_setzero_ps());
        return;
    }
    SPLINE_INIT_EASE(E[0], P[0], P[1]);
    SPLINE_INIT_EASE(E[n - 1], P[n - 2], P[n - 1]);
    for (int32_t i = 1; i < n - 1; ++i)
        SPLINE_INIT_EASE(E[i], P[i - 1], P[i + 1]);
}
