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

// Starts PROGRAM with ARGS (the argument vector itself, never a shell) and
// the file actions prepared for it, which it then destroys; posix_spawn's
// result.
static int spawn_with(posix_spawn_file_actions_t *ACTIONS, const std::string &PROGRAM,
                      const std::vector<std::string> &ARGS, pid_t *PID)
{
    std::vector<char *> argv;
    for (const std::string &a : ARGS)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(PID, PROGRAM.c_str(), ACTIONS, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(ACTIONS);
    return rc;
}

bool host_spawn(const std::string &PROGRAM, const std::vector<std::string> &ARGS, HOST_PIPE *P, std::string *ERROR,
                const std::string &ERRORS)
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
    if (!ERRORS.empty())
        posix_spawn_file_actions_addopen(&actions, 2, ERRORS.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = spawn_with(&actions, PROGRAM, ARGS, &pid);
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

std::string host_output(const std::string &PROGRAM, const std::vector<std::string> &ARGS)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = spawn_with(&actions, PROGRAM, ARGS, &pid);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    close(fds[0]);
    return out;
}

std::string host_tempwav(const char *SUFFIX)
{
    const char *dir = std::getenv("TMPDIR");
    // Named after the program; a name that is no plain word is left out.
    std::string own = host_state().DESC.NAME ? host_state().DESC.NAME : "";
    if (own.empty() ||
        own.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos)
        own = "host";
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/" + own + "-XXXXXX" + SUFFIX;
    const int fd = mkstemps(name.data(), static_cast<int>(std::strlen(SUFFIX)));
    if (fd < 0)
        return "";
    close(fd);
    return name;
}

std::string host_tempbeside(const std::string &NAME)
{
    const std::filesystem::path p(NAME);
    const std::string ext = p.extension().string();
    std::string name = (p.parent_path() / ("." + p.stem().string() + ".XXXXXX.part" + ext)).string();
    const int fd = mkstemps(name.data(), static_cast<int>(5 + ext.size()));
    if (fd < 0)
        return "";
    // Once renamed it is the output: the mode of the file it replaces, or
    // that of a new file (mkstemps makes it private).
    struct stat old;
    mode_t mode;
    if (stat(NAME.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(022);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    close(fd);
    return name;
}

std::string host_readtext(const std::string &NAME)
{
    std::ifstream f(NAME, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

bool host_writetext(const std::string &NAME, const std::string &TEXT)
{
    std::ofstream f(NAME, std::ios::binary | std::ios::trunc);
    f << TEXT;
    f.close();
    return static_cast<bool>(f);
}

namespace {

// A directory that can take new files, "" when it can, else why not.
std::string writable_dir(const std::filesystem::path &DIR)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(DIR, ec))
        return "no directory " + DIR.string();
    if (access(DIR.c_str(), W_OK | X_OK) != 0)
        return "the directory " + DIR.string() + " is not writable (" + std::strerror(errno) + ")";
    return "";
}

} // namespace

std::string HOST_CHECKOUTPUT(const std::string &NAME, const char *WHAT)
{
    std::error_code ec;
    const std::filesystem::path p(NAME);
    std::string why;
    if (std::filesystem::is_directory(p, ec))
        why = NAME + " is a directory";
    else
        why = writable_dir(p.parent_path());
    return why.empty() ? "" : std::string("Unable to write ") + WHAT + " " + NAME + ": " + why + ".";
}

std::string HOST_CHECKDIR(const std::string &DIR)
{
    std::error_code ec;
    std::filesystem::path p(DIR);
    std::string why;
    if (std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec)) {
        why = DIR + " is not a directory";
    } else {
        // The nearest directory that is there: the rest is made in it.
        while (!std::filesystem::exists(p, ec) && p.has_parent_path() && p.parent_path() != p)
            p = p.parent_path();
        if (!std::filesystem::is_directory(p, ec))
            why = p.string() + " is not a directory";
        else
            why = writable_dir(p);
    }
    return why.empty() ? "" : "Unable to write the frames to " + DIR + ": " + why + ".";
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
