// IFE_LOAD, READVALUE and IFE_FREE on files written by the tests: values and
// comments, key lines, special texture names, shared images and the texture
// path, early ends, and the fatal messages for broken files.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../Base/test_file_support.h"
#include "AddressSpace.h"
#include "ife_local.h"
#include "texture_fixture.h"
#include "txman.h"

using ::testing::HasSubstr;

namespace {

::testing::Environment *const xvfb_env = ::testing::AddGlobalTestEnvironment(new qvtest::XvfbEnvironment);
::testing::Environment *const tex_env = ::testing::AddGlobalTestEnvironment(new qvtest::TextureEnvironment);

class IfeLoad : public qvtest::GLSuite {
protected:
    void SetUp() override
    {
        GLSuite::SetUp();
        if (IsSkipped())
            return;
        TXMAN_RELEASE_ALL();
        ASSERT_FALSE(dir_.path().empty());
        std::filesystem::create_directories(dir_ / "img");
        qvtest::WriteSolidTGA(dir_ / "img/a.tga", 2, 2, 255, 0, 0);
        qvtest::WriteSolidTGA(dir_ / "a.tga", 2, 2, 0, 255, 0);
        qvtest::WriteSolidTGA(dir_ / "buf0.jpg", 2, 2, 0, 0, 255); // a TGA under that name
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        IFE_FREE(scene_);
        TXMAN_RELEASE_ALL();
        for (int32_t &b : IFE_BUFFERS)
            b = 0;
        PLN_FRAME_BUFFER_TEXTURE = PLN_GLOW_TEXTURE = 0;
    }
    std::string File(const std::string &name, const std::string &text)
    {
        qvtest::WriteText(dir_ / name, text);
        return dir_ / name;
    }
    static int LiveNode(int32_t id)
    {
        for (int i = 0; i <= MAXTEXTURES; i++)
            if (!TEXTURES[i].EMPTY && TEXTURES[i].UPLOADED && TEXTURES[i].TEXTURE == id)
                return i;
        return -1;
    }

