// Helpers of the Sync tests: a scratch directory, whole files as bytes, and
// the framework's log caught in a file of the test's own.
#ifndef QV_SYNC_TEST_SUPPORT_H
#define QV_SYNC_TEST_SUPPORT_H

#include "Base.h"

#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace synctest {

// A fresh directory, removed with its contents at the end.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        char tmpl[] = "/tmp/qvsyncXXXXXX";
        const char *p = mkdtemp(tmpl);
        path = p ? p : "";
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

inline bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A table row's label as a test name: every character that is not a letter
// or a digit becomes "_".
inline std::string caseName(const char *label)
{
    std::string n = label;
    for (char &ch : n)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')))
            ch = '_';
    return n;
}

// Turns the framework's log on into FILE for the object's life.
struct LogCapture {
    std::string file;
    explicit LogCapture(const std::string &f) : file(f)
    {
        SYS_DbgLogFile(file.c_str());
        SYS_DbgSetFlag(DBG_ON);
    }
    ~LogCapture() { SYS_DbgSetFlag(0); }
    std::string text() const
    {
        std::vector<uint8_t> b = readBytes(file);
        return std::string(b.begin(), b.end());
    }
};

} // namespace synctest

#endif
