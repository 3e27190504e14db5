// The effects: glow, glitch, invert, convolution, radial blur, particles,
// depth of field, SSAO, points and lines; their pictures are read back.
#include "mogl_fixture.h"

#include <cmath>

#include "txman.h"

using namespace mogltest;
using ::testing::HasSubstr;

namespace {

// A picture source and a destination target of one size, with the
// framebuffer object that draws into them.
struct Targets {
    FrameBufferObject fbo{};
    RenderTargetObject src{}, dst{};
    int w, h;
    // A constructor cannot use ASSERT_*, because those macros return from the calling function. A
    // failed CREATE is therefore recorded with EXPECT_TRUE and the test goes on with whatever was
    // made. Targets must be built after MOGL_REQUIRE_GL, since its members need a context.
    Targets(int w_, int h_) : w(w_), h(h_)
    {
        EXPECT_TRUE(fbo.CREATE(w, h, 0));
        EXPECT_TRUE(src.CREATE(w, h));
        EXPECT_TRUE(dst.CREATE(w, h));
    }
    // Runs when the test body ends, so an effect that is destroyed explicitly in the test goes
    // before the targets it drew from.
    ~Targets()
    {
        src.DESTROY();
        dst.DESTROY();
        fbo.DESTROY();
    }
    // Runs DRAW with dst as the current framebuffer (identity matrices) and
    // returns dst's picture.
    template <class F>
    std::vector<uint8_t> Into(F draw)
    {
        // Matrices are reset before DRAW runs, so a DRAW that needs its own projection can
        // multiply straight onto the identity.
        EFFECTSTART();
        fbo.BIND(dst);
        draw();
        fbo.UNBIND(dst);
        // Reading happens only after UNBIND, when dst is no longer the target being drawn into.
        return ReadColor(dst.COLOR, w, h);
    }
};

// Makes every float uniform named hold a value no host sends, so a later
// read-back shows what RENDER itself sent.
void Scribble(ShaderProgramObject &p, std::initializer_list<const char *> names)
{
    // glUniform acts on the program in use, so the program has to be bound before its uniforms are
    // written. GL ignores a location of -1, so a misspelt name here changes nothing and raises no
    // error.
    p.BIND();
    for (const char *n : names)
        glUniform1fARB(glGetUniformLocationARB(p.ID, n), -99.0f);
    p.UNBIND();
}

// Scales the colour bytes so that 255 becomes maxValue and leaves alpha alone. The division
// truncates: with maxValue 100, a byte of 200 gives 20000 / 255 = 78. A maxValue of 255 returns
// the picture unchanged.
std::vector<uint8_t> Dim(std::vector<uint8_t> px, int maxValue)
{
    for (size_t i = 0; i < px.size(); ++i)
        if (i % 4 != 3)
            px[i] = static_cast<uint8_t>(px[i] * maxValue / 255);
    return px;
}

// Counts the pixels with at least one non-zero colour byte. Alpha is left out, so a pixel that is
// black but opaque counts as unlit. The size of px must be a multiple of 4.
int CountLit(const std::vector<uint8_t> &px)
{
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 4)
        n += (px[i] | px[i + 1] | px[i + 2]) != 0;
    return n;
}

// ---- glow ------------------------------------------------------------------

// Runs the glow of SRC into the window and returns the window's picture.
std::vector<uint8_t> GlowOnWindow(GlowEffectObject &g, Targets &t)
{
    // Framebuffer 0 is the window itself. It is bound and cleared here so that light left from an
    // earlier call cannot add to this one.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, WINW, WINH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour is global GL state and glClear uses the value current at the call. Putting
    // back GL's initial value limits the opaque black to the one clear above.
    glClearColor(0, 0, 0, 0);
    g.RENDER(t.fbo, t.src.COLOR);
    return ReadWindow();
}

TEST(GlowEffectObject, PictureWithoutBrightPartsComesThroughUnchanged)
{
    // This has to come first in a test that touches GL: it leaves the test before Targets or an
    // effect tries to create objects without a context.
    MOGL_REQUIRE_GL();
    Targets t(WINW, WINH);
    GlowEffectObject g{};
    ASSERT_TRUE(g.CREATE(WINW, WINH, 1));
    // Up to 100 of 255: power 3 and exposure 10 keep all of it below the
    // threshold, so the bright pass is black.
    const std::vector<uint8_t> pic = Dim(Pattern(WINW, WINH), 100);
    WriteColor(t.src.COLOR, WINW, WINH, pic);
    glViewport(0, 0, WINW, WINH);
    EXPECT_EQ(GlowOnWindow(g, t), pic);
    // Without downsampling the second blur lands in the bright pass's target.
    EXPECT_EQ(g.RT1.COLOR.ID, 0u);
    EXPECT_EQ(ReadColor(g.RT.COLOR, WINW, WINH), Solid(WINW, WINH, 0, 0, 0));

    // The state RENDER leaves behind.
    GLint v[4] = {}, prog = -1, mode = 0, fb = -1;
    glGetIntegerv(GL_VIEWPORT, v);
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &fb);
    EXPECT_EQ(std::vector<GLint>(v, v + 4), (std::vector<GLint>{0, 0, WINW, WINH}));
    EXPECT_EQ(prog, 0);
    // RENDER leaves the texture matrix selected. Code that draws afterwards must choose its own
    // matrix mode first, as the particle and line tests do with GL_PROJECTION.
    EXPECT_EQ(mode, GL_TEXTURE);
    EXPECT_EQ(fb, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(GLErrors().empty());
    g.DESTROY();
}

