// Fixtures shared by the file, pack and qvpack tests: a private temporary
// directory, whole-file helpers, an error-callback recorder and a raw archive
// builder that can write any field, true or false.
#ifndef QV_TEST_FILE_SUPPORT_H
#define QV_TEST_FILE_SUPPORT_H

#include "Base.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace filetest {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed at the
// end of its scope.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "qvfile-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        const char *made = mkdtemp(buf.data());
        path_ = made ? made : "";
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string &path, const std::string &data)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Bytes that compress well but are not trivial.
inline std::string sampleText(size_t n, unsigned seed = 1)
{
    std::string s;
    unsigned x = seed;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += "line " + std::to_string((x >> 16) % 50) + " of the sample\n";
    }
    s.resize(n);
    return s;
}

// Bytes that do not compress.
inline std::string noise(size_t n, unsigned seed = 7)
{
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x & 0xFF);
    }
    return s;
}

// Records the calls of the error callback.
struct ErrorLog {
    static std::vector<std::pair<int, std::string>> &calls()
    {
        static std::vector<std::pair<int, std::string>> c;
        return c;
    }
    static void callback(int code, const char *param) { calls().emplace_back(code, param ? param : ""); }
    ErrorLog()
    {
        calls().clear();
        errSetCallback(callback);
    }
    ~ErrorLog() { errSetCallback(nullptr); }
};

inline std::string le32(uint32_t v)
{
    std::string s(4, 0);
    for (int i = 0; i < 4; i++)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

inline std::string le16(uint16_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// A compressed block of data, as SYS_ZCompress makes it.
inline std::string zblock(const std::string &data)
{
    void *out = nullptr;
    unsigned int len = 0;
    EXPECT_EQ(0, SYS_ZCompress(data.data(), static_cast<unsigned>(data.size()), &out, &len));
    std::string s(static_cast<const char *>(out), len);
    _SYS_MemFree(&out, "test", 0);
    return s;
}

// One catalog item, with every field open to a lie.
struct Item {
    uint32_t size = 0;
    uint32_t offset = 0;
    uint8_t flags = 0;
    std::string name;
};

inline std::string catalogBytes(const std::vector<Item> &items)
{
    std::string c;
    for (const Item &it : items)
        c += le32(it.size) + le32(it.offset) + std::string(1, static_cast<char>(it.flags)) +
             le16(static_cast<uint16_t>(it.name.size())) + it.name;
    return c;
}

// An archive laid out field by field: header, data, then the catalog block.
struct RawPack {
    uint32_t count = 0;
    uint32_t catalog_offset = 0;
    std::string data; // the bytes from offset 12 up to the catalog
    std::vector<Item> items;
    std::string catalog; // the catalog block as stored

    std::string bytes() const { return "QVPK" + le32(count) + le32(catalog_offset) + data + catalog; }
};

// A well-formed archive of (name, content) files; compress chooses per file.
inline RawPack makePack(const std::vector<std::pair<std::string, std::string>> &files, bool compress = true)
{
    RawPack p;
    for (const auto &[name, content] : files) {
        std::string stored = content;
        uint8_t flags = 0;
        if (compress && !content.empty()) {
            std::string b = zblock(content);
            if (b.size() < content.size()) {
                stored = b;
                flags = 1;
            }
        }
        Item it;
        it.size = static_cast<uint32_t>(stored.size());
        it.offset = static_cast<uint32_t>(12 + p.data.size());
        it.flags = flags;
        it.name = name;
        p.items.push_back(it);
        p.data += stored;
    }
    p.count = static_cast<uint32_t>(p.items.size());
    p.catalog_offset = static_cast<uint32_t>(12 + p.data.size());
    p.catalog = zblock(catalogBytes(p.items));
    return p;
}

// Rebuilds the catalog block after items were changed.
inline void recatalog(RawPack &p)
{
    p.catalog = zblock(catalogBytes(p.items));
}

} // namespace filetest

#endif