    qvtest::TempDir dir_;
    IFE_INTERFACE scene_{};
};

TEST_F(IfeLoad, ReadValueSkipsCommentsTrimsAndEndsEmpty)
{
    std::string long_line(300, 'x');
    std::string path = File("values.txt", "# comment\n"
                                          "\n"
                                          "  x  \n"
                                          "#c\r\n"
                                          "\ty\t\r\n"
                                          " # not a comment\n"
                                          "#\n" +
                                              long_line + "\n");
    SYS_File_t *f = SYS_FileOpen(path.c_str(), FILE_R | FILE_TEXT);
    ASSERT_NE(f, nullptr);
    const std::string expected[] = {"", "x", "y", "# not a comment", std::string(255, 'x'), "", ""};
    for (const std::string &e : expected)
        EXPECT_EQ(READVALUE(f), e);
    SYS_FileClose(f);
}

TEST_F(IfeLoad, HeaderLayersKeysAndSpecialNames)
{
    PLN_FRAME_BUFFER_TEXTURE = 55;
    PLN_GLOW_TEXTURE = 66;
    IFE_BUFFERS[3] = 123;
    std::string path = File("scene.ife", "# an animation\n"
                                         "5\r\n"
                                         "7\n"
                                         "white.tga\n"
                                         "some/path\n"
                                         "  # layer name, not a comment  \n"
                                         "3\n"
                                         "2\n"
                                         "100 640 360 0 45 200 100 255 255 255 128\n"
                                         "# between keys\n"
                                         "100  640 360\n"
                                         "13.5 1,5 2 2.5\n"
                                         "RT\n"
                                         "\n"
                                         "B\n"
                                         "1\n"
                                         "-255\n"
                                         "1 2 3 4 5 6 7 8 9 10 11\n"
                                         "GLOW\n\nC\n0\n300\n"
                                         "BUF3.JPG\n\nD\n0\n7\n"
                                         "BUF9.JPG\n\nE\n0\n0\n");
    IFE_LOAD(scene_, path, "");
    ASSERT_EQ(scene_.NUMOFLAYERS, 5);
    EXPECT_EQ(scene_.KEYS, 7);
    const IFE_LAYER &l0 = scene_.LAYERS[0];
    EXPECT_EQ(l0.TEXTURENAME, "white.tga");
    EXPECT_EQ(l0.TEXTUREPATH, "some/path");
    EXPECT_EQ(l0.LAYERNAME, "# layer name, not a comment");
    EXPECT_EQ(l0.TEXTURE, 0);
    EXPECT_EQ(l0.BLEND, 2);
    ASSERT_EQ(l0.KEYS, 3);
    EXPECT_EQ(l0.KEY[0].TIME, 100);
    EXPECT_FLOAT_EQ(l0.KEY[0].ANGLE, 45);
    EXPECT_FLOAT_EQ(l0.KEY[0].A, 128);
    EXPECT_FLOAT_EQ(l0.KEY[1].X, 0);
    EXPECT_FLOAT_EQ(l0.KEY[1].Y, 640);
    EXPECT_EQ(l0.KEY[1].INTERPOLATION, 104);
    EXPECT_EQ(l0.KEY[2].TIME, 14);
    EXPECT_FLOAT_EQ(l0.KEY[2].X, 0); // decimal comma
    EXPECT_EQ(l0.KEY[2].INTERPOLATION, 2);

    const IFE_LAYER &l1 = scene_.LAYERS[1];
    EXPECT_EQ(l1.TEXTURENAME, "RT");
    EXPECT_EQ(l1.TEXTUREPATH, "");
    EXPECT_EQ(l1.TEXTURE, 55);
    EXPECT_EQ(l1.BLEND, 1); // low byte of -255
    ASSERT_EQ(l1.KEYS, 1);
    EXPECT_FLOAT_EQ(l1.KEY[0].A, 11);

    EXPECT_EQ(scene_.LAYERS[2].TEXTURE, 66);
    EXPECT_EQ(scene_.LAYERS[2].BLEND, 300 & 0xFF);
    EXPECT_EQ(scene_.LAYERS[2].KEY, nullptr);
    EXPECT_EQ(scene_.LAYERS[3].TEXTURE, 123);
    EXPECT_EQ(scene_.LAYERS[4].TEXTURE, 0);
    // Nothing went to the texture manager.
    for (int i = 0; i <= MAXTEXTURES; i++)
        EXPECT_TRUE(TEXTURES[i].EMPTY);
}

TEST_F(IfeLoad, ImagesAreSharedAndTakeThePathArgument)
{
    const std::string layer = "\n\nname\n1\n0\n0 1 2 3 4 5 6 7 8 9 10\n";
    std::string path = File("two.ife", "2\n0\na.tga" + layer + "a.tga" + layer);
    IFE_LOAD(scene_, path, dir_ / "img");
    ASSERT_EQ(scene_.NUMOFLAYERS, 2);
    int32_t tex = scene_.LAYERS[0].TEXTURE;
    ASSERT_NE(tex, 0);
    EXPECT_EQ(scene_.LAYERS[1].TEXTURE, tex);
    int node = LiveNode(tex);
    ASSERT_GE(node, 0);
    EXPECT_EQ(TEXTURES[node].NAME, dir_ / "img/a.tga");
    EXPECT_EQ(TEXTURES[node].TEXTTYPE, MIPMAP_LINEAR);
    EXPECT_EQ(TEXTURES[node].REQS, 2);
    // The loaded texture got clamped edges.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);

    // A second animation naming the same image shares the texture too.
    IFE_INTERFACE other{};
    IFE_LOAD(other, path, dir_ / "img");
    EXPECT_EQ(other.LAYERS[0].TEXTURE, tex);
    EXPECT_EQ(TEXTURES[node].REQS, 4);
    IFE_FREE(other);

    IFE_FREE(scene_);
    EXPECT_EQ(scene_.NUMOFLAYERS, 0);
    EXPECT_EQ(scene_.LAYERS, nullptr);
    EXPECT_EQ(scene_.KEYS, 0);
    EXPECT_TRUE(TEXTURES[node].EMPTY);
    EXPECT_FALSE(glIsTexture(static_cast<GLuint>(tex)));
}

TEST_F(IfeLoad, EmptyPathArgumentUsesNamesAsTheyStand)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    std::string path = File("plain.ife", "2\n0\na.tga\n\nA\n0\n0\nbuf0.jpg\n\nB\n0\n0\n");
    IFE_LOAD(scene_, "plain.ife", "");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(scene_.NUMOFLAYERS, 2);
    int node = LiveNode(scene_.LAYERS[0].TEXTURE);
    ASSERT_GE(node, 0);
    EXPECT_EQ(TEXTURES[node].NAME, "a.tga");
    // The lower-case buf0.jpg is an ordinary image file.
    node = LiveNode(scene_.LAYERS[1].TEXTURE);
    ASSERT_GE(node, 0);
    EXPECT_EQ(TEXTURES[node].NAME, "buf0.jpg");
}

