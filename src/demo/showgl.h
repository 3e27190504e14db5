// The GL objects of the show, created by the loading sequence (loading.cpp)
// and used by the playback (schedule_gl.cpp). Kept apart from the clock's
// header: both the shader log and the note scan name a global LEVEL.
#ifndef QV_DEMO_SHOWGL_H
#define QV_DEMO_SHOWGL_H

#include "ModernOpenGL.h"

extern FrameBufferObject FBO;
extern RenderTargetObject RT;
extern GlowEffectObject GLOW;
extern GlitchEffectObject GLITCH;
extern InvertEffectObject INVERT;
extern ConvolutionEffectObject CONVOLUTION;
extern VolumetricEffectObject VOLUMETRIC;
extern ParticlesObject PARTICLES;

// The offscreen target the precomputation pictures are drawn into.
extern FrameBufferObject PRECOMPUTE_FBO;
extern RenderTargetObject PRECOMPUTE_RT;

#endif
