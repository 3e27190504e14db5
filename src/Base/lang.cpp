// Phrase tables: "key = \"text\"" lines read from a file in the program's
// directory, looked up by the CRC-32 of the key.
#include "base_core.h"
#include "base_file.h"
#include "base_local.h"

#include <cstring>
#include <zlib.h>

// Loads phrases into a linked list of records and finds them again by comparing key checksums.
// SYS_LangSetFile turns each assignment line into a SYS_Lang_t with copies of key and text plus
// the checksum from phrase_crc; SYS_LangGetPhrase hashes the wanted key the same way and walks the
// list. The caller releases the list with SYS_LangDestroy, after which texts obtained from it are
// invalid.
static uint32_t phrase_crc(const char *s)
{
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef *>(s), static_cast<uInt>(strlen(s))));
}

SYS_List_t *SYS_LangSetFile(const char *name)
{
    errClear();
    if (!name) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    char *path = SYS_PathGet(PATH_SYSDIR, name);
    if (!path)
        return nullptr;
    SYS_DBG(2, "[lang]", "language file: %s...\n", path);
    if (SYS_FileExist(path) != 0) {
        SYS_DBG(2, "[lang]", "...not found.\n");
        SYS_MemFree(path);
        errSetLastError(ERRFILENOTFOUND);
        return nullptr;
    }
    SYS_File_t *f = SYS_FileOpen(path, FILE_TEXT);
    SYS_MemFree(path);
    if (!f) {
        SYS_DBG(2, "[lang]", "...open error.\n");
        errSetLastError(ERRFILENOTOPEN);
        return nullptr;
    }
    SYS_List_t *table = nullptr;
    // Appended after the last node kept here, so a file of many lines loads in
    // time linear in its length.
    SYS_List_t *last = nullptr;
    int count = 0;
    char line[4096];
    std::string key, value;
    while (SYS_FileGetStr(f, line, sizeof(line))) {
        if (!base_ParseAssignment(line, key, value))
            continue;
        auto *rec = static_cast<SYS_Lang_t *>(SYS_MemGet(sizeof(SYS_Lang_t), "SYS_Lang_t"));
        // Running out of memory ends the loading but keeps the phrases read so far.
        if (!rec)
            break;
        rec->id = SYS_StrDup(key.c_str());
        rec->value = SYS_StrDup(value.c_str());
        rec->crc = phrase_crc(key.c_str());
        // With last null this returns the new node, otherwise it returns last and the new node is
        // last->next. The first phrase thus sets both last and table, and the second moves only
        // last.
        SYS_List_t *t = SYS_ListAddLast(last, rec);
        if (!t) {
            SYS_MemFree(rec->id);
            SYS_MemFree(rec->value);
            SYS_MemFree(rec);
            break;
        }
        last = last ? last->next : t;
        if (!table)
            table = t;
        count++;
    }
    SYS_FileClose(f);
    SYS_DBG(2, "[lang]", "...added %d items.\n", count);
    // A file without assignments also returns null, but with no error code, unlike the failures
    // above.
    errClear();
    return table;
}

const char *SYS_LangGetPhrase(SYS_List_t *table, const char *phrase)
{
    errClear();
    if (!table || !phrase) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    uint32_t crc = phrase_crc(phrase);
    for (SYS_List_t *n = table; n; n = n->next) {
        auto *rec = static_cast<SYS_Lang_t *>(n->data);
        // Only checksums are compared and the first match in file order wins, so a later duplicate
        // key has no effect.
        if (rec->crc == crc) {
            if (rec->value)
                return rec->value;
            break;
        }
    }
    SYS_DBG(2, "[lang]", "unknown phrase: '%s'\n", phrase);
    // Hands back the caller's own pointer, so an unknown key shows as itself.
    return phrase;
}

int SYS_LangDestroy(SYS_List_t *table)
{
    errClear();
    // Records go before nodes, since SYS_ListRemove frees only the nodes and the records are
    // reached through them.
    for (SYS_List_t *n = table; n; n = n->next) {
        auto *rec = static_cast<SYS_Lang_t *>(n->data);
        SYS_MemFree(rec->id);
        SYS_MemFree(rec->value);
        SYS_MemFree(rec);
    }
    if (table)
        SYS_ListRemove(table);
    return 0;
}
