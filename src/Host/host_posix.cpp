// POSIX services of the offline renderer: the ffmpeg process behind a pipe
// (posix_spawn with an argument vector, never a shell), the program search
// along PATH, temporary files, directories and the process status.
#include "host_local.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

std::string HOST_FINDPROGRAM(const std::string &NAME, const char *SEARCH)
{
    if (NAME.empty() || !SEARCH)
        return "";
    std::string path(SEARCH);
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty())
            dir = "."; // an empty element is the working directory
        const std::string full = dir + "/" + NAME;
        struct stat st;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
            return full;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "";
}

bool host_spawn(const std::string &PROGRAM, const std::vector<std::string> &ARGS, HOST_PIPE *P, std::string *ERROR)
{
    int fds[2];
    if (pipe(fds) != 0) {
        *ERROR = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    // Our end must not leak into the child, or it would never see the end of
    // its input.
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char *> argv;
    for (const std::string &a : ARGS)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, PROGRAM.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        *ERROR = "cannot start " + PROGRAM + ": " + std::strerror(rc);
        return false;
    }
    // A reader that ends early must show up as a failed write, not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    P->PID = pid;
    P->FD = fds[1];
    return true;
}

bool host_pipewrite(HOST_PIPE *P, const uint8_t *DATA, size_t BYTES)
{
    while (BYTES > 0) {
        const ssize_t n = write(P->FD, DATA, BYTES);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        DATA += n;
        BYTES -= static_cast<size_t>(n);
    }
    return true;
}

int host_pipeclose(HOST_PIPE *P)
{
    if (P->FD >= 0)
        close(P->FD);
    P->FD = -1;
    if (P->PID <= 0)
        return -1;
    int status = 0;
    pid_t w;
    do {
        w = waitpid(P->PID, &status, 0);
    } while (w < 0 && errno == EINTR);
    P->PID = -1;
    if (w < 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::string host_tempwav(void)
{
    const char *dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/driftmarrow-XXXXXX.wav";
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return "";
    close(fd);
    return name;
}

std::string host_selfstatus(void)
{
    std::ifstream f("/proc/self/status");
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

bool host_makedir(const std::string &DIR)
{
    std::error_code ec;
    std::filesystem::create_directories(DIR, ec);
    return std::filesystem::is_directory(DIR, ec);
}
