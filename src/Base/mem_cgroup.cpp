// The memory a Linux control group (v2 "memory.max", v1
// "memory.limit_in_bytes") leaves this process: the tightest of its own
// group and the groups above it, with the group's file cache counted as
// room (the kernel reclaims it first).
#include "Base.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string first_line(const std::string &path)
{
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line;
}

// A number of bytes, or -1 when the text is none ("max", empty, damaged).
int64_t bytes_of(const std::string &text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19)
        return -1;
    return static_cast<int64_t>(std::strtoull(text.c_str(), nullptr, 10));
}

// The value of KEY in a memory.stat file, 0 when it is not there.
int64_t stat_field(const std::string &path, const std::string &key)
{
    std::ifstream f(path);
    std::string name, value;
    while (f >> name >> value)
        if (name == key)
            return std::max<int64_t>(bytes_of(value), 0);
    return 0;
}

struct Hierarchy {
    bool v2 = false;
    std::string mountpoint, mountroot;
};

} // namespace

uint64_t SYS_MemCgroupRoom(const char *PROC, const char *ROOT)
{
    const std::string proc = PROC ? PROC : "/proc", root = ROOT ? ROOT : "";
    // Where the memory hierarchies are mounted (fields: id, parent, device,
    // root, mount point, options, optional fields, "-", type, source, super
    // options).
    std::vector<Hierarchy> mounts;
    {
        std::ifstream f(proc + "/self/mountinfo");
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::vector<std::string> w;
            for (std::string word; in >> word;)
                w.push_back(word);
            const auto dash = std::find(w.begin(), w.end(), "-");
            if (w.size() < 5 || dash == w.end() || dash + 1 == w.end())
                continue;
            const std::string type = *(dash + 1);
            const std::string super = dash + 3 < w.end() ? *(dash + 3) : "";
            const bool memory = ("," + super + ",").find(",memory,") != std::string::npos;
            if (type == "cgroup2" || (type == "cgroup" && memory))
                mounts.push_back({type == "cgroup2", w[4], w[3]});
        }
    }
    uint64_t room = UINT64_MAX;
    std::ifstream f(proc + "/self/cgroup");
    std::string line;
    while (std::getline(f, line)) {
        // "hierarchy:controllers:path"; the v2 group is hierarchy 0 with no
        // controllers named.
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        const bool v2 = line.compare(0, a, "0") == 0 && controllers.empty();
        if (!v2 && ("," + controllers + ",").find(",memory,") == std::string::npos)
            continue;
        for (const Hierarchy &m : mounts) {
            if (m.v2 != v2 || path.compare(0, m.mountroot.size(), m.mountroot) != 0)
                continue;
            std::string rel = m.mountroot == "/" ? path : path.substr(m.mountroot.size());
            if (rel.find("..") != std::string::npos)
                continue;
            // Up from the process's own group to the mount's root.
            for (;;) {
                const std::string dir = root + m.mountpoint + (rel == "/" ? "" : rel);
                const int64_t limit = bytes_of(first_line(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes")));
                // v1 says "no limit" with a number near 2^63.
                if (limit >= 0 && limit < (int64_t{1} << 62)) {
                    const int64_t used = std::max<int64_t>(
                        bytes_of(first_line(dir + (v2 ? "/memory.current" : "/memory.usage_in_bytes"))), 0);
                    const int64_t cache = stat_field(dir + "/memory.stat", v2 ? "file" : "total_cache");
                    const int64_t left = std::max<int64_t>(limit - used + std::min(cache, used), 0);
                    room = std::min(room, static_cast<uint64_t>(left));
                }
                if (rel.empty() || rel == "/")
                    break;
                const size_t slash = rel.find_last_of('/');
                rel = slash == 0 || slash == std::string::npos ? "/" : rel.substr(0, slash);
            }
        }
    }
    return room;
}
