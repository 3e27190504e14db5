// File access layer: the handler chain and the open-file record.
//
// A name is resolved by asking each handler in table order whether it has
// the name: the plain file system first, then mapped directories, then pack
// archives. The chosen handler's functions are copied into the record, so
// every later operation goes straight to them. Open files are kept in a list
// (newest first) until closed; the list has a lock of its own, so files may
// be opened and closed from several threads. Reads the switch "debug-file".
#include "file_local.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

namespace {

// The handler table, in resolution order, ending with null.
SYS_FileHandler_t *handlers[] = {&SYS_FileHandlerRegular, &SYS_FileHandlerDir, &SYS_FileHandlerPack, nullptr};

// Open files, newest first, and their lock.
SYS_File_t *_file_list = nullptr;
std::mutex file_list_lock;

// The first handler that has the name, or null.
SYS_FileHandler_t *findHandler(const char *name)
{
    for (int i = 0; handlers[i]; i++)
        if (handlers[i]->exist(name) == 0)
            return handlers[i];
    return nullptr;
}

void removeOpen(SYS_File_t *file)
{
    std::lock_guard<std::mutex> g(file_list_lock);
    for (SYS_File_t **p = &_file_list; *p; p = &(*p)->next)
        if (*p == file) {
            *p = file->next;
            break;
        }
    file->next = nullptr;
}

// Reports a failure of SYS_FileOpen with the name, so the error callback
// sees which file it was.
SYS_File_t *openFailed(int code, const char *name)
{
    errSetLastErrorEx(code, name);
    return nullptr;
}

} // namespace

int SYS_FilePackOpen(const char *name)
{
    errClear();
    for (int i = 0; handlers[i]; i++)
        if (handlers[i]->pack && handlers[i]->pack(name) == 0) {
            errClear();
            return 0;
        }
    errSetLastError(ERRNOHANDLER);
    return -1;
}

SYS_File_t *SYS_FileOpen(const char *name, int flags)
{
    errClear();
    if (!name)
        return openFailed(ERRWRONGPARAMETER, name);
    FILE_LOG("file", "opening %s...\n", name);

    SYS_FileHandler_t *handler = findHandler(name);
    if (!handler) {
        if (!(flags & FILE_RW))
            return openFailed(ERRNOHANDLER, name);
        handler = &SYS_FileHandlerRegular;
    }
    errClear();

    SYS_File_t *file = static_cast<SYS_File_t *>(FILE_MEMGET(sizeof(SYS_File_t), "file: record"));
    char *copy = file ? FILE_STRDUP(name) : nullptr;
    if (!copy) {
        FILE_MEMFREE(&file);
        return openFailed(ERRNOTENOUGHMEMORY, name);
    }
    file->name = copy;
    file->type = flags;
    file->size = -1;
    file->handler = handler;
    file->f_seek = handler->seek;
    file->f_read = handler->read;
    file->f_getstr = handler->getstr;
    file->f_putstr = handler->putstr;
    file->f_write = handler->write;
    file->f_eof = handler->eof;
    file->f_tell = handler->tell;
    file->f_close = handler->close;
    file->f_exist = handler->exist;
    file->f_size = handler->size;

    if (handler->open(file) != 0) {
        // A handler that failed without a code could not open an existing
        // file (permissions, a missing directory for a new file...).
        int code = errGetLastError();
        FILE_MEMFREE(&file->name);
        FILE_MEMFREE(&file);
        return openFailed(code ? code : ERRFILENOTOPEN, name);
    }
    std::lock_guard<std::mutex> g(file_list_lock);
    file->next = _file_list;
    _file_list = file;
    return file;
}

int SYS_FileSeek(SYS_File_t *file, long offset)
{
    errClear();
    if (!file || !file->hnd) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return file->f_seek(file, offset);
}

int SYS_FileRead(SYS_File_t *file, void *buffer, int length)
{
    errClear();
    if (!file || !file->hnd) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return file->f_read(file, buffer, length);
}

char *SYS_FileGetStr(SYS_File_t *file, char *buffer, int size)
{
    errClear();
    if (!file || !file->hnd) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    return file->f_getstr(file, buffer, size);
}

int SYS_FilePutStr(SYS_File_t *file, const char *format, ...)
{
    errClear();
    if (!file || !format || !file->hnd) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    char text[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return file->f_putstr(file, text);
}

int SYS_FileWrite(SYS_File_t *file, const void *data, int length)
{
    errClear();
    if (!file || !file->hnd) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return file->f_write(file, data, length);
}

int SYS_FileEOF(SYS_File_t *file)
{
    errClear();
    if (!file || !file->hnd) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return file->f_eof(file);
}

long SYS_FileTell(SYS_File_t *file)
{
    errClear();
    if (!file || !file->hnd) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return file->f_tell(file);
}

int SYS_FileClose(SYS_File_t *file)
{
    errClear();
    if (!file) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    removeOpen(file);
    if (file->f_close)
        file->f_close(file);
    FILE_MEMFREE(&file->name);
    FILE_MEMFREE(&file);
    return 0;
}

int SYS_FileExist(const char *name)
{
    errClear();
    if (findHandler(name)) {
        errClear();
        return 0;
    }
    errSetLastError(ERRFILENOTFOUND);
    return -1;
}

int SYS_FileSize(const char *name)
{
    errClear();
    SYS_FileHandler_t *handler = findHandler(name);
    if (!handler) {
        errSetLastError(ERRFILENOTFOUND);
        return -1;
    }
    errClear();
    return handler->size(name);
}

int SYS_FileDone(void)
{
    errClear();
    return 0;
}
