// contentgen's own pieces: the ".ife" text it writes reads back through the
// animation reader with the same values, the stranding measure, and
// deterministic output.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IFE.h"
#include "anim.h"
#include "scenes.h"

namespace {

TEST(Generator, IfeTextReadsBackThroughTheAnimationReader)
{
    cg::Anim a;
    a.file = "t.ife";
    a.header = 7;
    cg::Layer l;
    l.texture = "title.png";
    l.name = "two words";
    l.blend = cg::ERASE;
    cg::Key k;
    k.time = 12, k.x = -0.0004f, k.y = 719.9996f, k.curve = cg::EASE_IN, k.angle = -1234.5678f;
    k.w = 0.001f, k.h = 1e6f, k.r = 255, k.g = 0.5f, k.b = 0, k.a = 128;
    l.keys.push_back(k);
    l.then(310, [](cg::Key &n) { n.x = 3.25f; });
    a.layers.push_back(l);

    const std::string path = std::filesystem::temp_directory_path() / ("cg-" + std::to_string(getpid()) + ".ife");
    std::ofstream(path) << cg::ifeText(a);
    SYS_File_t *f = SYS_FileOpen(path.c_str(), 8);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ("1", READVALUE(f));
    EXPECT_EQ("7", READVALUE(f));
    EXPECT_EQ("title.png", READVALUE(f));
    READVALUE(f); // texture path line
    EXPECT_EQ("two words", READVALUE(f));
    EXPECT_EQ("2", READVALUE(f));
    EXPECT_EQ("5", READVALUE(f));
    const std::string first = READVALUE(f), second = READVALUE(f);
    SYS_FileClose(f);
    std::filesystem::remove(path);

    const float want[11] = {12, 0, 720, 2, -1234.568f, 0.001f, 1e6f, 255, 0.5f, 0, 128};
    for (int i = 0; i < 11; i++)
        EXPECT_FLOAT_EQ(want[i], VV(first, i + 1)) << "field " << i + 1 << " of " << first;
    EXPECT_EQ("", VS(first, 12)); // exactly eleven fields
    EXPECT_FLOAT_EQ(310, VV(second, 1));
    EXPECT_FLOAT_EQ(3.25f, VV(second, 2));
}

TEST(Generator, StrandedPixelsCountsWhatCannotReachTheNextFrame)
{
    // A 3x3 lit square moved by (dx, dy) between two frames of 20x20.
    struct Case {
        int dx, dy;
        long stranded;
    };
    const Case cases[] = {{0, 0, 0}, {3, 0, 0}, {0, -3, 0}, {3, 3, 0}, {4, 0, 3}, {0, 5, 6}, {-6, 4, 9}};
    for (const Case &c : cases) {
        std::vector<uint8_t> from(400, 0), to(400, 0);
        for (int y = 8; y < 11; y++)
            for (int x = 8; x < 11; x++) {
                from[y * 20 + x] = 1;
                to[(y + c.dy) * 20 + x + c.dx] = 1;
            }
        EXPECT_EQ(c.stranded, cg::strandedPixels(from, to, 20, 20, 3)) << c.dx << "," << c.dy;
    }
    // A frame that goes dark strands everything that was lit.
    std::vector<uint8_t> lit(400, 1), dark(400, 0);
    EXPECT_EQ(400, cg::strandedPixels(lit, dark, 20, 20, 3));
}

TEST(Generator, KeysInterpolateLikeTheRenderer)
{
    cg::Layer l;
    cg::Key k;
    k.time = 0, k.x = 0, k.curve = cg::EASE_OUT;
    l.keys.push_back(k);
    l.then(100, [](cg::Key &n) { n.x = 100, n.curve = cg::LINEAR; });
    l.then(100, [](cg::Key &n) { n.x = 500; }); // two keys on one time
    cg::Key out;
    struct Case {
        float t, x;
    };
    for (const Case &c :
         {Case{-10, 0}, Case{50, 100 * std::sin(static_cast<float>(M_PI) / 4)}, Case{100, 500}, Case{1000, 500}}) {
        ASSERT_TRUE(cg::keyAt(l, c.t, out));
        EXPECT_NEAR(c.x, out.x, 1e-3) << "time " << c.t;
    }
    EXPECT_FALSE(cg::keyAt(cg::Layer{}, 0, out));
}

TEST(Generator, OutputIsDeterministic)
{
    std::string e1, e2;
    const cg::Fonts fonts{"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    cg::Content a = cg::buildContent(fonts, e1), b = cg::buildContent(fonts, e2);
    ASSERT_EQ("", e1);
    ASSERT_EQ(a.anims.size(), b.anims.size());
    for (size_t i = 0; i < a.anims.size(); i++)
        EXPECT_EQ(cg::ifeText(a.anims[i]), cg::ifeText(b.anims[i]));
    ASSERT_EQ(a.textures.size(), b.textures.size());
    for (const auto &[name, g] : a.textures)
        EXPECT_TRUE(g.px == b.textures[name].px) << name;
    // Every image an animation names is among the generated ones.
    for (const cg::Anim &anim : a.anims)
        for (const cg::Layer &l : anim.layers)
            if (l.texture != "white.tga") {
                EXPECT_EQ(1u, a.textures.count(l.texture)) << anim.file << ": " << l.texture;
            }
}

TEST(Generator, MissingFontIsReported)
{
    std::string error;
    cg::buildContent({"/nonexistent/font.ttf", "/nonexistent/font.ttf"}, error);
    EXPECT_NE(std::string::npos, error.find("/nonexistent/font.ttf")) << error;
}

} // namespace