// The bright pass may run at a reduced size: the light still lands around
// the spot, not shifted or shrunk into a corner.
TEST(GlowEffectObject, BrightSpotBleedsLightAroundIt)
{
    MOGL_REQUIRE_GL();
    // The same spot goes through a full-size bright pass and a half-size one. The casts give the
    // list one element type, the int16_t that is passed on as the factor.
    for (int16_t down : {int16_t(1), int16_t(2)}) {
        SCOPED_TRACE(down);
        Targets t(WINW, WINH);
        GlowEffectObject g{};
        ASSERT_TRUE(g.CREATE(WINW, WINH, down));
        g.SETSIZEVERT(0.2f); // wide enough to spread over a few pixels of the small window
        g.SETSIZEHOR(0.2f);
        std::vector<uint8_t> pic = Solid(WINW, WINH, 0, 0, 0);
        // Paints a white 4x4 block over columns 30 to 33 and rows 22 to 25. The byte offset is (y
        // * 64 + x) * 4 + c, so the block begins at (22 * 64 + 30) * 4 = 5752. Alpha keeps the 255
        // that Solid gave it.
        for (int y = 22; y < 26; ++y)
            for (int x = 30; x < 34; ++x)
                for (int c = 0; c < 3; ++c)
                    pic[static_cast<size_t>((y * WINW + x) * 4 + c)] = 255;
        WriteColor(t.src.COLOR, WINW, WINH, pic);
        std::vector<uint8_t> out = GlowOnWindow(g, t);
        // Reads the red byte only. Rows run from the bottom, so a larger y lies higher in the
        // window.
        auto at = [&](int x, int y) { return out[static_cast<size_t>((y * WINW + x) * 4)]; };
        // This pixel lies inside the spot and must stay at full brightness. The probes at x = 36
        // and x = 27 lie three pixels beyond the block's edges at 33 and 30. Those at y = 27 and y
        // = 20 lie two pixels beyond its edges at 25 and 22.
        EXPECT_EQ(at(31, 23), 255);
        EXPECT_GT(at(36, 23), 0);          // right of the spot
        EXPECT_GT(at(27, 23), 0);          // left of it
        EXPECT_GT(at(31, 27), 0);          // above it
        EXPECT_GT(at(31, 20), 0);          // below it
        EXPECT_GT(at(36, 23), at(40, 23)); // fading with distance
        EXPECT_EQ(at(2, 2), 0);            // far away nothing
        EXPECT_EQ(at(60, 45), 0);
        g.DESTROY();
    }
}

// The second blur drawn into the bright pass's own target gives the very
// picture a separate second target gives.
TEST(GlowEffectObject, SharedSecondTargetGivesTheSamePicture)
{
    MOGL_REQUIRE_GL();
    Targets t(WINW, WINH);
    std::vector<uint8_t> pic = Dim(Pattern(WINW, WINH), 255);
    // The white block covers columns 20 to 43 and rows 10 to 29. It gives the bright pass
    // something to keep, whatever the pattern around it holds.
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 44; ++x)
            for (int c = 0; c < 3; ++c)
                pic[static_cast<size_t>((y * WINW + x) * 4 + c)] = 255;
    WriteColor(t.src.COLOR, WINW, WINH, pic);
    GlowEffectObject shared{}, separate{};
    ASSERT_TRUE(shared.CREATE(WINW, WINH, 1));
    ASSERT_TRUE(separate.CREATE(WINW, WINH, 1));
    // The comparison rests on the two objects differing in layout, so the test stops here if the
    // first one already owns a second target.
    ASSERT_EQ(shared.RT1.COLOR.ID, 0u);
    ASSERT_TRUE(separate.RT1.CREATE(WINW, WINH, false)); // the layout with a target of its own
    // Both objects get the same blur sizes, which leaves the target layout as the only difference
    // between the two pictures.
    for (GlowEffectObject *g : {&shared, &separate}) {
        g->SETSIZEVERT(0.1f);
        g->SETSIZEHOR(0.1f);
    }
    const std::vector<uint8_t> a = GlowOnWindow(shared, t);
    const std::vector<uint8_t> b = GlowOnWindow(separate, t);
    EXPECT_NE(a, pic) << "the glow must add light for the comparison to mean something";
    EXPECT_EQ(a, b);
    shared.DESTROY();
    separate.DESTROY();
    EXPECT_TRUE(GLErrors().empty());
}

TEST(GlowEffectObject, CreateSizesTheTargetsAndSendsItsDefaults)
{
    MOGL_REQUIRE_GL();
    struct Case {
        int16_t w, h, down;
        // Expected size of the bright pass's target: width and height divided by the factor and
        // rounded to the nearest whole number. 1280 / 3 = 426.67 gives 427, while the ties 5 / 2 =
        // 2.5 and 7 / 2 = 3.5 go to the even neighbours 2 and 4. A factor of 0 keeps the full
        // size.
        int32_t rtw, rth;
    } cases[] = {{1280, 720, 1, 1280, 720},
                 {1280, 720, 2, 640, 360},
                 {1280, 720, 3, 427, 240},
                 {5, 7, 2, 2, 4} /* halves to even */,
                 {64, 48, 0, 64, 48} /* no factor */};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "/" << c.down);
        GlowEffectObject g{};
        ASSERT_TRUE(g.CREATE(c.w, c.h, c.down));
        EXPECT_EQ(g.RT.WIDTH, c.rtw);
        EXPECT_EQ(g.RT.HEIGHT, c.rth);
        EXPECT_EQ(g.RT0.WIDTH, c.w);
        // A second full-size target only when the bright pass is smaller;
        // otherwise the second blur reuses the bright pass's target.
        const bool own = c.rtw != c.w || c.rth != c.h;
        // When the sizes agree, RT1 must stay empty with an ID of 0. That holds for factor 1 and
        // also for factor 0.
        EXPECT_EQ(g.RT1.COLOR.ID != 0, own);
        if (own) {
            EXPECT_EQ(g.RT1.WIDTH, c.w);
            EXPECT_EQ(g.RT1.HEIGHT, c.h);
        }
        // Full-screen passes without a depth test: colour-only targets.
        for (const RenderTargetObject *rt : {&g.RT0, &g.RT1, &g.RT}) {
            if (rt == &g.RT1 && !own)
                continue;
            EXPECT_NE(rt->COLOR.ID, 0u);
            EXPECT_EQ(rt->DEPTH.ID, 0u);
        }
        // The uniform has two components and GL writes both, so it needs an array instead of
        // UniformF, which returns a single float. The expected values are the full size, even
        // where the bright pass's target is smaller.
        float res[2] = {};
        glGetUniformfvARB(g.EXPOSUREPRG.ID, glGetUniformLocationARB(g.EXPOSUREPRG.ID, "uResolution"), res);
        EXPECT_EQ(res[0], c.w);
        EXPECT_EQ(res[1], c.h);
        // Expected to be 1 in every case, including factors 2 and 3. The reduction shows in the
        // size of RT and not in this uniform.
        EXPECT_EQ(UniformF(g.EXPOSUREPRG.ID, "uDownSample"), 1.0f);
        EXPECT_EQ(UniformF(g.EXPOSUREPRG.ID, "uPower"), 3.0f);
        EXPECT_EQ(UniformF(g.EXPOSUREPRG.ID, "uExposure"), 10.0f);
        EXPECT_FLOAT_EQ(UniformF(g.BLUR0.ID, "SIZE"), 0.01f);
        EXPECT_FLOAT_EQ(UniformF(g.BLUR1.ID, "SIZE"), 0.01f);
        g.DESTROY();
    }
}