TEST_F(IfeLoad, FreeReleasesOnlyWhatTheLoadTook)
{
    // The host's frame copy lives in the texture manager and sits in slot 0.
    int32_t host = TXMAN_LOAD(dir_ / "a.tga", NEAREST);
    IFE_BUFFERS[0] = host;
    std::string path = File("buf.ife", "2\n0\nBUF0.JPG\n\nA\n0\n0\nBUF0.JPG\n\nB\n0\n0\n");
    IFE_LOAD(scene_, path, "");
    EXPECT_EQ(scene_.LAYERS[0].TEXTURE, host);
    IFE_FREE(scene_);
    int node = LiveNode(host);
    ASSERT_GE(node, 0);
    EXPECT_EQ(TEXTURES[node].REQS, 1);
}

TEST_F(IfeLoad, NoLayersAndEarlyEnds)
{
    IFE_LOAD(scene_, File("none.ife", "0\n3\n"), "");
    EXPECT_EQ(scene_.NUMOFLAYERS, 0);
    EXPECT_EQ(scene_.LAYERS, nullptr);
    EXPECT_EQ(scene_.KEYS, 3);
    IFE_FREE(scene_);

    // Three keys promised, one given: the others are all zero. The count is
    // still within what the bytes left could hold (three empty lines).
    IFE_LOAD(scene_, File("short.ife", "1\n0\nwhite.tga\n\nname\n3\n0\n100 5 5"), "");
    ASSERT_EQ(scene_.NUMOFLAYERS, 1);
    ASSERT_EQ(scene_.LAYERS[0].KEYS, 3);
    EXPECT_EQ(scene_.LAYERS[0].KEY[0].TIME, 100);
    EXPECT_FLOAT_EQ(scene_.LAYERS[0].KEY[0].Y, 5);
    for (int k = 1; k < 3; k++) {
        EXPECT_EQ(scene_.LAYERS[0].KEY[k].TIME, 0);
        EXPECT_FLOAT_EQ(scene_.LAYERS[0].KEY[k].X, 0);
        EXPECT_FLOAT_EQ(scene_.LAYERS[0].KEY[k].A, 0);
    }
    IFE_FREE(scene_);

    // As many keys as bytes left: each an empty line, each an all-zero key.
    IFE_LOAD(scene_, File("empty-keys.ife", "1\n0\nwhite.tga\n\nname\n2\n0\n\n\n"), "");
    ASSERT_EQ(scene_.NUMOFLAYERS, 1);
    ASSERT_EQ(scene_.LAYERS[0].KEYS, 2);
    EXPECT_EQ(scene_.LAYERS[0].KEY[1].TIME, 0);
}

using IfeLoadDeathTest = IfeLoad;

