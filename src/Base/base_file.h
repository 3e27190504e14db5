// Files, mapped directories, pack archives and compression. Included through Base.h.
//
// A file name is resolved by a fixed chain of handlers: the plain file system,
// directories mapped as packs, then opened pack archives (newest first). A
// file on disk therefore overrides a pack entry of the same name. Paths use
// "/" as separator.
//
// Threads: files may be opened, read and closed from several threads at once,
// also the same pack entry (each open has its own position); one open file
// is used by one thread at a time. Archives and directories are added
// (SYS_FilePackOpen) before other threads look names up.
//
// Every public operation clears the last error on entry and, on failure, sets
// a code (errSetLastError) and returns -1 or null. Detail log lines are
// written with the switch "debug-file" (tags "file", "file-regularfile",
// "file-dir", "file-pack").
#ifndef QV_BASE_FILE_H
#define QV_BASE_FILE_H

#include <stddef.h>
#include <stdint.h>

// Open-mode flags (bit values).
#define FILE_R         0
#define FILE_BINARY    0
#define FILE_SIMPLE    1  // declared; no effect in the layer
#define FILE_DIRECTORY 2  // declared; no effect in the layer
#define FILE_PACK      4  // declared; no effect in the layer
#define FILE_TEXT      8  // text mode (no translation on this platform)
#define FILE_RW        16 // create or truncate for writing and reading
#define FILE_APPEND    32 // append to a file

typedef struct SYS_File_s SYS_File_t;

typedef int (*SYS_FilePack_f)(const char *name);
typedef int (*SYS_FileOpen_f)(SYS_File_t *file);
typedef int (*SYS_FileSeek_f)(SYS_File_t *file, long offset);
typedef int (*SYS_FileRead_f)(SYS_File_t *file, void *buffer, int length);
typedef char *(*SYS_FileGetStr_f)(SYS_File_t *file, char *buffer, int size);
typedef int (*SYS_FilePutStr_f)(SYS_File_t *file, const char *text);
typedef int (*SYS_FileWrite_f)(SYS_File_t *file, const void *data, int length);
typedef int (*SYS_FileEOF_f)(SYS_File_t *file);
typedef long (*SYS_FileTell_f)(SYS_File_t *file);
typedef void (*SYS_FileClose_f)(SYS_File_t *file);
typedef int (*SYS_FileExist_f)(const char *name);
typedef int (*SYS_FileSize_f)(const char *name);

// One file handler: a static record per kind of storage.
typedef struct SYS_FileHandler_s {
    const char *name;        // display name
    SYS_FilePack_f pack;     // take a pack of this kind: 0, or -1 if not taken
    SYS_FileOpen_f open;     // open the file described by the record: 0 on success
    SYS_FileSeek_f seek;     // absolute position
    SYS_FileRead_f read;     // read bytes, returns the count
    SYS_FileGetStr_f getstr; // one line, or null at the end
    SYS_FilePutStr_f putstr; // write a text
    SYS_FileWrite_f write;   // write bytes: 0 when all were written, else -1
    SYS_FileEOF_f eof;       // end-of-file test
    SYS_FileTell_f tell;     // current position
    SYS_FileClose_f close;   // release the handler's resources of the file
    SYS_FileExist_f exist;   // 0 if this handler has the name, else -1
    SYS_FileSize_f size;     // size of the named file, -1 if unknown
} SYS_FileHandler_t;

// Open-file record, owned by the layer from SYS_FileOpen to SYS_FileClose.
struct SYS_File_s {
    char *name;                 // the name as given to SYS_FileOpen (own copy)
    int type;                   // open-mode flags
    void *hnd;                  // platform stream, or the archive's SYS_File_t for a pack entry
    long size;                  // size in bytes, -1 if unknown
    SYS_FileHandler_t *handler; // the handler that serves the file
    SYS_FilePack_f f_pack;      // stays null
    SYS_FileOpen_f f_open;      // stays null
    SYS_FileSeek_f f_seek;
    SYS_FileRead_f f_read;
    SYS_FileGetStr_f f_getstr;
    SYS_FilePutStr_f f_putstr;
    SYS_FileWrite_f f_write;
    SYS_FileEOF_f f_eof;
    SYS_FileTell_f f_tell;
    SYS_FileClose_f f_close;
    SYS_FileExist_f f_exist;
    SYS_FileSize_f f_size;
    void *param;      // handler's per-file data (pack entry: its own read position and data view)
    SYS_File_t *next; // open-file list, newest first
};

