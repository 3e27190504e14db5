// The indented log of the layer and its text helpers.
#include "mogl_fixture.h"

using namespace mogltest;

namespace {

struct TextCase {
    std::string got;
    std::string want;
};

TEST(ModernOpenGLLog, HelpersFormatValues)
{
    const TextCase cases[] = {
        {MINTTOSTR(-1), "-1"},
        {MINTTOSTR(0), "0"},
        {MINTTOSTR(1280), "1280"},
        // Wider values arrive as their low 16 bits.
        {MINTTOSTR(static_cast<int16_t>(40000)), "-25536"},
        {MCONSTTOSTR(0x1401), "GL_UNSIGNED_BYTE"},
        {MCONSTTOSTR(0x1406), "GL_FLOAT"},
        {MCONSTTOSTR(0x1908), "GL_RGBA"},
        {MCONSTTOSTR(static_cast<int16_t>(0x8058)), "GL_RGBA8"},
        {MCONSTTOSTR(0x1902), "GL_DEPTH_COMPONENT"},
        {MCONSTTOSTR(static_cast<int16_t>(0x81A6)), "GL_DEPTH_COMPONENT24"},
        {MCONSTTOSTR(0x1405), "5125"},
        {MCONSTTOSTR(-7), "-7"},
        {MBOOLTOSTR(true), "true"},
        {MBOOLTOSTR(false), "false"},
        {FILL('*', 3), "***"},
        {FILL(' ', 0), ""},
        {FILL('x', -4), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(ModernOpenGLLog, LinesCarryPrefixAndIndentation)
{
    const int16_t before = LEVEL;
    size_t mark = LogMark();
    MLOGLEVELINC();
    MLOGLEVELINC();
    EXPECT_EQ(LEVEL, before + 4);
    MLOGINFO("x");
    MLOGERROR("boom");
    MLOGLEVELDEC();
    MLOGINFO("y");
    MLOGLEVELDEC();
    MLOGINFO("z");
    EXPECT_EQ(LEVEL, before);
    const std::string pad = FILL(' ', before);
    EXPECT_EQ(LogSince(mark), "[ModernOpenGL] " + pad +
                                  "    x\n"
                                  "[ModernOpenGL - Error] " +
                                  pad +
                                  "    boom\n"
                                  "[ModernOpenGL] " +
                                  pad +
                                  "  y\n"
                                  "[ModernOpenGL] " +
                                  pad + "z\n");
}

} // namespace
