// The cube outline that the fifth part's source picture is made of: the GL
// side of the particle paths' geometry (spline.h holds the arithmetic).
#ifndef QV_DEMO_SPLINE_GL_H
#define QV_DEMO_SPLINE_GL_H

// The twelve edges of the cube with corners (+-SSS, +-SSS, +-SSS) as one
// GL_LINES batch; sets no colour, width or matrix. Needs a current context.
void DRAWCUBELINE(float SSS);

#endif
