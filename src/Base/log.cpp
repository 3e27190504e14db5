// Debug log and the process-wide last-error code.
//
// The log is one text file (default "debug.log"), opened and closed for
// every line so that it is complete up to the last line even if the process
// dies; with "c" every line is mirrored to standard output. Both the log and
// the error code may be used from any thread: the log's shared line buffer
// and the writes are guarded by SYS__dLog__lock, the code by
// SYS__errCode__lock. Both locks are null until SYS_DbgInit creates them,
// and lock/unlock of a null mutex do nothing, which makes use before start
// safe on the one thread that exists then.
#include "base_core.h"
#include "base_local.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

// --- process-wide state ----------------------------------------------------
int dFlags = 0;
int dbg_all = 0, dbg_file = 0, dbg_dl = 0, dbg_z = 0, dbg_info = 0, dbg_cpu = 0, dbg_base = 0, dbg_xml = 0;
int SYS_dl_UnsupSymbols = 0, SYS_dl_ShowErrors = 0;

static char *dLog = nullptr; // log file name (tracked, owned here)
static char dTmp[4096];      // shared line buffer
static SYS_Mutex_t *SYS__dLog__lock = nullptr;
// The error code is used from the first call on and to the very end (after
// the log has stopped), so its lock is a plain static one that always exists.
static std::mutex SYS__errCode__lock;
static int errCode = 0;
static errCallback_t errCB = nullptr;

// --- error code ------------------------------------------------------------
void errSetLastError(int code)
{
    std::lock_guard<std::mutex> g(SYS__errCode__lock);
    errCode = code;
}

void errSetLastErrorEx(int code, const char *param)
{
    errCallback_t cb;
    {
        std::lock_guard<std::mutex> g(SYS__errCode__lock);
        errCode = code;
        cb = errCB;
    }
    if (param && cb)
        cb(code, param);
}

int errGetLastError(void)
{
    std::lock_guard<std::mutex> g(SYS__errCode__lock);
    int code = errCode;
    errCode = 0;
    return code;
}

void errClear(void)
{
    std::lock_guard<std::mutex> g(SYS__errCode__lock);
    errCode = 0;
}

void errSetCallback(errCallback_t cb)
{
    std::lock_guard<std::mutex> g(SYS__errCode__lock);
    errCB = cb;
}

// --- log -------------------------------------------------------------------
int SYS_DbgSetFlag(int flags)
{
    dFlags = flags;
    return 0;
}

int SYS_DbgLogFile(const char *name)
{
    errClear();
    if (!name) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    char *copy = SYS_StrDup(name);
    SYS_MemFree(dLog);
    dLog = copy;
    return 0;
}

// Writes dTmp (already formatted, under the log lock) to the mirror and file.
static void dbg_write(int timestamp)
{
    char stamp[32];
    base_FormatTime(stamp, sizeof(stamp));
    bool ts = timestamp && (dFlags & DBG_TIMESTAMP);
    if (dFlags & DBG_STDOUT) {
        if (ts)
            fprintf(stdout, "%s ", stamp);
        fputs(dTmp, stdout);
        fflush(stdout);
    }
    FILE *f = fopen(dLog ? dLog : "debug.log", "a+");
    if (f) {
        if (ts)
            fprintf(f, "%s ", stamp);
        fputs(dTmp, f);
        fflush(f);
        fclose(f);
    }
}

void SYS_DbgPrintf(int timestamp, const char *format, ...)
{
    if (!(dFlags & DBG_ON) || !format)
        return;
    SYS_MutexLock(SYS__dLog__lock);
    va_list ap;
    va_start(ap, format);
    vsnprintf(dTmp, sizeof(dTmp), format, ap);
    va_end(ap);
    dbg_write(timestamp);
    SYS_MutexUnlock(SYS__dLog__lock);
}

