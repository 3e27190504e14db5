// The built driftmarrow.dat: every file the show opens by name is in it, and
// every image an animation names is there and decodes.
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IFE.h"
#include "content_fixture.h"

namespace {

using contenttest::OpenPack;
using contenttest::PackNames;

class Pack : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenPack()) << "cannot open " << QV_DATAPACK; }
};

TEST_F(Pack, HoldsEveryFileTheShowOpensByName)
{
    std::vector<std::string> wanted = {"music.msd", "music.ogg",  "envflare.tga",
                                       "cfg.xml",   "msgbox.xml", "DejaVuSans.ttf"};
    for (int i = 1; i <= 14; i++) {
        char name[16];
        snprintf(name, sizeof name, "%02d.rms", i);
        wanted.push_back(name);
    }
    for (const std::string &a : contenttest::Animations())
        wanted.push_back(a);
    // Every shader source of the repository, under its own name.
    for (const auto &e : std::filesystem::directory_iterator(std::string(QV_SOURCE_DIR) + "/content/shaders"))
        wanted.push_back(e.path().filename().string());

    const std::set<std::string> names = PackNames();
    for (const std::string &w : wanted)
        EXPECT_EQ(1u, names.count(w)) << w << " is missing from the pack";
    // And the file layer finds each of them by plain name, as the show asks.
    for (const std::string &w : wanted)
        EXPECT_EQ(0, SYS_FileExist(w.c_str())) << w;
}

// Every font file a dialog set names (FONTNAME, font-path) is in the pack.
TEST_F(Pack, HoldsTheFontsTheDialogSetsName)
{
    std::set<std::string> fonts;
    for (const char *set : {"cfg.xml", "msgbox.xml"}) {
        SYS_File_t *f = SYS_FileOpen(set, 0);
        ASSERT_NE(nullptr, f) << set;
        std::string text;
        char buf[4096];
        int n;
        while ((n = SYS_FileRead(f, buf, sizeof buf)) > 0)
            text.append(buf, n);
        SYS_FileClose(f);
        const std::regex ttf("[A-Za-z0-9_.-]+\\.[tT][tT][fF]");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), ttf); it != std::sregex_iterator(); ++it)
            fonts.insert(it->str());
    }
    EXPECT_FALSE(fonts.empty()) << "the dialog sets name no font";
    const std::set<std::string> names = PackNames();
    for (const std::string &font : fonts)
        EXPECT_EQ(1u, names.count(font)) << font;
}

// Reads the texture names of an animation file from the pack with the
// animation reader's own value reader.
std::vector<std::string> TextureNames(const std::string &file)
{
    std::vector<std::string> names;
    SYS_File_t *f = SYS_FileOpen(file.c_str(), 8);
    if (!f)
        return names;
    const int layers = std::stoi(READVALUE(f));
    READVALUE(f);
    for (int l = 0; l < layers; l++) {
        names.push_back(READVALUE(f));
        READVALUE(f);
        READVALUE(f);
        const int keys = std::stoi(READVALUE(f));
        READVALUE(f);
        for (int k = 0; k < keys; k++)
            READVALUE(f);
    }
    SYS_FileClose(f);
    return names;
}

TEST_F(Pack, EveryImageAnAnimationNamesDecodes)
{
    int images = 0;
    for (const std::string &anim : contenttest::Animations()) {
        std::vector<std::string> names = TextureNames(anim);
        EXPECT_FALSE(names.empty()) << anim;
        for (const std::string &name : names) {
            if (contenttest::SpecialTexture(name))
                continue;
            txBitmap *b = txLoad(name.c_str());
            ASSERT_NE(nullptr, b) << anim << " names " << name << ", which does not load (error " << txGetResult()
                                  << ")";
            EXPECT_GT(b->width, 0);
            EXPECT_GT(b->height, 0);
            txFree(&b);
            images++;
        }
    }
    EXPECT_GT(images, 0);
}

TEST_F(Pack, ParticleSpriteIsASoftRoundFlare)
{
    txBitmap *b = txLoad("envflare.tga");
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(32, b->bpp);
    const int w = b->width, h = b->height;
    auto alpha = [&](int x, int y) { return b->image[0][(static_cast<size_t>(y) * w + x) * 4 + 3]; };
    EXPECT_GT(alpha(w / 2, h / 2), 200); // bright centre
    EXPECT_EQ(0, alpha(0, 0));           // dark corners
    EXPECT_EQ(0, alpha(w - 1, h - 1));
    EXPECT_GT(alpha(w / 2, h / 2), alpha(w / 2 + w / 4, h / 2)); // falls off outwards
    EXPECT_GT(alpha(w / 2 + w / 4, h / 2), 0);
    txFree(&b);
}

} // namespace
