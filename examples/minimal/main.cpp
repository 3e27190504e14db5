// minimal: the smallest show on the quorvane framework's host: a line of text
// through the glow effect, its strength from the sync track "glow". The host
// gives it every mode (-help); its data come from minimal.dat beside it.
#include <quorvane/FR.h>
#include <quorvane/GLTable.h>
#include <quorvane/Host.h>
#include <quorvane/ModernOpenGL.h>
#include <quorvane/Sync.h>
#include <quorvane/TL.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

struct Scene {
    Texture2DObject text;
    FrameBufferObject fbo;
    RenderTargetObject target;
    GlowEffectObject glow;
    SyncTracks tracks{"minimal"};
    int glowTrack = tracks.track("glow", 6.0f);
    int32_t w = 0, h = 0;
    ~Scene()
    {
        glow.DESTROY();
        target.DESTROY();
        fbo.DESTROY();
        text.DESTROY();
    }
};
std::unique_ptr<Scene> scene;

// The text as an RGBA texture of the frame's size, rows bottom-up as GL wants.
bool makeText(Texture2DObject &tex, int w, int h)
{
    ftFont_t *font = ftInit() == 0 && ftAddFontFile("DejaVuSans.ttf") == 0 ? ftNewfont(FT_UTF8, ~0u, 2, 2) : nullptr;
    txBitmap *bmp = font && ftSetFont(font, "DejaVuSans.ttf", h / 6, 100, 0) == 0 ? txCreateDummy(2, w, h) : nullptr;
    const bool made = bmp && ftRender(font, bmp, "quorvane", nullptr, nullptr) == 0 &&
                      txFlipRows(bmp->image[0], h, w * 4) &&
                      tex.CREATE(GL_RGBA, w, h, GL_RGBA, GL_UNSIGNED_BYTE, false);
    if (made) {
        glBindTexture(GL_TEXTURE_2D, tex.ID);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bmp->image[0]);
    }
    ftFree(font);
    txFree(&bmp);
    return made;
}

bool makeGlow(GlowEffectObject &glow)
{
    if (!glow.CREATE(static_cast<int16_t>(scene->w), static_cast<int16_t>(scene->h), 2))
        return false;
    glow.SETSIZEVERT(0.03f);
    glow.SETSIZEHOR(0.03f);
    return true;
}

// A glow shader changed (-live): its programs are tried first, so that a
// broken one leaves the last good glow on screen.
HOST_RELOADED reloadGlow(const std::string &, std::string *problem)
{
    *problem = HOST_TRYPROGRAM("exposure.vert", "exposure.frag", {"uPower", "uExposure", "uDownSample", "uResolution"});
    for (const char *blur : {"blur0.frag", "blur1.frag"})
        if (problem->empty())
            *problem = HOST_TRYPROGRAM("blur.vert", blur, {"SIZE"});
    GlowEffectObject fresh;
    if (problem->empty() && !makeGlow(fresh))
        *problem = "the glow could not be made";
    if (!problem->empty())
        return HOST_RELOAD_FAILED;
    scene->glow.DESTROY();
    scene->glow = fresh;
    return HOST_RELOAD_DONE;
}

int openScene(const HOST_SETUP &)
{
    scene = std::make_unique<Scene>();
    HOST_AREA(&scene->w, &scene->h);
    Scene &s = *scene;
    for (const char *suffix : {".vert", ".frag"})
        HOST_ADDKIND(suffix, reloadGlow);
    if (makeText(s.text, s.w, s.h) && s.fbo.CREATE(s.w, s.h, 0) && s.target.CREATE(s.w, s.h, false) && makeGlow(s.glow))
        return -1;
    std::fputs("minimal: the text, the target or the glow could not be made.\n", stderr);
    return 1;
}

int32_t drawScene(int32_t t)
{
    Scene &s = *scene;
    s.fbo.BIND(s.target); // the text into the target's colour texture
    EFFECTSTART();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor3f(0.6f + 0.4f * std::sin(static_cast<float>(t) / 1000.0f), 0.8f, 1.0f);
    s.text.BIND(GL_TEXTURE0_ARB);
    RENDERFULLSCREENQUAD();
    s.text.UNBIND();
    glDisable(GL_BLEND);
    s.fbo.UNBIND(s.target); // back to the screen: the window, or the host's frame
    glViewport(0, 0, s.w, s.h);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s.glow.SETEXPOSURE(s.tracks.valueAt(s.glowTrack, t / 1000.0));
    s.glow.RENDER(s.fbo, s.target.COLOR); // the text and its blurred light
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    HOST_DESC d;
    d.NAME = "minimal";
    d.TITLE = "the smallest show on the quorvane framework";
    d.LENGTHMS = 20000;
    d.OPEN = openScene;
    d.DRAW = drawScene;
    d.CLOSE = [] { scene.reset(); };
    d.TRACKS = [] { return scene ? &scene->tracks : nullptr; };
    return HOST_MAIN(d, argc, argv);
}
