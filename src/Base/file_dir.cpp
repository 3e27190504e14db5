// Directory handler: directories mapped as packs.
//
// A mapped directory is listed once, when it is mapped; its files are then
// found by their path relative to the directory ("a/b" for the file b in the
// subdirectory a) and opened as plain files. The listing uses the platform's
// directory reading in name order; symbolic links are followed, to a depth of
// DIR_MAX_DEPTH directories so that a link loop cannot recurse for ever.
#include "file_local.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <utility>

namespace {

const int DIR_MAX_DEPTH = 32;
const size_t DIR_PATH_MAX = 4096;

// Mapped directories, newest first.
SYS_FilePack_t *dir_list = nullptr;

// The first entry of that name (newest directory first), or null.
SYS_FilePackEntry_t *findEntry(const char *name, SYS_FilePack_t **owner)
{
    if (!name)
        return nullptr;
    for (SYS_FilePack_t *p = dir_list; p; p = p->next)
        for (int i = 0; i < p->entries; i++)
            if (strcmp(p->entry_list[i]->name, name) == 0) {
                if (owner)
                    *owner = p;
                return p->entry_list[i];
            }
    return nullptr;
}

// The disk path of an entry: the mapped directory, "/" and the name.
bool entryPath(const SYS_FilePack_t *pack, const SYS_FilePackEntry_t *e, char *out, size_t size)
{
    int n = snprintf(out, size, "%s/%s", pack->name, e->name);
    return n > 0 && static_cast<size_t>(n) < size;
}

// Appends one entry, doubling the array when its count reaches a power of two.
bool appendEntry(SYS_FilePack_t *pack, SYS_FilePackEntry_t *e)
{
    int n = pack->entries;
    if (n == 0 || (n & (n - 1)) == 0) {
        size_t cap = n == 0 ? 8 : static_cast<size_t>(n) * 2;
        SYS_FilePackEntry_t **grown = static_cast<SYS_FilePackEntry_t **>(
            FILE_MEMGET(cap * sizeof(SYS_FilePackEntry_t *), "file-dir: entry list"));
        if (!grown)
            return false;
        if (n)
            memcpy(grown, pack->entry_list, static_cast<size_t>(n) * sizeof(SYS_FilePackEntry_t *));
        FILE_MEMFREE(&pack->entry_list);
        pack->entry_list = grown;
    }
    pack->entry_list[pack->entries++] = e;
    return true;
}

int compareNames(const void *a, const void *b)
{
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

int mapDir(const char *root, const char *dir, SYS_FilePack_t *pack, int depth)
{
    if (depth > DIR_MAX_DEPTH)
        return 0;
    DIR *d = opendir(dir);
    if (!d)
        return 0; // an unreadable directory contributes nothing

    // Collect the names first so that the mapping order does not depend on
    // the file system's order.
    char **names = nullptr;
    size_t count = 0, cap = 0;
    int rc = 0;
    while (struct dirent *de = readdir(d)) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
            continue;
        if (count == cap) {
            cap = cap ? cap * 2 : 32;
            char **grown = static_cast<char **>(realloc(names, cap * sizeof(char *)));
            if (!grown) {
                rc = -1;
                break;
            }
            names = grown;
        }
        names[count] = strdup(de->d_name);
        if (!names[count]) {
            rc = -1;
            break;
        }
        count++;
    }
    closedir(d);
    if (count)
        qsort(names, count, sizeof(char *), compareNames);

    size_t dirlen = strlen(dir);
    bool slash = dirlen > 0 && dir[dirlen - 1] == '/';
    for (size_t i = 0; i < count && rc == 0; i++) {
        char full[DIR_PATH_MAX];
        int n = snprintf(full, sizeof full, "%s%s%s", dir, slash ? "" : "/", names[i]);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof full)
            continue;
        struct stat st;
        if (stat(full, &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            rc = mapDir(root, full, pack, depth + 1);
        } else if (S_ISREG(st.st_mode)) {
            const char *rel = full + strlen(root);
            while (*rel == '/')
                rel++;
            SYS_FilePackEntry_t *e =
                static_cast<SYS_FilePackEntry_t *>(FILE_MEMGET(sizeof(SYS_FilePackEntry_t), "file-dir: entry"));
            char *copy = e ? FILE_STRDUP(rel) : nullptr;
            if (!copy || !appendEntry(pack, e)) {
                FILE_MEMFREE(&copy);
                FILE_MEMFREE(&e);
                rc = -1;
                break;
            }
            e->name = copy;
            e->size = static_cast<long>(st.st_size);
        }
    }
    for (size_t i = 0; i < count; i++)
        free(names[i]);
    free(names);
    return rc;
}

void freePack(SYS_FilePack_t *pack)
{
    for (int i = 0; i < pack->entries; i++) {
        FILE_MEMFREE(&pack->entry_list[i]->name);
        FILE_MEMFREE(&pack->entry_list[i]);
    }
    FILE_MEMFREE(&pack->entry_list);
    FILE_MEMFREE(&pack->name);
    FILE_MEMFREE(&pack);
}

int SYS_FilePack_dir(const char *dir)
{
    struct stat st;
    if (!dir || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    for (SYS_FilePack_t *p = dir_list; p; p = p->next)
        if (strcmp(p->name, dir) == 0)
            return 0;

    FILE_LOG("file-dir", "open new pack: %s\n", dir);
    SYS_FilePack_t *pack = static_cast<SYS_FilePack_t *>(FILE_MEMGET(sizeof(SYS_FilePack_t), "file-dir: pack"));
    if (!pack) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    pack->name = FILE_STRDUP(dir);
    if (!pack->name || SYS_FileMapDir(dir, dir, pack) != 0) {
        freePack(pack);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    pack->next = dir_list;
    dir_list = pack;
    return 0;
}

int SYS_FileOpen_dir(SYS_File_t *file)
{
    SYS_FilePack_t *pack = nullptr;
    SYS_FilePackEntry_t *e = findEntry(file->name, &pack);
    char path[DIR_PATH_MAX];
    if (!e || !entryPath(pack, e, path, sizeof path)) {
        errSetLastError(ERRFILENOTFOUND);
        return -1;
    }
    FILE_LOG("file-dir", "[SYS_FileOpen_dir] open : %s -> %s\n", file->name, path);
    char *name = file->name;
    file->name = path;
    int rc = SYS_FileOpen_reg(file);
    file->name = name;
    return rc;
}

int SYS_FileExist_dir(const char *name)
{
    return findEntry(name, nullptr) ? 0 : -1;
}

int SYS_FileSize_dir(const char *name)
{
    SYS_FilePack_t *pack = nullptr;
    SYS_FilePackEntry_t *e = findEntry(name, &pack);
    char path[DIR_PATH_MAX];
    if (!e || !entryPath(pack, e, path, sizeof path))
        return -1;
    long size = SYS_FileDiskSize(path);
    return size > 0x7FFFFFFFL ? -1 : static_cast<int>(size);
}

} // namespace

int SYS_FileMapDir(const char *root, const char *dir, SYS_FilePack_t *pack)
{
    errClear();
    if (!root || !dir || !pack) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (mapDir(root, dir, pack, 0) != 0) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    return 0;
}

int SYS_FileRemapDir(const char *dir)
{
    errClear();
    SYS_FilePack_t *pack = nullptr;
    for (SYS_FilePack_t *p = dir_list; p && dir; p = p->next)
        if (strcmp(p->name, dir) == 0)
            pack = p;
    if (!pack) {
        errSetLastError(dir ? ERRFILENOTFOUND : ERRWRONGPARAMETER);
        return -1;
    }
    // The new listing is made beside the old one, which stays when it fails.
    SYS_FilePack_t fresh = {};
    fresh.name = pack->name;
    const int rc = mapDir(pack->name, pack->name, &fresh, 0);
    if (rc == 0) {
        std::swap(fresh.entries, pack->entries);
        std::swap(fresh.entry_list, pack->entry_list);
    }
    for (int i = 0; i < fresh.entries; i++) {
        FILE_MEMFREE(&fresh.entry_list[i]->name);
        FILE_MEMFREE(&fresh.entry_list[i]);
    }
    FILE_MEMFREE(&fresh.entry_list);
    if (rc != 0) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    FILE_LOG("file-dir", "listed again: %s, %d files\n", pack->name, pack->entries);
    return 0;
}

SYS_FileHandler_t SYS_FileHandlerDir = {
    "Dir pack handler", SYS_FilePack_dir,   SYS_FileOpen_dir,  SYS_FileSeek_reg, SYS_FileRead_reg,
    SYS_FileGetStr_reg, SYS_FilePutStr_reg, SYS_FileWrite_reg, SYS_FileEOF_reg,  SYS_FileTell_reg,
    SYS_FileClose_reg,  SYS_FileExist_dir,  SYS_FileSize_dir,
};
