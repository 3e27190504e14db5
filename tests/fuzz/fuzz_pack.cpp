// Pack archives: open the bytes as an archive, then read every entry through
// both ways the layer offers (SYS_PackRead and SYS_FileOpen by name, whole and
// line by line).
//
// The layer keeps opened archives until the process ends, and each holds its
// file open; a fuzzer opening millions of archives would run out of file
// descriptors. This harness therefore compiles the pack handler into itself
// (the static library's copy of it is then never linked) so that it can drop
// the archive again after each input.
#include "../../src/Base/file_pack.cpp"

#include "fuzz_common.h"

#include <unistd.h>

#include <vector>

namespace {

// Unlinks and frees the newest archive (the one this input opened).
void dropNewestPack()
{
    SYS_PackList_t *list = pack_list;
    if (!list)
        return;
    pack_list = list->next;
    for (uint32_t i = 0; i < list->nr; i++)
        FILE_MEMFREE(&list->entries[i].buffer);
    SYS_FileClose(list->hnd);
    freeList(list);
}

void readByName(const char *name)
{
    SYS_File_t *f = SYS_FileOpen(name, FILE_R);
    if (!f)
        return;
    // A second open of the same entry, closed first, must leave the first
    // one readable.
    SYS_FileClose(SYS_FileOpen(name, FILE_R));
    char buffer[257];
    int got;
    while ((got = SYS_FileRead(f, buffer, 100)) > 0) {}
    SYS_FileSeek(f, 0);
    while (SYS_FileGetStr(f, buffer, static_cast<int>(sizeof buffer))) {}
    SYS_FileEOF(f);
    SYS_FileTell(f);
    SYS_FileSeek(f, f->size + 10); // past the end: refused or clamped, never read
    SYS_FileRead(f, buffer, 10);
    SYS_FileClose(f);
}

} // namespace

QV_FUZZ_TARGET(fuzzPack)
{
    std::string path = qvfuzz::writeScratch("input.qvpk", data, size);
    if (path.empty() || SYS_PackOpen(path.c_str()) != 0)
        return 0;
    SYS_PackList_t *pack = SYS_PackGetList();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < pack->nr; i++) {
        void *bytes = nullptr;
        unsigned int length = 0;
        if (SYS_PackRead(pack, i, &bytes, &length) == 0)
            SYS_MemFree(bytes);
        names.push_back(pack->entries[i].name);
    }
    // A name that exists on disk is served from the disk ("/dev/stdin"
    // would wait for input): only names that reach the archive are read.
    for (const std::string &name : names) {
        if (access(name.c_str(), F_OK) == 0)
            continue;
        SYS_FileExist(name.c_str());
        SYS_FileSize(name.c_str());
        readByName(name.c_str());
    }
    dropNewestPack();
    return 0;
}
