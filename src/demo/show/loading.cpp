// The loading sequence, the loading bar, the GL objects and the frame-copy
// texture; see loading.h for the contract.
#include "demo/show/loading.h"

#include "demo/show/memory.h"
#include "demo/paths/paths.h"
#include "demo/show/show.h"
#include "demo/show/show_local.h"
#include "demo/show/smallfont.h"

#include "Base.h"
#include "Music.h"
#include "TL.h"
#include "WM.h"
#include "txman.h"
#include "GLTable.h"

#include <chrono>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

IFE_INTERFACE LOADBAR = {};
int32_t PERCENT = 0;
IFE_INTERFACE PART1 = {}, PART2 = {}, PART3 = {}, PART4 = {}, PART6 = {}, KERET = {}, FADEIN = {}, FADEOUT = {};
uint32_t FRAME_BUFFER_TEXTURE = 0;

FrameBufferObject FBO;
RenderTargetObject RT;
GlowEffectObject GLOW;
GlitchEffectObject GLITCH;
InvertEffectObject INVERT;
ConvolutionEffectObject CONVOLUTION;
VolumetricEffectObject VOLUMETRIC;
ParticlesObject PARTICLES;

FrameBufferObject PRECOMPUTE_FBO;
RenderTargetObject PRECOMPUTE_RT;

int32_t LOADING_BANDHEIGHT(int32_t W)
{
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(W) / 16.0 * 9.0));
}

int32_t LOADING_BANDOFFSET(int32_t H, int32_t SH)
{
    return (H - SH) / 2;
}

void LOADING_BANDVIEWPORT(void)
{
    FIS_SCREEN_HEIGHT = LOADING_BANDHEIGHT(FIS_WINDOW_WIDTH);
    glViewport(0, LOADING_BANDOFFSET(FIS_WINDOW_HEIGHT, FIS_SCREEN_HEIGHT), FIS_WINDOW_WIDTH, FIS_SCREEN_HEIGHT);
}

void LOADING(void)
{
    ++PERCENT;
    LOADING_BANDVIEWPORT();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float t = static_cast<float>(PERCENT) * LOADING_TIMESTEP;
    IFE_RENDER(LOADBAR, t);
    wmSwapBuffers(WINDOW);
    WM_KEY = 0;
    WM_KEYPRESS = 0;
    wmHandleEvents();
    // The buffer drawn next then already holds the same image.
    IFE_RENDER(LOADBAR, t);
    SYS_Sleep(2);
}

void INITFRAMEBUFFER(void)
{
    const int32_t w = FIS_WINDOW_WIDTH;
    const int32_t sh = LOADING_BANDHEIGHT(w);
    // Nothing in the show writes into this texture: it starts cleared.
    std::vector<uint8_t> block(static_cast<size_t>(w) * static_cast<size_t>(sh) * 4, 0);
    glEnable(GL_TEXTURE_2D);
    GLuint id = 0;
    glGenTextures(1, &id);
    FRAME_BUFFER_TEXTURE = id;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, w, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
}

// A GL object that cannot be created ends the start-up with its name.
static void created(bool ok, const char *what)
{
    if (ok)
        return;
    MSGBOX(std::string("Unable to create the ") + what + ".");
}

static IFE_INTERFACE *const PICTURES[6] = {&PART1, &PART2, &PART3, &PART4, nullptr, &PART6};

struct SAVEDFILTER {
    GLuint TEXTURE;
    GLint MINFILTER, MAGFILTER;
};
static std::vector<SAVEDFILTER> SAVEDFILTERS;
static std::vector<IFE_COVER> COVERS;
// The last picture drawn for the precomputation, while its pixels are the
// ones PATHS_READFRAME holds.
static struct {
    bool VALID;
    int32_t PART;
    float TIME;
    PATHS_FRAME FRAME;
} LASTPICTURE;


