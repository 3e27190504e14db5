// String logic of the GL capability check: renderer overrides and DXT formats.
#include <gtest/gtest.h>

#include "WM.h"
#include "GLTable.h"

namespace {

// An empty logline means no override is expected and the driver's limit must come back unchanged.
struct RendererCase {
    const char *renderer;
    int driverLimit;
    int expected;
    const char *logline;
};

// Names match as part of a longer renderer string. A match replaces the driver's limit instead of
// capping it: the Radeon 9200 row reporting 512 still expects 1024.
const RendererCase kRenderers[] = {
    {"Intel 965/963 Graphics Media Accelerator", 2048, 1024,
     "[gl]   - Intel GMA950 detected. Maximum texture size overridden to 1024."},
    {"Intel GMA 950 OpenGL Engine", 2048, 1024,
     "[gl]   - Intel GMA950 detected. Maximum texture size overridden to 1024."},
    {"Mobile Intel GMA X3100", 4096, 1024,
     "[gl]   - Intel GMA X3100 detected. Maximum texture size overridden to 1024."},
    {"ATI Radeon 9200 SE DDR x86/SSE2", 2048, 1024,
     "[gl]   - ATI Radeon 9200 detected. Maximum texture size overridden to 1024."},
    {"ATI Radeon 9200", 512, 1024, "[gl]   - ATI Radeon 9200 detected. Maximum texture size overridden to 1024."},
    {"intel gma 950", 2048, 2048, ""}, // the test is case-sensitive
    {"llvmpipe (LLVM 15.0.6, 256 bits)", 16384, 16384, ""},
    {"ATI Radeon 9600", 2048, 2048, ""},
    {"", 8192, 8192, ""},
    {nullptr, 4096, 4096, ""},
};

TEST(GlRendererOverride, NamedChipsAreLimitedTo1024)
{
    for (const RendererCase &c : kRenderers) {
        // Starts non-empty so that a renderer without an override must actively clear the line.
        std::string line = "stale";
        EXPECT_EQ(GL_RendererTextureLimit(c.renderer, c.driverLimit, &line), c.expected)
            << (c.renderer ? c.renderer : "(null)");
        EXPECT_EQ(line, c.logline) << (c.renderer ? c.renderer : "(null)");
    }
}

TEST(GlDxtFormats, ListOrderAndUnknownCodes)
{
    // The text follows the order of the list, so 0x83F3 before 0x83F0 gives " DXT5 DXT1". Codes
    // such as 0x83F1 and 0x8C4C add neither text nor a flag.
    struct Case {
        std::vector<GLint> formats;
        const char *text;
        int dxt1, dxt3, dxt5;
    } cases[] = {
        {{0x83F1}, "", 0, 0, 0}, // RGBA variant of DXT1 is skipped
        {{0x83F0, 0x83F1, 0x83F2, 0x83F3}, " DXT1 DXT3 DXT5", 1, 1, 1},
        {{0x83F3, 0x8C4C, 0x83F0}, " DXT5 DXT1", 1, 0, 1},
        {{}, "", 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Zeroed for each case so a flag set by one list cannot carry over to the next.
        int32_t d1 = 0, d3 = 0, d5 = 0;
        std::string text = GL_ScanDXTFormats(c.formats.data(), static_cast<int>(c.formats.size()), &d1, &d3, &d5);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(d1, c.dxt1);
        EXPECT_EQ(d3, c.dxt3);
        EXPECT_EQ(d5, c.dxt5);
    }
}

TEST(GlDxtFormats, NullListIsEmpty)
{
    int32_t d1 = 0, d3 = 0, d5 = 0;
    // The count of 5 is deliberate: the null pointer has to win over it, or five entries would be
    // read through null.
    EXPECT_EQ(GL_ScanDXTFormats(nullptr, 5, &d1, &d3, &d5), "");
    EXPECT_EQ(d1 + d3 + d5, 0);
}

} // namespace
