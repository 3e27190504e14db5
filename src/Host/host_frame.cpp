// The off-screen frame of the unattended modes; see Host.h for the contract.
#include "host_local.h"

#include "Base.h"
#include "GLTable.h"
#include "ModernOpenGL.h"

#include <algorithm>
#include <cmath>

HOST_FRAMELIMITS HOST_FRAMEGLLIMITS(void)
{
    HOST_FRAMELIMITS l;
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

std::string HOST_FRAMECHECK(int32_t W, int32_t H, const HOST_FRAMELIMITS &L)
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

bool HOST_FRAMEBEGIN(int32_t W, int32_t H)
{
    HOST_FRAMEEND();
    // Colour and depth renderbuffers of the frame's size: the window's
    // framebuffer as the show asks for it (8-bit RGBA, 24-bit depth).
    if (!host_state().TARGET.CREATE(W, H, 0)) {
        host_state().TARGET.DESTROY();
        return false;
    }
    SCREENFRAMEBUFFER = host_state().TARGET.FRAMEBUFFERID;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, SCREENFRAMEBUFFER);
    glViewport(0, 0, W, H);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    host_state().AREAW = W;
    host_state().AREAH = H;
    return true;
}

bool HOST_FRAMEACTIVE(void)
{
    return host_state().TARGET.FRAMEBUFFERID != 0;
}

uint32_t HOST_FRAMEREADBUFFER(void)
{
    return HOST_FRAMEACTIVE() ? GL_COLOR_ATTACHMENT0_EXT : GL_BACK;
}

void HOST_FRAMEEND(void)
{
    if (!HOST_FRAMEACTIVE())
        return;
    SCREENFRAMEBUFFER = 0;
    host_state().TARGET.DESTROY(); // binds the window's framebuffer
}

void HOST_BANDROWS(int32_t W, int32_t H, int32_t *Y0, int32_t *ROWS)
{
    // W / 16 x 9 rounded to the nearest (halves to even), centred: (H - SH)
    // / 2 truncated toward zero.
    const int32_t SH = static_cast<int32_t>(std::nearbyint(static_cast<double>(W) / 16.0 * 9.0));
    *Y0 = std::max(0, (H - SH) / 2);
    *ROWS = std::max(0, std::min(SH, H - *Y0));
}