void LOADING_NEARESTFILTERS(void)
{
    LASTPICTURE.VALID = false;
    for (IFE_INTERFACE *anim : PICTURES) {
        if (!anim)
            continue;
        for (int32_t i = 0; i < anim->NUMOFLAYERS; ++i) {
            const GLuint id = static_cast<GLuint>(anim->LAYERS[i].TEXTURE);
            bool seen = id == 0;
            for (const SAVEDFILTER &s : SAVEDFILTERS)
                seen = seen || s.TEXTURE == id;
            if (seen)
                continue;
            SAVEDFILTER s = {id, 0, 0};
            glBindTexture(GL_TEXTURE_2D, id);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &s.MINFILTER);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &s.MAGFILTER);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            SAVEDFILTERS.push_back(s);
        }
        IFE_COVERSCENE(*anim, COVERS);
    }
}

void LOADING_RESTOREFILTERS(void)
{
    std::vector<IFE_COVER>().swap(COVERS);
    LASTPICTURE.VALID = false;
    for (const SAVEDFILTER &s : SAVEDFILTERS) {
        glBindTexture(GL_TEXTURE_2D, s.TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, s.MINFILTER);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, s.MAGFILTER);
    }
    SAVEDFILTERS.clear();
}

PATHS_FRAME LOADING_DRAWPICTURE(int32_t PART, int32_t FRAME, bool SEEDING, void *)
{
    const float time = static_cast<float>(SEEDING ? 0 : FRAME);
    const IFE_INTERFACE *anim = PART >= 1 && PART <= 6 ? PICTURES[PART - 1] : nullptr;
    // Many frames of an animation hold still: such a frame is the picture
    // already read, and drawing it again would only cost the renderer's time.
    if (anim && LASTPICTURE.VALID && LASTPICTURE.PART == PART && IFE_SAMEPICTURE(*anim, LASTPICTURE.TIME, time))
        return LASTPICTURE.FRAME;
    PRECOMPUTE_FBO.BIND(PRECOMPUTE_RT);
    if (PART == 5) {
        PATHS_DRAWCUBES(SEEDING ? 0 : FRAME, SEEDING);
    } else if (anim) {
        // BIND has cleared the target and set the viewport to its size.
        IFE_RENDERCOVERED(*anim, time, COVERS);
    }
    const PATHS_FRAME frame = PATHS_READFRAME();
    PRECOMPUTE_FBO.UNBIND(PRECOMPUTE_RT);
    LASTPICTURE.VALID = anim != nullptr;
    LASTPICTURE.PART = PART;
    LASTPICTURE.TIME = time;
    LASTPICTURE.FRAME = frame;
    return frame;
}

void LOADING_PARTPICTURES(uint32_t PARTS)
{
    static const char *const NAMES[6] = {"part1.ife", "part2.ife", "part3.ife", "part4.ife", nullptr, "part6.ife"};
    for (int32_t part = 1; part <= PATHS_PARTS; ++part)
        if (PICTURES[part - 1] && (PARTS & PATHS_PARTBIT(part)))
            IFE_LOAD(*PICTURES[part - 1], NAMES[part - 1], "");
}

void LOADING_PRECOMPUTETARGET(void)
{
    created(PRECOMPUTE_FBO.CREATE(PATHS_WIDTH, PATHS_HEIGHT, 0), "precomputation frame buffer object");
    // Colour only: nothing the precomputation draws tests depth, and a depth
    // buffer would be cleared with every picture. Red only: the particles look
    // at nothing else, and a quarter of the bytes is cleared and read back with
    // every picture. No blend mode of the pictures reads the target's alpha, so
    // red comes out as on a full target.
    created(PRECOMPUTE_RT.CREATE(PATHS_WIDTH, PATHS_HEIGHT, false, true), "precomputation render target");
    PRECOMPUTE_FBO.RELEASEBUFFERS();
}

static void loading_step(void *)
{
    LOADING();
}