TEST_F(IfeLoadDeathTest, BrokenFilesEndWithAMessageNamingFileAndLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"abc\n0\n", ", line 1: the number of layers is not an integer (\"abc\")."},
        {"# c\n  # x\n0\n", ", line 2: the number of layers is not an integer (\"# x\")."},
        {"1\nx\n", ", line 2: the header value is not an integer (\"x\")."},
        {"1\n0\nwhite.tga\n\nL\n2.5\n0\n", ", line 6: the number of keys is not an integer (\"2.5\")."},
        {"1\n0\nwhite.tga\n\nL\n1\n1,5\n", ", line 7: the blend mode is not an integer (\"1,5\")."},
        {"1\n0\nwhite.tga\n\nL\n\n0\n", ", line 6: the number of keys is not an integer (\"\")."},
        {"-1\n0\n", ", line 1: the number of layers is negative (-1)."},
        {"1\n", ", the file ends before the header value."},
        {"1\n0\nwhite.tga\n\nL\n", ", the file ends before the number of keys."},
        // A layer needs a texture name: comment lines keep the byte count up,
        // so only the missing value itself can tell.
        {"2\n0\n# first layer\nwhite.tga\n\nL\n0\n0\n# the second layer is missing\n",
         ", the file ends before the texture name of layer 2."},
        {"1\n0\n\n\nL\n0\n0\n", ", line 3: the texture name of layer 1 is empty."},
        // Counts the rest of the file cannot describe: every layer needs its
        // five lines, every key a line, each line at least one byte.
        {"13330113\n2",
         ", line 1: the number of layers (13330113) is more than the rest of the file can describe (0 bytes)."},
        {"13330113\n2\n",
         ", line 1: the number of layers (13330113) is more than the rest of the file can describe (0 bytes)."},
        {"# c\n4\n0\nwhite.tga\n\nL\n0\n0\n",
         ", line 2: the number of layers (4) is more than the rest of the file can describe (17 bytes)."},
        {"1\n0\nwhite.tga\n\nL\n2000000000\n0\n",
         ", line 6: the number of keys (2000000000) is more than the rest of the file can describe (0 bytes)."},
        {"1\n0\nwhite.tga\n\nL\n3\n0\n\n\n",
         ", line 6: the number of keys (3) is more than the rest of the file can describe (2 bytes)."},
        // The keys of a layer that is not the last leave room for the layers after it.
        {"2\n0\nwhite.tga\n\nL\n20\n0\nk\nk\nwhite.tga\n\nL\n0\n0\n",
         ", line 6: the number of keys (20) is more than the rest of the file can describe (21 bytes)."},
    };
    for (const Case &c : cases) {
        std::string path = File("broken.ife", c.text);
        EXPECT_EXIT(IFE_LOAD(scene_, path, ""), ::testing::ExitedWithCode(1), HasSubstr("Error in " + path + c.message))
            << c.text;
    }
}

// IFE_TRYLOAD gives the message IFE_LOAD would end the program with, and
// leaves the record as it was: a loaded animation stays usable, and what the
// failed load took (layers, keys, texture references) is released.
TEST_F(IfeLoad, TryLoadReportsTheMessageAndKeepsTheRecord)
{
    const std::string images = dir_.path();
    IFE_LOAD(scene_, File("good.ife", "1\n7\na.tga\n\nL\n1\n2\n0 1 2 0 0 10 10 255 255 255 255\n"), images);
    ASSERT_EQ(scene_.NUMOFLAYERS, 1);
    const int32_t good_texture = scene_.LAYERS[0].TEXTURE;
    const int good_node = LiveNode(good_texture);
    ASSERT_GE(good_node, 0);
    struct Case {
        const char *text;
        std::string message;
    } cases[] = {
        {"2\n0\na.tga\n\nL\nx\n0\n", ", line 6: the number of keys is not an integer (\"x\")."},
        {"2\n0\na.tga\n\nL\n0\n0\nnothere.tga\n\nL\n0\n0\n",
         "Error occoured ! Texture Loader Error. ( " + (dir_ / "nothere.tga") + " ) File not found. ("},
    };
    for (const Case &c : cases) {
        const std::string path = File("broken.ife", c.text);
        std::string message;
        EXPECT_FALSE(IFE_TRYLOAD(scene_, path, images, &message)) << c.text;
        EXPECT_THAT(message, HasSubstr(c.message)) << c.text;
        EXPECT_THAT(message, HasSubstr(path)) << "the message names the animation";
        EXPECT_EQ(scene_.NUMOFLAYERS, 1) << c.text;
        EXPECT_EQ(scene_.KEYS, 7) << c.text;
        EXPECT_EQ(scene_.LAYERS[0].TEXTURE, good_texture) << c.text;
        EXPECT_EQ(TEXTURES[good_node].REQS, 1) << "the failed load gave back the reference it took";
    }
    // A missing file is the caller's to report: the error callback (the
    // show's "File not found" box) does not hear of it.
    const std::string missing = dir_ / "missing.ife";
    std::string message;
    filetest::ErrorLog calls;
    EXPECT_FALSE(IFE_TRYLOAD(scene_, missing, "", nullptr));
    EXPECT_FALSE(IFE_TRYLOAD(scene_, missing, "", &message));
    EXPECT_EQ(message, "Unable to open " + missing);
    EXPECT_TRUE(filetest::ErrorLog::calls().empty());
    // A complete load overwrites the record without freeing it, as IFE_LOAD.
    IFE_INTERFACE kept = scene_;
    EXPECT_TRUE(IFE_TRYLOAD(scene_, File("none.ife", "0\n3\n"), "", &message));
    EXPECT_EQ(scene_.NUMOFLAYERS, 0);
    EXPECT_EQ(scene_.KEYS, 3);
    EXPECT_EQ(TEXTURES[good_node].REQS, 1);
    IFE_FREE(kept);
}

