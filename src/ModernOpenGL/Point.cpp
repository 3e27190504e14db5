// Coloured points drawn from one interleaved array.
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

#include <algorithm>

void PointObject::GLCOLOR3F(float _R, float _G, float _B) {
    R = _R;
    G = _G;
    B = _B;
}

void PointObject::GLVERTEX3F(float _X, float _Y, float _Z) {
    X = _X;
    Y = _Y;
    Z = _Z;
}

void PointsObject::CREATE(int32_t _COUNT) {
    COUNT = _COUNT;
    // A negative count makes an empty cloud instead of a huge allocation.
    LIST.assign(static_cast<size_t>(std::max(_COUNT, 0)) + 1, PointObject{});
}

void PointsObject::RENDER() {
    const size_t n = std::min(static_cast<size_t>(std::max(COUNT, 0)), LIST.size());
    if (n == 0) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(PointObject), &LIST[0].X);
    glColorPointer(3, GL_FLOAT, sizeof(PointObject), &LIST[0].R);
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(n));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
