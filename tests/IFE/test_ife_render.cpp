// IFE_RENDER into an offscreen target of 320x180 (a quarter of the 1280x720
// canvas, so one pixel is 4x4 canvas units), read back pixel by pixel.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ife_local.h"
#include "texture_fixture.h"

namespace {

::testing::Environment *const xvfb_env = ::testing::AddGlobalTestEnvironment(new qvtest::XvfbEnvironment);
::testing::Environment *const tex_env = ::testing::AddGlobalTestEnvironment(new qvtest::TextureEnvironment);

// An animation built in memory: layers with their key lines.
struct Scene {
    std::vector<IFE_LAYER> layers;
    std::vector<std::vector<IFE_KEYS>> keys;
    IFE_INTERFACE ife{};

    void Add(const std::string &texturename, uint8_t blend, std::initializer_list<std::string> lines,
             int32_t texture = 0)
    {
        std::vector<IFE_KEYS> k;
        for (const std::string &l : lines) {
            IFE_KEYS key{};
            ife_ParseKey(l, &key);
            k.push_back(key);
        }
        keys.push_back(k);
        IFE_LAYER layer{};
        layer.TEXTURENAME = texturename;
        layer.TEXTURE = texture;
        layer.BLEND = blend;
        layers.push_back(layer);
        for (size_t i = 0; i < layers.size(); i++) {
            layers[i].KEYS = static_cast<int32_t>(keys[i].size());
            layers[i].KEY = keys[i].empty() ? nullptr : keys[i].data();
        }
        ife.NUMOFLAYERS = static_cast<int32_t>(layers.size());
        ife.LAYERS = layers.data();
    }
};

class IfeRender : public qvtest::GLSuite {
protected:
    void SetUp() override
    {
        GLSuite::SetUp();
        if (IsSkipped())
            return;
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 1);
    }
    void TearDown() override
    {
        for (GLuint t : textures_)
            glDeleteTextures(1, &t);
    }
    void Draw(const Scene &s, float frm, float r = 0, float g = 0, float b = 0)
    {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        IFE_RENDER(s.ife, frm);
        glFinish();
    }
    // Pixel under the canvas point (x, y).
    std::vector<uint8_t> At(float x, float y) { return Pixel(static_cast<int>(x / 4), static_cast<int>(y / 4)); }
    // Canvas x of the centre of the lit pixels on the canvas row y.
    double LitCentreX(float y)
    {
        std::vector<uint8_t> row = Row(static_cast<int>(y / 4));
        double sum = 0;
        int n = 0;
        for (int x = 0; x < W; x++)
            if (row[x * 4] > 128)
                sum += x, n++;
        return n ? (sum / n + 0.5) * 4.0 : -1.0;
    }
    // A texture of RGB (or FORMAT) rows, first row first, nearest filtering.
    GLuint Texture(int w, int h, const std::vector<uint8_t> &rgb, GLenum format = GL_RGB)
    {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, format, GL_UNSIGNED_BYTE, rgb.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        textures_.push_back(t);
        return t;
    }
    std::vector<GLuint> textures_;
};

TEST_F(IfeRender, CurvesPlaceTheRectangle)
{
    struct Case {
        uint8_t curve;
        float frm;
        double x;
    } cases[] = {
        {0, 50, 600.0},                  // halfway
        {1, 50, 200 + 800 * 0.70710678}, // ease-out: sin 45 of the way
        {2, 50, 200 + 800 * 0.29289322}, // ease-in: 1 - cos 45 of the way
        {0, -10, 200.0},                 // before the first key
        {1, 1000, 1000.0},               // after the last key
        {2, 100, 1000.0},                // on the last key
    };
    for (const Case &c : cases) {
        Scene s;
        const std::string cv = std::to_string(c.curve);
        s.Add("white.tga", 0,
              {"0 200 360 " + cv + " 0 40 40 255 255 255 255", "100 1000 360 0 0 40 40 255 255 255 255"});
        Draw(s, c.frm);
        EXPECT_NEAR(LitCentreX(360), c.x, 4.0) << "curve " << int(c.curve) << " at " << c.frm;
        EXPECT_EQ(At(c.x, 360)[1], 255) << "curve " << int(c.curve) << " at " << c.frm;
        EXPECT_EQ(At(c.x, 300)[1], 0) << "rectangle is 40 high";
    }
}

