// The cube outline of the fifth part's source picture, drawn with GL.
#include "demo/paths/spline_gl.h"

#include "GLTable.h"

void DRAWCUBELINE(float SSS)
{
    const float s = SSS;
    // Corner pairs as signs of x, y, z: the face z = +s, the face z = -s, then
    // the four edges along z.
    static const signed char EDGES[12][2][3] = {
        {{+1, +1, +1}, {-1, +1, +1}}, {{-1, +1, +1}, {-1, -1, +1}}, {{-1, -1, +1}, {+1, -1, +1}},
        {{+1, -1, +1}, {+1, +1, +1}}, {{+1, +1, -1}, {-1, +1, -1}}, {{-1, +1, -1}, {-1, -1, -1}},
        {{-1, -1, -1}, {+1, -1, -1}}, {{+1, -1, -1}, {+1, +1, -1}}, {{+1, +1, -1}, {+1, +1, +1}},
        {{-1, +1, -1}, {-1, +1, +1}}, {{-1, -1, -1}, {-1, -1, +1}}, {{+1, -1, -1}, {+1, -1, +1}},
    };
    glBegin(GL_LINES);
    for (const auto &edge : EDGES)
        for (const auto &c : edge)
            glVertex3f(c[0] * s, c[1] * s, c[2] * s);
    glEnd();
}
