// Volumetric light: a radial blur of a render target's colour toward a centre
// point (the offset, in texture coordinates), drawn into the current
// framebuffer.
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

bool VolumetricEffectObject::CREATE()
{
    if (!RADIALBLUR.CREATE("radialBlur.vert", "", "radialBlur.frag"))
        return false;
    RADIALBLUR.BIND();
    RADIALBLUR.SETUNIFORM1I("unit0", 0);
    RADIALBLUR.SETUNIFORM1F("strength", 0.5f);
    RADIALBLUR.SETUNIFORM1F("shapeSize", 0.5f);
    RADIALBLUR.SETUNIFORM1F("resolution", 5.0f);
    OFFSETX = 0.5f;
    OFFSETY = 0.5f;
    OFFSETLOCATION = RADIALBLUR.SETUNIFORM2F("offset", OFFSETX, OFFSETY);
    RADIALBLUR.UNBIND();
    return true;
}

void VolumetricEffectObject::DESTROY()
{
    RADIALBLUR.DESTROY();
}

void VolumetricEffectObject::SETOFFSET(float X, float Y)
{
    OFFSETX = X;
    OFFSETY = Y;
}

void VolumetricEffectObject::RENDER(RenderTargetObject &RTBLUR)
{
    RTBLUR.COLOR.BIND(GL_TEXTURE0_ARB);
    RADIALBLUR.BIND();
    glUniform2fARB(OFFSETLOCATION, OFFSETX, OFFSETY);
    RENDERFULLSCREENQUADMINIMAL();
    RADIALBLUR.UNBIND();
    RTBLUR.COLOR.UNBIND();
}
