// Pack handler: read-only "QVPK" archives.
//
// Layout (little-endian, no padding): "QVPK", entry count (u32), catalog
// offset (u32), the entries' stored data, then the catalog as one compressed
// block running to the end of the file. Each catalog item: stored size (u32),
// file offset (u32), flags (u8; bit 0: the stored bytes are a compressed
// block), name length (u16), name bytes. For a compressed entry the stored
// size is the whole block.
//
// An archive is outside input. Every field is checked against the file before
// it is used: the catalog must lie inside the file and decode exactly, the
// count must fit the decoded catalog, each name must lie inside it, and each
// entry's data must lie between the header and the catalog, with a block
// header that matches its stored size. A refused archive adds nothing. An
// entry whose data does not decode to its original size fails to open.
//
// The catalog is decoded once. An entry's data is read and decoded in one
// piece by its first open and released by its last close; every open has its
// own read position over that shared, read-only copy (like a per-open file
// handle), so two opens of one entry never disturb each other, and closing one
// leaves the other readable. One lock guards the shared copies' counts and the
// archive's file position, so entries may be opened, read and closed from
// several threads at once.
#include "file_local.h"

#include <string.h>
#include <sys/stat.h>

#include <mutex>

namespace {

const char PACK_ID[4] = {'Q', 'V', 'P', 'K'};
const uint32_t PACK_HEADER = 12;
const uint32_t PACK_ITEM = 11; // size, offset, flags, name length

// Opened archives, newest first.
SYS_PackList_t *pack_list = nullptr;

// Guards the entries' shared data (buffer, opens) and reads of the archives'
// files, whose position is shared by everything read from them.
std::mutex pack_lock;

// One open of an entry: its own position over the entry's shared data.
struct PackOpen {
    SYS_PackEntry_t *entry;
    const unsigned char *data; // the entry's decoded data, original_size bytes
    uint32_t position;
};

SYS_PackEntry_t *findEntry(const char *name)
{
    if (!name)
        return nullptr;
    for (SYS_PackList_t *p = pack_list; p; p = p->next)
        for (uint32_t i = 0; i < p->nr; i++)
            if (strcmp(p->entries[i].name, name) == 0)
                return &p->entries[i];
    return nullptr;
}

// Reads exactly length bytes at offset of the archive.
bool readAt(SYS_File_t *archive, uint32_t offset, void *buffer, uint32_t length)
{
    if (SYS_FileSeek(archive, static_cast<long>(offset)) != 0)
        return false;
    return length == 0 || SYS_FileRead(archive, buffer, static_cast<int>(length)) == static_cast<int>(length);
}

void freeList(SYS_PackList_t *list)
{
    if (!list)
        return;
    for (uint32_t i = 0; list->entries && i < list->nr; i++)
        FILE_MEMFREE(&list->entries[i].name);
    FILE_MEMFREE(&list->entries);
    FILE_MEMFREE(&list->name);
    FILE_MEMFREE(&list);
}

// Fills the entries of list from the decoded catalog. Returns 0 or an error
// code. catalog_offset bounds the data region of the archive.
int readCatalog(SYS_PackList_t *list, const unsigned char *cat, uint32_t cat_len, uint32_t catalog_offset)
{
    FILE_LOG("file-pack", " - files:\n");
    uint32_t pos = 0;
    for (uint32_t i = 0; i < list->nr; i++) {
        if (cat_len - pos < PACK_ITEM)
            return ERRDATACORRUPTED;
        SYS_PackEntry_t *e = &list->entries[i];
        e->size = SYS_FileGetU32(cat + pos);
        e->pack_offset = SYS_FileGetU32(cat + pos + 4);
        e->flags = cat[pos + 8];
        uint16_t name_len = SYS_FileGetU16(cat + pos + 9);
        pos += PACK_ITEM;
        if (name_len == 0 || cat_len - pos < name_len || memchr(cat + pos, 0, name_len))
            return ERRDATACORRUPTED;
        e->name = static_cast<char *>(FILE_MEMGET(static_cast<size_t>(name_len) + 1, "file-pack: entry name"));
        if (!e->name)
            return ERRNOTENOUGHMEMORY;
        memcpy(e->name, cat + pos, name_len);
        pos += name_len;

        // The stored bytes lie between the header and the catalog.
        if (e->pack_offset < PACK_HEADER || static_cast<uint64_t>(e->pack_offset) + e->size > catalog_offset ||
            e->size > 0x7FFFFFFFu)
            return ERRDATACORRUPTED;
        if (e->flags & 1) {
            unsigned char head[SYS_ZBLOCK_HEADER];
            if (e->size < SYS_ZBLOCK_HEADER || !readAt(list->hnd, e->pack_offset, head, sizeof head))
                return ERRDATACORRUPTED;
            uint32_t n = SYS_FileGetU32(head + 4);
            e->original_size = SYS_FileGetU32(head);
            if (n != e->size - SYS_ZBLOCK_HEADER || e->original_size > SYS_ZMaxOriginal(n))
                return ERRDATACORRUPTED;
        } else {
            e->original_size = e->size;
        }
        FILE_LOG("file-pack", "    - %s\n", e->name);
    }
    return 0;
}

// Opens, checks and loads one archive; returns 0 or an error code. On failure
// everything it made is released.
int openArchive(const char *name)
{
    struct stat st;
    if (!name)
        return ERRWRONGPARAMETER;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode))
        return ERRFILENOTFOUND;

    SYS_File_t *archive = SYS_FileOpen(name, FILE_R);
    if (!archive) {
        int code = errGetLastError();
        return code ? code : ERRFILENOTOPEN;
    }

    int code = 0;
    SYS_PackList_t *list = nullptr;
    unsigned char *raw = nullptr;
    unsigned char *cat = nullptr;
    unsigned int cat_len = 0;
    unsigned char head[PACK_HEADER];
    long file_size = archive->size;
    int got = SYS_FileRead(archive, head, static_cast<int>(sizeof head));
    uint32_t entries = 0, offset = 0;

    if (got < 4 || memcmp(head, PACK_ID, 4) != 0) {
        code = ERRWRONGFORMAT;
        goto fail;
    }
    if (got < static_cast<int>(PACK_HEADER) || file_size < 0) {
        code = ERRDATACORRUPTED;
        goto fail;
    }
    entries = SYS_FileGetU32(head + 4);
    offset = SYS_FileGetU32(head + 8);
    FILE_LOG("file-pack", "%s\n", name);
    FILE_LOG("file-pack", " - number of entries: %d\n", static_cast<int>(entries));
    FILE_LOG("file-pack", " - catalog's offset: %u\n", offset);

    // The catalog runs from its offset to the end of the file and holds at
    // least a block header.
    if (offset < PACK_HEADER || static_cast<uint64_t>(offset) + SYS_ZBLOCK_HEADER > static_cast<uint64_t>(file_size) ||
        static_cast<uint64_t>(file_size) - offset > 0x7FFFFFFFu) {
        code = ERRDATACORRUPTED;
        goto fail;
    }
    {
        uint32_t raw_len = static_cast<uint32_t>(file_size - offset);
        raw = static_cast<unsigned char *>(FILE_MEMGET(raw_len, "file-pack: catalog"));
        if (!raw) {
            code = ERRNOTENOUGHMEMORY;
            goto fail;
        }
        if (!readAt(archive, offset, raw, raw_len)) {
            code = ERRDATACORRUPTED;
            goto fail;
        }
        if (SYS_ZUncompressBlock(raw, raw_len, reinterpret_cast<void **>(&cat), &cat_len) != 0) {
            code = errGetLastError();
            goto fail;
        }
        FILE_MEMFREE(&raw);
    }
    // Every item takes at least PACK_ITEM bytes plus a name: a count the
    // catalog cannot hold is refused before anything is allocated for it.
    if (static_cast<uint64_t>(entries) * (PACK_ITEM + 1) > cat_len) {
        code = ERRDATACORRUPTED;
        goto fail;
    }

    list = static_cast<SYS_PackList_t *>(FILE_MEMGET(sizeof(SYS_PackList_t), "file-pack: pack"));
    if (!list || !(list->name = FILE_STRDUP(name))) {
        code = ERRNOTENOUGHMEMORY;
        goto fail;
    }
    list->hnd = archive;
    list->nr = entries;
    if (entries) {
        list->entries =
            static_cast<SYS_PackEntry_t *>(FILE_MEMGET(entries * sizeof(SYS_PackEntry_t), "file-pack: entries"));
        if (!list->entries) {
            code = ERRNOTENOUGHMEMORY;
            goto fail;
        }
    }
    code = readCatalog(list, cat, cat_len, offset);
    if (code)
        goto fail;
    FILE_MEMFREE(&cat);

    list->next = pack_list;
    pack_list = list;
    return 0;