void SYS_DbgPrintfEx(int level, const char *format, ...)
{
    if (!(dFlags & DBG_ON) || !format)
        return;
    if (level < 0 || level > 3)
        return;
    if (level == 0 && !dbg_all)
        return;
    static const char *const prefix[4] = {"", "[wrn]", "", "[err]"};
    SYS_MutexLock(SYS__dLog__lock);
    size_t n = strlen(prefix[level]);
    memcpy(dTmp, prefix[level], n + 1);
    va_list ap;
    va_start(ap, format);
    vsnprintf(dTmp + n, sizeof(dTmp) - n, format, ap);
    va_end(ap);
    dbg_write(1);
    SYS_MutexUnlock(SYS__dLog__lock);
}

void SYS_DbgLog(const char *str)
{
    SYS_DbgPrintf(1, "%s", str ? str : "");
}

void SYS_DbgInit(void)
{
    errClear();

    dbg_all = SYS_CfgGet("debug-all", CFG_BOOL) == 1;
    dbg_file = SYS_CfgGet("debug-file", CFG_BOOL) == 1;
    dbg_dl = SYS_CfgGet("debug-dl", CFG_BOOL) == 1;
    dbg_z = SYS_CfgGet("debug-z", CFG_BOOL) == 1;
    dbg_info = SYS_CfgGet("debug-info", CFG_BOOL) == 1;
    dbg_cpu = SYS_CfgGet("debug-cpu", CFG_BOOL) == 1;
    dbg_base = SYS_CfgGet("debug-base", CFG_BOOL) == 1;
    dbg_xml = SYS_CfgGet("debug-xml", CFG_BOOL) == 1;

    if (SYS_CfgGet("v", CFG_BOOL) == 1)
        dFlags = DBG_ON;
    if (SYS_CfgGet("c", CFG_BOOL) == 1)
        dFlags = DBG_ON | DBG_STDOUT;
    if (dFlags == 0)
        return;

    if (SYS_CfgGet("debug-ts", CFG_BOOL) == 1)
        dFlags |= DBG_TIMESTAMP;
    if (!dLog) {
        intptr_t v = SYS_CfgGet("debug-log", CFG_STR);
        const char *name = (v != 0 && v != -1) ? reinterpret_cast<const char *>(v) : "debug.log";
        dLog = SYS_StrDup(name);
    }
    // Beside the program when its directory may be written, else in the
    // user's state directory; standard error tells where.
    bool moved = false;
    const std::string where = base_OutputPath(dLog, &moved);
    if (moved) {
        SYS_MemFree(dLog);
        dLog = SYS_StrDup(where.c_str());
        fprintf(stderr, "The program's directory is not writable: the debug log goes to %s\n", dLog ? dLog : "");
    }
    errClear();
    if (SYS_CfgGet("debug-append", CFG_BOOL) != 1 && dLog)
        unlink(dLog);

    if (!SYS__dLog__lock)
        SYS__dLog__lock = SYS_MutexCreate();
    SYS_dl_UnsupSymbols = SYS_CfgGet("debug-dlsymbols", CFG_BOOL) == 1;
    SYS_dl_ShowErrors = SYS_CfgGet("debug-dlerrors", CFG_BOOL) == 1;

    SYS_DbgPrintf(0, "\n\n");
    SYS_DbgPrintf(1, "--- quorvane application framework 0.85\n");
    char *now = SYS_CurrentTime();
    SYS_DbgPrintf(1, "--- started : %s\n", now ? now : "");
    SYS_MemFree(now);
    const char *app = base_CfgArg0();
    SYS_DbgPrintf(1, "--- application : %s\n\n", app ? app : "");
    SYS_DetectSystem();
}

void SYS_DbgDone(void)
{
    errClear();
    SYS_DbgPrintf(1, "\n--- End of log.\n\n");
    dFlags = 0;
    SYS_MemFree(dLog);
    SYS_Mutex_t *lock = SYS__dLog__lock;
    SYS__dLog__lock = nullptr;
    SYS_MutexDestroy(lock);
}

void base_DbgReset(void)
{
    dFlags = 0;
    dbg_all = dbg_file = dbg_dl = dbg_z = dbg_info = dbg_cpu = dbg_base = dbg_xml = 0;
    SYS_dl_UnsupSymbols = SYS_dl_ShowErrors = 0;
    SYS_MemFree(dLog);
}