// Pack archive file header (little-endian, 12 bytes on disk).
typedef struct SYS_PackHeader_s {
    char id[4];       // "QVPK"
    uint32_t entries; // number of catalog items
    uint32_t offset;  // file offset of the compressed catalog
} SYS_PackHeader_t;

// One entry of an opened archive: the catalog's facts and the decoded data
// shared by its opens. Each SYS_FileOpen of the entry has a read position of
// its own (in the file record's param), so one entry may be open any number
// of times, also from several threads; the decoded data lives from the first
// open to the last close.
typedef struct SYS_PackEntry_s {
    uint32_t size;          // stored size in the archive
    uint32_t original_size; // size after decoding
    uint32_t opens;         // open files reading the decoded data
    uint32_t pack_offset;   // file offset of the stored data
    uint8_t flags;          // bit 0: stored data is a compressed block
    char *name;             // entry name (zero-terminated copy)
    unsigned char *buffer;  // decoded data while the entry is open (shared by its opens), else null
} SYS_PackEntry_t;

// One opened archive; archives form a list, newest first, kept until exit.
typedef struct SYS_PackList_s {
    char *name;               // archive file name (own copy)
    SYS_File_t *hnd;          // the archive's open file
    uint32_t nr;              // number of entries
    SYS_PackEntry_t *entries; // nr entries in catalog order
    struct SYS_PackList_s *next;
} SYS_PackList_t;

// One file of a mapped directory.
typedef struct SYS_FilePackEntry_s {
    char *name;         // path relative to the mapped directory ("/" separated)
    long offset;        // always 0
    long size;          // size in bytes at mapping time
    long original_size; // always 0
} SYS_FilePackEntry_t;

// One mapped directory; mapped directories form a list, newest first.
typedef struct SYS_FilePack_s {
    char *name;                       // the directory as given
    int entries;                      // number of files
    SYS_FilePackEntry_t **entry_list; // entries in mapping order
    struct SYS_FilePack_s *next;
} SYS_FilePack_t;

// --- file operations -------------------------------------------------------

// Offers the name to each handler's pack function in table order (directory,
// then archive). 0 when one took it; -1 with ERRNOHANDLER otherwise (the
// handler's own code is replaced; SYS_PackOpen keeps it).
int SYS_FilePackOpen(const char *name);

// Opens an archive file as the pack handler does. 0 on success; on failure -1
// with the precise code: ERRWRONGPARAMETER, ERRFILENOTFOUND, ERRWRONGFORMAT
// (no "QVPK"), ERRSTREAMERROR (catalog does not decode), ERRDATACORRUPTED
// (a header, catalog or entry field that does not fit the file),
// ERRNOTENOUGHMEMORY. A refused archive adds nothing.
int SYS_PackOpen(const char *name);

// Opens a file by name (disk, mapped directories, archives, in that order).
// Returns the record, or null; every failure is reported through
// errSetLastErrorEx(code, name) so the error callback sees the name.
SYS_File_t *SYS_FileOpen(const char *name, int flags);

