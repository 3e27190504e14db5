// Regular-file handler: plain files through the C library's buffered streams.
//
// Names are used as given ("/" is the platform's separator, so nothing is
// converted). Text mode ("t") makes no difference on this platform; line
// reads strip the line end themselves, so files written elsewhere with CR LF
// read the same.
#include "file_local.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

long SYS_FileDiskSize(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<long>(st.st_size);
}

namespace {

// A name the file system knows and that is not a directory (a directory
// cannot be read as a file here).
int SYS_FileExist_reg(const char *name)
{
    struct stat st;
    if (!name || stat(name, &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return 0;
}

int SYS_FileSize_reg(const char *name)
{
    long size = SYS_FileDiskSize(name);
    return size > 0x7FFFFFFFL ? -1 : static_cast<int>(size);
}

} // namespace

int SYS_FileOpen_reg(SYS_File_t *file)
{
    char mode[4];
    int i = 0;
    if (file->type & FILE_RW)
        mode[i++] = 'w';
    else if (file->type & FILE_APPEND)
        mode[i++] = 'a';
    else
        mode[i++] = 'r';
    mode[i++] = (file->type & FILE_TEXT) ? 't' : 'b';
    if (file->type & FILE_RW)
        mode[i++] = '+';
    mode[i] = 0;

    FILE_LOG("file-regularfile", "[SYS_FileOpen_reg] open : %s -> %s\n", file->name, file->name);
    FILE *fp = fopen(file->name, mode);
    if (!fp) {
        int err = errno;
        FILE_LOG("file-regularfile", "file open error: %s (%s) -> %s (%d)\n", file->name, mode, strerror(err), err);
        return -1;
    }
    file->hnd = fp;
    file->size = SYS_FileDiskSize(file->name);
    return 0;
}

int SYS_FileSeek_reg(SYS_File_t *file, long offset)
{
    return fseek(static_cast<FILE *>(file->hnd), offset, SEEK_SET) == 0 ? 0 : -1;
}

int SYS_FileRead_reg(SYS_File_t *file, void *buffer, int length)
{
    if (!buffer || length < 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return static_cast<int>(fread(buffer, 1, static_cast<size_t>(length), static_cast<FILE *>(file->hnd)));
}

char *SYS_FileGetStr_reg(SYS_File_t *file, char *buffer, int size)
{
    if (!buffer || size <= 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    if (!fgets(buffer, size, static_cast<FILE *>(file->hnd)))
        return nullptr;
    // Remove the line end: at most two characters, LF and CR in either order.
    size_t n = strlen(buffer);
    for (int k = 0; k < 2 && n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'); k++)
        buffer[--n] = 0;
    return buffer;
}

int SYS_FilePutStr_reg(SYS_File_t *file, const char *text)
{
    fputs(text, static_cast<FILE *>(file->hnd));
    return 0;
}

int SYS_FileWrite_reg(SYS_File_t *file, const void *data, int length)
{
    if (!data || length < 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return fwrite(data, 1, static_cast<size_t>(length), static_cast<FILE *>(file->hnd)) == static_cast<size_t>(length)
               ? 0
               : -1;
}

int SYS_FileEOF_reg(SYS_File_t *file)
{
    return feof(static_cast<FILE *>(file->hnd));
}

long SYS_FileTell_reg(SYS_File_t *file)
{
    return ftell(static_cast<FILE *>(file->hnd));
}

void SYS_FileClose_reg(SYS_File_t *file)
{
    if (file->hnd)
        fclose(static_cast<FILE *>(file->hnd));
    file->hnd = nullptr;
}

SYS_FileHandler_t SYS_FileHandlerRegular = {
    "Regular file handler", nullptr,           SYS_FileOpen_reg,
    SYS_FileSeek_reg,       SYS_FileRead_reg,  SYS_FileGetStr_reg,
    SYS_FilePutStr_reg,     SYS_FileWrite_reg, SYS_FileEOF_reg,
    SYS_FileTell_reg,       SYS_FileClose_reg, SYS_FileExist_reg,
    SYS_FileSize_reg,
};
