// qvpack: makes, lists, extracts and verifies QVPK pack archives.
//
// Archives are written here and read back only through the file layer's pack
// reader (SYS_PackOpen / SYS_PackRead), so the tool checks an archive exactly
// as the show will. Output is deterministic: entries sorted by name, no time
// stamps, each entry compressed only when that makes it smaller.
//
// Exit codes: 0 success, 1 failure (missing input, bad archive, unwritable
// output, unsafe or unknown entry name), 2 bad usage.
#include "Base.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char USAGE[] =
    "usage: qvpack create OUT.dat DIR|FILE...   pack the files under each DIR (named by their path\n"
    "                                          relative to it) and each FILE (named by its file name)\n"
    "       qvpack list PACK                    stored size, original size, method and name per entry\n"
    "       qvpack extract PACK DIR [NAME...]   write all entries, or the named ones, under DIR (create of\n"
    "                                          DIR gives back an archive that create wrote, byte for byte)\n"
    "       qvpack verify PACK                  check that every entry decodes to its original size\n"
    "       qvpack --help                       this text\n";

int fail(const std::string &message)
{
    fprintf(stderr, "qvpack: %s\n", message.c_str());
    return 1;
}

int usage(const char *problem)
{
    if (problem)
        fprintf(stderr, "qvpack: %s\n", problem);
    fputs(USAGE, stderr);
    return 2;
}

std::string describe(int code)
{
    switch (code) {
        case ERRFILENOTFOUND: return "no such file";
        case ERRWRONGFORMAT: return "not a QVPK archive";
        case ERRSTREAMERROR: return "damaged archive (compressed data does not decode)";
        case ERRDATACORRUPTED: return "damaged archive (a field does not fit the file)";
        case ERRNOTENOUGHMEMORY: return "out of memory";
        case ERRFILENOTOPEN: return "cannot be opened";
        default: return "error " + std::to_string(code);
    }
}

bool readWhole(const std::string &path, std::string &out, std::string &error)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + strerror(errno);
        return false;
    }
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    if (!ok)
        error = path + ": read error";
    return ok;
}

void putU32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The block SYS_ZCompress makes of data, or "" when it cannot.
std::string compressBlock(const std::string &data)
{
    void *out = nullptr;
    unsigned int len = 0;
    if (data.empty() || SYS_ZCompress(data.data(), static_cast<unsigned>(data.size()), &out, &len) != 0)
        return "";
    std::string block(static_cast<const char *>(out), len);
    _SYS_MemFree(&out, "qvpack", __LINE__);
    return block;
}

// Collects name -> disk path for every input argument.
bool collect(const std::vector<std::string> &inputs, const fs::path &output, std::map<std::string, std::string> &files,
             std::string &error)
{
    std::error_code ec;
    fs::path out_abs = fs::weakly_canonical(output, ec);
    fs::path tmp_abs = fs::weakly_canonical(output.string() + ".tmp", ec);
    auto add = [&](const std::string &name, const fs::path &path) {
        fs::path abs = fs::weakly_canonical(path, ec);
        if (abs == out_abs || abs == tmp_abs)
            return true; // never pack the archive being written
        if (name.empty() || name.size() > 0xFFFF) {
            error = path.string() + ": name cannot be stored";
            return false;
        }
        auto [it, fresh] = files.emplace(name, path.string());
        if (!fresh) {
            error = "two inputs give the name " + name + " (" + it->second + ", " + path.string() + ")";
            return false;
        }
        return true;
    };
    for (const std::string &in : inputs) {
        fs::path p(in);
        if (fs::is_directory(p, ec)) {
            fs::recursive_directory_iterator it(p, ec), end;
            if (ec) {
                error = in + ": " + ec.message();
                return false;
            }
            for (; it != end; it.increment(ec)) {
                if (ec) {
                    error = in + ": " + ec.message();
                    return false;
                }
                if (!it->is_regular_file(ec))
                    continue;
                if (!add(it->path().lexically_relative(p).generic_string(), it->path()))
                    return false;
            }
        } else if (fs::is_regular_file(p, ec)) {
            if (!add(p.filename().generic_string(), p))
                return false;
        } else {
            error = in + ": no such file or directory";
            return false;
        }
    }
    if (files.empty()) {
        error = "no files to pack";
        return false;
    }
    return true;
}

