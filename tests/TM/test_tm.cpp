// Texture cache: loading by file name and from bitmaps, filters, cache hits,
// reloads, removal and the errors for unknown names. GL under Xvfb.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "GLTable.h"
#include "TM.h"
#include "XvfbSession.h"

namespace {

// The image directory and tmInit are set up once for the suite, while the window is opened and
// tmDone called for each test. Tests therefore start with an empty cache and a new GL window, but
// share the saved PNG.
class TM : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes running side by side out of each other's directory.
        dir_ = std::string(QV_BINARY_DIR) + "/tm-images-" + std::to_string(getpid());
        std::filesystem::create_directories(dir_);
        txInit(nullptr);
        // A 4 x 2 image with distinct pixels, written with TL's PNG writer.
        txBitmap *b = txCreateDummy(TXBGR, 4, 2);
        // Steps of 10 stay distinct up to index 25 (250); beyond that the byte wraps.
        for (int i = 0; i < b->imagesize[0]; ++i)
            b->image[0][i] = static_cast<unsigned char>(i * 10);
        ASSERT_EQ(0, txSave(TXPNG, (dir_ + "/tm-a.png").c_str(), b));
        txFree(&b);
        // Opening the directory as a file pack lets the tests load "tm-a.png" without its path.
        ASSERT_EQ(0, SYS_FilePackOpen(dir_.c_str()));
        tmInit();
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    void SetUp() override
    {
        QVTEST_REQUIRE_DISPLAY();
        ASSERT_TRUE(win_.open(64, 64)) << win_.error();
    }
    void TearDown() override
    {
        // Must come before the window closes, while there is still a GL context in which to delete
        // textures.
        tmDone();
        win_.close();
    }
    // Queries whichever texture is bound, so the call under test has to leave the right one bound.
    // If GL rejects the query, v stays -1, which matches no filter or wrap constant.
    static GLint Param(GLenum p)
    {
        GLint v = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, p, &v);
        return v;
    }
    static GLint LevelWidth(int level)
    {
        GLint v = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &v);
        return v;
    }
    static std::string dir_;
    qvtest::GLTestWindow win_;
};
std::string TM::dir_;

// Bytes count up from seed and wrap at 256: an 8 x 8 bitmap with seed 1 ends in 0. The caller owns
// the result.
txBitmap *Rgba(int w, int h, unsigned char seed)
{
    txBitmap *b = txCreateDummy(2, w, h);
    for (int i = 0; i < b->imagesize[0]; ++i)
        b->image[0][i] = static_cast<unsigned char>(seed + i);
    return b;
}

