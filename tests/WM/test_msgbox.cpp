// The fatal message box never blocks an unattended run and ends with code 1.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include "WM.h"
#include "XvfbSession.h"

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

// True when SDL can show a message box on the display: a child that shows
// one still waits after a moment (it fails at once without X core fonts).
bool BoxShows()
{
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // SDL's box starts a process of its own: ended with the group
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "probe", "probe", nullptr);
        _exit(0);
    }
    if (pid < 0)
        return false;
    setpgid(pid, pid);
    usleep(1500 * 1000);
    int status = 0;
    const bool waiting = waitpid(pid, &status, WNOHANG) == 0;
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return waiting;
}

// The flag a box's own event loop checks: each signal to end is noted, and
// the program goes on.
TEST(WmEndSignals, EachIsNotedForTheBoxLoop)
{
    EXPECT_EQ(wmEndSignalled(), 0);
    wmCatchEndSignals();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        ASSERT_EQ(raise(sig), 0);
        EXPECT_EQ(wmEndSignalled(), sig);
    }
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        signal(sig, SIG_DFL);
}

// The box shown (a display, no "batch") waits for a person, but a signal to
// end ends it: the text is on standard error before the box is up, the
// program still waits when the signal comes, and it ends with exit code 1.
TEST(WmMsgBoxDeathTest, EndSignalsEndTheProgramWhileTheBoxIsUp)
{
    QVTEST_REQUIRE_DISPLAY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!BoxShows())
        QVTEST_PREREQUISITE_MISSING("SDL shows no message box on this display (X core fonts: xfonts-base)");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(
            {
                std::thread([sig] {
                    usleep(700 * 1000);
                    fprintf(stderr, "STILL UP\n");
                    fflush(stderr);
                    kill(getpid(), sig);
                }).detach();
                MSGBOX("The data pack is missing.");
            },
            ::testing::ExitedWithCode(1), "Error! The data pack is missing\\.\n(.|\n)*STILL UP");
    }
}

} // namespace