TEST(GlowEffectObject, RenderSendsTheCurrentValuesEveryFrame)
{
    MOGL_REQUIRE_GL();
    Targets t(WINW, WINH);
    GlowEffectObject g{};
    ASSERT_TRUE(g.CREATE(WINW, WINH, 1));
    // With the uniforms overwritten, finding the defaults again proves that RENDER sent them.
    // Without this step the values from CREATE would still be there and the check would pass even
    // if RENDER sent nothing.
    Scribble(g.EXPOSUREPRG, {"uPower", "uExposure"});
    Scribble(g.BLUR0, {"SIZE"});
    Scribble(g.BLUR1, {"SIZE"});
    GlowOnWindow(g, t);
    EXPECT_EQ(UniformF(g.EXPOSUREPRG.ID, "uPower"), 3.0f);
    EXPECT_EQ(UniformF(g.EXPOSUREPRG.ID, "uExposure"), 10.0f);
    EXPECT_FLOAT_EQ(UniformF(g.BLUR0.ID, "SIZE"), 0.01f);
    EXPECT_FLOAT_EQ(UniformF(g.BLUR1.ID, "SIZE"), 0.01f);

    // No second overwriting is needed here, because the new values differ from those the previous
    // frame sent. Four different numbers also show up a setter wired to the wrong uniform: the
    // vertical size belongs to BLUR0 and the horizontal one to BLUR1.
    g.SETPOWER(5);
    g.SETEXPOSURE(2.5f);
    g.SETSIZEVERT(0.03f);
    g.SETSIZEHOR(0.04f);
    GlowOnWindow(g, t);
    EXPECT_EQ(UniformF(g.EXPOSUREPRG.ID, "uPower"), 5.0f);
    EXPECT_EQ(UniformF(g.EXPOSUREPRG.ID, "uExposure"), 2.5f);
    EXPECT_FLOAT_EQ(UniformF(g.BLUR0.ID, "SIZE"), 0.03f);
    EXPECT_FLOAT_EQ(UniformF(g.BLUR1.ID, "SIZE"), 0.04f);
    g.DESTROY();
}

TEST(GlowEffectObject, DestroyLeavesEverythingEmpty)
{
    MOGL_REQUIRE_GL();
    GlowEffectObject g{};
    // At factor 1 RT1 is never created, so DESTROY also has to cope with an empty target.
    ASSERT_TRUE(g.CREATE(32, 32, 1));
    g.DESTROY();
    // The IDs are joined with a bitwise OR, which is zero only if every one of them is zero.
    for (const ShaderProgramObject *p : {&g.EXPOSUREPRG, &g.BLUR0, &g.BLUR1})
        EXPECT_EQ(p->ID | p->VS | p->GS | p->FS, 0u);
    for (const RenderTargetObject *rt : {&g.RT0, &g.RT1, &g.RT})
        EXPECT_EQ(rt->COLOR.ID | rt->DEPTH.ID, 0u);
}

// ---- invert and glitch -----------------------------------------------------

TEST(InvertEffectObject, InvertsEveryChannelOverTheWholeViewport)
{
    MOGL_REQUIRE_GL();
    // Width and height differ, so a mix-up of the two would spoil the picture.
    Targets t(40, 24);
    InvertEffectObject inv{};
    ASSERT_TRUE(inv.CREATE());
    const std::vector<uint8_t> pic = Pattern(40, 24);
    WriteColor(t.src.COLOR, 40, 24, pic);
    std::vector<uint8_t> want = pic;
    // Only the colour bytes are inverted, for example 200 to 55. Alpha must come through as it
    // was.
    for (size_t i = 0; i < want.size(); ++i)
        if (i % 4 != 3)
            want[i] = static_cast<uint8_t>(255 - want[i]);
    EXPECT_EQ(t.Into([&] { inv.RENDER(t.src.COLOR); }), want);
    inv.DESTROY();
    EXPECT_EQ(inv.PRG.ID, 0u);
    EXPECT_TRUE(GLErrors().empty());
}

// The order matters: ValuesPersistUntilSetAgain pairs these names by index with its list of
// expected values. Scribble takes an initializer_list, which cannot be made from this array, so
// its calls spell the names out again. A new uniform has to be added in those places too.
const char *const kGlitchUniforms[] = {"coloring", "offset", "amp", "freq", "sinOffset", "vertOffset", "invert"};

TEST(GlitchEffectObject, RenderAfterCreateSendsColoringAndZeros)
{
    MOGL_REQUIRE_GL();
    Targets t(16, 16);
    GlitchEffectObject g{};
    ASSERT_TRUE(g.CREATE());
    // Starts at -1 because 0, meaning no program in use, is the answer expected.
    GLint bound = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    EXPECT_EQ(bound, 0); // nothing drawn later goes through the glitch by accident
    EXPECT_EQ(UniformF(g.PRG.ID, "fill"), 0.0f);
    EXPECT_EQ(UniformF(g.PRG.ID, "pmul"), 0.0f);
    Scribble(g.PRG, {"coloring", "offset", "amp", "freq", "sinOffset", "vertOffset", "invert"});
    t.Into([&] { g.RENDER(t.src.COLOR); });
    // Only "coloring" begins with a c, so the first letter is enough to pick 0.2 for it and 0 for
    // the others. Another name starting with c would break this shortcut.
    for (const char *n : kGlitchUniforms)
        EXPECT_FLOAT_EQ(UniformF(g.PRG.ID, n), n[0] == 'c' ? 0.2f : 0.0f) << n;
    g.DESTROY();
}

