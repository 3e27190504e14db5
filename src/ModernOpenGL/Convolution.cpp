// Convolution: a 3x3 filter with ten kernel presets; the filtered picture is
// left in RT.COLOR. The presets and setters only store their values; the
// shader receives them at the next RENDER.
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

#include <algorithm>

// Keeps a kernel, its sum and a radius as plain values and draws the filtered input into its own
// render target. Each preset goes through SETKERNEL, which replaces all three together, so a
// separate SETKERNELSUM or SETRADIUS must follow the preset to last. CREATE has to succeed before
// RENDER, which uses the uniform locations found there.
void ConvolutionEffectObject::SETKERNEL(const float (&K)[9], float SUM, float RADIUS)
{
    std::copy(std::begin(K), std::end(K), KERNELVALUES);
    SETKERNELSUM(SUM);
    SETRADIUS(RADIUS);
}

// The sums are the values the filters were tuned with, not the arithmetic
// sums of the kernels (the Gaussian's is 9, not 16).
void ConvolutionEffectObject::SETSHARPEN()
{
    // The weights add up to 1 (9 - 8), against 0 for the Laplace, Sobel and emboss kernels, where
    // equal neighbours cancel out.
    SETKERNEL({-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1.656f, 1.24f);
}
void ConvolutionEffectObject::SETLAPLACEN1()
{
    SETKERNEL({0, 1, 0, 1, -4, 1, 0, 1, 0}, 0.756f, 1.76f);
}
void ConvolutionEffectObject::SETLAPLACEN2()
{
    SETKERNEL({1, 2, 1, 2, -12, 2, 1, 2, 1}, 1.449f, 1.792f);
}
void ConvolutionEffectObject::SETSOBEL1()
{
    SETKERNEL({1, 0, -1, 2, 0, -2, 1, 0, -1}, 1.449f, 1.824f);
}
void ConvolutionEffectObject::SETSOBEL2()
{
    // The SETSOBEL1 kernel with rows and columns swapped, so it responds to the other axis; the
    // next two presets cover the diagonals.
    SETKERNEL({1, 2, 1, 0, 0, 0, -1, -2, -1}, 1.449f, 1.824f);
}
void ConvolutionEffectObject::SETSOBEL3()
{
    SETKERNEL({0, -1, -2, 1, 0, -1, 2, 1, 0}, 1.449f, 1.824f);
}
void ConvolutionEffectObject::SETSOBEL4()
{
    SETKERNEL({-2, -1, 0, -1, 0, 1, 0, 1, 2}, 1.449f, 1.824f);
}
void ConvolutionEffectObject::SETGAUSSIAN()
{
    SETKERNEL({1, 2, 1, 2, 4, 2, 1, 2, 1}, 9.0f, 1.208f);
}
void ConvolutionEffectObject::SETMEAN()
{
    // Nine equal weights of 1, so here the stored sum of 9 does match the arithmetic one.
    SETKERNEL({1, 1, 1, 1, 1, 1, 1, 1, 1}, 9.0f, 1.208f);
}
void ConvolutionEffectObject::SETEMBOSS()
{
    SETKERNEL({2, 0, 0, 0, -1, 0, 0, 0, -1}, 9.0f, 1.208f);
}

void ConvolutionEffectObject::SETKERNELSUM(float VALUE)
{
    KERNELSUMVALUE = VALUE;
}
void ConvolutionEffectObject::SETRADIUS(float VALUE)
{
    RADIUSVALUE = VALUE;
}

bool ConvolutionEffectObject::CREATE(int32_t WIDTH, int32_t HEIGHT)
{
    MLOGINFO("ConvolutionEffect.Create");
    MLOGLEVELINC();
    // Must come before the uploads below, which read these values. It also replaces any preset
    // chosen before CREATE.
    SETSHARPEN();
    if (!CONVOLUTION.CREATE("convolution.vert", "", "convolution.frag"))
        return false;
    CONVOLUTION.BIND();
    CONVOLUTION.SETUNIFORM1I("texture", 0);
    // The size is uploaded only here, not in RENDER, so a new picture size needs a new CREATE.
    CONVOLUTION.SETUNIFORM1F("width", static_cast<float>(WIDTH));
    CONVOLUTION.SETUNIFORM1F("height", static_cast<float>(HEIGHT));
    KERNELLOCATION = CONVOLUTION.SETUNIFORM1FV("kernel", 9, KERNELVALUES);
    KERNELSUMLOCATION = CONVOLUTION.SETUNIFORM1F("kernel_sum", KERNELSUMVALUE);
    RADIUSLOCATION = CONVOLUTION.SETUNIFORM1F("radius", RADIUSVALUE);
    CONVOLUTION.UNBIND();
    if (!RT.CREATE(WIDTH, HEIGHT))
        return false;
    MLOGLEVELDEC();
    return true;
}

void ConvolutionEffectObject::DESTROY()
{
    CONVOLUTION.DESTROY();
    RT.DESTROY();
}

// COLOR must not be RT.COLOR: sampling a texture while drawing into it is undefined in OpenGL.
void ConvolutionEffectObject::RENDER(FrameBufferObject &FBO, Texture2DObject &COLOR)
{
    EFFECTSTART();
    FBO.BIND(RT);
    CONVOLUTION.BIND();
    // Uniform calls act on the program in use, so these have to follow CONVOLUTION.BIND.
    glUniform1fvARB(KERNELLOCATION, 9, KERNELVALUES);
    glUniform1fARB(KERNELSUMLOCATION, KERNELSUMVALUE);
    glUniform1fARB(RADIUSLOCATION, RADIUSVALUE);
    COLOR.BIND(GL_TEXTURE0_ARB);
    RENDERFULLSCREENQUAD();
    COLOR.UNBIND();
    CONVOLUTION.UNBIND();
    FBO.UNBIND(RT);
}