// The loading screen is drawn for the last time in the precomputation. Its
// textures were loaded before the texture table was emptied (which forgot
// them, step 9), so they are deleted here by name; the names the animation
// borrowed (buffer slots) are left alone.
static void LOADING_FREELOADBAR(void)
{
    for (int32_t i = 0; i < LOADBAR.NUMOFLAYERS; ++i) {
        const int32_t id = LOADBAR.LAYERS[i].TEXTURE;
        bool borrowed = id == 0 || id == PLN_FRAME_BUFFER_TEXTURE || id == PLN_GLOW_TEXTURE ||
                        static_cast<uint32_t>(id) == FRAME_BUFFER_TEXTURE;
        for (int32_t slot : IFE_BUFFERS)
            borrowed = borrowed || id == slot;
        if (borrowed)
            continue;
        GLuint name = static_cast<GLuint>(id);
        glDeleteTextures(1, &name);
        // A layer further up may name the same image: delete it once.
        for (int32_t j = i; j < LOADBAR.NUMOFLAYERS; ++j)
            if (LOADBAR.LAYERS[j].TEXTURE == id)
                LOADBAR.LAYERS[j].TEXTURE = 0;
    }
    IFE_FREE(LOADBAR);
}

// Nothing writes into the frame-copy texture; only animations with a
// "BUF0.JPG" layer draw it. When none of those loaded after it was made has
// one, it is deleted.
static void LOADING_FREEFRAMEBUFFERTEXTURE(void)
{
    if (FRAME_BUFFER_TEXTURE == 0)
        return;
    for (const IFE_INTERFACE *a : {&PART1, &PART2, &PART3, &PART4, &PART6, &KERET, &FADEIN, &FADEOUT})
        for (int32_t i = 0; i < a->NUMOFLAYERS; ++i)
            if (static_cast<uint32_t>(a->LAYERS[i].TEXTURE) == FRAME_BUFFER_TEXTURE)
                return;
    GLuint name = FRAME_BUFFER_TEXTURE;
    glDeleteTextures(1, &name);
    FRAME_BUFFER_TEXTURE = 0;
    IFE_BUFFERS[0] = 0;
}

void LOADING_RELEASEUNUSED(void)
{
    // Created for their creation check only: nothing draws them.
    CONVOLUTION.DESTROY();
    VOLUMETRIC.DESTROY();
    PARTICLES.DESTROY();
    // The parts draw through FBO into RT's textures; its own renderbuffers
    // only served the creation's completeness check.
    FBO.RELEASEBUFFERS();
    LOADING_FREEFRAMEBUFFERTEXTURE();
    SHOW_TRIMHEAP();
}

void LOADING_RELEASE(void)
{
    // The precomputation's target, pictures and work arrays.
    PRECOMPUTE_RT.DESTROY();
    PRECOMPUTE_FBO.DESTROY();
    for (IFE_INTERFACE *picture : PICTURES)
        if (picture)
            IFE_FREE(*picture);
    SHOW_DROPPAGES(RAND, sizeof RAND);
    SHOW_DROPPAGES(SCREEN, sizeof SCREEN);
    for (float *work : {XA, YA, XXA, YYA})
        SHOW_DROPPAGES(work, sizeof XA);
    LOADING_FREELOADBAR();
    SHOW_TRIMHEAP();
}

int32_t LOADING_MS = 0, LOADING_PRECOMPUTE_MS = 0;

// The parts' start states as the last precomputation left them.
static SHOW_PATHSPLAN g_plan;

const PATHS_CHAIN &LOADING_CHAIN(void)
{
    return g_plan.CHAIN;
}

IFE_INTERFACE *LOADING_PARTPICTURE(int32_t PART)
{
    return PART >= 1 && PART <= 6 ? PICTURES[PART - 1] : nullptr;
}

static int32_t elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

