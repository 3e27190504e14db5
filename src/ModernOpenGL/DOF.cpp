// Depth of field: the picture blurred in two separable passes, then mixed
// with the sharp picture by each pixel's distance from the focus plane.
// The result is left in RT.COLOR.
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

// Owns three shader programs and three render targets that form a chain: the input is blurred into
// RT0, RT0 into RT1, and the last pass combines the input, RT1 and the depth texture into RT. The
// setters only store numbers, which RENDER uploads on its next call. CREATE must succeed first,
// since it builds the targets and finds the uniform locations.
bool DOFEffectObject::CREATE(float ZNEAR, float ZFAR, int16_t WIDTH, int16_t HEIGHT)
{
    MLOGINFO("DOFEffectObject.Create");
    MLOGLEVELINC();
    // CREATE resets all four settings, so setter calls made before it are lost.
    SIZEVALUE0 = 0.005f;
    SIZEVALUE1 = 0.005f;
    RANGEVALUE = 4.6f;
    FOCUSVALUE = 0.46f;

    if (!BLUR0.CREATE("blur.vert", "", "blur0.frag"))
        return false;
    BLUR0.BIND();
    SIZELOCATION0 = BLUR0.SETUNIFORM1F("SIZE", SIZEVALUE0);
    BLUR0.UNBIND();
    if (!BLUR1.CREATE("blur.vert", "", "blur1.frag"))
        return false;
    BLUR1.BIND();
    SIZELOCATION1 = BLUR1.SETUNIFORM1F("SIZE", SIZEVALUE1);
    BLUR1.UNBIND();

    if (!DOF.CREATE("DOF.vert", "", "DOF.frag"))
        return false;
    DOF.BIND();
    // These unit numbers must match the texture units that RENDER binds for its last pass.
    DOF.SETUNIFORM1I("textureSharp", 0);
    DOF.SETUNIFORM1I("textureBlur", 1);
    DOF.SETUNIFORM1I("textureDepth", 2);
    // The clip distances are uploaded only here; a changed projection needs a new CREATE.
    DOF.SETUNIFORM1F("znear", ZNEAR);
    DOF.SETUNIFORM1F("zfar", ZFAR);
    RANGELOCATION = DOF.SETUNIFORM1F("range", RANGEVALUE);
    FOCUSLOCATION = DOF.SETUNIFORM1F("focus", FOCUSVALUE);
    DOF.UNBIND();

    if (!RT0.CREATE(WIDTH, HEIGHT))
        return false;
    if (!RT1.CREATE(WIDTH, HEIGHT))
        return false;
    if (!RT.CREATE(WIDTH, HEIGHT))
        return false;
    MLOGLEVELDEC();
    return true;
}

void DOFEffectObject::DESTROY()
{
    BLUR0.DESTROY();
    BLUR1.DESTROY();
    DOF.DESTROY();
    RT0.DESTROY();
    RT1.DESTROY();
    RT.DESTROY();
}

void DOFEffectObject::SETRANGE(float V)
{
    RANGEVALUE = V;
}
void DOFEffectObject::SETFOCUS(float V)
{
    FOCUSVALUE = V;
}
// Each blur pass has its own size, so changing one leaves the other as it was.
void DOFEffectObject::SETSIZE0(float V)
{
    SIZEVALUE0 = V;
}
void DOFEffectObject::SETSIZE1(float V)
{
    SIZEVALUE1 = V;
}

void DOFEffectObject::RENDER(FrameBufferObject &FBO, Texture2DObject &COLOR, Texture2DObject &DEPTH)
{
    EFFECTSTART();

    FBO.BIND(RT0);
    COLOR.BIND(GL_TEXTURE0_ARB);
    BLUR0.BIND();
    glUniform1fARB(SIZELOCATION0, SIZEVALUE0);
    RENDERFULLSCREENQUAD();
    BLUR0.UNBIND();
    COLOR.UNBIND();
    FBO.UNBIND(RT0);

    FBO.BIND(RT1);
    // The second pass reads what the first one wrote, so the two cannot trade places.
    RT0.COLOR.BIND(GL_TEXTURE0_ARB);
    BLUR1.BIND();
    glUniform1fARB(SIZELOCATION1, SIZEVALUE1);
    RENDERFULLSCREENQUAD();
    BLUR1.UNBIND();
    RT0.COLOR.UNBIND();
    FBO.UNBIND(RT1);

    FBO.BIND(RT);
    DOF.BIND();
    glUniform1fARB(RANGELOCATION, RANGEVALUE);
    glUniform1fARB(FOCUSLOCATION, FOCUSVALUE);
    // The original COLOR is read again as the sharp picture, so it must not be one of this
    // object's own targets.
    COLOR.BIND(GL_TEXTURE0_ARB);
    RT1.COLOR.BIND(GL_TEXTURE1_ARB);
    DEPTH.BIND(GL_TEXTURE2_ARB);
    RENDERFULLSCREENQUAD();
    // Highest unit first, so unit 0 is the active one afterwards.
    DEPTH.UNBIND();
    RT1.COLOR.UNBIND();
    COLOR.UNBIND();
    DOF.UNBIND();
    FBO.UNBIND(RT);
}

// Uses both textures of SOURCE, so it needs a target whose DEPTH can be sampled.
void DOFEffectObject::RENDER(FrameBufferObject &FBO, RenderTargetObject &SOURCE)
{
    RENDER(FBO, SOURCE.COLOR, SOURCE.DEPTH);
}
