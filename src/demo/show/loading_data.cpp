// The whole-file loader and the music-sync data of the loading sequence; see
// loading.h for the contract.
#include "demo/show/loading.h"

#include "demo/show/sync.h"

#include "Base.h"
#include "WM.h"

#include <cstdio>
#include <cstdlib>
#include <string>

void *LOADING_READFILE(const char *NAME, size_t *SIZE, std::string *ERROR)
{
    const std::string name = NAME ? NAME : "";
    auto fail = [&](const std::string &text) -> void * {
        if (ERROR)
            *ERROR = text;
        return nullptr;
    };
    SYS_File_t *f = SYS_FileOpen(name.c_str(), FILE_R);
    // With the setup dialog's error callback installed a missing file never
    // gets here; without it the message is the same.
    if (!f)
        return fail("File not found: " + name + ".");
    const int size = SYS_FileSize(name.c_str());
    if (size < 0) {
        SYS_FileClose(f);
        return fail("File not found: " + name + ".");
    }
    // One spare byte so that an empty file still gets a block of its own.
    uint8_t *p = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size) + 1));
    if (!p) {
        SYS_FileClose(f);
        return fail("Not enough memory to load " + name + ".");
    }
    int got = 0;
    while (got < size) {
        const int n = SYS_FileRead(f, p + got, size - got);
        if (n <= 0)
            break;
        got += n;
    }
    SYS_FileClose(f);
    if (got != size) {
        std::free(p);
        char text[64];
        std::snprintf(text, sizeof text, " (%d of %d bytes).", got, size);
        return fail("Unable to read " + name + text);
    }
    p[size] = 0;
    if (SIZE)
        *SIZE = static_cast<size_t>(size);
    return p;
}

void *LOADFILE(const char *NAME, size_t *SIZE)
{
    std::string error;
    void *p = LOADING_READFILE(NAME, SIZE, &error);
    if (!p)
        MSGBOX(error);
    LOADING();
    return p;
}

void LOADING_SYNCDATA(void)
{
    for (int n = 1; n <= SYNC_RMSTRACKS; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.rms", n);
        size_t size = 0;
        void *block = LOADFILE(name, &size);
        const std::string problem = SYNC_DATAPROBLEM(name, size, false);
        if (!problem.empty())
            SYS_DBG(DBG_WARNING, "[demo]", "%s: read as far as it goes\n", problem.c_str());
        SYNC_SETRMS(n, block, size);
        LOADING();
    }
    size_t size = 0;
    void *notes = LOADFILE("music.msd", &size);
    const std::string problem = SYNC_DATAPROBLEM("music.msd", size, true);
    if (!problem.empty())
        SYS_DBG(DBG_WARNING, "[demo]", "%s: read as far as it goes\n", problem.c_str());
    SYNC_SETNOTES(notes, size);
    LOADING();
}
