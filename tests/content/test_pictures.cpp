// The animations drawn by the show's own renderer (IFE_RENDER) into an
// 800x450 target, as the particle precomputation draws them: every part
// picture keeps its particles on lit pixels from frame to frame, and the
// overlays do what the show relies on.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IFE.h"
#include "GLTable.h"
#include "XvfbSession.h"
#include "anim.h"
#include "content_fixture.h"
#include "scenes.h"
#include "txman.h"

namespace {

::testing::Environment *const xvfb_env = ::testing::AddGlobalTestEnvironment(new qvtest::XvfbEnvironment);

constexpr int W = 800, H = 450;

// One GL window and an 800x450 RGBA target for the whole suite; the
// animations are loaded from the pack once.
class Pictures : public contenttest::WindowSuite {
public:
    static void SetUpTestSuite()
    {
        if (!OpenWindow())
            return;
        GLuint fbo = 0, rbo = 0;
        glGenFramebuffersEXT(1, &fbo);
        glGenRenderbuffersEXT(1, &rbo);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rbo);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, W, H);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, rbo);
        TXMAN_INIT();
        for (const std::string &file : contenttest::Animations())
            IFE_LOAD(anims_[file], file, "");
    }
    static void TearDownTestSuite()
    {
        for (auto &a : anims_)
            IFE_FREE(a.second);
        anims_.clear();
        CloseWindow();
    }

protected:
    void SetUp() override
    {
        WindowSuite::SetUp();
        if (!Ready())
            return;
        ASSERT_EQ(static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT), glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT));
    }

    // Draws `file` at time t over a clear colour of grey g, as the show does,
    // and reads the picture back as RGB rows from the bottom up.
    static std::vector<uint8_t> Draw(const std::string &file, float t, float g = 0)
    {
        glViewport(0, 0, W, H);
        glDisable(GL_BLEND);
        glClearColor(g, g, g, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        IFE_RENDER(anims_[file], t);
        std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    static std::vector<uint8_t> Lit(const std::vector<uint8_t> &rgb)
    {
        std::vector<uint8_t> m(static_cast<size_t>(W) * H);
        for (size_t i = 0; i < m.size(); i++)
            m[i] = rgb[i * 3] >= 1;
        return m;
    }
    static long Count(const std::vector<uint8_t> &mask) { return std::count(mask.begin(), mask.end(), 1); }
    static const uint8_t *Px(const std::vector<uint8_t> &rgb, int x, int y)
    {
        return &rgb[(static_cast<size_t>(y) * W + x) * 3];
    }

    static std::map<std::string, IFE_INTERFACE> anims_;
};

std::map<std::string, IFE_INTERFACE> Pictures::anims_;

TEST_F(Pictures, EveryAnimationLoadsWithItsTextures)
{
    for (const std::string &file : contenttest::Animations()) {
        const IFE_INTERFACE &a = anims_[file];
        ASSERT_GT(a.NUMOFLAYERS, 0) << file;
        for (int i = 0; i < a.NUMOFLAYERS; i++) {
            const IFE_LAYER &l = a.LAYERS[i];
            EXPECT_GT(l.KEYS, 0) << file << " layer " << l.LAYERNAME;
            if (!contenttest::SpecialTexture(l.TEXTURENAME)) {
                EXPECT_NE(0, l.TEXTURE) << file << " layer " << l.LAYERNAME << " has no texture";
            }
            for (int k = 1; k < l.KEYS; k++)
                EXPECT_LE(l.KEY[k - 1].TIME, l.KEY[k].TIME) << file << " layer " << l.LAYERNAME << " key " << k;
        }
    }
}

// A particle moves by less than 4 pixels in x and y per frame, and only onto
// a lit pixel; a lit pixel of one frame with no lit pixel of the next frame
// within 3 pixels would strand the particles on it (the precomputation would
// search for ever). Every frame also needs room for 20000 particles.
TEST_F(Pictures, PartPicturesNeverStrandAParticle)
{
    for (const contenttest::PartPicture &part : contenttest::PartPictures()) {
        SCOPED_TRACE(part.file);
        std::vector<uint8_t> previous;
        long fewest = -1, stranded = 0;
        int firstStranded = -1;
        for (int f = 0; f < part.frames; f++) {
            std::vector<uint8_t> lit = Lit(Draw(part.file, static_cast<float>(f)));
            const long n = Count(lit);
            if (fewest < 0 || n < fewest)
                fewest = n;
            if (!previous.empty()) {
                const long s = cg::strandedPixels(previous, lit, W, H, 3);
                if (s && firstStranded < 0)
                    firstStranded = f - 1;
                stranded += s;
            }
            previous = std::move(lit);
        }
        EXPECT_GE(fewest, 5000) << "a frame with too few lit pixels";
        EXPECT_EQ(0, stranded) << "first stranding after frame " << firstStranded;
    }
}

// The contact sheets and contentgen --check draw on the CPU; they are only
// worth something if that picture matches the show's renderer.
TEST_F(Pictures, CpuPictureMatchesTheRenderer)
{
    std::string error;
    cg::Content content = cg::buildContent(
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        error);
    ASSERT_EQ("", error);
    for (const cg::Anim &a : content.anims) {
        const int frames = cg::precomputedFrames(a.file);
        if (frames == 0)
            continue;
        for (int f : {0, frames / 3, frames - 1}) {
            cg::Frame cpu(W, H);
            cg::render(a, content.textures, static_cast<float>(f), cpu);
            std::vector<uint8_t> gl = Draw(a.file, static_cast<float>(f));
            // Compared where the red channel is at least 100: the faint rims that
            // GL's mipmap filtering adds along edges are not part of the shape.
            long both = 0, differ = 0, solid = 0;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    const bool mine = cpu.redByte(x, y) >= 100, theirs = Px(gl, x, y)[0] >= 100;
                    both += mine && theirs, differ += mine != theirs, solid += theirs;
                }
            EXPECT_GT(both, 5000) << a.file << " frame " << f;
            EXPECT_LT(differ, solid / 20) << a.file << " frame " << f;
        }
    }
}