// "1 entry", "6 entries": the count in the one line create and extract print.
std::string entries(size_t n)
{
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

int cmdCreate(const std::string &out, const std::vector<std::string> &inputs)
{
    std::map<std::string, std::string> files; // sorted by name
    std::string error;
    if (!collect(inputs, out, files, error))
        return fail(error);

    if (SYS_ZSetCompLevel(Z_BEST) != 0)
        return fail("cannot set the compression level");
    std::string data, catalog;
    for (const auto &[name, path] : files) {
        std::string content;
        if (!readWhole(path, content, error))
            return fail(error);
        std::string block = compressBlock(content);
        bool packed = !block.empty() && block.size() < content.size();
        const std::string &stored = packed ? block : content;
        uint64_t offset = 12 + data.size();
        if (offset + stored.size() > 0x7FFFFFFFu)
            return fail("archive would exceed 2 GB");
        putU32(catalog, static_cast<uint32_t>(stored.size()));
        putU32(catalog, static_cast<uint32_t>(offset));
        catalog.push_back(packed ? 1 : 0);
        catalog.push_back(static_cast<char>(name.size() & 0xFF));
        catalog.push_back(static_cast<char>(name.size() >> 8));
        catalog += name;
        data += stored;
    }
    std::string cat_block = compressBlock(catalog);
    if (cat_block.empty())
        return fail("cannot compress the catalog");

    std::string head = "QVPK";
    putU32(head, static_cast<uint32_t>(files.size()));
    putU32(head, static_cast<uint32_t>(12 + data.size()));

    // Write next to the target and rename, so a failed run leaves no half archive.
    std::string tmp = out + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f)
        return fail("cannot write " + out + ": " + strerror(errno));
    bool ok = fwrite(head.data(), 1, head.size(), f) == head.size() &&
              fwrite(data.data(), 1, data.size(), f) == data.size() &&
              fwrite(cat_block.data(), 1, cat_block.size(), f) == cat_block.size();
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), out.c_str()) != 0) {
        int err = errno;
        remove(tmp.c_str());
        return fail("cannot write " + out + ": " + strerror(err ? err : EIO));
    }
    printf("created %s: %s, %zu bytes\n", out.c_str(), entries(files.size()).c_str(),
           head.size() + data.size() + cat_block.size());
    return 0;
}

// Opens an archive through the pack reader; null (after a message) on failure.
SYS_PackList_t *openPack(const std::string &path)
{
    if (SYS_PackOpen(path.c_str()) != 0) {
        fail(path + ": " + describe(errGetLastError()));
        return nullptr;
    }
    return SYS_PackGetList(); // the newest archive is the one just opened
}

int cmdList(const std::string &path)
{
    SYS_PackList_t *pack = openPack(path);
    if (!pack)
        return 1;
    printf("%10s %10s %-10s %s\n", "stored", "original", "method", "name");
    for (uint32_t i = 0; i < pack->nr; i++) {
        const SYS_PackEntry_t &e = pack->entries[i];
        printf("%10u %10u %-10s %s\n", e.size, e.original_size, (e.flags & 1) ? "compressed" : "stored", e.name);
    }
    return 0;
}

int cmdVerify(const std::string &path)
{
    SYS_PackList_t *pack = openPack(path);
    if (!pack)
        return 1;
    uint32_t bad = 0;
    for (uint32_t i = 0; i < pack->nr; i++) {
        void *data = nullptr;
        unsigned int len = 0;
        if (SYS_PackRead(pack, i, &data, &len) != 0) {
            int code = errGetLastError();
            fprintf(stderr, "qvpack: %s: %s: %s\n", path.c_str(), pack->entries[i].name, describe(code).c_str());
            bad++;
            continue;
        }
        _SYS_MemFree(&data, "qvpack", __LINE__);
    }
    if (bad)
        return 1;
    printf("%s: %u entries ok\n", path.c_str(), pack->nr);
    return 0;
}

// Why an entry name cannot become a file under the extraction directory, or
// "" when it can. A name is a relative path of folder names and a file name
// joined by "/"; none of them may be empty, "." or "..", so every file lands
// inside the directory and packing the tree again gives back the same name.
std::string unsafeReason(const std::string &name)
{
    if (name.empty())
        return "an empty name";
    if (name.front() == '/')
        return "an absolute path";
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty())
            return "an empty folder or file name";
        if (part == ".")
            return "a \".\" in the path";
        if (part == "..")
            return "a \"..\" that leaves the directory";
        if (slash == std::string::npos)
            return "";
        start = slash + 1;
    }
}

// The names of the chosen entries as files under one directory: no name
// twice, and no name that is also a folder of another. "" when they fit.
std::string treeConflict(SYS_PackList_t *pack, const std::vector<uint32_t> &chosen)
{
    std::map<std::string, uint32_t> names;
    for (uint32_t i : chosen)
        if (!names.emplace(pack->entries[i].name, i).second)
            return std::string("two entries are named ") + pack->entries[i].name;
    for (const auto &[name, index] : names) {
        // A folder "a/" sorts right after the file "a" and its own siblings
        // such as "a.txt", so look it up directly.
        auto sub = names.lower_bound(name + "/");
        if (sub != names.end() && sub->first.compare(0, name.size() + 1, name + "/") == 0)
            return "the entry " + name + " is also the folder of " + sub->first;
    }
    return "";
}

// A path under dir that the extraction would write through and that leads out
// of dir: a symbolic link among the existing folders of target (followed only
// when it stays inside dir), or the target itself being a link. "" when none.
std::string linkOutOf(const fs::path &dir, const fs::path &relative)
{
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(dir, ec);
    fs::path at = dir;
    size_t left = static_cast<size_t>(std::distance(relative.begin(), relative.end()));
    for (const fs::path &part : relative) {
        at /= part;
        left--;
        if (!fs::is_symlink(fs::symlink_status(at, ec)))
            continue;
        if (left == 0)
            return at.string();
        const fs::path real = fs::weakly_canonical(at, ec);
        const fs::path rel = real.lexically_relative(root);
        if (ec || rel.empty() || *rel.begin() == "..")
            return at.string();
    }
    return "";
}

