// Helpers for the texture manager and layer animation tests: a GL window
// per test suite with an offscreen target to draw into and read back, a
// temporary folder, and a writer of small uncompressed TGA images.
#ifndef QV_TEST_TEXTURE_FIXTURE_H
#define QV_TEST_TEXTURE_FIXTURE_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base.h"
#include "GLTable.h"
#include "TL.h"
#include "XvfbSession.h"

namespace qvtest {

// Process-wide set-up: fatal message boxes go to standard error (and never
// wait for a person), images come with red first as in the show.
class TextureEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        SYS_CfgAdd("-batch");
        txInit(nullptr);
        txOptions(TXSETBYTEORDER, 1);
    }
};

// Writes a TGA (type 2, top-left origin) from RGB or RGBA pixels, rows top
// to bottom.
inline void WriteTGA(const std::string &path, int w, int h, int bpp, const std::vector<uint8_t> &pixels)
{
    const int c = bpp / 8;
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.push_back(w & 0xFF);
    out.push_back(w >> 8);
    out.push_back(h & 0xFF);
    out.push_back(h >> 8);
    out.push_back(static_cast<uint8_t>(bpp));
    out.push_back(static_cast<uint8_t>(0x20 | (c == 4 ? 8 : 0)));
    for (int i = 0; i < w * h; i++) {
        const uint8_t *p = &pixels[static_cast<size_t>(i) * c];
        out.push_back(p[2]);
        out.push_back(p[1]);
        out.push_back(p[0]);
        if (c == 4)
            out.push_back(p[3]);
    }
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
}

// A one-colour RGB image.
inline void WriteSolidTGA(const std::string &path, int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; i++)
        px.insert(px.end(), {r, g, b});
    WriteTGA(path, w, h, 24, px);
}

inline std::string ReadText(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A folder for the current test under the system's temporary folder,
// removed at the end. Its name depends only on the test and on the process
// that started the run, so a death test's child process (which runs the test
// again from the start) works in the same folder as its parent.
class TempDir {
public:
    TempDir()
    {
        const char *token = getenv("QV_TEXTEST_TOKEN");
        if (token == nullptr) {
            setenv("QV_TEXTEST_TOKEN", std::to_string(getpid()).c_str(), 1);
            token = getenv("QV_TEXTEST_TOKEN");
        }
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("qvtex-") + token;
        if (info != nullptr)
            name += std::string("-") + info->test_suite_name() + "." + info->name();
        std::error_code ec;
        std::filesystem::path p = std::filesystem::temp_directory_path(ec) / name;
        if (std::filesystem::create_directories(p, ec) || std::filesystem::is_directory(p, ec))
            path_ = p.string();
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// One GL window for a whole suite, and an offscreen RGBA8 target of W x H
// bound as the current framebuffer with a matching viewport.
class GLSuite : public ::testing::Test {
public:
    static constexpr int W = 320;
    static constexpr int H = 180;

    static void SetUpTestSuite()
    {
        window_ = new GLTestWindow;
        if (!window_->open(64, 64))
            return;
        glGenFramebuffersEXT(1, &fbo_);
        glGenRenderbuffersEXT(1, &rbo_);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rbo_);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, W, H);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo_);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, rbo_);
        glViewport(0, 0, W, H);
    }
    static void TearDownTestSuite()
    {
        delete window_;
        window_ = nullptr;
        fbo_ = rbo_ = 0;
    }

protected:
    void SetUp() override
    {
        if (window_ == nullptr || !window_->isOpen())
            QVTEST_PREREQUISITE_MISSING("no GL window: " << (window_ ? window_->error() : ""));
        ASSERT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
    }

    // RGBA of the target pixel (x, y), y from the bottom.
    static std::vector<uint8_t> Pixel(int x, int y)
    {
        std::vector<uint8_t> px(4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // One row of the target as RGBA.
    static std::vector<uint8_t> Row(int y)
    {
        std::vector<uint8_t> px(static_cast<size_t>(W) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, y, W, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Level LEVEL of the texture bound to GL_TEXTURE_2D as RGBA.
    static std::vector<uint8_t> TexImage(int level = 0)
    {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (!px.empty())
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static GLint TexLevel(GLenum what, int level = 0)
    {
        GLint v = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &v);
        return v;
    }

    static GLTestWindow *window_;
    static GLuint fbo_, rbo_;
};

inline GLTestWindow *GLSuite::window_ = nullptr;
inline GLuint GLSuite::fbo_ = 0;
inline GLuint GLSuite::rbo_ = 0;

} // namespace qvtest

#endif
