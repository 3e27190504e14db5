// Drawing of a part's particles and the post passes; see schedule.h.
#include "demo/show/schedule.h"

#include "demo/show/loading.h"

#include "GLTable.h"

#include <algorithm>
#include <vector>

// The trails go to GL in batches of this many particles, each finished
// before the next. The software renderer bins a whole batch of wide lines
// before it draws them, and that memory grows with the batch: one batch of
// all 200,000 lines took about 30 MB at the show's peak. A plain flush per
// batch is not enough: it lets the renderer queue batch after batch, each
// in a binning area of its own that it keeps for good. The lines, their
// order and thus the picture are the same as with one batch.
static constexpr int32_t TRAIL_BATCH = SCHEDULE_TRAILBATCH;

// The vertex buffer of one batch, allocated once at the first drawn frame.
// A batch of trails and all the heads take the same room (3 floats for each
// of 1000 x 20 trail vertices or 20000 heads), so the heads use it too.
static std::vector<float> g_vertices;
static_assert(SCHEDULE_TRAILFLOATS / SCHEDULE_DRAWN * TRAIL_BATCH >= SCHEDULE_HEADFLOATS,
              "the heads must fit the batch buffer");

static void draw_batch(GLenum mode, const float *data, size_t vertices)
{
    if (vertices == 0)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, data);
    glDrawArrays(mode, 0, static_cast<GLsizei>(vertices));
    glDisableClientState(GL_VERTEX_ARRAY);
}

void SCHEDULE_BEGINPART(const SCHEDULE_FRAME &F)
{
    const SCHEDULE_PART &pd = *F.PART;
    FBO.BIND(RT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(75.0, 16.0 / 9.0, 0.1, 10000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    VV2 = {pd.CX, 225.0f, 0.0f, 0.0f};
    gluLookAt(VV2.X + 1.0, VV2.Y - 1.0, VV2.Z + pd.D, VV2.X, VV2.Y, VV2.Z, 0.0, 1.0, 0.0);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_ONE, GL_ONE);
    glLineWidth(2.0f);
    glColor3f(F.COLOR[0], F.COLOR[1], F.COLOR[2]);
}

void SCHEDULE_ENDPART(const SCHEDULE_FRAME &F)
{
    MAXKEYS = 999;
    FBO.UNBIND(RT);
    GLOW.RENDER(FBO, RT.COLOR);
    if (!F.PART->GLITCH) {
        INVERT.RENDER(RT.COLOR);
        return;
    }
    GLITCH.SETCOLORING(F.GLITCHVALUE);
    GLITCH.SETOFFSET(F.GLITCHVALUE);
    GLITCH.SETAMP(F.GLITCHVALUE);
    GLITCH.SETFREQ(F.FREQ);
    GLITCH.SETINVERT(1.0f);
    GLITCH.RENDER(RT.COLOR);
}

void SCHEDULE_RENDER(const SCHEDULE_FRAME &F)
{
    SCHEDULE_BEGINPART(F);
    // Paths without keys (not computed) have nothing to draw.
    const int32_t count = F.SP && F.SP[0].POSKEYS > 0 ? SCHEDULE_DRAWN : 0;
    if (g_vertices.empty())
        g_vertices.resize(SCHEDULE_TRAILFLOATS / SCHEDULE_DRAWN * TRAIL_BATCH);
    const bool doublex = F.PART->DOUBLEX;
    for (int32_t first = 0; first < count; first += TRAIL_BATCH) {
        const int32_t n = std::min(TRAIL_BATCH, count - first);
        draw_batch(GL_LINES, g_vertices.data(),
                   SCHEDULE_BUILDTRAILS(F.SP + first, n, F.TAIL, doublex, g_vertices.data()));
        glFinish();
    }
    glColor3f(1.0f, 1.0f, 1.0f);
    draw_batch(GL_POINTS, g_vertices.data(), SCHEDULE_BUILDHEADS(F.SP, count, F.HEAD, doublex, g_vertices.data()));
    SCHEDULE_ENDPART(F);
}