TEST(GlitchEffectObject, ValuesPersistUntilSetAgain)
{
    MOGL_REQUIRE_GL();
    Targets t(16, 16);
    GlitchEffectObject g{};
    ASSERT_TRUE(g.CREATE());
    g.SETCOLORING(0.5f);
    g.SETOFFSET(0.1f);
    g.SETAMP(0.2f);
    g.SETFREQ(1234.0f);
    g.SETSINOFFSET(0.3f);
    g.SETVERTOFFSET(0.4f);
    g.SETINVERT(1);
    // In the order of kGlitchUniforms. The seven values differ from one another, so a setter that
    // feeds the wrong uniform is noticed.
    const float want[] = {0.5f, 0.1f, 0.2f, 1234.0f, 0.3f, 0.4f, 1.0f};
    // The second frame calls no setter. It passes only if RENDER keeps the stored values and sends
    // them again after the uniforms were overwritten.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Scribble(g.PRG, {"coloring", "offset", "amp", "freq", "sinOffset", "vertOffset", "invert"});
        t.Into([&] { g.RENDER(t.src.COLOR); });
        for (int i = 0; i < 7; ++i)
            EXPECT_FLOAT_EQ(UniformF(g.PRG.ID, kGlitchUniforms[i]), want[i]) << kGlitchUniforms[i];
    }
    g.DESTROY();
}

TEST(GlitchEffectObject, NeutralValuesReturnThePictureAndInvertInvertsIt)
{
    MOGL_REQUIRE_GL();
    Targets t(40, 24);
    GlitchEffectObject g{};
    ASSERT_TRUE(g.CREATE());
    const std::vector<uint8_t> pic = Pattern(40, 24);
    WriteColor(t.src.COLOR, 40, 24, pic);
    // The value set by CREATE is 0.2, which would tint the picture, so it has to be cleared before
    // an exact comparison.
    g.SETCOLORING(0);
    g.SETFREQ(98765.0f); // the clock alone moves nothing
    EXPECT_EQ(t.Into([&] { g.RENDER(t.src.COLOR); }), pic);
    g.SETINVERT(1);
    std::vector<uint8_t> want = pic;
    for (size_t i = 0; i < want.size(); ++i)
        if (i % 4 != 3)
            want[i] = static_cast<uint8_t>(255 - want[i]);
    EXPECT_EQ(t.Into([&] { g.RENDER(t.src.COLOR); }), want);
    g.DESTROY();
}

// Every value of the glitch shows in the picture: set alone (or, for the
// clock and the sine phase, together with the wave they move), each one
// changes the result against the neutral setting.
TEST(GlitchEffectObject, EveryValueVisiblyChangesThePicture)
{
    MOGL_REQUIRE_GL();
    Targets t(64, 48);
    GlitchEffectObject g{};
    ASSERT_TRUE(g.CREATE());
    WriteColor(t.src.COLOR, 64, 48, Pattern(64, 48));
    struct Case {
        const char *name;
        float value;
        float amp; // wave under the case and under its reference
    } cases[] = {{"offset", 1.0f, 0},       {"amp", 1.0f, 0},         {"freq", 5000.0f, 0.5f},
                 {"sinOffset", 1.5f, 0.5f}, {"vertOffset", 0.25f, 0}, {"coloring", 0.5f, 0},
                 {"invert", 1.0f, 0},       {"fill", 1.0f, 0},        {"pmul", 0.125f, 0}};
    // Draws one frame with every value neutral except the one named. Values persist between
    // frames, so each of them is reset first, or an earlier case would leak into this one. The
    // amplitude is set to amp before the names are checked, so the case "amp" can still replace
    // it. An empty name matches nothing and gives the reference picture.
    auto render = [&](const char *name, float value, float amp) {
        g.SETCOLORING(0);
        g.SETOFFSET(0);
        g.SETAMP(amp);
        g.SETFREQ(0);
        g.SETSINOFFSET(0);
        g.SETVERTOFFSET(0);
        g.SETINVERT(0);
        g.PRG.BIND();
        glUniform1fARB(glGetUniformLocationARB(g.PRG.ID, "fill"), 0);
        glUniform1fARB(glGetUniformLocationARB(g.PRG.ID, "pmul"), 0);
        g.PRG.UNBIND();
        // A std::string makes the comparisons below compare text; with plain char pointers they
        // would compare addresses.
        const std::string n = name;
        if (n == "offset")
            g.SETOFFSET(value);
        if (n == "amp")
            g.SETAMP(value);
        if (n == "freq")
            g.SETFREQ(value);
        if (n == "sinOffset")
            g.SETSINOFFSET(value);
        if (n == "vertOffset")
            g.SETVERTOFFSET(value);
        if (n == "coloring")
            g.SETCOLORING(value);
        if (n == "invert")
            g.SETINVERT(value);
        if (n == "fill" || n == "pmul") { // set at creation only: send it directly
            g.PRG.BIND();
            glUniform1fARB(glGetUniformLocationARB(g.PRG.ID, name), value);
            g.PRG.UNBIND();
        }
        return t.Into([&] { g.RENDER(t.src.COLOR); });
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reference uses the same wave amplitude as the case. For "freq" and "sinOffset" the
        // wave is therefore in both pictures, and what differs is only how it has been moved.
        const std::vector<uint8_t> reference = render("", 0, c.amp);
        const std::vector<uint8_t> changed = render(c.name, c.value, c.amp);
        size_t differing = 0;
        for (size_t i = 0; i < changed.size(); ++i)
            differing += changed[i] != reference[i];
        // The picture has 64 * 48 * 4 = 12288 bytes, so at least 123 of them must differ. A few
        // rounding differences are not enough to pass.
        EXPECT_GT(differing, changed.size() / 100) << "changed bytes: " << differing;
    }
    g.DESTROY();
}

// ---- convolution -----------------------------------------------------------

struct Preset {
    const char *name;
    // A pointer to the setter, called as (c.*p.apply)(). It lets one loop run through all the
    // presets.
    void (ConvolutionEffectObject::*apply)();
    float kernel[9];
    // The sum is the divisor the effect stores, not the total of the weights: those of sharpen add
    // up to 1, yet its divisor is 1.656.
    float sum, radius;
};

