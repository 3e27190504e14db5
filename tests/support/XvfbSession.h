/* XvfbSession.h - a display for GL tests that run without one.
 *
 * When DISPLAY is unset, XvfbSession starts a private Xvfb server on a free
 * display number (chosen by the server itself through -displayfd) and points
 * DISPLAY at it. The server ends when the test process ends, however it ends
 * (it is bound to its parent's death), or earlier through stop(). When DISPLAY is set, the
 * existing display is used and nothing is started. Mesa's software renderer is
 * asked for (LIBGL_ALWAYS_SOFTWARE=1, unless the variable is set already), so a
 * GL 2-class context exists on any machine.
 *
 * Use it either as a GoogleTest global environment:
 *     ::testing::AddGlobalTestEnvironment(new qvtest::XvfbEnvironment);
 * or call qvtest::EnsureDisplay() at the top of a test or fixture; the shared
 * server lives until the process ends. Forked children (death tests) never
 * stop the parent's server.
 *
 * GLTestWindow opens an SDL window with a current GL context and loads the
 * window manager's GL table (glLoad, gluLoad, glLoadExtensions), for tests of
 * modules that draw.
 */
#ifndef QV_TEST_XVFBSESSION_H
#define QV_TEST_XVFBSESSION_H

#include <string>
#include <sys/types.h>

#include <gtest/gtest.h>

#include "Prerequisite.h"

namespace qvtest {

class XvfbSession {
public:
    XvfbSession() = default;
    ~XvfbSession();
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    /* Makes sure a display is available: true when DISPLAY was set already or
       a server was started and DISPLAY now names it. */
    bool start(int timeoutMs = 20000);
    /* Stops the server this object started (only in the process that started
       it), and unsets DISPLAY. */
    void stop();

    bool available() const { return available_; }
    bool startedServer() const { return pid_ > 0; }
    const std::string &display() const { return display_; }
    const std::string &error() const { return error_; }

private:
    pid_t pid_ = -1;
    pid_t owner_ = -1;
    bool available_ = false;
    std::string display_;
    std::string error_;
};

/* The process-wide session used by EnsureDisplay and XvfbEnvironment. */
XvfbSession &SharedXvfb();

/* Starts the shared session once; true when a display is available. */
bool EnsureDisplay();

/* GoogleTest global environment: starts the shared session in SetUp; the
   server outlives TearDown so that static GL objects can still be released. */
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

/* An SDL window with a current double-buffered GL context (24-bit colour,
   8-bit alpha, 24-bit depth) and the GL/GLU tables loaded. */
class GLTestWindow {
public:
    GLTestWindow() = default;
    ~GLTestWindow() { close(); }
    GLTestWindow(const GLTestWindow &) = delete;
    GLTestWindow &operator=(const GLTestWindow &) = delete;

    /* Opens the window (hidden unless visible) and makes its context current.
       False with error() set when no display, window, context or GL table. */
    bool open(int w = 256, int h = 256, const char *title = "qvtest", bool visible = false);
    void close();
    /* Presents the back buffer. */
    void swap();

    bool isOpen() const { return window_ != nullptr; }
    void *sdlWindow() const { return window_; }
    void *glContext() const { return context_; }
    const std::string &error() const { return error_; }

private:
    void *window_ = nullptr;
    void *context_ = nullptr;
    std::string error_;
};

} // namespace qvtest

/* Skips the current test when no display can be had (the message says why);
   fails it in CI, where Xvfb is always installed. */
#define QVTEST_REQUIRE_DISPLAY()                                                                                       \
    do {                                                                                                               \
        if (!::qvtest::EnsureDisplay())                                                                                \
            QVTEST_PREREQUISITE_MISSING("no display: " << ::qvtest::SharedXvfb().error());                             \
    } while (0)

#endif
