/* XvfbSession.cpp - private Xvfb server for GL tests; see XvfbSession.h. */
#include "XvfbSession.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace qvtest {

namespace {

long nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

} // namespace

XvfbSession::~XvfbSession()
{
    stop();
}

bool XvfbSession::start(int timeoutMs)
{
    if (available_)
        return true;
    const char *cur = getenv("DISPLAY");
    if (cur && *cur) {
        display_ = cur;
        available_ = true;
        return true;
    }

    pid_t parent = getpid();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + strerror(errno);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        /* Child: the write end must survive exec, the read end must not. */
        int wfd = fcntl(fds[1], F_DUPFD, 3);
        if (wfd < 0)
            _exit(127);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        /* Own process group, so a terminal's Ctrl-C reaches it only through us;
           and the server ends with the test process however that ends (normal
           exit after every destructor, a crash, a CTest timeout), so no X
           client of the test ever talks to a server that is already gone. */
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        char fdtext[16];
        snprintf(fdtext, sizeof fdtext, "%d", wfd);
        execlp("Xvfb", "Xvfb", "-displayfd", fdtext, "-screen", "0", "1920x1080x24", "+extension", "GLX", "-nolisten",
               "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);

    /* The server writes its display number and a line feed once it accepts
       connections. */
    std::string number;
    bool done = false;
    long deadline = nowMs() + timeoutMs;
    while (!done) {
        long left = deadline - nowMs();
        if (left <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                done = true;
                break;
            }
            number += buf[i];
        }
    }
    close(fds[0]);

    if (!done || number.empty()) {
        error_ = "Xvfb did not report a display (is it installed?)";
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    pid_ = pid;
    owner_ = getpid();
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    available_ = true;
    return true;
}

void XvfbSession::stop()
{
    /* A forked child (death test) inherits the record but not the server. */
    if (pid_ > 0 && owner_ == getpid()) {
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || r < 0)
                break;
            usleep(20000);
            if (i == 99) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        unsetenv("DISPLAY");
        available_ = false;
    }
    pid_ = -1;
}

XvfbSession &SharedXvfb()
{
    /* Never destroyed: windows held in static objects may still talk to the
       server during static destruction. The server ends with the process. */
    static XvfbSession *session = new XvfbSession;
    return *session;
}

bool EnsureDisplay()
{
    return SharedXvfb().start();
}

void XvfbEnvironment::SetUp()
{
    EnsureDisplay();
}

/* Nothing to do: GL objects of the tests may outlive the test program's
   environments, and the shared server ends with the process. */
void XvfbEnvironment::TearDown() {}

} // namespace qvtest
