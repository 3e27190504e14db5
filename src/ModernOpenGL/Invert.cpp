// Invert: the picture redrawn inverted over the current framebuffer.
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

bool InvertEffectObject::CREATE()
{
    return PRG.CREATE("invert.vert", "", "invert.frag");
}

void InvertEffectObject::DESTROY()
{
    PRG.DESTROY();
}

void InvertEffectObject::RENDER(Texture2DObject &COLOR)
{
    COLOR.BIND(GL_TEXTURE0_ARB);
    PRG.BIND();
    RENDERFULLSCREENQUADMINIMAL();
    PRG.UNBIND();
    COLOR.UNBIND();
}