// Sharpen must stay first, because the test of CREATE takes entry 0 as the default preset.
const Preset kPresets[] = {
    {"sharpen", &ConvolutionEffectObject::SETSHARPEN, {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1.656f, 1.24f},
    {"laplace1", &ConvolutionEffectObject::SETLAPLACEN1, {0, 1, 0, 1, -4, 1, 0, 1, 0}, 0.756f, 1.76f},
    {"laplace2", &ConvolutionEffectObject::SETLAPLACEN2, {1, 2, 1, 2, -12, 2, 1, 2, 1}, 1.449f, 1.792f},
    {"sobel1", &ConvolutionEffectObject::SETSOBEL1, {1, 0, -1, 2, 0, -2, 1, 0, -1}, 1.449f, 1.824f},
    {"sobel2", &ConvolutionEffectObject::SETSOBEL2, {1, 2, 1, 0, 0, 0, -1, -2, -1}, 1.449f, 1.824f},
    {"sobel3", &ConvolutionEffectObject::SETSOBEL3, {0, -1, -2, 1, 0, -1, 2, 1, 0}, 1.449f, 1.824f},
    {"sobel4", &ConvolutionEffectObject::SETSOBEL4, {-2, -1, 0, -1, 0, 1, 0, 1, 2}, 1.449f, 1.824f},
    {"gaussian", &ConvolutionEffectObject::SETGAUSSIAN, {1, 2, 1, 2, 4, 2, 1, 2, 1}, 9.0f, 1.208f},
    {"mean", &ConvolutionEffectObject::SETMEAN, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9.0f, 1.208f},
    {"emboss", &ConvolutionEffectObject::SETEMBOSS, {2, 0, 0, 0, -1, 0, 0, 0, -1}, 9.0f, 1.208f},
};

// Reads the values back from the program instead of from the object, so it shows what was really
// sent. Array elements are looked up one at a time by their indexed names, kernel[0] to kernel[8].
// The weights are small whole numbers, which a float holds exactly, so they are compared for
// equality.
void ExpectSent(const ConvolutionEffectObject &c, const Preset &p)
{
    for (int i = 0; i < 9; ++i) {
        const std::string n = "kernel[" + std::to_string(i) + "]";
        EXPECT_EQ(UniformF(c.CONVOLUTION.ID, n.c_str()), p.kernel[i]) << n;
    }
    EXPECT_FLOAT_EQ(UniformF(c.CONVOLUTION.ID, "kernel_sum"), p.sum);
    EXPECT_FLOAT_EQ(UniformF(c.CONVOLUTION.ID, "radius"), p.radius);
}

TEST(ConvolutionEffectObject, CreateAppliesSharpenAndSetsTheShaderUp)
{
    MOGL_REQUIRE_GL();
    // LEVEL is global and sets the log's indentation. CREATE must leave it as it was, or the lines
    // logged later would be indented wrongly. The old value also gives the number of spaces
    // expected before the log line.
    const int16_t before = LEVEL;
    size_t mark = LogMark();
    ConvolutionEffectObject c{};
    ASSERT_TRUE(c.CREATE(320, 200));
    EXPECT_EQ(LEVEL, before);
    EXPECT_THAT(LogSince(mark), HasSubstr("[ModernOpenGL] " + FILL(' ', before) + "ConvolutionEffect.Create\n"));
    EXPECT_EQ(std::vector<float>(c.KERNELVALUES, c.KERNELVALUES + 9),
              std::vector<float>(kPresets[0].kernel, kPresets[0].kernel + 9));
    EXPECT_FLOAT_EQ(c.KERNELSUMVALUE, 1.656f);
    EXPECT_FLOAT_EQ(c.RADIUSVALUE, 1.24f);
    ExpectSent(c, kPresets[0]);
    EXPECT_EQ(UniformF(c.CONVOLUTION.ID, "width"), 320.0f);
    EXPECT_EQ(UniformF(c.CONVOLUTION.ID, "height"), 200.0f);
    GLint unit = -1;
    glGetUniformivARB(c.CONVOLUTION.ID, glGetUniformLocationARB(c.CONVOLUTION.ID, "texture"), &unit);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(c.RT.WIDTH, 320);
    EXPECT_EQ(c.RT.HEIGHT, 200);
    c.DESTROY();
    EXPECT_EQ(c.CONVOLUTION.ID | c.RT.COLOR.ID | c.RT.DEPTH.ID, 0u);
}

TEST(ConvolutionEffectObject, PresetsReachTheShaderAtTheNextRender)
{
    MOGL_REQUIRE_GL();
    Targets t(16, 16);
    ConvolutionEffectObject c{};
    ASSERT_TRUE(c.CREATE(16, 16));
    for (const Preset &p : kPresets) {
        SCOPED_TRACE(p.name);
        (c.*p.apply)();
        EXPECT_FLOAT_EQ(c.KERNELSUMVALUE, p.sum);
        EXPECT_FLOAT_EQ(c.RADIUSVALUE, p.radius);
        // The setter has so far changed only the object's fields that were checked above. The
        // uniforms are checked after RENDER, which sends them.
        c.RENDER(t.fbo, t.src.COLOR);
        ExpectSent(c, p);
    }
    // Sum and radius can be set without a preset. The values here differ from the 9.0 and 1.208
    // left by the last preset, emboss.
    c.SETKERNELSUM(2.5f);
    c.SETRADIUS(3.0f);
    c.RENDER(t.fbo, t.src.COLOR);
    EXPECT_FLOAT_EQ(UniformF(c.CONVOLUTION.ID, "kernel_sum"), 2.5f);
    EXPECT_FLOAT_EQ(UniformF(c.CONVOLUTION.ID, "radius"), 3.0f);
    EXPECT_TRUE(GLErrors().empty());
    c.DESTROY();
}

TEST(ConvolutionEffectObject, FilteredPictureIsDividedByTheStoredSum)
{
    MOGL_REQUIRE_GL();
    Targets t(16, 16);
    ConvolutionEffectObject c{};
    ASSERT_TRUE(c.CREATE(16, 16));
    // In a flat picture each neighbour has the same colour, so the result is that colour times the
    // total of the weights, divided by the stored sum. Mean gives 9 / 9 = 1. Sharpen gives 1 /
    // 1.656, which turns 200, 100, 50 into about 120.8, 60.4, 30.2.
    WriteColor(t.src.COLOR, 16, 16, Solid(16, 16, 200, 100, 50));
    struct Case {
        void (ConvolutionEffectObject::*apply)();
        double scale;
    } cases[] = {{&ConvolutionEffectObject::SETMEAN, 1.0}, {&ConvolutionEffectObject::SETSHARPEN, 1.0 / 1.656}};
    for (const Case &k : cases) {
        (c.*k.apply)();
        c.RENDER(t.fbo, t.src.COLOR);
        std::vector<uint8_t> px = ReadColor(c.RT.COLOR, 16, 16);
        // Byte offsets of the first pixel, of pixel (8, 8) at 544 and of the last pixel at 1020.
        // At the two corners the kernel reaches past the edge, and those lookups must still give
        // the picture's colour.
        for (size_t i : {size_t(0), size_t(8 * 16 + 8) * 4, size_t(15 * 16 + 15) * 4}) {
            EXPECT_NEAR(px[i], 200 * k.scale, 1.0) << i;
            EXPECT_NEAR(px[i + 1], 100 * k.scale, 1.0) << i;
            EXPECT_NEAR(px[i + 2], 50 * k.scale, 1.0) << i;
        }
    }
    c.DESTROY();
}

// ---- volumetric ------------------------------------------------------------

TEST(VolumetricEffectObject, SendsItsOffsetAndKeepsAFlatPictureFlat)
{
    MOGL_REQUIRE_GL();
    Targets t(16, 16);
    VolumetricEffectObject v{};
    ASSERT_TRUE(v.CREATE());
    EXPECT_EQ(v.OFFSETX, 0.5f);
    EXPECT_EQ(v.OFFSETY, 0.5f);
    EXPECT_EQ(UniformF(v.RADIALBLUR.ID, "strength"), 0.5f);
    EXPECT_EQ(UniformF(v.RADIALBLUR.ID, "shapeSize"), 0.5f);
    EXPECT_EQ(UniformF(v.RADIALBLUR.ID, "resolution"), 5.0f);
    WriteColor(t.src.COLOR, 16, 16, Solid(16, 16, 10, 120, 230));
    float off[2] = {};
    struct Case {
        // False leaves the offset that CREATE stored, so the first case tests the default and the
        // second one the setter.
        bool set;
        float x, y;
    } cases[] = {{false, 0.5f, 0.5f}, {true, 0.25f, 0.75f}};
    for (const Case &c : cases) {
        if (c.set)
            v.SETOFFSET(c.x, c.y);
        // The offset has two components, so it is overwritten by hand; Scribble sends single
        // floats.
        v.RADIALBLUR.BIND();
        glUniform2fARB(v.OFFSETLOCATION, -1, -1);
        v.RADIALBLUR.UNBIND();
        std::vector<uint8_t> px = t.Into([&] { v.RENDER(t.src); });
        glGetUniformfvARB(v.RADIALBLUR.ID, v.OFFSETLOCATION, off);
        EXPECT_EQ(off[0], c.x);
        EXPECT_EQ(off[1], c.y);
        // Blurring a flat picture may cost one step of rounding, hence the tolerance of 1. ASSERT
        // stops at the first wrong pixel instead of reporting up to 256 of them.
        for (size_t i = 0; i < px.size(); i += 4) {
            ASSERT_NEAR(px[i], 10, 1);
            ASSERT_NEAR(px[i + 1], 120, 1);
            ASSERT_NEAR(px[i + 2], 230, 1);
        }
    }
    v.DESTROY();
    EXPECT_EQ(v.RADIALBLUR.ID, 0u);
}

// ---- particles -------------------------------------------------------------

TEST(ParticlesObject, CreateChoosesSpheresOrTexturedSpritesByTheName)
{
    MOGL_REQUIRE_GL();
    ParticlesObject spheres{}, sprites{};
    ASSERT_TRUE(spheres.CREATE(10, ""));
    EXPECT_FALSE(spheres.TEXTUREMODE);
    EXPECT_EQ(spheres.TEXTURE.ID, 0u);
    EXPECT_EQ(spheres.LIST.size(), 10u);
    // COUNT is one less than the number of records: 9 for a list of 10, and 2 for the list of 3
    // below.
    EXPECT_EQ(spheres.COUNT, 9u);
    // The uniform serves as a mark of which shader was loaded. GL returns -1 for a name the
    // program does not use, which is what the sprites' program must give.
    EXPECT_GE(glGetUniformLocationARB(spheres.POINTPRG.ID, "uLightDir"), 0);
    float range[2] = {};
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
    EXPECT_EQ(spheres.ALIASEDPOINTSIZERANGE[0], range[0]);
    EXPECT_EQ(spheres.ALIASEDPOINTSIZERANGE[1], range[1]);
    for (const ParticlePointObject &p : spheres.LIST)
        EXPECT_EQ(p.X + p.Y + p.Z + p.SIZE + p.R + p.G + p.B + p.A, 0.0f);

    ASSERT_TRUE(sprites.CREATE(3, "envflare.tga"));
    EXPECT_TRUE(sprites.TEXTUREMODE);
    // This compares equal only if loading the same name again yields the ID the object already
    // holds.
    EXPECT_EQ(static_cast<int32_t>(sprites.TEXTURE.ID), TXMAN_LOAD("envflare.tga", NEAREST));
    EXPECT_EQ(glGetUniformLocationARB(sprites.POINTPRG.ID, "uLightDir"), -1);
    EXPECT_EQ(sprites.COUNT, 2u);
}

TEST(ParticlesObject, GenerateFillsAllButTheLastEntryWithSpherePoints)
{
    MOGL_REQUIRE_GL();
    ParticlesObject p{};
    ASSERT_TRUE(p.CREATE(10, ""));
    p.GENERATE(4, 4);
    // A 4x4 grid offers 16 points, but only the first 9 fit before the last record. The index runs
    // along the slices first: k = 5 is stack 1, slice 1, so theta = pi / 4 and phi = pi / 2, which
    // gives about (0, 0.707, 0.707).
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        const ParticlePointObject &e = p.LIST[static_cast<size_t>(k)];
        const double theta = (k / 4) * M_PI / 4, phi = (k % 4) * M_PI / 2;
        EXPECT_NEAR(e.X, std::cos(phi) * std::sin(theta), 1e-6);
        EXPECT_NEAR(e.Y, std::cos(theta), 1e-6);
        EXPECT_NEAR(e.Z, std::sin(phi) * std::sin(theta), 1e-6);
        EXPECT_EQ(e.A, 1.0f);
        // Multiplying by the scale recovers the whole number from 0 to 99 behind each value. Sizes
        // therefore reach at most 0.099 and colours at most 0.495.
        for (auto [value, scale] : {std::pair{e.SIZE, 1000.0}, {e.R, 200.0}, {e.G, 200.0}, {e.B, 200.0}}) {
            const double r = value * scale;
            EXPECT_NEAR(r, std::round(r), 1e-3); // a whole random number
            EXPECT_GE(r, 0.0);
            EXPECT_LE(r, 99.0 + 1e-3);
        }
    }
    // With theta = 0 the first point is the pole of the sphere, whatever phi is.
    EXPECT_EQ(p.LIST[0].X, 0.0f);
    EXPECT_EQ(p.LIST[0].Y, 1.0f);
    EXPECT_EQ(p.LIST[0].Z, 0.0f);
    const ParticlePointObject &last = p.LIST[9];
    EXPECT_EQ(last.X + last.Y + last.Z + last.SIZE + last.R + last.G + last.B + last.A, 0.0f);
}

