// Track files: the bytes, their names, reading them through the file layer
// and writing them to disk.
#include "Base.h"
#include "Sync.h"
#include "sync_local.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr size_t kKeyBytes = 9;

uint32_t getU32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void putU32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Track names as file names: letters, digits, "." and "_" stay, every other
// byte becomes "-" and two hexadecimal digits (also "/", so that a name never
// reaches into another directory).
std::string encodeName(const std::string &name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '-';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// FNV-1a over the bytes: tells a track file this set wrote from another.
uint64_t hashBytes(const std::vector<uint8_t> &bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

int SyncDecodeTrack(const void *data, size_t size, std::vector<SyncKey> *keys, const char **why)
{
    errClear();
    const char *fault = nullptr;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    if (!keys) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    keys->clear();
    uint32_t count = 0;
    if (!p || size < 4)
        fault = "shorter than its count of keys";
    else if ((count = getU32(p)) > SYNC_MAXKEYS)
        fault = "more keys than a track may hold";
    else if (size != 4 + kKeyBytes * count)
        fault = "its size is not that of its count of keys";
    if (!fault) {
        keys->reserve(count);
        for (uint32_t i = 0; i < count && !fault; i++) {
            const uint8_t *k = p + 4 + kKeyBytes * i;
            SyncKey key;
            key.row = static_cast<int32_t>(getU32(k));
            const uint32_t bits = getU32(k + 4);
            memcpy(&key.value, &bits, sizeof key.value);
            key.interpolation = k[8];
            if (key.row < 0)
                fault = "a key with a negative row";
            else if (!keys->empty() && key.row <= keys->back().row)
                fault = "keys out of order";
            else if (!std::isfinite(key.value))
                fault = "a value that is not a finite number";
            else if (key.interpolation > SYNC_RAMP)
                fault = "an unknown interpolation";
            else
                keys->push_back(key);
        }
    }
    if (why)
        *why = fault;
    if (fault) {
        keys->clear();
        keys->shrink_to_fit();
        errSetLastError(ERRDATACORRUPTED);
        return -1;
    }
    return 0;
}

std::vector<uint8_t> SyncEncodeTrack(const SyncKey *keys, size_t count)
{
    std::vector<uint8_t> out;
    out.reserve(4 + kKeyBytes * count);
    putU32(out, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; i++) {
        putU32(out, static_cast<uint32_t>(keys[i].row));
        uint32_t bits;
        memcpy(&bits, &keys[i].value, sizeof bits);
        putU32(out, bits);
        out.push_back(keys[i].interpolation);
    }
    return out;
}

std::string SyncTracks::fileName(int track) const
{
    const Track *t = at(track);
    return t ? prefix_ + "_" + encodeName(t->name) + ".track" : std::string();
}

int SyncTracks::findFile(const char *name) const
{
    if (!name)
        return -1;
    for (int i = 0; i < count(); i++)
        if (fileName(i) == name)
            return i;
    return -1;
}

int SyncTracks::reload(int track)
{
    errClear();
    Track *t = at(track);
    if (!t) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return readFile(*t);
}

void SyncTracks::setDirectory(const char *dir)
{
    dir_ = dir ? dir : "";
}

const std::string &SyncTracks::directory() const
{
    return dir_;
}

// Reads T's file through the file layer into its keys; see reload().
int SyncTracks::readFile(Track &t)
{
    const std::string name = prefix_ + "_" + encodeName(t.name) + ".track";
    // Under a directory of its own the set reads there alone: the file
    // layer would look beside the program first.
    const std::string file = dir_.empty() ? name : dir_ + "/" + name;
    // Asked first, so that a missing file never reaches SYS_FileOpen, whose
    // failure goes to the program's error callback (which may end it).
    if (SYS_FileExist(file.c_str()) != 0) {
        errClear();
        t.keys.clear();
        t.cursor = 0;
        return 0;
    }
    SYS_File_t *f = SYS_FileOpen(file.c_str(), FILE_R);
    if (!f) {
        SYNC_LOG("track file %s cannot be opened\n", file.c_str());
        errSetLastError(ERRFILEREADERROR);
        return -1;
    }
    // Pack entries know their size; a file on disk may say -1.
    const long limit = static_cast<long>(4 + kKeyBytes * SYNC_MAXKEYS);
    std::vector<uint8_t> bytes;
    bool ok = true;
    for (;;) {
        uint8_t chunk[4096];
        const int got = SYS_FileRead(f, chunk, static_cast<int>(sizeof chunk));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (static_cast<long>(bytes.size()) > limit)
            break; // longer than any track file: refused below
    }
    SYS_FileClose(f);
    if (!ok) {
        SYNC_LOG("track file %s cannot be read\n", file.c_str());
        errSetLastError(ERRFILEREADERROR);
        return -1;
    }
    if (t.saved && bytes.size() == t.savedSize && hashBytes(bytes) == t.savedHash) {
        // The set's own save read back (a watcher reporting it): keys the
        // editor set since are newer than the file and stay.
        SYNC_LOG("track file %s is this show's own save: track \"%s\" keeps its %zu keys\n", file.c_str(),
                 t.name.c_str(), t.keys.size());
        errClear();
        return 0;
    }
    std::vector<SyncKey> keys;
    const char *why = nullptr;
    if (SyncDecodeTrack(bytes.data(), bytes.size(), &keys, &why) != 0) {
        SYNC_LOG("track file %s is damaged (%s); track \"%s\" keeps its keys\n", file.c_str(), why, t.name.c_str());
        errSetLastError(ERRDATACORRUPTED);
        return -1;
    }
    t.keys.swap(keys);
    t.cursor = 0;
    t.revision++;
    t.saved = false;
    SYNC_LOG("track \"%s\": %zu keys from %s\n", t.name.c_str(), t.keys.size(), file.c_str());
    errClear();
    return 0;
}

int SyncTracks::save(const char *dir) const
{
    return writeFiles(dir, false) < 0 ? -1 : 0;
}

int SyncTracks::saveChanged(const char *dir) const
{
    return writeFiles(dir, true);
}

// Writes the tracks' files into DIR (only the changed ones with
// CHANGEDONLY): the count written, or -1.
int SyncTracks::writeFiles(const char *dir, bool changedOnly) const
{
    errClear();
    if (!dir || !*dir) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) {
        SYNC_LOG("cannot make the directory %s for the track files\n", dir);
        errSetLastError(ERRFILECREATIONERROR);
        return -1;
    }
    int written = 0;
    for (int i = 0; i < count(); i++) {
        const Track &t = tracks_[static_cast<size_t>(i)];
        const std::string path = std::string(dir) + "/" + fileName(i);
        if (changedOnly && t.saved && t.savedRevision == t.revision && t.savedDir == dir &&
            std::filesystem::exists(path, ec))
            continue;
        const std::vector<uint8_t> bytes = SyncEncodeTrack(t.keys.data(), t.keys.size());
        int err = 0;
        const int r = sync_fs::writeReplacing(path, bytes, &err);
        if (r != 0) {
            SYNC_LOG("cannot write %s: %s\n", path.c_str(), strerror(err));
            errSetLastError(r == -1 ? ERRFILECREATIONERROR : ERRFILEWRITEERROR);
            return -1;
        }
        t.saved = true;
        t.savedDir = dir;
        t.savedRevision = t.revision;
        t.savedSize = bytes.size();
        t.savedHash = hashBytes(bytes);
        written++;
    }
    if (changedOnly && written == 0)
        SYNC_LOG("no track changed since the last save to %s\n", dir);
    else
        SYNC_LOG("%d track files written to %s\n", written, dir);
    return written;
}