// The inputs of the fuzz corpus that once allocated for their counts (2.1 GB
// of layers for a 10-byte file): refused with the message, while the address
// space allows little more than the process uses already.
TEST_F(IfeLoadDeathTest, LyingCountsAreRefusedWithoutAllocatingForThem)
{
#ifdef QV_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string corpus = std::string(QV_SOURCE_DIR) + "/tests/fuzz/corpus/ife/";
    for (const char *name : {"claim-layer-count", "claim-key-count"}) {
        std::ifstream in(corpus + name, std::ios::binary);
        ASSERT_TRUE(in.good()) << name;
        const std::string path = File(name, std::string(std::istreambuf_iterator<char>(in), {}));
        EXPECT_EXIT(
            {
                if (!qvtest::LimitAddressSpace(size_t{64} << 20))
                    std::_Exit(2);
                IFE_LOAD(scene_, path, "");
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(1), HasSubstr("is more than the rest of the file can describe"))
            << name;
    }
#endif
}

// The show reads its animations from the pack: there the bytes left are the
// entry's, whose lines keep their line ends.
TEST_F(IfeLoadDeathTest, CountsAreCheckedInPackEntriesToo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string pack =
        File("anims.dat", filetest::makePack({{"qvife-fits.ife", "1\n0\nwhite.tga\n\nname\n2\n0\n\n\n"},
                                              {"qvife-claim.ife", "13330113\n2"}})
                              .bytes());
    ASSERT_EQ(SYS_FilePackOpen(pack.c_str()), 0);
    IFE_LOAD(scene_, "qvife-fits.ife", "");
    ASSERT_EQ(scene_.NUMOFLAYERS, 1);
    EXPECT_EQ(scene_.LAYERS[0].KEYS, 2);
    EXPECT_EXIT(IFE_LOAD(scene_, "qvife-claim.ife", ""), ::testing::ExitedWithCode(1),
                HasSubstr("Error in qvife-claim.ife, line 1: the number of layers (13330113) is more than the rest of "
                          "the file can describe (0 bytes)."));
}

TEST_F(IfeLoadDeathTest, MissingFilesEndTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string missing = dir_ / "missing.ife";
    EXPECT_EXIT(IFE_LOAD(scene_, missing, ""), ::testing::ExitedWithCode(1), HasSubstr("Unable to open " + missing));
    std::string path = File("noimage.ife", "1\n0\nnothere.tga\n\nL\n0\n0\n");
    EXPECT_EXIT(IFE_LOAD(scene_, path, dir_ / "img"), ::testing::ExitedWithCode(1),
                HasSubstr("Error occoured ! Texture Loader Error. ( " + (dir_ / "img/nothere.tga") +
                          " ) File not found. (" + path + ", line 3: image of layer 1)"));
}

} // namespace
