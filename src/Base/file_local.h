// Internals shared by the file layer's sources (file.cpp, file_regularfile.cpp,
// file_dir.cpp, file_pack.cpp, z.cpp). Not part of the public interface.
#ifndef QV_FILE_LOCAL_H
#define QV_FILE_LOCAL_H

#include "Base.h"

#include <stdint.h>

// Detail lines of the file layer: level 2 with "debug-file", else 0 (written
// only with "debug-all").
#define FILE_LOG(tag, fmt, ...) SYS_DBG(SYS_DBGLEVEL(dbg_file), "[" tag "]", fmt __VA_OPT__(, ) __VA_ARGS__)

// Tracked allocations carry this source file's base name and line.
#define FILE_MEMGET(size, info) _SYS_MemGet((size), SYS_FILE_BASE, __LINE__, (info))
#define FILE_MEMFREE(pp)        _SYS_MemFree((pp), SYS_FILE_BASE, __LINE__)
#define FILE_STRDUP(text)       _SYS_StrDup((text), SYS_FILE_BASE, __LINE__)

// The three handlers; file.cpp puts them into its table in this order.
extern SYS_FileHandler_t SYS_FileHandlerRegular;
extern SYS_FileHandler_t SYS_FileHandlerDir;
extern SYS_FileHandler_t SYS_FileHandlerPack;

// Stream functions of the regular handler; the directory handler uses them
// for everything but open, exist and size.
int SYS_FileOpen_reg(SYS_File_t *file);
int SYS_FileSeek_reg(SYS_File_t *file, long offset);
int SYS_FileRead_reg(SYS_File_t *file, void *buffer, int length);
char *SYS_FileGetStr_reg(SYS_File_t *file, char *buffer, int size);
int SYS_FilePutStr_reg(SYS_File_t *file, const char *text);
int SYS_FileWrite_reg(SYS_File_t *file, const void *data, int length);
int SYS_FileEOF_reg(SYS_File_t *file);
long SYS_FileTell_reg(SYS_File_t *file);
void SYS_FileClose_reg(SYS_File_t *file);

// Size of a plain file on disk, -1 when the file system does not know it or
// it is a directory.
long SYS_FileDiskSize(const char *path);

// Little-endian fields of the archive and block formats.
inline uint32_t SYS_FileGetU32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t SYS_FileGetU16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void SYS_FilePutU32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

#endif
