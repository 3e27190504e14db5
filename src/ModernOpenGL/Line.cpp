// Coloured lines drawn from one interleaved array: each record holds two
// vertices (point 0 with colour 0, point 1 with colour 1) of 24 bytes each.
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

#include <algorithm>

void LineObject::VERTEX0(float X, float Y, float Z)
{
    X0 = X;
    Y0 = Y;
    Z0 = Z;
}

void LineObject::COLOR0(float R, float G, float B)
{
    R0 = R;
    G0 = G;
    B0 = B;
}

void LineObject::VERTEX1(float X, float Y, float Z)
{
    X1 = X;
    Y1 = Y;
    Z1 = Z;
}

void LineObject::COLOR1(float R, float G, float B)
{
    R1 = R;
    G1 = G;
    B1 = B;
}

void LinesObject::CREATE(int32_t NUMBER)
{
    COUNT = NUMBER;
    // A negative count makes an empty set instead of a huge allocation.
    LIST.assign(static_cast<size_t>(std::max(NUMBER, 0)) + 1, LineObject{});
}

void LinesObject::RENDER()
{
    // COUNT vertices, never more than the two per record that the list holds.
    const size_t n = std::min(static_cast<size_t>(std::max(COUNT, 0)), LIST.size() * 2);
    if (n == 0)
        return;
    constexpr GLsizei stride = sizeof(LineObject) / 2;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, &LIST[0].X0);
    glColorPointer(3, GL_FLOAT, stride, &LIST[0].R0);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(n));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
