// The cube picture of the fifth part, drawn with GL, and the read-back of
// the 800 x 450 source pictures.
#include "demo/paths/paths.h"
#include "demo/paths/spline_gl.h"

#include "GLTable.h"

#include <cmath>

// The frame PATHS_READFRAME reads back into.
alignas(64) static uint8_t g_readback[PATHS_WIDTH * PATHS_HEIGHT];

void PATHS_DRAWCUBES(int32_t FRAME, bool SEEDING)
{
    // The cube lines must carry red: nothing the previous drawing left may tint
    // or blend them away.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor3f(1, 1, 1);
    glViewport(0, 0, PATHS_WIDTH, PATHS_HEIGHT);
    // Depth is neither tested nor written here: clearing it would only cost
    // the renderer a pass over the whole depth buffer every frame.
    glClear(GL_COLOR_BUFFER_BIT);
    glLineWidth(1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(90, 16.0 / 9.0, 0.1, 10000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(2, 2, 2, 0, 0, 0, 0, 1, 0);
    for (int32_t i = 1; i <= 10; ++i) {
        if (SEEDING) {
            DRAWCUBELINE(static_cast<float>(i) / 10.0f);
            continue;
        }
        const double pi = 3.14159265358979323846;
        glLineWidth(static_cast<GLfloat>(1.0 + std::fabs(5.0 * std::sin(i * pi / 10.0 + FRAME / 10.0))));
        glPushMatrix();
        glRotatef(static_cast<GLfloat>(FRAME / 4.0), RAND[i].X, RAND[i].Y, RAND[i].Z);
        DRAWCUBELINE(static_cast<float>(i) / 10.0f);
        glPopMatrix();
    }
}

void PATHS_READSCREEN(void)
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, PATHS_WIDTH, PATHS_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, SCREEN);
}

PATHS_FRAME PATHS_READFRAME(void)
{
    // The red channel alone, one byte a pixel: all the lit mask looks at. From
    // a red-only target the renderer copies it as it stands.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, PATHS_WIDTH, PATHS_HEIGHT, GL_RED, GL_UNSIGNED_BYTE, g_readback);
    return PATHS_FRAME{g_readback, 1, 0};
}