fail:
    FILE_LOG("file-pack", "refused: %s (error %d)\n", name, code);
    freeList(list);
    FILE_MEMFREE(&raw);
    FILE_MEMFREE(&cat);
    SYS_FileClose(archive);
    return code;
}

int SYS_FilePack_pack(const char *name)
{
    int code = openArchive(name);
    if (code) {
        errSetLastError(code);
        return -1;
    }
    return 0;
}

int SYS_FileExist_pack(const char *name)
{
    if (findEntry(name))
        return 0;
    errSetLastError(ERRFILENOTFOUND);
    return -1;
}

int SYS_FileSize_pack(const char *name)
{
    SYS_PackEntry_t *e = findEntry(name);
    if (!e) {
        errSetLastError(ERRFILENOTFOUND);
        return -1;
    }
    return e->original_size > 0x7FFFFFFFu ? -1 : static_cast<int>(e->original_size);
}

// The archive that holds an entry.
SYS_PackList_t *ownerOf(const SYS_PackEntry_t *e)
{
    for (SYS_PackList_t *p = pack_list; p; p = p->next)
        if (e >= p->entries && e < p->entries + p->nr)
            return p;
    return nullptr;
}

// Reads and decodes the entry's data into its buffer; 0 or an error code.
int loadEntry(SYS_PackList_t *pack, SYS_PackEntry_t *e)
{
    // One spare byte so that an empty entry still has a buffer.
    unsigned char *stored =
        static_cast<unsigned char *>(FILE_MEMGET(static_cast<size_t>(e->size) + 1, "file-pack: entry data"));
    if (!stored)
        return ERRNOTENOUGHMEMORY;
    if (!readAt(pack->hnd, e->pack_offset, stored, e->size)) {
        FILE_MEMFREE(&stored);
        return ERRDATACORRUPTED;
    }
    if (!(e->flags & 1)) {
        e->buffer = stored;
        return 0;
    }
    void *data = nullptr;
    unsigned int length = 0;
    int rc = SYS_ZUncompressBlock(stored, e->size, &data, &length);
    FILE_MEMFREE(&stored);
    if (rc != 0)
        return errGetLastError();
    if (length != e->original_size) {
        FILE_MEMFREE(&data);
        return ERRSTREAMERROR;
    }
    e->buffer = static_cast<unsigned char *>(data);
    return 0;
}

