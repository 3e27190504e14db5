// The loading sequence: everything between the creation of the show window
// and the frame loop. Loads the music-sync data and the animations while the
// loading bar advances, creates the GL objects of the post-processing, runs
// the particle path precomputation (drawn into an offscreen 800 x 450 target),
// starts the music and resets the show clock.
//
// The loading bar of the real-time show takes exactly LOADING_STEPS steps
// (two per data file of the fifteen, one after the animations, seven around
// the GL objects, 91 in the precomputation of the six parts), so the loading
// animation runs from time 7.8125 to 1000. An unattended run that steps fewer
// parts (demo/paths/paths.h, parts on demand) loads only their animations
// and takes fewer steps; nobody sees its loading screen.
//
// A missing data file ends the program with "File not found: NAME." (through
// the setup dialog's error callback, or here when none is installed); a short
// read, a block that cannot be allocated or a GL object that cannot be created
// ends it with a message naming the file or the object (exit code 1).
#ifndef QV_DEMO_LOADING_H
#define QV_DEMO_LOADING_H

#include "IFE.h"
#include "ModernOpenGL.h"
#include "demo/paths/paths.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t LOADING_STEPS = 128;
constexpr float LOADING_TIMESTEP = 1000.0f / LOADING_STEPS; // 7.8125

extern IFE_INTERFACE LOADBAR;
extern int32_t PERCENT; // loading steps taken so far
extern IFE_INTERFACE PART1, PART2, PART3, PART4, PART6, KERET, FADEIN, FADEOUT;
extern uint32_t FRAME_BUFFER_TEXTURE; // the frame-copy texture (IFE buffer 0)

// The GL objects of the show's post-processing, created here and used by the
// playback (schedule_gl.cpp).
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

// Wall-clock time of the last LOADING_SEQUENCE: steps 6 to 18 and the
// precomputation (step 19), in ms (also logged).
extern int32_t LOADING_MS, LOADING_PRECOMPUTE_MS;

// Height of the 16:9 picture band of a window W pixels wide: W / 16 x 9
// rounded to the nearest integer (halves to even).
int32_t LOADING_BANDHEIGHT(int32_t W);
// Row of the window where a band SH rows high starts so that it is vertically
// centred in a window H rows high: (H - SH) / 2, truncated toward zero
// (negative when the band is taller than the window).
int32_t LOADING_BANDOFFSET(int32_t H, int32_t SH);
// Sets FIS_SCREEN_HEIGHT from FIS_WINDOW_WIDTH and the viewport to the band,
// vertically centred in the window (offset (H - SH) / 2, truncated).
void LOADING_BANDVIEWPORT(void);

// One step of the loading screen: PERCENT + 1, the band cleared, LOADBAR at
// PERCENT x 7.8125, swap, events (recorded, loading goes on), LOADBAR again,
// 2 ms of sleep.
void LOADING(void);

// Reads the whole file NAME into a new block (general-purpose heap, never
// released by the show) and takes one loading step. *SIZE (when given)
// receives the byte count. Does not return when the file cannot be opened,
// the block cannot be allocated or fewer bytes than its size can be read.
void *LOADFILE(const char *NAME, size_t *SIZE = nullptr);
// The same without the loading step, and returning null (with the message
// text in *ERROR) instead of ending the program.
void *LOADING_READFILE(const char *NAME, size_t *SIZE, std::string *ERROR);

// Start-up steps 12 and 13: the fourteen loudness tracks and the note file,
// two loading steps each, handed to the clock (sync.h).
void LOADING_SYNCDATA(void);

// Creates FRAME_BUFFER_TEXTURE: W x SH, RGBA, nearest, clamped, cleared.
void INITFRAMEBUFFER(void);

// Start-up steps 6 to 21 (the window exists and its context is current).
void LOADING_SEQUENCE(void);

// The precomputation's pictures are only looked at by the particles, never
// shown: the textures of the layers of PART1, PART2, PART3, PART4 and PART6
// are sampled nearest while they are drawn, which the renderer does at a
// fraction of the cost of mipmapped trilinear filtering.
// LOADING_NEARESTFILTERS notes the filters of each such texture once and sets
// nearest, and reads back where each image can change a picture (IFE_COVER);
// LOADING_RESTOREFILTERS puts the noted filters back (a texture may be shared
// with an animation that is shown) and lets the covers go. Both leave a
// texture bound and forget the last picture LOADING_DRAWPICTURE drew.
void LOADING_NEARESTFILTERS(void);
void LOADING_RESTOREFILTERS(void);
// The show's memory peaks once the particle paths are there (from the
// precomputation on), so the loading sequence gives back what it no longer
// needs before that; the playback uses none of it.
//
// Before the precomputation: CONVOLUTION, VOLUMETRIC and PARTICLES (created
// for their creation check; nothing draws them), FBO's own renderbuffers
// (BIND attaches RT's textures in their place) and FRAME_BUFFER_TEXTURE when
// no animation loaded after it draws it (then it and IFE_BUFFERS[0] are 0).
void LOADING_RELEASEUNUSED(void);
// After the precomputation: PRECOMPUTE_FBO and PRECOMPUTE_RT, the animations
// of the parts (PART1 ... PART6, drawn only for the precomputation; emptied),
// the pages of RAND and SCREEN (zero afterwards) and the loading screen
// (LOADBAR and its textures). KERET, FADEIN and FADEOUT stay.
void LOADING_RELEASE(void);

// The starts of the parts (the streams' states) the last precomputation knew
// or reached; a part whose bit is in KNOWN can be computed again alone.
const PATHS_CHAIN &LOADING_CHAIN(void);
// The animation of part PART's pictures (PART1 ... PART6), null for part 5
// (the cubes, drawn by the program) and out of range.
IFE_INTERFACE *LOADING_PARTPICTURE(int32_t PART);

// Start-up step 14 for the parts PARTS: their animations (PART1 ... PART6;
// the fifth part has none), the others left empty.
void LOADING_PARTPICTURES(uint32_t PARTS);
// The precomputation's 800 x 450 target, PRECOMPUTE_FBO and PRECOMPUTE_RT
// (red only, no depth). A GL object that cannot be made ends the program.
void LOADING_PRECOMPUTETARGET(void);

// Frame PART / FRAME of the precomputation drawn into PRECOMPUTE_FBO and read
// back with PATHS_READFRAME (the draw callback of PATHS_PRECOMPUTE; USER
// unused). The part animations are drawn with IFE_RENDERCOVERED over the
// covers LOADING_NEARESTFILTERS took (without them: whole layers). A frame
// of the same part that IFE_SAMEPICTURE finds equal to the last one drawn is
// not drawn again: the last frame's pixels are returned as they are.
PATHS_FRAME LOADING_DRAWPICTURE(int32_t PART, int32_t FRAME, bool SEEDING, void *USER);

#endif