TEST(ParticlesObject, GenerateStaysWithinTheList)
{
    MOGL_REQUIRE_GL();
    struct Case {
        uint32_t count;
        int16_t slices, stacks;
        // Number of records expected to be filled: slices times stacks, but never more than count
        // - 1, and 0 if either factor is not positive. 3 * 2 = 6 fits easily into 100. A count of
        // 0 needs care because subtracting 1 from an unsigned 0 wraps round to a huge number.
        size_t filled;
    } cases[] = {{0, 10, 10, 0}, {1, 10, 10, 0}, {5, 0, 4, 0}, {5, -3, 4, 0}, {5, 4, -1, 0}, {100, 3, 2, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " " << c.slices << "x" << c.stacks);
        ParticlesObject p{};
        ASSERT_TRUE(p.CREATE(c.count, ""));
        p.GENERATE(c.slices, c.stacks);
        ASSERT_EQ(p.LIST.size(), c.count);
        // Alpha tells filled records from untouched ones: GENERATE sets it to 1, and it is 0 after
        // CREATE.
        for (size_t k = 0; k < p.LIST.size(); ++k)
            EXPECT_EQ(p.LIST[k].A, k < c.filled ? 1.0f : 0.0f) << k;
    }
}

// Particles at distinct pixel centres of a 32x32 target, drawn as 1-pixel
// spheres: the number of lit pixels is the number drawn.
TEST(ParticlesObject, RenderDrawsTheCountGivenOrTheWholeList)
{
    MOGL_REQUIRE_GL();
    Targets t(32, 32);
    for (const char *image : {"", "envflare.tga"}) {
        SCOPED_TRACE(image);
        ParticlesObject p{};
        ASSERT_TRUE(p.CREATE(20, image));
        // Eight particles to a row, 3 pixels apart, so the lit pixels never touch or overlap.
        // Particle 19 lands at x = 3 * 3 + 1.5 = 10.5 and y = 2 * 3 + 1.5 = 7.5.
        for (size_t i = 0; i < p.LIST.size(); ++i)
            p.LIST[i] = {static_cast<float>(i % 8) * 3 + 1.5f, static_cast<float>(i / 8) * 3 + 1.5f, 0, 0, 1, 1, 1, 1};
        struct Case {
            // A count of -1 draws the whole list, including the last record that GENERATE would
            // leave empty. A count beyond the list is cut to its 20 records, and 0 draws nothing.
            int32_t count;
            int lit;
        } cases[] = {{-1, 20}, {5, 5}, {100, 20}, {0, 0}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.count);
            std::vector<uint8_t> px = t.Into([&] {
                // The projection makes one unit equal one pixel of the 32x32 target, so the
                // positions above are pixel centres. glOrtho multiplies the current matrix and
                // relies on the identity set up by Into.
                glMatrixMode(GL_PROJECTION);
                glOrtho(0, 32, 0, 32, -1, 1);
                glDisable(GL_TEXTURE_2D);
                p.RENDER(c.count);
            });
            EXPECT_EQ(CountLit(px), c.lit);
        }
        EXPECT_FALSE(glIsEnabled(GL_POINT_SPRITE_ARB));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)); // the sprite image is unbound again
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_TRUE(GLErrors().empty());
        p.DESTROY();
        EXPECT_EQ(p.POINTPRG.ID | p.TEXTURE.ID, 0u);
    }
}

