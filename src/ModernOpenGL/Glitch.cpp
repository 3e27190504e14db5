// Glitch: the picture redrawn over the current framebuffer with scanline
// offsets, a sine warp, a colour split and an optional inversion; the seven
// values persist between frames until set again.
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

bool GlitchEffectObject::CREATE()
{
    if (!PRG.CREATE("Glitch.vert", "", "Glitch.frag"))
        return false;
    PRG.BIND();
    PRG.SETUNIFORM1F("fill", 0);
    PRG.SETUNIFORM1F("pmul", 0);
    OFFSET = 0;
    OFFSETLOC = PRG.SETUNIFORM1F("offset", OFFSET);
    AMP = 0;
    AMPLOC = PRG.SETUNIFORM1F("amp", AMP);
    FREQ = 0;
    FREQLOC = PRG.SETUNIFORM1F("freq", FREQ);
    SINOFFSET = 0;
    SINOFFSETLOC = PRG.SETUNIFORM1F("sinOffset", SINOFFSET);
    VERTOFFSET = 0;
    VERTOFFSETLOC = PRG.SETUNIFORM1F("vertOffset", VERTOFFSET);
    COLORING = 0.2f;
    COLORINGLOC = PRG.SETUNIFORM1F("coloring", COLORING);
    INVERT = 0;
    INVERTLOC = PRG.SETUNIFORM1F("invert", INVERT);
    // Left bound, the glitch would run over whatever is drawn next.
    PRG.UNBIND();
    return true;
}

void GlitchEffectObject::DESTROY()
{
    PRG.DESTROY();
}

void GlitchEffectObject::RENDER(Texture2DObject &COLOR)
{
    COLOR.BIND(GL_TEXTURE0_ARB);
    PRG.BIND();
    glUniform1fARB(COLORINGLOC, COLORING);
    glUniform1fARB(OFFSETLOC, OFFSET);
    glUniform1fARB(AMPLOC, AMP);
    glUniform1fARB(FREQLOC, FREQ);
    glUniform1fARB(SINOFFSETLOC, SINOFFSET);
    glUniform1fARB(VERTOFFSETLOC, VERTOFFSET);
    glUniform1fARB(INVERTLOC, INVERT);
    RENDERFULLSCREENQUADMINIMAL();
    PRG.UNBIND();
    COLOR.UNBIND();
}

void GlitchEffectObject::SETCOLORING(float VALUE)
{
    COLORING = VALUE;
}
void GlitchEffectObject::SETOFFSET(float VALUE)
{
    OFFSET = VALUE;
}
void GlitchEffectObject::SETAMP(float VALUE)
{
    AMP = VALUE;
}
void GlitchEffectObject::SETFREQ(float VALUE)
{
    FREQ = VALUE;
}
void GlitchEffectObject::SETSINOFFSET(float VALUE)
{
    SINOFFSET = VALUE;
}
void GlitchEffectObject::SETVERTOFFSET(float VALUE)
{
    VERTOFFSET = VALUE;
}
void GlitchEffectObject::SETINVERT(float VALUE)
{
    INVERT = VALUE;
}
