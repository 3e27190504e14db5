#include "fuzz_common.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace qvfuzz {

const std::string &scratchDir()
{
    static std::string dir = [] {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvfuzz-XXXXXX";
        static std::string made = pattern;
        if (!mkdtemp(made.data()))
            return std::string("./");
        // The folder goes when the process ends normally.
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return made + "/";
    }();
    return dir;
}

std::string writeScratch(const std::string &leaf, const uint8_t *data, size_t size)
{
    std::string path = scratchDir() + leaf;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return std::string();
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    ok = fclose(f) == 0 && ok;
    return ok ? path : std::string();
}

unsigned char *copyExact(const uint8_t *data, size_t size)
{
    unsigned char *p = static_cast<unsigned char *>(malloc(size));
    if (p && size)
        memcpy(p, data, size);
    return p;
}

void freeExact(unsigned char *p)
{
    free(p);
}

} // namespace qvfuzz
