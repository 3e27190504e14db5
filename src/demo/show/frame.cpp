// The off-screen frame of the unattended modes; see frame.h for the contract.
#include "demo/show/frame.h"

#include "demo/show/loading.h"
#include "demo/show/show_local.h"

#include "Base.h"
#include "GLTable.h"
#include "ModernOpenGL.h"

#include <algorithm>
#include <cmath>

FRAME_LIMITS FRAME_GLLIMITS(void)
{
    FRAME_LIMITS l;
    GLint value = 0, dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &value);
    l.RENDERBUFFER = value;
    value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    l.TEXTURE = value;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    l.VIEWPORTW = dims[0];
    l.VIEWPORTH = dims[1];
    return l;
}

std::string FRAME_CHECK(int32_t W, int32_t H, const FRAME_LIMITS &L)
{
    // The limits in the order they are named when several bind alike.
    struct Limit {
        const char *name;
        int32_t w, h;
    };
    const Limit limits[] = {
        {"GL_MAX_RENDERBUFFER_SIZE", L.RENDERBUFFER, L.RENDERBUFFER},
        {"GL_MAX_TEXTURE_SIZE", L.TEXTURE, L.TEXTURE},
        {"GL_MAX_VIEWPORT_DIMS", L.VIEWPORTW, L.VIEWPORTH},
    };
    int32_t maxW = INT32_MAX, maxH = INT32_MAX;
    for (const Limit &l : limits) {
        maxW = std::min(maxW, l.w);
        maxH = std::min(maxH, l.h);
    }
    if (W <= maxW && H <= maxH)
        return "";
    // The limit that binds the side that is too large.
    const bool wide = W > maxW;
    const Limit *binding = &limits[0];
    for (const Limit &l : limits)
        if ((wide ? l.w : l.h) == (wide ? maxW : maxH)) {
            binding = &l;
            break;
        }
    std::string value = std::to_string(binding->w);
    if (binding->w != binding->h)
        value += " x " + std::to_string(binding->h);
    return "-width " + std::to_string(W) + " -height " + std::to_string(H) +
           ": the frame is larger than this GL renderer allows, at most " + std::to_string(maxW) + " x " +
           std::to_string(maxH) + " (" + binding->name + " " + value + ") (see -help)";
}

static FrameBufferObject g_target;

bool FRAME_BEGIN(int32_t W, int32_t H)
{
    FRAME_END();
    // Colour and depth renderbuffers of the frame's size: the window's
    // framebuffer as the show asks for it (8-bit RGBA, 24-bit depth).
    if (!g_target.CREATE(W, H, 0)) {
        g_target.DESTROY();
        return false;
    }
    SCREENFRAMEBUFFER = g_target.FRAMEBUFFERID;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, SCREENFRAMEBUFFER);
    glViewport(0, 0, W, H);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    FIS_WINDOW_WIDTH = W;
    FIS_WINDOW_HEIGHT = H;
    return true;
}

bool FRAME_ACTIVE(void)
{
    return g_target.FRAMEBUFFERID != 0;
}

uint32_t FRAME_READBUFFER(void)
{
    return FRAME_ACTIVE() ? GL_COLOR_ATTACHMENT0_EXT : GL_BACK;
}

void FRAME_END(void)
{
    if (!FRAME_ACTIVE())
        return;
    SCREENFRAMEBUFFER = 0;
    g_target.DESTROY(); // binds the window's framebuffer
}

void FRAME_BANDROWS(int32_t W, int32_t H, int32_t *Y0, int32_t *ROWS)
{
    const int32_t SH = LOADING_BANDHEIGHT(W);
    *Y0 = std::max(0, LOADING_BANDOFFSET(H, SH));
    *ROWS = std::max(0, std::min(SH, H - *Y0));
}