int SYS_FileOpen_pack(SYS_File_t *file)
{
    if (file->type & (FILE_RW | FILE_APPEND)) {
        errSetLastError(ERRNOHANDLER);
        return -1;
    }
    SYS_PackEntry_t *e = findEntry(file->name);
    SYS_PackList_t *pack = e ? ownerOf(e) : nullptr;
    if (!pack) {
        errSetLastError(ERRFILENOTFOUND);
        return -1;
    }
    PackOpen *open = static_cast<PackOpen *>(FILE_MEMGET(sizeof(PackOpen), "file-pack: open entry"));
    if (!open) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    {
        std::lock_guard<std::mutex> g(pack_lock);
        if (!e->buffer) {
            int code = loadEntry(pack, e);
            if (code) {
                FILE_LOG("file-pack", "entry does not decode: %s (error %d)\n", file->name, code);
                FILE_MEMFREE(&open);
                errSetLastError(code);
                return -1;
            }
        }
        e->opens++;
        open->data = e->buffer;
    }
    open->entry = e;
    open->position = 0;
    file->param = open;
    file->hnd = pack->hnd;
    file->size = static_cast<long>(e->original_size);
    return 0;
}

PackOpen *openOf(SYS_File_t *file)
{
    return static_cast<PackOpen *>(file->param);
}

