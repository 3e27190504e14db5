// The show's WM, GL and GLU units: registration, missing libraries, log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "XvfbSession.h"
#include "wm_local.h"
#include "GLTable.h"

namespace {

TEST(WmUnits, RegisterAtTheirLevelsWithTheirNames)
{
    WM_Register();
    GL_Register();
    GLU_Register();
    struct {
        int level;
        const char *init, *exit;
        SYS_TEXITPROC initProc, exitProc;
    } rows[] = {
        {SYS_WM, "Window manager ...", "Uninit window manager ...", SYSWMINIT, SYSWMDONE},
        {SYS_GL, "GL unit ...", "Uninit GL unit ...", SYSGLINIT, SYSGLDONE},
        {SYS_GLU, "GLU unit ...", "Uninit GLU unit ...", SYSGLUINIT, SYSGLUDONE},
    };
    for (const auto &r : rows) {
        EXPECT_TRUE(INITLIST[r.level].VALID) << r.init;
        EXPECT_EQ(INITLIST[r.level].NAME, r.init);
        EXPECT_EQ(INITLIST[r.level].PROC, r.initProc) << r.init;
        EXPECT_TRUE(EXITLIST[r.level].VALID) << r.exit;
        EXPECT_EQ(EXITLIST[r.level].NAME, r.exit);
        EXPECT_EQ(EXITLIST[r.level].PROC, r.exitProc) << r.exit;
    }
    for (const auto &r : rows) {
        SYS_REMOVEINITPROC(r.init);
        SYS_REMOVEEXITPROC(r.exit);
    }
}

TEST(WmUnits, MissingGLLibraryFailsTheStart)
{
    gl_Unload();
    gl_SetLibraryNames("libGL-not-installed.so.1", nullptr);
    errClear();
    EXPECT_EQ(wmInit(), -1);
    EXPECT_EQ(errGetLastError(), WMERRORGLINIT);
    EXPECT_EQ(glClear, nullptr) << "nothing resolved from a missing library";
    gl_SetLibraryNames("libGL.so.1", nullptr);
    EXPECT_EQ(glLoad(), 0);
    EXPECT_NE(glClear, nullptr);
}

struct MissingLib {
    const char *gl, *glu;
    void (*unit)(void);
    const char *message;
};

class WmMissingLibDeathTest : public ::testing::TestWithParam<MissingLib> {};

TEST_P(WmMissingLibDeathTest, FatalMessageAndExitCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const MissingLib &p = GetParam();
    EXPECT_EXIT(
        {
            gl_Unload();
            glu_Unload();
            gl_SetLibraryNames(p.gl, p.glu);
            SYS_CfgAdd("-batch");
            p.unit();
            fprintf(stderr, "unit returned\n");
            exit(0);
        },
        ::testing::ExitedWithCode(1), p.message);
}

INSTANTIATE_TEST_SUITE_P(
    Units, WmMissingLibDeathTest,
    ::testing::Values(MissingLib{"libGL-missing.so.1", nullptr, SYSGLINIT, "Error! OpenGL lib not found\\."},
                      MissingLib{nullptr, "libGLU-missing.so.1", SYSGLUINIT,
                                 "Error! Sorry, OpenGL Utils lib not loaded\\. Please check your configuraion\\."},
                      MissingLib{"libGL-missing.so.1", nullptr, SYSWMINIT, "Error! WM initialization error\\."}));

std::string readFile(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The GL description and the capability check write their lines to the log.
TEST(WmUnits, GLDescriptionAndCapabilityLinesAreLogged)
{
    QVTEST_REQUIRE_DISPLAY();
    std::string path = std::string(QV_BINARY_DIR) + "/wm-test-log.txt";
    std::remove(path.c_str());
    ASSERT_EQ(SYS_DbgLogFile(path.c_str()), 0);
    SYS_DbgSetFlag(1);
    wm_window_t *win = nullptr;
    if (wmInit() == 0) {
        win = wmCreateWindow(0, 0, 64, 64);
        if (win && wmShowWindow(win) == 0)
            GLINITEXT();
    }
    SYS_DbgSetFlag(0);
    ASSERT_NE(win, nullptr);
    ASSERT_NE(win->handle, nullptr);
    wmDestroyWindow(win);

    std::string log = readFile(path);
    const char *expected[] = {
        "[wm][gl][wgl_sdl.cpp:",
        "loading libGL.so.1 ...\n",
        "[gl_stub]  ! load GL module.\n",
        "[wm][dm][dm_sdl.cpp:",
        "()]  - GL_RENDERER: ",
        "()]  - GL_MAX_TEXTURE_UNITS: ",
        "()]  - GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB: ",
        "[wm][dpms][dpms_sdl.cpp:",
        "ScreenSaver & DPMS disabled.\n",
        "[gl] --- check extensions:\n",
        "[gl] - GL_EXT_framebuffer_object : available\n",
        "[gl] - GL_ARB_vertex_shader : available\n",
        "[gl] - renderer: ",
        "[gl] - Maximum texture size : ",
        "[gl] - GLSL version: ",
    };
    for (const char *e : expected)
        EXPECT_NE(log.find(e), std::string::npos) << "missing: " << e;
    // A missing extension reads "not available" on one line.
    EXPECT_NE(log.find("[gl] - GL_EXT_compiled_vertex_array : "), std::string::npos);
    if (!HasFailure())
        std::remove(path.c_str());
}

} // namespace
