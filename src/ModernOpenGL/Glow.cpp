// Glow: a bright pass driven by power and exposure, a vertical and a
// horizontal blur of it, and the source picture with the blurred light added
// on top, drawn into the framebuffer that is current at RENDER (the screen).
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

#include <cmath>

bool GlowEffectObject::CREATE(int32_t WIDTH, int32_t HEIGHT, int16_t DOWN)
{
    if (!EXPOSUREPRG.CREATE("exposure.vert", "", "exposure.frag"))
        return false;
    EXPOSUREPRG.BIND();
    POWER = 3.0f;
    POWERLOCATION = EXPOSUREPRG.SETUNIFORM1F("uPower", POWER);
    EXPOSURE = 10.0f;
    EXPOSURELOCATION = EXPOSUREPRG.SETUNIFORM1F("uExposure", EXPOSURE);
    DOWNSAMPLE = 1.0f;
    DOWNSAMPLELOCATION = EXPOSUREPRG.SETUNIFORM1F("uDownSample", DOWNSAMPLE);
    EXPOSUREPRG.SETUNIFORM2F("uResolution", static_cast<float>(WIDTH), static_cast<float>(HEIGHT));
    EXPOSUREPRG.UNBIND();

    SIZEVALUE0 = 0.01f;
    SIZEVALUE1 = 0.01f;

    if (!BLUR0.CREATE("blur.vert", "", "blur0.frag"))
        return false;
    BLUR0.BIND();
    SIZELOCATION0 = BLUR0.SETUNIFORM1F("SIZE", SIZEVALUE0);
    if (!BLUR1.CREATE("blur.vert", "", "blur1.frag"))
        return false;
    BLUR1.BIND();
    SIZELOCATION1 = BLUR1.SETUNIFORM1F("SIZE", SIZEVALUE1);
    BLUR1.UNBIND();

    // A factor below 1 would divide by zero or grow the target; it counts as 1.
    const double down = DOWN < 1 ? 1.0 : DOWN;
    // The passes draw full-screen quads without a depth test: the targets
    // are colour only (a depth texture of each would be memory never used).
    if (!RT0.CREATE(WIDTH, HEIGHT, false))
        return false;
    // Halves round to even, as the default floating-point rounding does.
    const int32_t brightW = static_cast<int32_t>(std::nearbyint(WIDTH / down));
    const int32_t brightH = static_cast<int32_t>(std::nearbyint(HEIGHT / down));
    // The bright pass is read once, by the first blur. When it has the full
    // size, the second blur draws into it: RT1 would be a full-size copy of
    // memory that is free by then, so it is not made.
    if ((brightW != WIDTH || brightH != HEIGHT) && !RT1.CREATE(WIDTH, HEIGHT, false))
        return false;
    if (!RT.CREATE(brightW, brightH, false))
        return false;
    return true;
}

namespace {

// One blur pass: INPUT through PRG (SIZE at LOC) into TARGET.
void BlurPass(FrameBufferObject &FBO, RenderTargetObject &TARGET, Texture2DObject &INPUT, ShaderProgramObject &PRG,
              int32_t LOC, float SIZE)
{
    FBO.BIND(TARGET);
    INPUT.BIND(GL_TEXTURE0_ARB);
    PRG.BIND();
    glUniform1fARB(LOC, SIZE);
    RENDERFULLSCREENQUAD();
    PRG.UNBIND();
    INPUT.UNBIND();
    FBO.UNBIND(TARGET);
}

} // namespace

void GlowEffectObject::RENDER(FrameBufferObject &FBO, Texture2DObject &COLOR)
{
    EFFECTSTART();

    // Bright pass.
    FBO.BIND(RT);
    COLOR.BIND(GL_TEXTURE0_ARB);
    EXPOSUREPRG.BIND();
    glUniform1fARB(POWERLOCATION, POWER);
    glUniform1fARB(EXPOSURELOCATION, EXPOSURE);
    RENDERFULLSCREENQUADMINIMAL();
    EXPOSUREPRG.UNBIND();
    COLOR.UNBIND();
    FBO.UNBIND(RT);

    // The second blur's target: RT1, or the bright pass's own when RT1 was
    // not made (see CREATE).
    RenderTargetObject &light = RT1.COLOR.ID != 0 ? RT1 : RT;
    BlurPass(FBO, RT0, RT.COLOR, BLUR0, SIZELOCATION0, SIZEVALUE0);
    BlurPass(FBO, light, RT0.COLOR, BLUR1, SIZELOCATION1, SIZEVALUE1);

    // The source picture, copied by fixed-function texturing in white.
    COLOR.BIND(GL_TEXTURE0_ARB);
    RENDERFULLSCREENQUAD();
    COLOR.UNBIND();

    // The light on top.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    light.COLOR.BIND(GL_TEXTURE0_ARB);
    RENDERFULLSCREENQUAD();
    light.COLOR.UNBIND();
    glDisable(GL_BLEND);
}

void GlowEffectObject::SETSIZEVERT(float V)
{
    SIZEVALUE0 = V;
}
void GlowEffectObject::SETSIZEHOR(float V)
{
    SIZEVALUE1 = V;
}
void GlowEffectObject::SETPOWER(float V)
{
    POWER = V;
}
void GlowEffectObject::SETEXPOSURE(float V)
{
    EXPOSURE = V;
}
void GlowEffectObject::SETDOWNSAMPLE(float V)
{
    DOWNSAMPLE = V;
}

void GlowEffectObject::DESTROY()
{
    EXPOSUREPRG.DESTROY();
    BLUR0.DESTROY();
    BLUR1.DESTROY();
    RT0.DESTROY();
    RT1.DESTROY();
    RT.DESTROY();
}
