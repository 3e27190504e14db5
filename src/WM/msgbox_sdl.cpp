/* msgbox_sdl.cpp - the fatal message box of the show's modules.
 *
 * A fatal error must never leave an unattended run waiting: with the switch
 * "batch", or without a display, the text goes to standard error instead of a
 * modal box, and the text is on standard error in any case. Either way the
 * program ends through SYS_SYSEXIT with exit code 1 (a fatal error is never
 * reported as success); SIGTERM, SIGINT and SIGHUP end it while a box is up. */
#include "wm_local.h"

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

int wmHaveDisplay(void)
{
    const char *x = getenv("DISPLAY");
    const char *w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

/* Set by the handler below; read by the box's event loop. */
static volatile sig_atomic_t wm_endsignal = 0;
/* While the window manager's box is up: the process group it runs in. A
   signal to end then ends that group and the program at once. */
static volatile pid_t wm_boxgroup = 0;

static void wm_onendsignal(int sig)
{
    /* Only what a handler may do: the box's text is on standard error
       already. */
    wm_endsignal = sig;
    if (wm_boxgroup > 0) {
        kill(-wm_boxgroup, SIGKILL);
        _exit(1);
    }
}

void wmCatchEndSignals(void)
{
    struct sigaction sa {};
    sa.sa_handler = wm_onendsignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

int wmEndSignalled(void)
{
    return static_cast<int>(wm_endsignal);
}

/* SDL's box runs a loop of its own (and on X11 a process of its own, which
   would outlive the program if it ended first). It is shown from a child in
   a process group of its own, which the program waits for and, when told to
   end, ends with everything the box started. */
static void wm_showbox(const std::string &text)
{
    fflush(nullptr);
    wmCatchEndSignals();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            signal(sig, SIG_DFL);
        const int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error!", text.c_str(), nullptr);
        _exit(shown == 0 ? 0 : 2);
    }
    if (pid < 0)
        return;
    setpgid(pid, pid); /* whichever of the two runs first */
    wm_boxgroup = pid;
    if (wm_endsignal) /* came before the group was known */
        wm_onendsignal(wm_endsignal);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    wm_boxgroup = 0;
}

void MSGBOX(const std::string &STR)
{
    std::string text = STR.substr(0, 255);
    /* Standard error has the text whether or not a box shows it, and before
       the box waits: a program ended while its box is up has said why. */
    fprintf(stderr, "Error! %s\n", text.c_str());
    fflush(stderr);
    LOG(text);
    if (SYS_CfgGet("batch", CFG_BOOL) <= 0 && wmHaveDisplay() && !wmEndSignalled())
        wm_showbox(text);
    SYS_SYSEXIT(1);
}