TEST_F(Pictures, LoadingBarGrowsWithTheLoadingTime)
{
    // The bar's band: canvas y 289..311, that is rows 181..194 of 450.
    auto barArea = [&](float t) {
        std::vector<uint8_t> rgb = Draw("loading.ife", t);
        long n = 0;
        for (int y = 181; y <= 194; y++)
            for (int x = 0; x < W; x++)
                n += Px(rgb, x, y)[0] > 40;
        return n;
    };
    long previous = barArea(0);
    for (float t : {250.f, 500.f, 750.f, 1000.f}) {
        const long n = barArea(t);
        EXPECT_GT(n, previous) << "time " << t;
        previous = n;
    }
    // The title is there from the first step.
    std::vector<uint8_t> first = Lit(Draw("loading.ife", 7.8125f));
    EXPECT_GT(Count(first), 2000);
}

TEST_F(Pictures, FadesAndFrameOverlay)
{
    struct Case {
        const char *file;
        float time;
        bool dark; // centre turned black over a white picture
    };
    const Case cases[] = {
        {"fadein.ife", 0, true},     // the show starts on black
        {"fadein.ife", 5000, false}, // and is clear after a few seconds
        {"fadeout.ife", 0, false},   // clear when the fade-out starts
        {"fadeout.ife", 1448, true}, // black at the end of the show (185000 ms)
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> rgb = Draw(c.file, c.time, 1.f);
        const uint8_t *p = Px(rgb, W / 2, H / 2);
        if (c.dark) {
            EXPECT_LE(p[0] + p[1] + p[2], 6) << c.file << " at " << c.time;
        } else {
            EXPECT_EQ(255 * 3, p[0] + p[1] + p[2]) << c.file << " at " << c.time;
        }
    }
    // The frame leaves the middle of a picture as it was and draws near the
    // edges.
    std::vector<uint8_t> grey = Draw("keret.ife", 500, 0.25f);
    const uint8_t *centre = Px(grey, W / 2, H / 2);
    EXPECT_NEAR(64, centre[0], 1);
    std::vector<uint8_t> black = Lit(Draw("keret.ife", 500));
    long border = 0, inside = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const bool edge = x < 45 || x >= W - 45 || y < 45 || y >= H - 45;
            (edge ? border : inside) += black[static_cast<size_t>(y) * W + x];
        }
    EXPECT_GT(border, 1000);
    EXPECT_EQ(0, inside);
}

} // namespace
