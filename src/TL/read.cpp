// The loader's default file functions, over the file layer. A name is probed
// with SYS_FileSize before SYS_FileOpen, so a missing image (an alpha map that
// does not exist, for example) never reaches the error callback.
#include "TL_local.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {
const char kFile[] = "read.cpp";

// The one file open between txIOpen and txIClose.
struct {
    SYS_File_t *file = nullptr;
    int size = 0;
    char *name = nullptr;
} cur;

void txIClose(void)
{
    if (cur.name)
        TX_FREE(cur.name);
    if (cur.file)
        SYS_FileClose(cur.file);
    cur.file = nullptr;
    cur.size = 0;
}

int txIOpen(const char *name)
{
    errClear();
    if (cur.file || cur.name)
        txIClose();
    int size = name ? SYS_FileSize(name) : -1;
    if (size < 0) {
        errSetLastError(ERRFILENOTFOUND);
        return -1;
    }
    cur.file = SYS_FileOpen(name, FILE_R);
    if (!cur.file) {
        errSetLastError(ERRFILENOTFOUND);
        return -1;
    }
    cur.size = size;
    cur.name = _SYS_StrDup(name, kFile, __LINE__);
    return 0;
}

// The whole file at the start of a buffer of twice its size (at least one
// byte, so an empty file still gives a buffer the recognisers can refuse).
unsigned char *txIRead(void)
{
    errClear();
    if (!cur.file) {
        errSetLastError(ERRFILEREADERROR);
        return nullptr;
    }
    int64_t room = cur.size > 0 ? static_cast<int64_t>(cur.size) * 2 : 1;
    unsigned char *data = static_cast<unsigned char *>(TX_ALLOC(room, "txIRead"));
    if (!data) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    int got = cur.size > 0 ? SYS_FileRead(cur.file, data, cur.size) : 0;
    if (got != cur.size) {
        printf("! %s\n", strerror(errno ? errno : EIO));
        TX_FREE(data);
        errSetLastError(ERRFILEREADERROR);
        return nullptr;
    }
    return data;
}

int txIFSize(void)
{
    return cur.size;
}

int txIFExist(const char *name)
{
    return SYS_FileSize(name);
}

} // namespace

extern const txFunctions txDefaultFunctions = {txIOpen, txIRead, txIFSize, txIClose, txIFExist};
