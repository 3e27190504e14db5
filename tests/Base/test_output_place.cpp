// Where the log and the leak report go: beside the program (the working
// directory) when it may be written, else in the user's state directory,
// with a line on standard error that says where.
#include "test_core_support.h"

#include "base_local.h"

#include <fcntl.h>

using namespace coretest;

namespace {

std::string ProgramName()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    std::string p = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    return p.substr(p.rfind('/') + 1);
}

// A program directory, a home and a state root below a scratch directory
// that an unprivileged user may enter.
struct Places {
    ScratchDir scratch;
    std::string prog = scratch / "prog", home = scratch / "home", state = scratch / "state";
    Places()
    {
        chmod(scratch.path.c_str(), 0755);
        mkdir(prog.c_str(), 0755);
        mkdir(home.c_str(), 0777);
        mkdir(state.c_str(), 0777);
        chmod(home.c_str(), 0777);
        chmod(state.c_str(), 0777);
    }
};

// Runs BODY in a child in DIR with standard error in ERRFILE. With READONLY
// the child cannot write DIR: the directory loses its write bits and a child
// of root runs as the user nobody (root writes anywhere).
int RunAs(const std::string &dir, bool readonly, const std::string &errfile, const std::function<int()> &body)
{
    if (readonly)
        chmod(dir.c_str(), 0555);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || dup2(fd, 2) < 0)
            _exit(120);
        int null = open("/dev/null", O_WRONLY); // -c copies the log to standard output
        if (null < 0 || dup2(null, 1) < 0)
            _exit(123);
        if (readonly && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(121);
        if (chdir(dir.c_str()) != 0)
            _exit(122);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (readonly)
        chmod(dir.c_str(), 0755);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct PlaceCase {
    const char *name;
    bool readonly;        // the program's directory may not be written
    const char *xdgState; // XDG_STATE_HOME below the scratch directory ("" unset, "rel": a relative value)
    std::vector<std::string> args;
    const char *file;  // the file written
    const char *where; // "prog", "state" ($XDG_STATE_HOME/NAME) or "home" (~/.local/state/NAME)
};

class OutputPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(OutputPlace, LogAndLeakReport)
{
    const PlaceCase &c = GetParam();
    Places p;
    const std::string errfile = p.scratch / "stderr.txt";
    int rc = RunAs(p.prog, c.readonly, errfile, [&] {
        setenv("HOME", p.home.c_str(), 1);
        if (std::string(c.xdgState) == "rel")
            setenv("XDG_STATE_HOME", "relative/state", 1);
        else if (*c.xdgState)
            setenv("XDG_STATE_HOME", (p.state + c.xdgState).c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        Args args(c.args);
        SYS_CfgDone();
        SYS_DbgSetFlag(0);
        SYS_CfgInit(args.argc(), args.argv());
        SYS_DbgInit();
        SYS_MemInit();
        SYS_DbgLog("a line of the run\n");
        SYS_DbgDone();
        SYS_MemDone();
        return 0;
    });
    ASSERT_EQ(rc, 0);
    std::string dir = p.prog;
    if (std::string(c.where) == "state")
        dir = p.state + c.xdgState + "/" + ProgramName();
    if (std::string(c.where) == "home")
        dir = p.home + "/.local/state/" + ProgramName();
    const std::string path = dir + "/" + c.file;
    ASSERT_TRUE(Exists(path)) << path << "\nstderr: " << ReadFile(errfile);
    if (std::string(c.file).find("log") != std::string::npos) {
        EXPECT_NE(ReadFile(path).find("a line of the run"), std::string::npos);
    } else {
        EXPECT_NE(ReadFile(path).find("Total: "), std::string::npos);
    }
    const std::string err = ReadFile(errfile);
    if (std::string(c.where) == "prog") {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_NE(err.find("The program's directory is not writable: the "), std::string::npos) << err;
        EXPECT_NE(err.find(path + "\n"), std::string::npos) << err;
        EXPECT_FALSE(Exists(p.prog + "/" + c.file));
        struct stat st;
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "a state directory made for the file is private";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputPlace,
    ::testing::Values(PlaceCase{"WritableStaysBeside", false, "/x", {"-v"}, "debug.log", "prog"},
                      PlaceCase{"LeakReportStaysBeside", false, "/x", {"-debug-memleak"}, "debug.memleaks", "prog"},
                      PlaceCase{"ReadOnlyGoesToXdgState", true, "/x", {"-v"}, "debug.log", "state"},
                      PlaceCase{"NamedLogToo", true, "/x", {"-c", "-debug-log", "run.log"}, "run.log", "state"},
                      PlaceCase{"WithoutXdgStateHome", true, "", {"-v"}, "debug.log", "home"},
                      PlaceCase{"RelativeXdgStateHomeIsIgnored", true, "rel", {"-v"}, "debug.log", "home"},
                      PlaceCase{
                          "LeakReportToo", true, "/x", {"-debug-memleak", "-mf", "leaks.txt"}, "leaks.txt", "state"}),
    [](const ::testing::TestParamInfo<PlaceCase> &i) { return std::string(i.param.name); });

TEST(OutputPlace, AbsoluteNamesAreKept)
{
    bool moved = true;
    EXPECT_EQ(base_OutputPath("/nonexistent/dir/x.log", &moved), "/nonexistent/dir/x.log");
    EXPECT_FALSE(moved);
    // A directory that does not exist fails as before instead of moving.
    EXPECT_EQ(base_OutputPath("no-such-dir-here/x.log", &moved), "no-such-dir-here/x.log");
    EXPECT_FALSE(moved);
}

} // namespace