// ---- depth of field and SSAO -----------------------------------------------

// A flat picture with a flat depth stays what it is through both filters:
// that needs each input on the unit its sampler reads.
TEST(DOFEffectObject, CreateSetsTheShadersUpAndAFlatPictureStaysFlat)
{
    MOGL_REQUIRE_GL();
    Targets t(32, 32);
    size_t mark = LogMark();
    DOFEffectObject d{};
    ASSERT_TRUE(d.CREATE(0.1f, 100.0f, 32, 32));
    EXPECT_THAT(LogSince(mark), HasSubstr("DOFEffectObject.Create\n"));
    EXPECT_FLOAT_EQ(UniformF(d.DOF.ID, "range"), 4.6f);
    EXPECT_FLOAT_EQ(UniformF(d.DOF.ID, "focus"), 0.46f);
    EXPECT_FLOAT_EQ(UniformF(d.DOF.ID, "znear"), 0.1f);
    EXPECT_FLOAT_EQ(UniformF(d.DOF.ID, "zfar"), 100.0f);
    EXPECT_FLOAT_EQ(UniformF(d.BLUR0.ID, "SIZE"), 0.005f);
    t.fbo.BIND(t.src); // depth cleared to 1
    t.fbo.UNBIND(t.src);
    // The colour is written after the target has been bound and released, so nothing done to it
    // during that time can alter the picture.
    WriteColor(t.src.COLOR, 32, 32, Solid(32, 32, 80, 160, 240));
    // Replaces the default 0.46 checked above. Finding 0.2 in the uniform afterwards shows that
    // RENDER sends the current focus.
    d.SETFOCUS(0.2f);
    d.RENDER(t.fbo, t.src);
    EXPECT_FLOAT_EQ(UniformF(d.DOF.ID, "focus"), 0.2f);
    std::vector<uint8_t> px = ReadColor(d.RT.COLOR, 32, 32);
    for (size_t i = 0; i < px.size(); i += 4) {
        ASSERT_NEAR(px[i], 80, 1);
        ASSERT_NEAR(px[i + 1], 160, 1);
        ASSERT_NEAR(px[i + 2], 240, 1);
    }
    EXPECT_TRUE(GLErrors().empty());
    d.DESTROY();
    EXPECT_EQ(d.DOF.ID | d.BLUR0.ID | d.BLUR1.ID | d.RT.COLOR.ID | d.RT0.COLOR.ID | d.RT1.DEPTH.ID, 0u);
}