void LOADING_SEQUENCE(void)
{
    const int32_t W = FIS_WINDOW_WIDTH, H = FIS_WINDOW_HEIGHT;
    const auto start = std::chrono::steady_clock::now();

    // 6, 7: the loading screen.
    IFE_LOAD(LOADBAR, "loading.ife", "");
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // 8, 9: texture options; the loading screen's textures stay valid in GL.
    txOptions(TXSETBYTEORDER, 1);
    txOptions(TXSETQUALITY, CFG_TQ);
    TXMAN_INIT();
    // 10, 11: the small font and the frame-copy texture.
    if (!SMALLFONT_INITTEXTURE())
        MSGBOX("Not enough memory for the small font.");
    INITFRAMEBUFFER();
    IFE_BUFFERS[0] = static_cast<int32_t>(FRAME_BUFFER_TEXTURE);

    // 12, 13: the music-sync data.
    LOADING_SYNCDATA();

    // 14: the animations: those of the parts the precomputation steps (all
    // of them in the real-time show), and the overlays.
    SHOW_PATHSPLAN &plan = g_plan;
    SHOW_PLANPATHS(&plan);
    LOADING_PARTPICTURES(plan.STEPPED);
    IFE_LOAD(KERET, "keret.ife", "");
    IFE_LOAD(FADEIN, "fadein.ife", "");
    IFE_LOAD(FADEOUT, "fadeout.ife", "");
    LOADING();

    // 15, 16: the GL objects, in this order.
    LOG("[ModernOpenGL - INIT] Start");
    created(FBO.CREATE(W, H, 0), "frame buffer object");
    LOADING();
    // Colour only: the parts draw without a depth test.
    created(RT.CREATE(W, H, false), "render target");
    LOADING();
    created(CONVOLUTION.CREATE(W, H), "convolution effect");
    LOADING();
    created(GLITCH.CREATE(), "glitch effect");
    created(VOLUMETRIC.CREATE(), "volumetric effect");
    LOADING();
    created(PARTICLES.CREATE(200000, "envflare.tga"), "particles");
    created(INVERT.CREATE(), "invert effect");
    LOADING();

    // 17, 18: the cube axes and the glow.
    PATHS_FILLRAND();
    created(GLOW.CREATE(W, H, 1), "glow effect");
    LOADING();
    // The precomputation takes the memory of the paths: what was made only to
    // be checked goes before it.
    LOADING_RELEASEUNUSED();

    // 19: the precomputation pictures go to a target of their own, so they are
    // defined whatever the window's size and whatever covers it.
    LOADING_PRECOMPUTETARGET();
    LOADING_MS = elapsed_ms(start);
    const auto precompute = std::chrono::steady_clock::now();
    LOADING_NEARESTFILTERS();
    uint32_t differed = 0;
    PATHS_RUN(SHOW_OPENED.PARTS, &plan.CHAIN, LOADING_DRAWPICTURE, loading_step, nullptr, &differed);
    LOADING_RESTOREFILTERS();
    SHOW_KEEPPATHS(plan, differed);
    LOADING_PRECOMPUTE_MS = elapsed_ms(precompute);
    SYS_DBG(DBG_NORMAL, "[demo]", "loading: %d ms, precomputation: %d ms\n", LOADING_MS, LOADING_PRECOMPUTE_MS);

    // What only the start-up used goes before the song is decoded: the
    // playing show, which holds the paths and the song, is where the memory
    // peaks.
    LOADING_RELEASE();

    // 20, 21: music and clock start together. The song starts as soon as its
    // opening is decoded: the rest is decoded while it plays.
    if (CFG_NOSOUND == 0) {
        MUSIC_LOADSTART("music.ogg");
        MUSIC_PLAY(0);
        if (sndIsSilent())
            std::fputs("no sound device: the show plays without sound.\n", stderr);
    }
    SYS_TimerReset();
    FPS.assign(1, '0'); // (an assignment of the literal trips a false -Wrestrict of GCC 12)
}