TEST_F(IfeRender, BlendModes)
{
    // Destination (0.2, 0.4, 0.6), source colour (0.8, 0.4, 0.2) with alpha 0.25.
    const float d[3] = {0.2f, 0.4f, 0.6f};
    const float sc[3] = {0.8f, 0.4f, 0.2f};
    const float a = 0.25f;
    auto expect = [&](int mode, int ch) -> float {
        float s = sc[ch], t = d[ch];
        switch (mode) {
            case 0: return s;
            case 1: return std::min(1.0f, s + t);
            case 2: return s * a + t * (1 - a);
            case 3: return s * (1 - a) + t * a;
            case 4: return std::min(1.0f, s * s + t * (1 - s));
            default: return t * (1 - s); // 5 and 6
        }
    };
    for (int mode = 0; mode <= 7; mode++) {
        Scene s;
        s.Add("white.tga", static_cast<uint8_t>(mode), {"0 640 360 0 0 1280 720 204 102 51 63.75"});
        // Mode 7 keeps what the caller set: additive here.
        glDisable(GL_BLEND);
        if (mode == 7) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
        }
        Draw(s, 0, d[0], d[1], d[2]);
        std::vector<uint8_t> px = At(640, 360);
        for (int ch = 0; ch < 3; ch++)
            EXPECT_NEAR(px[ch] / 255.0, expect(mode == 7 ? 1 : mode, ch), 2.5 / 255)
                << "mode " << mode << " channel " << ch;
        EXPECT_EQ(glIsEnabled(GL_BLEND), mode == 0 ? GL_FALSE : GL_TRUE) << "mode " << mode;
    }
}

TEST_F(IfeRender, HighBlendModeKeepsThePreviousLayersState)
{
    Scene s;
    s.Add("white.tga", 1, {"0 100 100 0 0 40 40 10 10 10 255"});   // additive, off to the side
    s.Add("white.tga", 9, {"0 640 360 0 0 200 200 51 51 51 255"}); // keeps additive
    s.Add("white.tga", 0, {"0 1200 700 0 0 40 40 255 0 0 255"});   // later layers draw over
    glDisable(GL_BLEND);
    Draw(s, 0, 0.2f, 0.2f, 0.2f);
    std::vector<uint8_t> px = At(640, 360);
    EXPECT_NEAR(px[0], 102, 2);
    EXPECT_NEAR(At(1200, 700)[0], 255, 1);
    EXPECT_NEAR(At(1200, 700)[1], 0, 1);
}

TEST_F(IfeRender, WhiteTgaIsUntexturedOtherNamesUseTheTexture)
{
    GLuint red = Texture(1, 1, {255, 0, 0});
    struct Case {
        const char *name;
        uint8_t r, g, b;
    } cases[] = {{"white.tga", 255, 255, 255}, {"img.tga", 255, 0, 0}, {"GLOW", 255, 0, 0}};
    for (const Case &c : cases) {
        Scene s;
        s.Add(c.name, 0, {"0 640 360 0 0 200 200 255 255 255 255"}, static_cast<int32_t>(red));
        Draw(s, 0);
        std::vector<uint8_t> px = At(640, 360);
        EXPECT_EQ(px[0], c.r) << c.name;
        EXPECT_EQ(px[1], c.g) << c.name;
        EXPECT_EQ(px[2], c.b) << c.name;
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), c.name == std::string("white.tga") ? GL_FALSE : GL_TRUE) << c.name;
    }
}

TEST_F(IfeRender, OrientationOfTextureRows)
{
    // Row 0 (the first uploaded) red, row 1 blue.
    GLuint tex = Texture(1, 2, {255, 0, 0, 0, 0, 255});
    struct Case {
        const char *name;
        bool upright;
    } cases[] = {{"img.tga", false},  {"RT", true},        {"BUF0.JPG", true}, {"BUF2.JPG", true},
                 {"BUF1.JPG", false}, {"BUF7.JPG", false}, {"GLOW", false}};
    for (const Case &c : cases) {
        Scene s;
        s.Add(c.name, 0, {"0 640 360 0 0 1280 720 255 255 255 255"}, static_cast<int32_t>(tex));
        Draw(s, 0);
        std::vector<uint8_t> top = Pixel(W / 2, H - 1), bottom = Pixel(W / 2, 0);
        // Flipped: the first row along the top edge; upright: along the bottom.
        EXPECT_EQ(top[0], c.upright ? 0 : 255) << c.name;
        EXPECT_EQ(top[2], c.upright ? 255 : 0) << c.name;
        EXPECT_EQ(bottom[0], c.upright ? 255 : 0) << c.name;
        // The image covers the canvas exactly: every corner pixel is drawn.
        for (int x : {0, W - 1})
            for (int y : {0, H - 1})
                EXPECT_NE(Pixel(x, y)[0] + Pixel(x, y)[2], 0) << c.name << " corner " << x << "," << y;
    }
}

