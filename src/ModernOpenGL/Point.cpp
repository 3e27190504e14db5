// Coloured points drawn from one interleaved array.
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

#include <algorithm>

void PointObject::GLCOLOR3F(float RED, float GREEN, float BLUE)
{
    R = RED;
    G = GREEN;
    B = BLUE;
}

void PointObject::GLVERTEX3F(float XPOS, float YPOS, float ZPOS)
{
    X = XPOS;
    Y = YPOS;
    Z = ZPOS;
}

void PointsObject::CREATE(int32_t NUMBER)
{
    COUNT = NUMBER;
    // A negative count makes an empty cloud instead of a huge allocation.
    LIST.assign(static_cast<size_t>(std::max(NUMBER, 0)) + 1, PointObject{});
}

void PointsObject::RENDER()
{
    const size_t n = std::min(static_cast<size_t>(std::max(COUNT, 0)), LIST.size());
    if (n == 0)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(PointObject), &LIST[0].X);
    glColorPointer(3, GL_FLOAT, sizeof(PointObject), &LIST[0].R);
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(n));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