TEST_F(TM, LoadUploadsTheImageAndCacheHitsKeepTheFirstFilter)
{
    int h1 = tmLoad("tm-a.png", 0);
    ASSERT_GT(h1, 0);
    TM_Node_t *n = tmGetNode("tm-a.png");
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(1, n->regs);
    EXPECT_EQ(1, n->uploaded);
    ASSERT_NE(nullptr, n->bmp);
    EXPECT_EQ(4, n->bmp->width);

    // Asks for filter 3 on a texture loaded with 0. The hit adds a registration but leaves type
    // and the GL filters as the first load set them.
    int h2 = tmLoad("tm-a.png", 3);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(2, n->regs);
    EXPECT_EQ(0, n->type);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(h1, bound) << "a cache hit binds the texture";
    EXPECT_EQ(GL_NEAREST, Param(GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GL_NEAREST, Param(GL_TEXTURE_MAG_FILTER));
    EXPECT_EQ(h1, tmGetHandle("tm-a.png"));
    EXPECT_EQ(n->bmp, tmGetBitmap("tm-a.png"));
}

TEST_F(TM, LoadedPixelsReachGL)
{
    ASSERT_GT(tmLoad("tm-a.png", 1), 0);
    txBitmap *b = tmGetBitmap("tm-a.png");
    // Sized for the RGBA readback below, 4 bytes a pixel whatever the bitmap's depth: 4 x 2 pixels
    // need 32.
    std::vector<unsigned char> back(static_cast<size_t>(b->width) * b->height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    const int B = b->bpp / 8;
    for (int i = 0; i < b->width * b->height; ++i) {
        // Whatever byte order the loader chose, GL must see the same bytes as
        // the bitmap holds under its own pixel format.
        const unsigned char *p = b->image[0] + static_cast<size_t>(i) * B;
        const unsigned char *q = back.data() + static_cast<size_t>(i) * 4;
        // With subtype 1 the bitmap's first byte is compared with GL's blue, otherwise with red.
        // Green is in the middle either way.
        if (b->subtype == 1) {
            EXPECT_EQ(p[2], q[0]);
            EXPECT_EQ(p[0], q[2]);
        } else {
            EXPECT_EQ(p[0], q[0]);
            EXPECT_EQ(p[2], q[2]);
        }
        EXPECT_EQ(p[1], q[1]);
    }
}

TEST_F(TM, MissingImageFailsAndLeavesNoNode)
{
    EXPECT_EQ(-1, tmLoad("no-such-image.png", 1));
    EXPECT_EQ(ERRTLWRONGBITMAPTYPE, errGetLastError());
    EXPECT_EQ(nullptr, tmGetNode("no-such-image.png"));
    // The whole list must be empty, not just free of this name; that holds because the previous
    // test's TearDown emptied the cache.
    EXPECT_EQ(nullptr, TM_List);
}

TEST_F(TM, FilterTable)
{
    struct Case {
        int type;
        GLint mag, min;
        bool levels; // a mipmap chain was built
    } cases[] = {
        {0, GL_NEAREST, GL_NEAREST, false},
        {1, GL_LINEAR, GL_LINEAR, false},
        {2, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, true},
        {3, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.type);
        txBitmap *b = Rgba(8, 8, 1);
        // A separate name per case makes each load create its own node.
        std::string name = "filter-" + std::to_string(c.type);
        ASSERT_GT(tmLoadFromBitmap(name.c_str(), b, c.type), 0);
        EXPECT_EQ(c.mag, Param(GL_TEXTURE_MAG_FILTER));
        EXPECT_EQ(c.min, Param(GL_TEXTURE_MIN_FILTER));
        EXPECT_EQ(GL_CLAMP, Param(GL_TEXTURE_WRAP_S));
        EXPECT_EQ(GL_CLAMP, Param(GL_TEXTURE_WRAP_T));
        EXPECT_EQ(8, LevelWidth(0));
        if (c.levels) {
            // Widths halve 8, 4, 2, 1, so level 3 is 1 wide just when the chain was built to its
            // end.
            EXPECT_EQ(1, LevelWidth(3));
        }
        // Unloaded first, since the node still refers to the bitmap freed next.
        tmUnload(name.c_str());
        txFree(&b); // the caller's bitmap outlives its node
    }
}

TEST_F(TM, BitmapNodesReuploadAndKeepTheCallersBitmap)
{
    txBitmap *a = Rgba(2, 2, 0), *b = Rgba(2, 2, 100);
    ASSERT_GT(tmLoadFromBitmap("text", a, 1), 0);
    // Unlike a tmLoad hit, a second load from a bitmap takes over the new filter, so type goes
    // from 1 to 0 while regs rises to 2.
    ASSERT_GT(tmLoadFromBitmap("text", a, 0), 0);
    TM_Node_t *n = tmGetNode("text");
    EXPECT_EQ(2, n->regs);
    EXPECT_EQ(0, n->type);
    EXPECT_EQ(GL_NEAREST, Param(GL_TEXTURE_MIN_FILTER));

    // Reload with the node's own bitmap keeps it; with another one the old
    // one is released and the new pixels are in GL.
    EXPECT_EQ(0, tmReloadFromBitmap("text", a));
    EXPECT_EQ(a, n->bmp);
    EXPECT_EQ(a->image[0][0], 0);
    // The cache frees the old bitmap here, so from now on `a` must not be dereferenced or freed;
    // just `b` is freed at the end.
    EXPECT_EQ(0, tmReloadFromBitmap("text", b));
    EXPECT_EQ(b, n->bmp);
    // Passes the pointer value alone; -1 means it is no longer an allocated block.
    EXPECT_EQ(-1, SYS_MemSize(a)) << "the replaced bitmap was released";
    unsigned char back[16];
    // Binds the texture again, because glGetTexImage reads the bound one. The 2 x 2 RGBA image
    // fills the 16 bytes exactly.
    ASSERT_EQ(0, tmActivate("text"));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(0, memcmp(back, b->image[0], 16));

    EXPECT_EQ(0, tmReload("text"));
    EXPECT_EQ(1, n->uploaded);
    // A single unload removes the node even though it was loaded twice.
    EXPECT_EQ(0, tmUnload("text"));
    EXPECT_EQ(nullptr, tmGetNode("text"));
    EXPECT_EQ(100, b->image[0][0]) << "unloading leaves the caller's bitmap alone";
    txFree(&b);
}

TEST_F(TM, UnknownNamesFailWithNotFound)
{
    // The functions share one signature, so a table can drive them. The lambda captures nothing
    // and so converts to the same pointer type; its null bitmap must still give not-found, as the
    // name is unknown.
    struct Case {
        const char *what;
        int (*call)(const char *);
    } cases[] = {
        {"tmUnload", tmUnload},
        {"tmReload", tmReload},
        {"tmActivate", tmActivate},
        {"tmGetHandle", tmGetHandle},
        {"tmReloadFromBitmap", [](const char *n) { return tmReloadFromBitmap(n, nullptr); }},
    };
    for (auto &c : cases) {
        EXPECT_EQ(-1, c.call("unknown")) << c.what;
        EXPECT_EQ(ERRNOTFOUND, errGetLastError()) << c.what;
    }
    EXPECT_EQ(nullptr, tmGetBitmap("unknown"));
    EXPECT_EQ(ERRNOTFOUND, errGetLastError());
    // Here the missing bitmap is the error, with a different code from an unknown name.
    EXPECT_EQ(-1, tmLoadFromBitmap("x", nullptr, 1));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

TEST_F(TM, NamesCompareExactly)
{
    // With the image in the cache, the lookup below can miss just because of letter case.
    ASSERT_GT(tmLoad("tm-a.png", 1), 0);
    EXPECT_EQ(nullptr, tmGetNode("TM-A.png"));
    EXPECT_EQ(ERRNOTFOUND, errGetLastError());
}

} // namespace