// Writes length bytes as a new regular file; never follows a link in place of
// the file. errno tells why when it fails.
bool writeEntry(const fs::path &target, const void *data, size_t length)
{
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, p + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            close(fd);
            errno = err;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0;
}

// Why "qvpack create" of the extracted tree would not give back the archive
// byte for byte, or "" when it does: create writes the entries sorted by name
// one after another from the header on, a compressed entry only when that is
// smaller, and the catalog block last. (Whether create would compress a
// stored entry is not checked: that would take compressing it.)
std::string notAsCreated(SYS_PackList_t *pack, const std::string &path)
{
    std::string catalog;
    uint64_t offset = 12;
    for (uint32_t i = 0; i < pack->nr; i++) {
        const SYS_PackEntry_t &e = pack->entries[i];
        if (i > 0 && strcmp(pack->entries[i - 1].name, e.name) >= 0)
            return "its entries are not sorted by name";
        if (e.pack_offset != offset)
            return "its data is not laid out one entry after another";
        if (e.flags > 1)
            return std::string("the entry ") + e.name + " has flags other than compression";
        if ((e.flags & 1) && e.size >= e.original_size)
            return std::string("the entry ") + e.name + " is compressed without getting smaller";
        offset += e.size;
        putU32(catalog, e.size);
        putU32(catalog, e.pack_offset);
        catalog.push_back(static_cast<char>(e.flags));
        size_t len = strlen(e.name);
        catalog.push_back(static_cast<char>(len & 0xFF));
        catalog.push_back(static_cast<char>(len >> 8));
        catalog += e.name;
    }
    std::string bytes, error;
    if (!readWhole(path, bytes, error))
        return error;
    if (bytes.size() < offset || bytes.compare(offset, std::string::npos, compressBlock(catalog)) != 0)
        return "its catalog is not stored as qvpack stores it";
    return "";
}

int cmdExtract(const std::string &path, const std::string &dir, const std::vector<std::string> &names)
{
    SYS_PackList_t *pack = openPack(path);
    if (!pack)
        return 1;
    std::vector<uint32_t> chosen;
    if (names.empty()) {
        for (uint32_t i = 0; i < pack->nr; i++)
            chosen.push_back(i);
    } else {
        for (const std::string &n : names) {
            // The first entry of that name, as the file layer resolves it.
            uint32_t i = 0;
            while (i < pack->nr && n != pack->entries[i].name)
                i++;
            if (i == pack->nr)
                return fail(path + ": no entry " + n);
            chosen.push_back(i);
        }
    }
    // Every name is checked before anything is written: a refused archive
    // leaves nothing behind.
    for (uint32_t i : chosen) {
        const char *name = pack->entries[i].name;
        std::string why = unsafeReason(name);
        if (!why.empty())
            return fail(path + ": unsafe entry name " + name + " (" + why + ")");
        std::string link = linkOutOf(dir, name);
        if (!link.empty())
            return fail(path + ": unsafe entry name " + name + " (" + link + " is a symbolic link out of " + dir + ")");
    }
    std::string conflict = treeConflict(pack, chosen);
    if (!conflict.empty())
        return fail(path + ": cannot be written as files: " + conflict);

    uint64_t written = 0;
    for (uint32_t i : chosen) {
        const char *name = pack->entries[i].name;
        void *data = nullptr;
        unsigned int len = 0;
        if (SYS_PackRead(pack, i, &data, &len) != 0)
            return fail(path + ": " + name + ": " + describe(errGetLastError()));
        fs::path target = fs::path(dir) / name;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        errno = 0;
        bool ok = writeEntry(target, data, len);
        int err = errno;
        written += len;
        _SYS_MemFree(&data, "qvpack", __LINE__);
        if (!ok)
            return fail(target.string() + ": " + strerror(err ? err : EIO));
    }
    if (names.empty()) {
        std::string why = notAsCreated(pack, path);
        if (!why.empty())
            fprintf(stderr,
                    "qvpack: note: %s was not written by qvpack create (%s): packing %s again gives the same "
                    "entries in other bytes\n",
                    path.c_str(), why.c_str(), dir.c_str());
    }
    printf("extracted %s (%llu bytes) from %s into %s\n", entries(chosen.size()).c_str(),
           static_cast<unsigned long long>(written), path.c_str(), dir.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage("no command given");
    const std::string &cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        fputs(USAGE, stdout);
        return 0;
    }
    if (cmd == "create") {
        if (args.size() < 3)
            return usage("create needs an output file and at least one input");
        return cmdCreate(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (cmd == "list" || cmd == "verify") {
        if (args.size() != 2)
            return usage((cmd + " needs exactly one archive").c_str());
        return cmd == "list" ? cmdList(args[1]) : cmdVerify(args[1]);
    }
    if (cmd == "extract") {
        if (args.size() < 3)
            return usage("extract needs an archive and a directory");
        return cmdExtract(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    }
    return usage(("unknown command " + cmd).c_str());
}