TEST_F(IfeRender, AngleTurnsCounterClockwiseAroundTheCentre)
{
    Scene flat, turned, left;
    flat.Add("white.tga", 0, {"0 640 360 0 0 400 40 255 255 255 255"});
    turned.Add("white.tga", 0, {"0 640 360 0 90 400 40 255 255 255 255"});
    // A wide bar becomes a tall one.
    Draw(flat, 0);
    EXPECT_EQ(At(640 + 150, 360)[0], 255);
    EXPECT_EQ(At(640, 360 + 150)[0], 0);
    Draw(turned, 0);
    EXPECT_EQ(At(640 + 150, 360)[0], 0);
    EXPECT_EQ(At(640, 360 + 150)[0], 255);
    EXPECT_EQ(At(640, 360 - 150)[0], 255);
    // Direction: a texture whose left column is red, right column blue ends
    // with red at the bottom after +90 degrees (counter-clockwise).
    GLuint tex = Texture(2, 1, {255, 0, 0, 0, 0, 255});
    left.Add("img.tga", 0, {"0 640 360 0 90 400 40 255 255 255 255"}, static_cast<int32_t>(tex));
    Draw(left, 0);
    EXPECT_EQ(At(640, 360 - 150)[0], 255);
    EXPECT_EQ(At(640, 360 + 150)[2], 255);
}

