// The off-screen frame of the unattended modes (its size, its limit, its
// target and band) and the overlapped read-back of the frames through pixel
// buffer objects to a writer thread.
#include "Host.h"
#include "host_local.h"

#include "GLTable.h"
#include "ModernOpenGL.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The check gets the limits as a plain record, so the table runs without a window or a GL context.
// An empty string means the size is accepted; a refusal is one line that names the limit and the
// largest size allowed.
TEST(FrameSize, LargerThanTheRendererAllowsIsRefusedNamingTheLimit)
{
    struct Case {
        HOST_FRAMELIMITS limits;
        int32_t w, h;
        const char *named; // null: accepted
        const char *most;
    };
    // The fields are filled by position: renderbuffer, texture, viewport width, viewport height.
    // The cases below lower them in that order, and the lowest one decides which limit the message
    // names.
    const HOST_FRAMELIMITS llvmpipe = {16384, 16384, 16384, 16384};
    // A size equal to the limit passes and one pixel more is refused. The viewport has a limit per
    // side, so 5000 x 4097 fails by its height and 8193 x 100 by its width, while 8192 x 4096
    // fits.
    const Case cases[] = {
        {llvmpipe, 16384, 16384, nullptr, nullptr},
        {llvmpipe, 64, 36, nullptr, nullptr},
        {llvmpipe, 16385, 100, "(GL_MAX_RENDERBUFFER_SIZE 16384)", "at most 16384 x 16384"},
        {llvmpipe, 100, 20000, "(GL_MAX_RENDERBUFFER_SIZE 16384)", "at most 16384 x 16384"},
        {{8192, 16384, 16384, 16384}, 10000, 100, "(GL_MAX_RENDERBUFFER_SIZE 8192)", "at most 8192 x 8192"},
        {{16384, 4096, 16384, 16384}, 3840, 4097, "(GL_MAX_TEXTURE_SIZE 4096)", "at most 4096 x 4096"},
        {{16384, 16384, 8192, 4096}, 5000, 4097, "(GL_MAX_VIEWPORT_DIMS 8192 x 4096)", "at most 8192 x 4096"},
        {{16384, 16384, 8192, 4096}, 8193, 100, "(GL_MAX_VIEWPORT_DIMS 8192 x 4096)", "at most 8192 x 4096"},
        {{16384, 16384, 8192, 4096}, 8192, 4096, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const std::string line = HOST_FRAMECHECK(c.w, c.h, c.limits);
        if (!c.named) {
            EXPECT_EQ(line, "");
            continue;
        }
        EXPECT_NE(line.find(c.named), std::string::npos) << line;
        EXPECT_NE(line.find(c.most), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << "one line";
    }
    // The table looks for parts of the line; here the whole text is held once, with both sides too
    // large.
    EXPECT_EQ(HOST_FRAMECHECK(20000, 20000, llvmpipe),
              "-width 20000 -height 20000: the frame is larger than this GL renderer allows, at most 16384 x 16384 "
              "(GL_MAX_RENDERBUFFER_SIZE 16384) (see -help)");
}

TEST(FrameSize, BandRowsCentredAndCutToTheArea)
{
    struct Case {
        int32_t w, h, y0, rows;
    };
    // The band has 9/16 of the width in rows, rounded to the nearest, and half of what is left
    // lies below it, rounded down. 1280 x 1024 gives 720 rows from (1024 - 720) / 2 = 152; 400 x
    // 400 gives 225 rows from 87 (87.5 cut); 65 wide gives 36.56, so 37 rows.
    const Case cases[] = {
        {1024, 576, 0, 576},    {1920, 1080, 0, 1080}, {3840, 2160, 0, 2160},
        {1280, 1024, 152, 720}, {1920, 1000, 0, 1000}, // the band of 1080 rows is cut at the top and the bottom
        {400, 400, 87, 225},    {65, 37, 0, 37},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // No case expects -1, so an output that is left unwritten fails the test.
        int32_t y0 = -1, rows = -1;
        HOST_BANDROWS(c.w, c.h, &y0, &rows);
        EXPECT_EQ(y0, c.y0);
        EXPECT_EQ(rows, c.rows);
    }
}

GLint integer(GLenum name)
{
    // glGetIntegerv writes as many values as the name has, up to four for a viewport or a colour,
    // so a single GLint could be overrun.
    GLint v[4] = {};
    glGetIntegerv(name, v);
    return v[0];
}

// A GL window smaller than the frames drawn here.
class FrameGL : public testing::Test {
protected:
    void SetUp() override
    {
        QVTEST_REQUIRE_DISPLAY();
        ASSERT_TRUE(win_.open(64, 64)) << win_.error();
    }
    void TearDown() override
    {
        // The frame ends while the window's context still exists, since its GL objects belong to
        // that context. This also runs after tests that ended the frame themselves or never began
        // one.
        HOST_FRAMEEND();
        win_.close();
    }
    // Fills the bound framebuffer's W x H pixels with the RGBA bytes, bottom row first.
    static void put(int32_t w, int32_t h, const std::vector<uint8_t> &rgba)
    {
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Blending, the depth test and texturing also act on the fragments of glDrawPixels and
        // would change the bytes.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        // With both matrices at identity, (-1, -1) is the lower left corner of the viewport, so
        // the picture starts at pixel (0, 0).
        glRasterPos2f(-1, -1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    // A picture that differs in every pixel and from frame to frame.
    static std::vector<uint8_t> picture(int32_t w, int32_t h, int frame)
    {
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t *p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
                // The cast keeps the low eight bits: x = 60 in frame 1 gives 301, stored as 45.
                p[0] = static_cast<uint8_t>(x * 5 + frame);
                p[1] = static_cast<uint8_t>(y * 7 + frame * 3);
                p[2] = static_cast<uint8_t>(x ^ y ^ (frame * 11));
                // Opaque alpha reads back as 255 even from a target that stores no alpha.
                p[3] = 255;
            }
        return rgba;
    }
    // Rows Y0 .. Y0 + ROWS - 1 of RGBA (bottom row first) as RGB rows from the top.
    static std::vector<uint8_t> band(const std::vector<uint8_t> &rgba, int32_t w, int32_t y0, int32_t rows)
    {
        std::vector<uint8_t> rgb;
        // GL rows run upwards and the writer's rows downwards, so the copy starts at the band's
        // top: Y0 5 with 20 rows takes source row 24 first and row 5 last.
        for (int32_t r = rows - 1; r >= 0; --r)
            for (int32_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb.push_back(rgba[(static_cast<size_t>(y0 + r) * w + x) * 4 + c]);
        return rgb;
    }
    qvtest::GLTestWindow win_;
};

TEST_F(FrameGL, TargetOfTheFrameSizeIsTheScreenUntilItEnds)
{
    const HOST_FRAMELIMITS limits = HOST_FRAMEGLLIMITS();
    EXPECT_GE(limits.RENDERBUFFER, 2048);
    EXPECT_GE(limits.TEXTURE, 2048);
    EXPECT_GE(limits.VIEWPORTW, 2048);
    EXPECT_GE(limits.VIEWPORTH, 2048);
    EXPECT_FALSE(HOST_FRAMEACTIVE());
    EXPECT_EQ(HOST_FRAMEREADBUFFER(), static_cast<uint32_t>(GL_BACK));

    // Larger than the window on both sides.
    ASSERT_TRUE(HOST_FRAMEBEGIN(300, 120));
    EXPECT_TRUE(HOST_FRAMEACTIVE());
    int32_t areaW = 0, areaH = 0;
    HOST_AREA(&areaW, &areaH);
    EXPECT_EQ(areaW, 300);
    EXPECT_EQ(areaH, 120);
    EXPECT_NE(SCREENFRAMEBUFFER, 0u);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(SCREENFRAMEBUFFER));
    EXPECT_EQ(HOST_FRAMEREADBUFFER(), static_cast<uint32_t>(GL_COLOR_ATTACHMENT0_EXT));
    // Every pixel of it holds what is drawn, also beyond the window's 64 x 64.
    const std::vector<uint8_t> pic = picture(300, 120, 1);
    put(300, 120, pic);
    std::vector<uint8_t> back(pic.size());
    glReadBuffer(HOST_FRAMEREADBUFFER());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 300, 120, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    // Compared as a bool, so a failure does not print 144000 bytes.
    EXPECT_TRUE(back == pic);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    HOST_FRAMEEND();
    EXPECT_FALSE(HOST_FRAMEACTIVE());
    EXPECT_EQ(SCREENFRAMEBUFFER, 0u);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
}

TEST_F(FrameGL, ReadBackHandsEveryFrameInOrderWhileTheNextIsDrawn)
{
    const int32_t W = 40, H = 30, Y0 = 5, ROWS = 20;
    ASSERT_TRUE(HOST_FRAMEBEGIN(W, H));
    // Two is the smallest depth accepted here, as one is refused in the last test. Seven frames
    // are more than either depth, so buffers have to be used again.
    for (const int depth : {2, 3}) {
        SCOPED_TRACE(testing::Message() << depth << " buffers");
        std::vector<std::vector<uint8_t>> pictures;
        std::vector<int64_t> indices;
        std::vector<std::vector<uint8_t>> written;
        HOST_READBACK readback;
        // The callback fills vectors of this test and copies the W * ROWS * 3 = 2400 bytes it is
        // handed, keeping no pointer to them. An empty string reports success.
        ASSERT_TRUE(readback.START(W, Y0, ROWS, depth, [&](const uint8_t *rgb, int64_t index) {
            indices.push_back(index);
            written.emplace_back(rgb, rgb + W * ROWS * 3);
            return std::string();
        })) << readback.ERROR();
        const int frames = 7;
        for (int i = 0; i < frames; ++i) {
            pictures.push_back(picture(W, H, i));
            put(W, H, pictures.back());
            // The index pushed is the one the writer gets back, which ties each written band to
            // its picture.
            ASSERT_TRUE(readback.PUSH(i));
            // Drawn over at once: the read must have its own copy of frame i.
            put(W, H, picture(W, H, 100 + i));
        }
        // Frames may still be under way after the last PUSH, so the vectors are looked at only
        // after FINISH.
        EXPECT_TRUE(readback.FINISH()) << readback.ERROR();
        EXPECT_EQ(readback.ERROR(), "");
        ASSERT_EQ(indices.size(), static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(indices[i], i);
            EXPECT_TRUE(written[i] == band(pictures[i], W, Y0, ROWS)) << "frame " << i;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(FrameGL, AWriterThatFailsStopsTheFramesAndSaysWhy)
{
    const int32_t W = 16, H = 16;
    ASSERT_TRUE(HOST_FRAMEBEGIN(W, H));
    std::vector<int64_t> indices;
    HOST_READBACK readback;
    ASSERT_TRUE(readback.START(W, 0, H, 3, [&](const uint8_t *, int64_t index) {
        indices.push_back(index);
        return index == 2 ? std::string("disk full at frame 2") : std::string();
    }));
    int pushed = 0;
    // The writer runs behind the pushes, so the push that first reports the failure is not fixed.
    // The test accepts a range: at least frames 0 to 2 went in, and the bound of 20 ends the loop
    // if no failure is reported.
    while (pushed < 20 && readback.PUSH(pushed))
        ++pushed;
    EXPECT_LT(pushed, 20) << "PUSH says so once the writer has failed";
    EXPECT_GE(pushed, 3);
    EXPECT_FALSE(readback.FINISH());
    EXPECT_EQ(readback.ERROR(), "disk full at frame 2");
    EXPECT_EQ(indices, (std::vector<int64_t>{0, 1, 2})) << "nothing is written after the failure";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Each START has one bad argument: no width, no rows, a single buffer, no writer. With none of
// them started, PUSH must refuse as well, and an error text remains.
TEST_F(FrameGL, ReadBackRefusesWhatItCannotRead)
{
    auto write = [](const uint8_t *, int64_t) { return std::string(); };
    HOST_READBACK readback;
    EXPECT_FALSE(readback.START(0, 0, 10, 3, write));
    EXPECT_FALSE(readback.START(10, 0, 0, 3, write));
    EXPECT_FALSE(readback.START(10, 0, 10, 1, write));
    EXPECT_FALSE(readback.START(10, 0, 10, 3, nullptr));
    EXPECT_FALSE(readback.PUSH(0));
    EXPECT_FALSE(readback.ERROR().empty());
}

} // namespace