int SYS_FileSeek_pack(SYS_File_t *file, long offset)
{
    PackOpen *o = openOf(file);
    uint32_t size = o->entry->original_size;
    if (offset < 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (static_cast<unsigned long>(offset) > size)
        o->position = size ? size - 1 : 0;
    else
        o->position = static_cast<uint32_t>(offset);
    return 0;
}

int SYS_FileRead_pack(SYS_File_t *file, void *buffer, int length)
{
    PackOpen *o = openOf(file);
    if (!o->data) {
        errSetLastError(ERRFILENOTFOUND);
        return -1;
    }
    if (!buffer || length < 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    uint32_t left = o->entry->original_size - o->position;
    uint32_t n = static_cast<uint32_t>(length) < left ? static_cast<uint32_t>(length) : left;
    memcpy(buffer, o->data + o->position, n);
    o->position += n;
    return static_cast<int>(n);
}

char *SYS_FileGetStr_pack(SYS_File_t *file, char *buffer, int size)
{
    PackOpen *o = openOf(file);
    if (!buffer || size <= 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    memset(buffer, 0, static_cast<size_t>(size));
    if (!o->data)
        return nullptr;
    uint32_t left = o->entry->original_size - o->position;
    uint32_t room = static_cast<uint32_t>(size) - 1 < left ? static_cast<uint32_t>(size) - 1 : left;
    uint32_t n = 0;
    while (n < room) {
        char c = static_cast<char>(o->data[o->position + n]);
        buffer[n++] = c;
        if (c == '\n')
            break;
    }
    o->position += n;
    return n ? buffer : nullptr;
}

int SYS_FileWrite_pack(SYS_File_t *, const void *, int)
{
    errSetLastError(ERRNOHANDLER);
    return -1;
}

int SYS_FilePutStr_pack(SYS_File_t *, const char *)
{
    errSetLastError(ERRNOHANDLER);
    return -1;
}

// Non-zero once the position has reached the end of the data, like the
// regular handler's end-of-file test.
int SYS_FileEOF_pack(SYS_File_t *file)
{
    PackOpen *o = openOf(file);
    return o->position >= o->entry->original_size;
}

long SYS_FileTell_pack(SYS_File_t *file)
{
    return static_cast<long>(openOf(file)->position);
}

// The last close of an entry releases its decoded data; the others leave it
// to the opens that still read it.
void SYS_FileClose_pack(SYS_File_t *file)
{
    PackOpen *o = openOf(file);
    if (o) {
        std::lock_guard<std::mutex> g(pack_lock);
        SYS_PackEntry_t *e = o->entry;
        if (e->opens > 0 && --e->opens == 0)
            FILE_MEMFREE(&e->buffer);
        FILE_MEMFREE(&o);
    }
    file->param = nullptr;
    file->hnd = nullptr;
}

} // namespace

int SYS_PackOpen(const char *name)
{
    errClear();
    return SYS_FilePack_pack(name);
}

SYS_PackList_t *SYS_FindPack(const char *name)
{
    errClear();
    SYS_PackEntry_t *e = findEntry(name);
    return e ? ownerOf(e) : nullptr;
}

SYS_PackList_t *SYS_PackGetList(void)
{
    return pack_list;
}

int SYS_PackRead(SYS_PackList_t *pack, uint32_t index, void **data, unsigned int *length)
{
    errClear();
    if (!pack || index >= pack->nr || !data || !length) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    SYS_PackEntry_t copy = pack->entries[index]; // decode into a copy: open entries keep their buffer
    copy.buffer = nullptr;
    int code;
    {
        std::lock_guard<std::mutex> g(pack_lock);
        code = loadEntry(pack, &copy);
    }
    if (code) {
        errSetLastError(code);
        return -1;
    }
    *data = copy.buffer;
    *length = copy.original_size;
    return 0;
}

SYS_FileHandler_t SYS_FileHandlerPack = {
    "Pack handler",      SYS_FilePack_pack,   SYS_FileOpen_pack,  SYS_FileSeek_pack, SYS_FileRead_pack,
    SYS_FileGetStr_pack, SYS_FilePutStr_pack, SYS_FileWrite_pack, SYS_FileEOF_pack,  SYS_FileTell_pack,
    SYS_FileClose_pack,  SYS_FileExist_pack,  SYS_FileSize_pack,
};
