// Shared fixture of the ModernOpenGL tests: one hidden GL window under Xvfb,
// the shaders of content/shaders mapped as a directory, a directory of the
// tests' own files (images, broken shaders) mapped beside it, and the log in a
// temporary file so that tests can read the lines they caused.
#ifndef QV_MOGL_FIXTURE_H
#define QV_MOGL_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base.h"
#include "GLTable.h"
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h" // LEVEL, the log's indentation
#include "Prerequisite.h"

namespace mogltest {

// Size of the test window (the "screen" of effects that draw into the
// current framebuffer).
constexpr int WINW = 64;
constexpr int WINH = 48;

// True when the window and its context exist (set up once per process).
bool HaveGL();
std::string GLError();

// The whole log written so far, and a marker to read only what follows it.
std::string LogText();
size_t LogMark();
std::string LogSince(size_t mark);

// Directory of the tests' own files (mapped; names are plain file names).
const std::string &DataDir();

// RGBA bytes, bottom row first, of a render target's colour texture.
std::vector<uint8_t> ReadColor(const Texture2DObject &tex, int w, int h);
// Fill a render target's colour texture with RGBA bytes, bottom row first.
void WriteColor(const Texture2DObject &tex, int w, int h, const std::vector<uint8_t> &rgba);
// RGBA bytes of the window's back buffer.
std::vector<uint8_t> ReadWindow();
// A w*h picture of one colour.
std::vector<uint8_t> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
// A w*h picture of varied colours (a gradient with a pattern).
std::vector<uint8_t> Pattern(int w, int h);
// Value of a float uniform of a program, read back from GL.
float UniformF(uint32_t program, const char *name);

// GL error codes pending (and cleared).
std::vector<GLenum> GLErrors();

} // namespace mogltest

// Skips a test when no GL context can be had (fails it in CI).
#define MOGL_REQUIRE_GL()                                                                                              \
    do {                                                                                                               \
        if (!::mogltest::HaveGL())                                                                                     \
            QVTEST_PREREQUISITE_MISSING(::mogltest::GLError());                                                        \
    } while (0)

#endif
