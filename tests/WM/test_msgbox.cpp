// The fatal message box never blocks an unattended run and ends with code 1.
#include <gtest/gtest.h>

#include <cstdlib>

#include "WM.h"

namespace {

TEST(WmMsgBoxDeathTest, BatchSwitchPrintsToStandardErrorAndExitsWithOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SYS_CfgAdd("-batch");
            MSGBOX("OpenGL lib not found.");
        },
        ::testing::ExitedWithCode(1), "Error! OpenGL lib not found\\.");
}

TEST(WmMsgBoxDeathTest, NoDisplayPrintsToStandardError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            MSGBOX("WM initialization error.");
        },
        ::testing::ExitedWithCode(1), "Error! WM initialization error\\.");
}

TEST(WmMsgBoxDeathTest, LongTextIsCutTo255Characters)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string text(300, 'x');
    // 255 x's and the line end; a 256th x would fail the match.
    EXPECT_EXIT(
        {
            SYS_CfgAdd("-batch");
            MSGBOX(text + "tail");
        },
        ::testing::ExitedWithCode(1), "Error! x{255}\n");
}

} // namespace