TEST_F(IfeRender, LeavesTheDocumentedStateAndSkipsLayersWithoutKeys)
{
    Scene s;
    s.Add("white.tga", 1, {}); // no keys: nothing drawn, nothing read
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_CULL_FACE);
    glMatrixMode(GL_TEXTURE);
    Draw(s, 10);
    EXPECT_EQ(At(640, 360)[0], 0);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_ALPHA_TEST, GL_CULL_FACE})
        EXPECT_EQ(glIsEnabled(cap), GL_FALSE);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);

    // An empty animation draws nothing at all.
    IFE_INTERFACE empty{};
    glClear(GL_COLOR_BUFFER_BIT);
    IFE_RENDER(empty, 0);
    EXPECT_EQ(At(640, 360)[0], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(IfeRender, SharedKeyTimeDrawsTheLaterKey)
{
    Scene s;
    s.Add("white.tga", 0,
          {"0 100 360 0 0 40 40 255 255 255 255", "100 300 360 0 0 40 40 255 255 255 255",
           "100 900 360 0 0 40 40 255 255 255 255", "200 1100 360 0 0 40 40 255 255 255 255"});
    Draw(s, 100);
    EXPECT_NEAR(LitCentreX(360), 900, 4.0);
}

TEST_F(IfeRender, LoadingStepsAdvanceTheLoaderAnimation)
{
    // 14.0845 time units per step; the second key lies at 141 (140.845 rounded).
    Scene s;
    s.Add("white.tga", 0, {"0 0 360 0 0 40 40 255 255 255 255", "140.845 1280 360 0 0 40 40 255 255 255 255"});
    LOADER = s.ife;
    LOAD_PERCENT = 0;
    for (int i = 0; i < 5; i++) {
        glClear(GL_COLOR_BUFFER_BIT);
        _LOADING(); // no show window here: the swap does nothing
    }
    glFinish();
    EXPECT_EQ(LOAD_PERCENT, 5);
    EXPECT_NEAR(LitCentreX(360), 1280.0 * 5 * 14.0845 / 141, 4.0);
    LOADER = IFE_INTERFACE{};
    LOAD_PERCENT = 0;
}

// ---------------------------------------------------------------------------
// Covers: drawing only the cells of a layer image that can change a picture
// ---------------------------------------------------------------------------

class IfeCover : public IfeRender {
protected:
    GLuint TextureRGBA(int w, int h, const std::vector<uint8_t> &rgba) { return Texture(w, h, rgba, GL_RGBA); }
    // The whole target as RGBA, and the fragments drawing SCENE took.
    std::vector<uint8_t> Picture(const Scene &s, const std::vector<IFE_COVER> *covers, GLuint *fragments)
    {
        glClearColor(0.1f, 0.2f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_SAMPLES_PASSED, query);
        if (covers)
            IFE_RENDERCOVERED(s.ife, 0, *covers);
        else
            IFE_RENDER(s.ife, 0);
        glEndQuery(GL_SAMPLES_PASSED);
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, fragments);
        glDeleteQueries(1, &query);
        std::vector<uint8_t> px(static_cast<size_t>(W) * H * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // A 512 x 512 image: a coloured, opaque ring (radii 60..68 around the
    // centre) on black, transparent texels, and a coloured but transparent
    // patch in one corner.
    GLuint RingTexture()
    {
        const int n = 512;
        std::vector<uint8_t> rgba(n * n * 4, 0);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                uint8_t *t = &rgba[(y * n + x) * 4];
                const int d2 = (x - n / 2) * (x - n / 2) + (y - n / 2) * (y - n / 2);
                if (d2 >= 60 * 60 && d2 <= 68 * 68) {
                    t[0] = static_cast<uint8_t>(x), t[1] = static_cast<uint8_t>(y), t[2] = 200, t[3] = 255;
                } else if (x < 20 && y < 20) {
                    t[0] = t[1] = t[2] = 255;
                }
            }
        return TextureRGBA(n, n, rgba);
    }
};

TEST_F(IfeCover, CellsHoldWhatCanChangeThePicture)
{
    // 200 x 130 texels: cells of 64 give 4 columns (the last 8 wide) and 3
    // rows (the last 2 high).
    std::vector<uint8_t> rgba(200 * 130 * 4, 0);
    auto set = [&](int x, int y, uint8_t r, uint8_t a) {
        uint8_t *t = &rgba[(y * 200 + x) * 4];
        t[0] = r, t[3] = a;
    };
    set(70, 10, 255, 255); // inside cell (1, 0)
    set(63, 100, 9, 0);    // on the right edge of cell (0, 1): (1, 1) is within a texel
    set(130, 64, 1, 0);    // on the top edge of cell (2, 1): (2, 0) is within a texel
    set(199, 129, 0, 255); // transparent-black no more: only its alpha counts
    set(125, 30, 0, 0);    // nothing
    const GLuint sparse = TextureRGBA(200, 130, rgba);
    const GLuint dense = TextureRGBA(2, 2, std::vector<uint8_t>(16, 255));
    Scene s;
    s.Add("a.png", 1, {"0 640 360 0 0 200 130 255 255 255 255"}, static_cast<int32_t>(sparse));
    s.Add("b.png", 2, {"0 640 360 0 0 200 130 255 255 255 255"}, static_cast<int32_t>(sparse)); // the same image
    s.Add("c.png", 1, {"0 640 360 0 0 20 20 255 255 255 255"}, static_cast<int32_t>(dense));
    s.Add("white.tga", 1, {"0 640 360 0 0 20 20 255 255 255 255"});
    s.Add("RT", 1, {"0 640 360 0 0 20 20 255 255 255 255"}, static_cast<int32_t>(sparse));
    std::vector<IFE_COVER> covers;
    IFE_COVERSCENE(s.ife, covers);
    ASSERT_EQ(covers.size(), 2u);

    const IFE_COVER &c = covers[0];
    EXPECT_EQ(c.TEXTURE, sparse);
    EXPECT_EQ(c.WIDTH, 200);
    EXPECT_EQ(c.HEIGHT, 130);
    ASSERT_EQ(c.COLS, 4);
    ASSERT_EQ(c.ROWS, 3);
    const std::vector<uint8_t> colour = {0, 1, 1, 0, //
                                         1, 1, 1, 0, //
                                         0, 0, 0, 0};
    const std::vector<uint8_t> alpha = {0, 1, 0, 0, //
                                        0, 0, 0, 0, //
                                        0, 0, 0, 1};
    EXPECT_EQ(c.COLOUR, colour);
    EXPECT_EQ(c.ALPHA, alpha);
    // Every texel of the small image counts: drawn whole.
    EXPECT_EQ(covers[1].TEXTURE, dense);
    EXPECT_TRUE(covers[1].COLOUR.empty());
    EXPECT_TRUE(covers[1].ALPHA.empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Additive and alpha-blended layers over a coloured background, upright and
// turned, against untouched layers of other modes: the covered drawing takes
// far fewer fragments and gives the same picture (exactly where texels fall
// on pixel centres, up to texel rounding along cell edges when turned).
TEST_F(IfeCover, SamePictureFromFewerFragments)
{
    const GLuint ring = RingTexture();
    struct Case {
        const char *name;
        uint8_t mode;
        const char *key;
        int maxDiffering;
    } cases[] = {
        {"additive, a texel a pixel", 1, "0 640 360 0 0 2048 2048 255 200 100 255", 0},
        {"alpha, a texel a pixel", 2, "0 640 360 0 0 2048 2048 255 255 255 160", 0},
        {"additive, turned and stretched", 1, "0 600 380 0 33 1900 1500 255 255 255 255", W * H / 200},
        {"alpha, turned", 2, "0 700 340 0 -71 1700 1700 255 255 255 200", W * H / 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.Add("ring.png", c.mode, {c.key}, static_cast<int32_t>(ring));
        s.Add("white.tga", 1, {"0 200 200 0 10 100 100 60 60 60 255"});
        s.Add("ring.png", 4, {"0 900 500 0 20 300 300 255 255 255 255"}, static_cast<int32_t>(ring));
        std::vector<IFE_COVER> covers;
        IFE_COVERSCENE(s.ife, covers);
        ASSERT_EQ(covers.size(), 1u);
        GLuint whole = 0, covered = 0;
        const std::vector<uint8_t> a = Picture(s, nullptr, &whole);
        const std::vector<uint8_t> b = Picture(s, &covers, &covered);
        int differing = 0, lit = 0;
        for (size_t i = 0; i < a.size(); i += 4) {
            differing += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
            lit += a[i] != 26; // not the background's red
        }
        EXPECT_LE(differing, c.maxDiffering);
        EXPECT_GT(lit, 1500); // the ring is there
        EXPECT_LT(covered, whole * 3 / 4) << "whole " << whole << " covered " << covered;
    }
    // Without a cover for its image a layer is drawn whole.
    Scene s;
    s.Add("ring.png", 1, {"0 640 360 0 0 2048 2048 255 255 255 255"}, static_cast<int32_t>(ring));
    GLuint whole = 0, covered = 0;
    const std::vector<IFE_COVER> none;
    EXPECT_EQ(Picture(s, nullptr, &whole), Picture(s, &none, &covered));
    EXPECT_EQ(covered, whole);
    // Nor is a texture slot, whose picture may change, under whatever name
    // its texture was covered.
    std::vector<IFE_COVER> covers;
    IFE_COVERSCENE(s.ife, covers);
    ASSERT_EQ(covers.size(), 1u);
    Scene slot;
    slot.Add("RT", 1, {"0 640 360 0 0 2048 2048 255 255 255 255"}, static_cast<int32_t>(ring));
    EXPECT_EQ(Picture(slot, nullptr, &whole), Picture(slot, &covers, &covered));
    EXPECT_EQ(covered, whole);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The precomputation draws into a red-only target. No blend mode reads the
// target's alpha, so its red is the red of a full RGBA target: exactly for
// opaque and additive layers; where layers are blended by their alpha or
// colour the renderer rounds a red-only target on another path, a unit per
// blend, here at most two over the stack. Which pixels are dark and which
// lit, all the particles look at, stays the same, drawn whole or covered.
TEST_F(IfeCover, RedOnlyTargetGetsTheRedOfAFullOne)
{
    const GLuint ring = RingTexture();
    GLuint tex = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, W, H, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffersEXT(1, &fbo);
    const struct {
        const char *name;
        std::vector<int> modes;
        bool translucent;
        int maxDiff;
    } cases[] = {
        {"opaque and additive layers", {0, 1}, false, 0},
        {"every mode over a translucent layer", {0, 1, 2, 3, 4, 5, 6, 7}, true, 2},
    };
    for (const auto &k : cases) {
        Scene s;
        if (k.translucent)
            s.Add("white.tga", 2, {"0 640 360 0 0 1280 720 200 90 40 128"});
        for (int mode : k.modes) {
            const std::string key = "0 " + std::to_string(250 + 110 * mode) + " " + std::to_string(300 + 20 * mode) +
                                    " 0 " + std::to_string(17 * mode) + " 700 700 255 " +
                                    std::to_string(60 + 25 * mode) + " 120 " + std::to_string(90 + 20 * mode);
            s.Add("ring.png", static_cast<uint8_t>(mode), {key}, static_cast<int32_t>(ring));
        }
        std::vector<IFE_COVER> covers;
        IFE_COVERSCENE(s.ife, covers);
        const std::vector<IFE_COVER> *const ways[] = {nullptr, &covers};
        for (const std::vector<IFE_COVER> *c : ways) {
            SCOPED_TRACE(std::string(k.name) + (c ? ", covered" : ", whole"));
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo_);
            GLuint fragments = 0;
            const std::vector<uint8_t> rgba = Picture(s, c, &fragments);
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
            glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
            ASSERT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
            glClearColor(0.1f, 0.2f, 0.3f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            if (c)
                IFE_RENDERCOVERED(s.ife, 0, *c);
            else
                IFE_RENDER(s.ife, 0);
            std::vector<uint8_t> red(static_cast<size_t>(W) * H);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, W, H, GL_RED, GL_UNSIGNED_BYTE, red.data());
            int maxDiff = 0, litDiff = 0, dark = 0;
            std::vector<bool> seen(256);
            for (size_t i = 0; i < red.size(); ++i) {
                litDiff += (red[i] == 0) != (rgba[4 * i] == 0);
                dark += rgba[4 * i] == 0;
                maxDiff = std::max(maxDiff, std::abs(red[i] - rgba[4 * i]));
                seen[rgba[4 * i]] = true;
            }
            EXPECT_LE(maxDiff, k.maxDiff);
            EXPECT_EQ(litDiff, 0) << "the particles see the same lit pixels";
            EXPECT_GT(dark, W * H / 20);
            EXPECT_LT(dark, W * H * 9 / 10);
            EXPECT_GT(std::count(seen.begin(), seen.end(), true), 10) << "a picture of many reds";
        }
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo_);
    glDeleteFramebuffersEXT(1, &fbo);
    glDeleteTextures(1, &tex);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(IfeSamePicture, OnlyWhenEveryLayerIsDrawnAlike)
{
    struct Case {
        const char *name;
        std::vector<std::string> keys;
        const char *texture;
        float a, b;
        bool same;
    } cases[] = {
        {"holding between two equal keys",
         {"0 100 100 0 0 50 50 255 255 255 255", "50 100 100 0 0 50 50 255 255 255 255",
          "100 300 100 0 0 50 50 255 255 255 255"},
         "a.png",
         10,
         40,
         true},
        {"moving",
         {"0 100 100 0 0 50 50 255 255 255 255", "100 300 100 0 0 50 50 255 255 255 255"},
         "a.png",
         10,
         11,
         false},
        {"turning only",
         {"0 100 100 0 0 50 50 255 255 255 255", "100 100 100 0 90 50 50 255 255 255 255"},
         "a.png",
         10,
         11,
         false},
        {"fading only",
         {"0 100 100 0 0 50 50 255 255 255 255", "100 100 100 0 0 50 50 255 255 255 0"},
         "a.png",
         10,
         11,
         false},
        {"one key, any times", {"0 100 100 0 0 50 50 255 255 255 255"}, "a.png", -5, 1e6f, true},
        {"no keys", {}, "a.png", 0, 99, true},
        {"a texture slot", {"0 100 100 0 0 50 50 255 255 255 255"}, "RT", 10, 10, false},
        {"the untextured name", {"0 100 100 0 0 50 50 255 255 255 255"}, "white.tga", 10, 20, true},
        {"a NaN time",
         {"0 100 100 0 0 50 50 255 255 255 255", "100 300 100 0 0 50 50 255 255 255 255"},
         "a.png",
         std::nanf(""),
         std::nanf(""),
         false},
    };
    for (const Case &c : cases) {
        std::vector<IFE_KEYS> keys;
        for (const std::string &l : c.keys) {
            IFE_KEYS k{};
            ife_ParseKey(l, &k);
            keys.push_back(k);
        }
        IFE_LAYER layers[2] = {};
        layers[0].TEXTURENAME = "white.tga"; // a still layer under it
        IFE_KEYS still{};
        ife_ParseKey("0 640 360 0 0 10 10 255 255 255 255", &still);
        layers[0].KEYS = 1;
        layers[0].KEY = &still;
        layers[1].TEXTURENAME = c.texture;
        layers[1].KEYS = static_cast<int32_t>(keys.size());
        layers[1].KEY = keys.empty() ? nullptr : keys.data();
        const IFE_INTERFACE scene{2, 0, layers};
        EXPECT_EQ(IFE_SAMEPICTURE(scene, c.a, c.b), c.same) << c.name;
        EXPECT_EQ(IFE_SAMEPICTURE(scene, c.b, c.a), c.same) << c.name;
    }
}

} // namespace
