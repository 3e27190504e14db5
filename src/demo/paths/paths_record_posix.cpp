// The records' files on POSIX systems: the XDG cache directory, reading a
// record, and writing one through a temporary file renamed over the old.
#include "demo/paths/paths_record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The value of NAME when it is an absolute path, else "".
std::string absolute_env(const char *name)
{
    const char *v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

// mkdir -p; true when DIR is a directory afterwards.
bool make_dirs(const std::string &dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash)))
        return false;
    return mkdir(dir.c_str(), 0700) == 0 || (errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string PATHS_RECORDDIR(void)
{
    std::string root = absolute_env("XDG_CACHE_HOME");
    if (root.empty()) {
        const std::string home = absolute_env("HOME");
        if (home.empty())
            return "";
        root = home + "/.cache";
    }
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root + "/driftmarrow";
}

PATHS_RECORDSTATE PATHS_RECORDLOAD(const std::string &DIR, const std::string &KEY, int32_t PARTICLES,
                                   PATHS_CHAIN *CHAIN)
{
    if (DIR.empty())
        return PATHS_RECORD_MISSING;
    const std::string file = PATHS_RECORDFILE(DIR, KEY);
    // A directory of that name is no record either.
    struct stat st;
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return PATHS_RECORD_MISSING;
    std::ifstream f(file, std::ios::binary);
    if (!f)
        return PATHS_RECORD_MISSING;
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad())
        return PATHS_RECORD_MISSING;
    return PATHS_RECORDPARSE(bytes, KEY, PARTICLES, CHAIN);
}

bool PATHS_RECORDSAVE(const std::string &DIR, const std::string &KEY, int32_t PARTICLES, const PATHS_CHAIN &CHAIN,
                      std::string *ERROR)
{
    auto fail = [&](const std::string &what) {
        if (ERROR)
            *ERROR = what;
        return false;
    };
    if (DIR.empty())
        return fail("no cache directory (neither XDG_CACHE_HOME nor HOME is set)");
    if (!make_dirs(DIR))
        return fail("cannot make the directory " + DIR + ": " + std::strerror(errno));
    const std::string file = PATHS_RECORDFILE(DIR, KEY);
    std::string temp = file + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return fail("cannot write in " + DIR + ": " + std::strerror(errno));
    const bool written = write_all(fd, PATHS_RECORDBYTES(KEY, PARTICLES, CHAIN));
    const int saved = errno;
    if (close(fd) != 0 || !written) {
        unlink(temp.c_str());
        return fail("cannot write " + temp + ": " + std::strerror(written ? errno : saved));
    }
    if (rename(temp.c_str(), file.c_str()) != 0) {
        const int why = errno;
        unlink(temp.c_str());
        return fail("cannot replace " + file + ": " + std::strerror(why));
    }
    return true;
}