TEST(SSAOEffectObject, CreateLoadsTheNoiseAndAFlatDepthLeavesTheColour)
{
    MOGL_REQUIRE_GL();
    Targets t(32, 32);
    size_t mark = LogMark();
    SSAOEffectObject s{};
    ASSERT_TRUE(s.CREATE(0.1f, 100.0f, 32, 32));
    EXPECT_THAT(LogSince(mark), HasSubstr("SSAOEffectObject.Create\n"));
    EXPECT_EQ(static_cast<int32_t>(s.NOISETEXTURE.ID), TXMAN_LOAD("noise.png", NEAREST));
    EXPECT_FLOAT_EQ(UniformF(s.SSAOPROGRAM.ID, "kernelSize"), 0.01f);
    EXPECT_FLOAT_EQ(UniformF(s.SSAOPROGRAM.ID, "scale"), 20.0f);
    EXPECT_FLOAT_EQ(UniformF(s.SSAOPROGRAM.ID, "deltaSize"), 20000.0f);
    EXPECT_FLOAT_EQ(UniformF(s.SSAOBLURPROGRAM.ID, "blurDepth"), 500.0f);
    // Gives the source the same flat depth as in the depth-of-field test. With no differences in
    // depth there is nothing to darken, so the colour has to come through within rounding.
    t.fbo.BIND(t.src);
    t.fbo.UNBIND(t.src);
    WriteColor(t.src.COLOR, 32, 32, Solid(32, 32, 200, 40, 90));
    s.RENDER(t.fbo, t.src);
    std::vector<uint8_t> px = ReadColor(s.RT.COLOR, 32, 32);
    for (size_t i = 0; i < px.size(); i += 4) {
        ASSERT_NEAR(px[i], 200, 1);
        ASSERT_NEAR(px[i + 1], 40, 1);
        ASSERT_NEAR(px[i + 2], 90, 1);
    }
    EXPECT_TRUE(GLErrors().empty());
    s.DESTROY();
    EXPECT_EQ(s.NOISETEXTURE.ID | s.SSAOPROGRAM.ID | s.SSAOBLURPROGRAM.ID | s.RT.COLOR.ID | s.RTSSAO.COLOR.ID, 0u);
}

// ---- points and lines ------------------------------------------------------

TEST(PointsAndLines, CreateHoldsOneRecordMoreThanTheCount)
{
    // No context is asked for in this test, so CREATE and the setters used here have to work
    // without GL.
    struct Case {
        int32_t count;
        // A negative count is treated as 0 for the list, which then still holds its one extra
        // record. COUNT itself keeps the number given, even -2.
        size_t size;
    } cases[] = {{5, 6}, {0, 1}, {-2, 1}};
    for (const Case &c : cases) {
        PointsObject p{};
        LinesObject l{};
        p.CREATE(c.count);
        l.CREATE(c.count);
        EXPECT_EQ(p.COUNT, c.count);
        EXPECT_EQ(l.COUNT, c.count);
        EXPECT_EQ(p.LIST.size(), c.size);
        EXPECT_EQ(l.LIST.size(), c.size);
    }
    PointObject pt{};
    pt.GLVERTEX3F(1, 2, 3);
    pt.GLCOLOR3F(4, 5, 6);
    EXPECT_EQ((std::vector<float>{pt.X, pt.Y, pt.Z, pt.R, pt.G, pt.B}), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    LineObject ln{};
    ln.VERTEX0(1, 2, 3);
    ln.COLOR0(4, 5, 6);
    ln.VERTEX1(7, 8, 9);
    ln.COLOR1(10, 11, 12);
    // Reads the record as twelve floats in a row and so fixes the order of its members: first
    // position, first colour, second position, second colour. For example, f[3] must be 4, the red
    // of the first end.
    const float *f = &ln.X0;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(f[i], i + 1.0f);
}

TEST(PointsAndLines, RenderDrawsCountPointsAndCountLineVertices)
{
    MOGL_REQUIRE_GL();
    Targets t(32, 32);
    PointsObject pts{};
    pts.CREATE(5);
    for (size_t i = 0; i < pts.LIST.size(); ++i) { // the sixth record is not drawn
        // The points sit on pixel centres at x = 2.5, 6.5 and so on up to 18.5. The sixth would
        // light a pixel at 22.5 and raise the green count to 6.
        pts.LIST[i].GLVERTEX3F(static_cast<float>(i) * 4 + 2.5f, 2.5f, 0);
        pts.LIST[i].GLCOLOR3F(0, 1, 0);
    }
    LinesObject lines{};
    // The count is in vertices while LIST holds whole lines of two vertices each. The blue line in
    // the second record is there to show up if RENDER took the count for a number of lines.
    lines.CREATE(2); // two vertices: the first record's line only
    lines.LIST[0].VERTEX0(2, 20.5f, 0);
    lines.LIST[0].COLOR0(1, 0, 0);
    lines.LIST[0].VERTEX1(12, 20.5f, 0);
    lines.LIST[0].COLOR1(1, 0, 0);
    lines.LIST[1].VERTEX0(2, 28.5f, 0);
    lines.LIST[1].COLOR0(0, 0, 1);
    lines.LIST[1].VERTEX1(12, 28.5f, 0);
    lines.LIST[1].COLOR1(0, 0, 1);
    std::vector<uint8_t> px = t.Into([&] {
        glMatrixMode(GL_PROJECTION);
        glOrtho(0, 32, 0, 32, -1, 1);
        glDisable(GL_TEXTURE_2D);
        glPointSize(1);
        // The particles leave GL's distance attenuation set; plain points want none.
        const GLfloat none[3] = {1, 0, 0};
        glPointParameterfvARB(GL_POINT_DISTANCE_ATTENUATION_ARB, none);
        pts.RENDER();
        lines.RENDER();
    });
    int green = 0, red = 0, blue = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        // A comparison adds 1 when true. Testing for full green without red, and full red without
        // green, keeps a pixel of any mixed colour out of both counts.
        green += px[i + 1] == 255 && px[i] == 0;
        red += px[i] == 255 && px[i + 1] == 0;
        blue += px[i + 2] == 255;
    }
    EXPECT_EQ(green, 5);
    // The line runs from x = 2 to x = 12, and GL leaves out the pixel at the far end, so columns 2
    // to 11 are lit.
    EXPECT_EQ(red, 10);
    EXPECT_EQ(blue, 0);
    // Client arrays left enabled would make later draw calls read from the memory of these lists,
    // so RENDER must switch them off again.
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_TRUE(GLErrors().empty());
}

} // namespace
