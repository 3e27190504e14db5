// Screen-space ambient occlusion: occlusion estimated from the depth texture
// with a noise-rotated sample kernel, then blurred with depth awareness and
// applied to the colour picture. The result is left in RT.COLOR.
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

bool SSAOEffectObject::CREATE(float ZNEAR, float ZFAR, int16_t WIDTH, int16_t HEIGHT)
{
    MLOGINFO("SSAOEffectObject.Create");
    MLOGLEVELINC();
    KERNELSIZEVALUE = 0.01f;
    SCALEVALUE = 20.0f;
    DELTASIZEVALUE = 20000.0f;
    BLURDEPTHVALUE = 500.0f;

    if (!SSAOPROGRAM.CREATE("SSAO.vert", "", "SSAO.frag"))
        return false;
    SSAOPROGRAM.BIND();
    SSAOPROGRAM.SETUNIFORM1F("znear", ZNEAR);
    SSAOPROGRAM.SETUNIFORM1F("zfar", ZFAR);
    SSAOPROGRAM.SETUNIFORM1I("depthTexture", 0);
    SSAOPROGRAM.SETUNIFORM1I("noiseTexture", 1);
    SSAOPROGRAM.SETUNIFORM2F("size", WIDTH, HEIGHT);
    KERNELSIZELOCATION = SSAOPROGRAM.SETUNIFORM1F("kernelSize", KERNELSIZEVALUE);
    SCALELOCATION = SSAOPROGRAM.SETUNIFORM1F("scale", SCALEVALUE);
    DELTASIZELOCATION = SSAOPROGRAM.SETUNIFORM1F("deltaSize", DELTASIZEVALUE);
    SSAOPROGRAM.UNBIND();

    if (!NOISETEXTURE.LOAD("noise.png", NEAREST))
        return false;

    if (!SSAOBLURPROGRAM.CREATE("SSAOBlur.vert", "", "SSAOBlur.frag"))
        return false;
    SSAOBLURPROGRAM.BIND();
    SSAOBLURPROGRAM.SETUNIFORM1F("znear", ZNEAR);
    SSAOBLURPROGRAM.SETUNIFORM1F("zfar", ZFAR);
    SSAOBLURPROGRAM.SETUNIFORM1I("depthTexture", 0);
    SSAOBLURPROGRAM.SETUNIFORM1I("colorTexture", 1);
    SSAOBLURPROGRAM.SETUNIFORM1I("ssaoTexture", 2);
    SSAOBLURPROGRAM.SETUNIFORM2F("size", WIDTH, HEIGHT);
    BLURDEPTHLOCATION = SSAOBLURPROGRAM.SETUNIFORM1F("blurDepth", BLURDEPTHVALUE);
    SSAOBLURPROGRAM.UNBIND();

    if (!RTSSAO.CREATE(WIDTH, HEIGHT))
        return false;
    if (!RT.CREATE(WIDTH, HEIGHT))
        return false;
    MLOGLEVELDEC();
    return true;
}

void SSAOEffectObject::DESTROY()
{
    SSAOPROGRAM.DESTROY();
    SSAOBLURPROGRAM.DESTROY();
    // The noise image is shared by name through the texture manager: give the
    // reference back rather than delete the GL texture it still hands out.
    if (NOISETEXTURE.ID != 0)
        TXMAN_UNLOAD(static_cast<int32_t>(NOISETEXTURE.ID));
    NOISETEXTURE.ID = 0;
    RTSSAO.DESTROY();
    RT.DESTROY();
}

void SSAOEffectObject::SETKERNELSIZE(float V)
{
    KERNELSIZEVALUE = V;
}
void SSAOEffectObject::SETSCALE(float V)
{
    SCALEVALUE = V;
}
void SSAOEffectObject::SETDELTASIZE(float V)
{
    DELTASIZEVALUE = V;
}
void SSAOEffectObject::SETBLURDEPTH(float V)
{
    BLURDEPTHVALUE = V;
}

void SSAOEffectObject::RENDER(FrameBufferObject &FBO, RenderTargetObject &SOURCE)
{
    EFFECTSTART();

    FBO.BIND(RTSSAO);
    SOURCE.DEPTH.BIND(GL_TEXTURE0_ARB);
    NOISETEXTURE.BIND(GL_TEXTURE1_ARB);
    SSAOPROGRAM.BIND();
    glUniform1fARB(KERNELSIZELOCATION, KERNELSIZEVALUE);
    glUniform1fARB(SCALELOCATION, SCALEVALUE);
    glUniform1fARB(DELTASIZELOCATION, DELTASIZEVALUE);
    RENDERFULLSCREENQUAD();
    SSAOPROGRAM.UNBIND();
    FBO.UNBIND(RTSSAO);

    // The depth stays on unit 0; colour and occlusion take units 1 and 2.
    FBO.BIND(RT);
    SOURCE.COLOR.BIND(GL_TEXTURE1_ARB);
    RTSSAO.COLOR.BIND(GL_TEXTURE2_ARB);
    SSAOBLURPROGRAM.BIND();
    glUniform1fARB(BLURDEPTHLOCATION, BLURDEPTHVALUE);
    RENDERFULLSCREENQUAD();
    SSAOBLURPROGRAM.UNBIND();
    RTSSAO.COLOR.UNBIND();
    SOURCE.COLOR.UNBIND();
    SOURCE.DEPTH.UNBIND();
    FBO.UNBIND(RT);
}