// Absolute position. -1 with ERRWRONGPARAMETER for a null file or handle.
int SYS_FileSeek(SYS_File_t *file, long offset);
// Reads up to length bytes; returns the count (0 at the end), -1 on failure.
int SYS_FileRead(SYS_File_t *file, void *buffer, int length);
// One line of at most size-1 characters, or null at the end. Disk files lose
// the line end (LF and a CR), pack entries keep it.
char *SYS_FileGetStr(SYS_File_t *file, char *buffer, int size);
// Writes a formatted text (at most 2047 characters). 0, or -1
// (ERRWRONGPARAMETER for null arguments, ERRNOHANDLER for a pack entry).
int SYS_FilePutStr(SYS_File_t *file, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Writes length bytes: 0 when all were written, else -1.
int SYS_FileWrite(SYS_File_t *file, const void *data, int length);
// End-of-file test: non-zero at the end of the data (disk files once a read
// has met the end, pack entries once the position has reached it).
int SYS_FileEOF(SYS_File_t *file);
// Current position, -1 for a null file.
long SYS_FileTell(SYS_File_t *file);
// Closes the file and frees its record. -1 with ERRWRONGPARAMETER for null.
int SYS_FileClose(SYS_File_t *file);
// 0 if any handler has the name, else -1 with ERRFILENOTFOUND.
int SYS_FileExist(const char *name);
// Size of the named file from the first handler that has it, else -1 with
// ERRFILENOTFOUND.
int SYS_FileSize(const char *name);
// Stops the file layer; open files, archives and mapped directories stay.
// Returns 0.
int SYS_FileDone(void);

// The first opened archive (newest first) that holds an entry of that name,
// or null.
SYS_PackList_t *SYS_FindPack(const char *name);
// The opened archives, newest first (null when none).
SYS_PackList_t *SYS_PackGetList(void);
// Reads and decodes entry index of pack into a new buffer (tracked, owned by
// the caller; one spare zero byte after the data) whatever the disk or newer
// archives hold under its name. 0, or -1 with ERRWRONGPARAMETER,
// ERRNOTENOUGHMEMORY, ERRDATACORRUPTED (data not readable) or ERRSTREAMERROR
// (data does not decode to its original size).
int SYS_PackRead(SYS_PackList_t *pack, uint32_t index, void **data, unsigned int *length);

// Adds the files under dir to the mapped directory pack, named relative to
// root ("/" separated). 0, or -1 with ERRNOTENOUGHMEMORY / ERRWRONGPARAMETER.
int SYS_FileMapDir(const char *root, const char *dir, SYS_FilePack_t *pack);

// Lists the mapped directory dir (named as it was mapped) again, so that the
// files made or deleted since it was mapped are found as they are now. 0, or
// -1 with ERRFILENOTFOUND (no such mapped directory), ERRWRONGPARAMETER (null)
// or ERRNOTENOUGHMEMORY (the old listing then stays).
int SYS_FileRemapDir(const char *dir);

// --- compression -----------------------------------------------------------

#define Z_NOCOMPRESSION 0
#define Z_SPEED         1
#define Z_BEST          9

// Size of the header of a compressed block: original size, compressed
// length, CRC-32 of the compressed bytes (three little-endian u32).
#define SYS_ZBLOCK_HEADER 12

// Largest size a zlib stream of n bytes can decode to (deflate cannot exceed
// about 1032:1). A header or a format that claims more for so many bytes is
// damaged, and readers refuse it before anything is allocated for the claim.
inline uint64_t SYS_ZMaxOriginal(uint64_t n)
{
    return n * 1032u + 1024u;
}

// Deflate level for later compressions, 0..9 (default 9). -1 with
// ERROUTOFRANGE for a level outside 0..9; the level then stays.
int SYS_ZSetCompLevel(int level);
// Compresses length bytes into a new compressed block (tracked allocation,
// owned by the caller). 0, or -1 with ERRWRONGPARAMETER / ERRNOTENOUGHMEMORY
// / ERRSTREAMERROR.
int SYS_ZCompress(const void *data, unsigned int length, void **result, unsigned int *result_length);
// Decodes a compressed block into a new buffer of exactly its original size
// (tracked, owned by the caller). Trusts the block's length field: use
// SYS_ZUncompressBlock for data whose length is known. 0, or -1 with
// ERRWRONGPARAMETER / ERRNOTENOUGHMEMORY / ERRSTREAMERROR.
int SYS_ZUncompress(const void *block, void **result, unsigned int *result_length);
// The same for a block held in block_length bytes: the header's fields are
// checked against block_length and the decoded size must equal the original
// size field, else -1 with ERRSTREAMERROR and nothing is allocated.
int SYS_ZUncompressBlock(const void *block, unsigned int block_length, void **result, unsigned int *result_length);
// zlib CRC-32 with start value 0; -1 with ERRWRONGPARAMETER for null data or
// length 0.
long SYS_ZCrc32(const void *data, unsigned int length);
// zlib Adler-32 with start value 1; -1 with ERRWRONGPARAMETER for null data or
// length 0.
long SYS_ZAdler(const void *data, unsigned int length);

#endif
