// Helpers for the core library's tests: a scratch directory, running a piece
// of code in a child process (for process-wide state such as the switch
// table, the log and the allocator's switches), and reading files.
#ifndef QV_TEST_CORE_SUPPORT_H
#define QV_TEST_CORE_SUPPORT_H

#include "Base.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace coretest {

inline std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A fresh directory, removed with its contents at the end.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        char tmpl[] = "/tmp/qvcoreXXXXXX";
        char *p = mkdtemp(tmpl);
        path = p ? p : "/tmp";
    }
    ~ScratchDir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0) {}
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Runs BODY in a forked child whose current directory is DIR; returns the
// child's exit code (BODY's result), or 128 + signal number when it was
// killed. Standard output of the child goes to DIR/stdout.txt.
inline int RunInChild(const std::string &dir, const std::function<int()> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(120);
        if (!freopen("stdout.txt", "w", stdout))
            _exit(121);
        int rc = body();
        fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// An argument vector that outlives the call, program path first.
struct Args {
    std::vector<std::string> words;
    std::vector<char *> ptrs;
    Args(std::initializer_list<std::string> list) : Args(std::vector<std::string>(list)) {}
    explicit Args(const std::vector<std::string> &list) : words(list)
    {
        words.insert(words.begin(), "/opt/qvtest/bin/prog");
        for (auto &w : words)
            ptrs.push_back(w.data());
        ptrs.push_back(nullptr);
    }
    Args(const Args &) = delete;
    Args &operator=(const Args &) = delete;
    int argc() const { return static_cast<int>(words.size()); }
    char **argv() { return ptrs.data(); }
};

// Lines of a text.
inline std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string l;
    while (std::getline(ss, l))
        out.push_back(l);
    return out;
}

} // namespace coretest

#endif
