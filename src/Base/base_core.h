// Core services of the framework: init/exit registry, debug log, error codes,
// tracked memory, switches and configuration files, paths, clock, strings,
// lists, phrases, character sets, threads, modules, processor and system
// description. Included through Base.h.
//
// Conventions: every public operation clears the last error on entry; on
// failure it sets a code (table below) and returns -1 or null. Callers read
// the code with errGetLastError(), which also clears it. Returned strings and
// records are tracked allocations owned by the caller unless stated.
//
// Switches read here: "v", "c", "debug-ts", "debug-log", "debug-append",
// "debug-all", "debug-file", "debug-dl", "debug-z", "debug-info",
// "debug-cpu", "debug-base", "debug-xml", "debug-dlsymbols", "debug-dlerrors"
// (log); "debug-memalloc", "debug-memleak", "mf", "debug-dfree" (memory);
// "disable-mmx", "disable-mmxext", "disable-sse", "disable-sse2",
// "disable-sse3", "disable-3dnow", "disable-3dnowext" (processor).
#ifndef QV_BASE_CORE_H
#define QV_BASE_CORE_H

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Source position for log lines and tracked allocations: the base name of the
// source file, as the log prints it ("cfg.cpp", not a full path).
// ---------------------------------------------------------------------------
#ifdef __FILE_NAME__
#define SYS_FILE_BASE __FILE_NAME__
#else
constexpr const char *SYS_FileBaseName(const char *p)
{
    const char *b = p;
    for (; *p; ++p)
        if (*p == '/' || *p == '\\')
            b = p + 1;
    return b;
}
#define SYS_FILE_BASE SYS_FileBaseName(__FILE__)
#endif

// One log line of a module: TAG is the bracketed tag ("[cfg]", "[TL][png]"),
// followed by "[file:line:function()] " and the message.
//   SYS_DBG(2, "[cfg]", "load config file: %s...\n", path);
#define SYS_DBG(level, tag, fmt, ...)                                                                                  \
    SYS_DbgPrintfEx((level), tag "[%s:%d:%s()] " fmt, SYS_FILE_BASE, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

// Level of a module's detail line: 2 with its module switch on, else 0.
#define SYS_DBGLEVEL(flag) ((flag) ? 2 : 0)

// ---------------------------------------------------------------------------
// Error codes (one code space for all modules).
// ---------------------------------------------------------------------------
enum : int {
    ERRNOERROR = 0,
    ERROK = 0,
    ERRFILENOTFOUND = 1,
    ERRFILENOTOPEN = 2,
    ERRFILEREADERROR = 3,
    ERRFILEWRITEERROR = 4,
    ERRNOTENOUGHMEMORY = 5,
    ERROUTOFRANGE = 6,
    ERRDATACORRUPTED = 7,
    ERRSTREAMERROR = 8,
    ERRFILECREATIONERROR = 9,
    ERRWRONGPARAMETER = 10,
    ERRNOHANDLER = 11,
    ERRWRONGFORMAT = 12,
    ERRINITIALISATIONERROR = 13,
    ERRNOTFOUND = 14,
    ERRISEXISTING = 15,
    ERRNOCPUID = 100,
    ERRMODULENOTFOUND = 200,
    ERRMODULEUNKNOWNERROR = 201,
    ERRMODULENOTLOADED = 202,
    ERRMODULECLOSEERROR = 203,
    ERRTLUNKNOWNFORMAT = 1000,
    ERRTLBITMAPNOTFOUND = 1001,
    ERRTLFILEISTOSMALL = 1002,
    ERRTLERRORALPHACHANNELMERGING = 1003,
    ERRTLWRONGBITMAPFORMAT = 1004,
    ERRTLWRONGBITMAPTYPE = 1005,
    ERRTLPALETTEDFORMATNOTSUPPORTED = 1006,
    ERRTLINVALIDTEXTURESIZE = 1007,
    ERRSOCKETSEND = 2000,
    ERRSOCKETCREATION = 2001,
    ERRSOCKETCONNECT = 2002,
    ERRSOCKETGETHOST = 2003,
    ERRSOCKETHOSTNOTFOUND = 2004,
    ERRSOCKETHTTPERROR = 2005,
    WMERRORXNOTFOUND = 3000,
    WMERRORGLINIT = 3001,
    WMERRORVISUAL = 3002,
    WMERRORHWLAYER = 3003,
    WMERRORCOLORDEPTH = 3004,
    WMERRORWINDOWCREATING = 3005,
    WMERRORINVALIDHANDLE = 3006,
    WMERRORUNKNOWNSCREENSIZE = 3007,
    WMERRORCLASSREG = 3008,
};

// Called by errSetLastErrorEx with the code and its parameter (a file name).
typedef void (*errCallback_t)(int code, const char *param);

// Store CODE as the last error (under the error lock).
void errSetLastError(int code);
// Store CODE; then, when PARAM is not null and a callback is set, call the
// callback with (CODE, PARAM) outside the lock. The callback may end the process.
void errSetLastErrorEx(int code, const char *param);
// Return the last error and reset it to 0.
int errGetLastError(void);
// Reset the last error to 0.
void errClear(void);
// Set (or with null remove) the error callback.
void errSetCallback(errCallback_t cb);

// ---------------------------------------------------------------------------
// Debug log.
// ---------------------------------------------------------------------------
// dFlags bits: 1 logging on, 2 mirror to standard output, 4 time stamps.
enum : int { DBG_ON = 1, DBG_STDOUT = 2, DBG_TIMESTAMP = 4 };
// Log levels of SYS_DbgPrintfEx.
enum : int { DBG_DETAIL = 0, DBG_WARNING = 1, DBG_NORMAL = 2, DBG_ERROR = 3 };

extern int dFlags;
// Module switches (0 or 1), set by SYS_DbgInit from "debug-all", "debug-file"...
extern int dbg_all, dbg_file, dbg_dl, dbg_z, dbg_info, dbg_cpu, dbg_base, dbg_xml;
// "debug-dlsymbols" and "debug-dlerrors", read for the module loader.
extern int SYS_dl_UnsupSymbols, SYS_dl_ShowErrors;

// Start the log from the switches (writes the banner and the system
// description when logging is on).
void SYS_DbgInit(void);
// Write the closing line and turn logging off for good.
void SYS_DbgDone(void);
// Write one formatted text (cut at 4095 characters); TIMESTAMP non-zero allows
// the time stamp. Does nothing while logging is off.
void SYS_DbgPrintf(int timestamp, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Write one formatted text with a level 0..3 (prefix "" / "[wrn]" / "" /
// "[err]"); level 0 only with "debug-all". Out-of-range levels are ignored.
void SYS_DbgPrintfEx(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Same as SYS_DbgPrintf(1, "%s", str).
void SYS_DbgLog(const char *str);
// Replace dFlags by FLAGS. Returns 0.
int SYS_DbgSetFlag(int flags);
// Set the log file name (copied). -1 with ERRWRONGPARAMETER for null.
int SYS_DbgLogFile(const char *name);

// ---------------------------------------------------------------------------
// Tracked memory. Blocks are zero-filled and carry the caller's file, line
// and an info text for the leak report.
// ---------------------------------------------------------------------------
// New zero-filled block, or null when SIZE is 0 or memory is exhausted (no
// error code set; the caller reports ERRNOTENOUGHMEMORY).
void *_SYS_MemGet(size_t size, const char *file, int line, const char *info);
// Release the block *POINTER refers to and set *POINTER to null. Null address
// or null pointer: nothing. A double release or corrupted header is reported
// in the log and leaves everything as it is (with "debug-dfree" the process
// ends with exit code 1). Returns 0.
int _SYS_MemFree(void **pointer, const char *file, int line);
// Resize *POINTER to SIZE (0 releases and returns null; a null *POINTER gets
// a new block). Returns the new pointer (also stored in *POINTER), or null
// with the old block left alone when memory is exhausted.
void *_SYS_MemRealloc(void **pointer, size_t size, const char *file, int line, const char *info);
// Tracked copy of TEXT (info "StrDup: " + text); null for null TEXT.
char *_SYS_StrDup(const char *text, const char *file, int line);
// Requested size of a live tracked block; -1 with ERRWRONGPARAMETER for null
// or a pointer that is not a live block.
long SYS_MemSize(const void *pointer);
// Write the leak report to NAME ("debug.memleaks" when null).
// 0, or -1 with ERRFILECREATIONERROR.
int SYS_MemInfo(const char *name);
// Write the block's bytes to "<info>.memdump". 0, or -1 with
// ERRFILECREATIONERROR (ERRWRONGPARAMETER for null).
int SYS_MemDump(const void *pointer);
// Total and available physical memory in bytes (from /proc/meminfo; 0 if unknown).
uint64_t SYS_MemTotal(void);
// SYS_MemAvail is the smaller of the system's available memory and the room
// the process's memory control group leaves (SYS_MemCgroupRoom).
uint64_t SYS_MemAvail(void);
// The memory the process's control groups leave it (v2 "memory.max", v1
// "memory.limit_in_bytes", its own group's and those above it, the groups'
// file cache counted as room), in bytes; UINT64_MAX without a limit. PROC and
// ROOT are where /proc and the root directory are ("/proc" and "" for the
// system's; the tests give a tree of their own).
uint64_t SYS_MemCgroupRoom(const char *PROC = "/proc", const char *ROOT = "");
// Read the memory switches. Returns 0.
int SYS_MemInit(void);
// Write the leak report when asked ("debug-memleak"), then release every
// live block. Returns 0.
int SYS_MemDone(void);

// Typed helpers so callers need no casts: _SYS_MemFree(&p, ...) with any T*.
template <class T>
inline int _SYS_MemFree(T **pointer, const char *file, int line)
{
    return _SYS_MemFree(reinterpret_cast<void **>(pointer), file, line);
}
template <class T>
inline T *_SYS_MemRealloc(T **pointer, size_t size, const char *file, int line, const char *info)
{
    return static_cast<T *>(_SYS_MemRealloc(reinterpret_cast<void **>(pointer), size, file, line, info));
}

// Short forms that pass this source file and line.
#define SYS_MemGet(size, info)        _SYS_MemGet((size), SYS_FILE_BASE, __LINE__, (info))
#define SYS_MemFree(p)                _SYS_MemFree(&(p), SYS_FILE_BASE, __LINE__)
#define SYS_MemRealloc(p, size, info) _SYS_MemRealloc(&(p), (size), SYS_FILE_BASE, __LINE__, (info))
#define SYS_StrDup(text)              _SYS_StrDup((text), SYS_FILE_BASE, __LINE__)

// ---------------------------------------------------------------------------
// Command-line switches and configuration files.
// ---------------------------------------------------------------------------
enum : int { CFG_BOOL = 0, CFG_STR = 1, CFG_INT = 2, CFG_FLOAT = 3, CFG_FUNC = 4 };

// Type 4 rows: called with the value text when the file is loaded.
typedef int (*CFG_Func_t)(const char *value);

// One row of a variable table; the table ends with a row whose name is null.
// VAR points to an int (CFG_BOOL, CFG_INT), a char* (CFG_STR), a float
// (CFG_FLOAT) or is a CFG_Func_t (CFG_FUNC). A row whose DEPEND points to 0
// is not saved.
typedef struct SYS_CFG_t {
    const char *name;
    void *var;
    int type;
    int *depend;
} SYS_CFG_t;

// Append copies of ARGV[0..ARGC) to the switch table. 0, or -1 with
// ERRNOTENOUGHMEMORY / ERRWRONGPARAMETER.
int SYS_CfgInit(int argc, char **argv);
// Append a copy of TEXT to the switch table. 0, or -1 (ERRWRONGPARAMETER,
// ERRNOTENOUGHMEMORY).
int SYS_CfgAdd(const char *text);
// Look up the switch NAME ("-name" or "/name", case-insensitive). Not
// present: 0. Present: CFG_BOOL 1; CFG_STR the address of the next argument
// (a const char*, owned by the table); CFG_INT its decimal value; CFG_FLOAT
// its value truncated toward zero. A value switch that is the last argument
// gives -1 with ERRWRONGPARAMETER, as does a null NAME. The result is
// pointer-sized so that CFG_STR can return an address.
intptr_t SYS_CfgGet(const char *name, int type);
// Read variables from the configuration file PATH (through the file layer)
// into TABLE; numbers always in the "C" format. 0, or -1 when the file
// cannot be opened (the file layer's code stays set).
int SYS_CfgLoad(const char *path, SYS_CFG_t *table);
// Write TABLE to PATH (created or emptied). 0, or -1 as SYS_CfgLoad.
int SYS_CfgSave(const char *path, const SYS_CFG_t *table);
// Free the switch table. Returns 0.
int SYS_CfgDone(void);

// The switch rule, the one place it is written: ARG is "-NAME", "--NAME" or
// "/NAME" with NAME compared without regard to case. False for null ARG/NAME.
bool SYS_CfgIsSwitch(const char *arg, const char *name);

// Known switches. A program declares every switch it accepts (each module its
// own table, the core library's own are always known); SYS_CfgCheck then
// refuses a command line with an unknown switch, a missing value or a number
// out of range before anything starts, and SYS_CfgHelp lists them. A declared
// switch's values are never taken for switches by SYS_CfgGet.
typedef struct SYS_SWITCH_t {
    const char *name; // without the leading "-" or "/"; a null name ends a table
    int values;       // arguments that follow it: 0, 1 or 2
    long min, max;    // with values: the first is a whole number in [min, max];
                      // min > max: it is any text
    const char *args; // how the help shows the values ("W", "MS FILE"), or null
    const char *help; // one line of help
} SYS_SWITCH_t;
// The switches of the core library (log, memory, processor flags).
extern const SYS_SWITCH_t BASE_SWITCHES[];
// Add TABLE (kept by address, not copied) to the known switches, after the
// ones declared before; a table declared again is kept once. 0, or -1 with
// ERRWRONGPARAMETER for a null table or a row with 0 > values > 2.
int SYS_CfgDeclare(const SYS_SWITCH_t *table);
// The declared row of the switch in ARG ("-name", "/NAME", ...), or null.
const SYS_SWITCH_t *SYS_CfgFind(const char *arg);
// Checks ARGV[1..ARGC) against the declared switches. 0 when every word is a
// known switch followed by its values; otherwise -1 with ERRWRONGPARAMETER
// and one line in *MESSAGE (no newline) that names the word and points to
// "-help".
int SYS_CfgCheck(int argc, char *const *argv, std::string *message);
// The help lines of the declared switches, in the order declared: two
// spaces, "-name ARGS" padded to 22 columns, the help text, one line each.
std::string SYS_CfgHelp(void);

// ---------------------------------------------------------------------------
// Paths. Results use "/" as separator and are tracked strings owned by the
// caller.
// ---------------------------------------------------------------------------
enum : int {
    PATH_CFGDIR = 0,      // no result (null)
    PATH_SYSDIR = 1,      // directory of the running executable + "/" + name
    PATH_HOME = 2,        // $HOME + "/" + name
    PATH_HOME_CFGDIR = 3, // per-user configuration directory + "/" + name
    PATH_DESKTOP = 4,     // the user's desktop folder + "/" + name
    PATH_TEMP = 5,        // $TMPDIR (or /tmp) + "/" + name
};

// SYS_Glob result: NR names in LIST (tracked strings).
typedef struct SYS_Glob_t {
    int nr;
    char **list;
} SYS_Glob_t;

// Path of kind KIND with NAME appended ("" for none; null counts as "").
// Null with ERRWRONGPARAMETER for an unknown kind (PATH_CFGDIR gives null
// without error), ERRNOTENOUGHMEMORY when allocation fails.
char *SYS_PathGet(int kind, const char *name);
// Set the directory name used below the configuration root (default
// ".quorvane"). The pointer is stored: the caller keeps the text alive.
void SYS_PathSetHomeBase(const char *name);
// Create PATH with all missing parents: 0 when created, 1 when it could not be
// created (an existing directory gives 1).
int SYS_MkDir(const char *path);
// List the names matching PATTERN (glob wildcards) into a new *RESULT.
// 0 (also when nothing matches), -1 with ERRWRONGPARAMETER / ERRNOTENOUGHMEMORY.
int SYS_Glob(const char *pattern, SYS_Glob_t **result);
// Free a listing and set *RESULT to null; -1 with ERRWRONGPARAMETER when none.
int SYS_GlobFree(SYS_Glob_t **result);

// ---------------------------------------------------------------------------
// Clock (milliseconds of a monotonic clock) and time.
// ---------------------------------------------------------------------------
// Restart the clock at 0 with no adjustment.
void SYS_TimerReset(void);
// Current clock value in milliseconds (never negative: a clock adjusted below
// 0 restarts at 0). While paused the value stays where the pause began.
int SYS_TimerGet(void);
// Add MS to the adjustment: the clock drops by MS (negative MS advances it).
void SYS_TimerSetAdjust(int ms);
// Toggle the pause; on resuming the clock continues without a jump.
void SYS_TimerPause(void);
// 1 while the clock is paused, else 0.
int SYS_TimerPaused(void);
// Local date and time as "YYYYMMDD hhmmss" (tracked string, caller frees).
char *SYS_CurrentTime(void);
// Suspend the calling thread for MS milliseconds.
void SYS_Sleep(int ms);

// ---------------------------------------------------------------------------
// Strings. In-place functions return their argument (null stays null).
// ---------------------------------------------------------------------------
// Remove leading blanks (the blank character only).
char *SYS_TrimLeft(char *s);
// Remove leading and trailing blanks.
char *SYS_Trim(char *s);
// Replace every A by B; with B = 0 the text ends at the first A.
char *SYS_StrSwap(char *s, char a, char b);
// ASCII lower / upper case.
char *SYS_StrLwr(char *s);
char *SYS_StrUpr(char *s);
// Number of C in S (0 for null).
int SYS_Items(const char *s, char c);
// Copy field N (from 0) of S, fields separated by C, into OUT and return OUT
// (OUT needs room for strlen(S) + 1). Null S, null OUT or C == 0: returns OUT
// untouched. A field past the last separator gives "".
char *SYS_Cut(const char *s, char *out, char c, int n);
// Field N converted as signed decimal, unsigned decimal, floating point (0 for null).
int SYS_Cuti(const char *s, char c, int n);
unsigned int SYS_Cutu(const char *s, char c, int n);
float SYS_Cutf(const char *s, char c, int n);
// URL escaping: ".", letters and digits are copied, everything else becomes
// "%XX". OUT needs 3 * strlen(S) + 1 bytes. Returns OUT.
char *SYS_Str2Uri(const char *s, char *out);
// Undo SYS_Str2Uri ("%XX" with hexadecimal digits gives one byte). OUT needs
// strlen(S) + 1 bytes. Returns OUT.
char *SYS_Uri2Str(const char *s, char *out);
// New tracked string with every PATTERN replaced by REPLACEMENT; null with
// ERRWRONGPARAMETER (null argument or empty pattern) or ERRNOTENOUGHMEMORY.
char *SYS_StrRep(const char *s, const char *pattern, const char *replacement);

// ---------------------------------------------------------------------------
// Doubly linked list; a list is its first node, an empty list is null. Nodes
// belong to the list, the data they point to does not.
// ---------------------------------------------------------------------------
typedef struct SYS_List_t {
    void *data;
    struct SYS_List_t *prev;
    struct SYS_List_t *next;
} SYS_List_t;

// New node in front; returns the new first node. Null DATA: ERRWRONGPARAMETER
// and null; ERRNOTENOUGHMEMORY and null.
SYS_List_t *SYS_ListAddFirst(SYS_List_t *list, void *data);
// New node at the end; returns the first node. Failures as SYS_ListAddFirst.
SYS_List_t *SYS_ListAddLast(SYS_List_t *list, void *data);
// Remove the first node whose data is DATA; returns the new first node (null
// when the list became empty). Null list or data: ERRWRONGPARAMETER and null.
SYS_List_t *SYS_ListDelItem(SYS_List_t *list, void *data);
// Free all nodes (not the data). 0, or -1 with ERRWRONGPARAMETER for null.
int SYS_ListRemove(SYS_List_t *list);

// ---------------------------------------------------------------------------
// Phrase tables.
// ---------------------------------------------------------------------------
typedef struct SYS_Lang_t {
    uint32_t crc; // CRC-32 (zlib, start 0) of id
    char *id;
    char *value;
} SYS_Lang_t;

// Read the phrase file NAME from the program's directory; returns the table
// (a list of SYS_Lang_t in file order) or null (ERRFILENOTFOUND,
// ERRFILENOTOPEN). An existing file without phrases gives null too.
SYS_List_t *SYS_LangSetFile(const char *name);
// Value of PHRASE in TABLE; PHRASE itself (logged) when unknown. Null
// arguments: ERRWRONGPARAMETER and null.
const char *SYS_LangGetPhrase(SYS_List_t *table, const char *phrase);
// Free the table with all its records. Returns 0.
int SYS_LangDestroy(SYS_List_t *table);

// ---------------------------------------------------------------------------
// Character sets: ISO 8859 parts 1, 2, 4, 5, 9, 10, 13, 14, 15 to UCS.
// ---------------------------------------------------------------------------
enum : int { ICONV_UCS2 = 30, ICONV_UCS4 = 31 };

// Convert INSIZE bytes of IN (ISO 8859 part FROM) to big-endian UCS-2 (TO 30)
// or UCS-4 (TO 31) in OUT. *OUTSIZE on entry: the room in OUT in bytes; on
// return: the bytes written (INSIZE * unit size). 0, or -1 with ERRNOHANDLER
// (no converter for the pair) or ERRWRONGPARAMETER (null argument, negative
// size, OUT too small; *OUTSIZE then holds the room needed).
int SYS_IConvToUCS(int from, int to, const unsigned char *in, int insize, unsigned char *out, int *outsize);

// ---------------------------------------------------------------------------
// Mutexes and threads.
// ---------------------------------------------------------------------------
// A recursive mutex (the owner may lock it again).
typedef struct SYS_Mutex_t SYS_Mutex_t;

// Thread function; its result is the thread's exit code.
typedef int (*SYS_ThreadProc_t)(void *arg);

// One started thread, owned by the thread module.
typedef struct SYS_Thread_t {
    unsigned long id; // platform thread handle (pthread_t)
    int exit;         // exit code once ended
    int state;        // 0 starting, 1 running, 2 its function returned
    SYS_ThreadProc_t proc;
    void *arg;
    void *mutex; // unused
    void *cond;  // unused
    int v;
    char *name;     // tracked copy
    long thread_id; // kernel thread id, set by the thread itself
} SYS_Thread_t;

// Create the global lock and the thread-list lock. Returns 0.
int SYS_ThreadInit(void);
// Report threads still running ("!!! Unterminated thread"), free the list
// and the locks. Returns 0.
int SYS_ThreadDone(void);
// New recursive mutex, or null with ERRNOTENOUGHMEMORY.
SYS_Mutex_t *SYS_MutexCreate(void);
// Destroy / lock (no time limit) / unlock; all do nothing for null.
void SYS_MutexDestroy(SYS_Mutex_t *m);
void SYS_MutexLock(SYS_Mutex_t *m);
void SYS_MutexUnlock(SYS_Mutex_t *m);
// Start PROC(ARG) in a new thread. PRIORITY 0 normal, 1 above normal,
// 2 highest, -1 below normal (applied where the process may). Null with
// ERRWRONGPARAMETER (null PROC) or ERRNOTENOUGHMEMORY.
SYS_Thread_t *SYS_ThreadCreate(SYS_ThreadProc_t proc, void *arg, int priority, const char *name);
// Stop THREAD (cancellation request, then wait for it to end; a thread whose
// function already returned is just collected), remove it from the list and
// free its record. 0, or -1 with ERRWRONGPARAMETER when THREAD is unknown.
int SYS_ThreadKill(SYS_Thread_t *thread);
// End the calling thread with CODE (its record is removed and freed).
[[noreturn]] void SYS_ThreadExit(int code);
// Record of the calling thread; ends the process with code 1 when the
// calling thread was not started by SYS_ThreadCreate.
SYS_Thread_t *SYS_ThreadSelf(void);

// ---------------------------------------------------------------------------
// Loadable modules.
// ---------------------------------------------------------------------------
typedef void *dlLib;

// The one function a module receives (through its "dllInit" export): the
// framework function of that name, or null.
typedef void *(*SYS_dl_GetProc_t)(const char *name);
typedef void (*SYS_dl_Init_t)(SYS_dl_GetProc_t getproc);

typedef struct SYS_dl_Module_t {
    char *name;
    dlLib hnd;
    struct SYS_dl_Module_t *next;
} SYS_dl_Module_t;

typedef struct SYS_dl_Func_t {
    const char *name;
    void *proc;
} SYS_dl_Func_t;

// The framework's function table; ends with a row whose name is null.
extern const SYS_dl_Func_t SYS_BaseFunctionList[];

// Register an already loaded module under NAME. 0, or -1 with
// ERRWRONGPARAMETER / ERRNOTENOUGHMEMORY.
int SYS_DlAddLib(dlLib handle, const char *name);
// Handle of module NAME: a registered one as it is, else "Modules/NAME.so"
// and then NAME itself are loaded. Null with ERRWRONGPARAMETER,
// ERRMODULENOTFOUND or ERRMODULEUNKNOWNERROR.
dlLib SYS_DlOpen(const char *name);
// Address of SYMBOL or null (ERRMODULENOTLOADED for a null handle,
// ERRWRONGPARAMETER for a null symbol, ERRNOTFOUND when missing).
void *SYS_DlGetProc(dlLib handle, const char *symbol);
// Unregister and unload. 0, or -1 with ERRMODULENOTLOADED / ERRMODULECLOSEERROR.
int SYS_DlClose(dlLib handle);
// The module list, newest first.
SYS_dl_Module_t *SYS_DlGetList(void);
// Row of SYS_BaseFunctionList named NAME (exact), or null.
void *GetProc(const char *name);

// ---------------------------------------------------------------------------
// Processor and system description.
// ---------------------------------------------------------------------------
typedef struct SYS_CPU_t {
    int Type; // family (8 + extended family when the family is 15)
    int Model;
    int Stepping;
    int MMX;
    int MMXext;
    int _3DNow;
    int _3DNowExt;
    int SSE;
    int SSE2;
    int SSE3;
    int SSSE3;
    int SSE4;
    int x64;
    int TSC;
    int AltiVec;
    float Speed;    // MHz
    char name[256]; // friendly name
} SYS_CPU_t;

// System description strings (tracked; freed by SYS_RemoveDatas).
extern char *SYS_OS, *SYS_Distrib, *SYS_KernelVersion;

// Fill and return the processor record (measures the clock speed: about
// 250 ms). Null with ERRNOCPUID when the processor cannot be identified.
SYS_CPU_t *SYS_GetCPU(void);
// Fill the system description and log it.
void SYS_DetectSystem(void);
// 0 OS, 1 distribution, 2 kernel version, 3 processor name, 4 processor
// speed ("%.2f MHz"), 5 the SYS_CPU_t record itself (cast); the system and
// the processor are described on first use. Null with ERRWRONGPARAMETER for
// other kinds.
const char *SYS_GetString(int kind);
// Free the system description strings. Returns 0.
int SYS_RemoveDatas(void);

// ---------------------------------------------------------------------------
// Library start and stop.
// ---------------------------------------------------------------------------
// Start the core library (threads, switches from ARGC/ARGV, log, memory,
// sockets, processor into *CPU when CPU is not null, clock; registers _base
// as module "Base" when not null). Returns 0.
int SYS_BaseInit(dlLib _base, int argc, char **argv, SYS_CPU_t **cpu);
// Stop the core library (threads, system strings, sockets, switches, files,
// log, memory with the leak report). Returns 0.
int SYS_BaseDone(void);

// ---------------------------------------------------------------------------
// Binding layer: init/exit registry and the helpers of the show's modules.
// Counted strings are std::string, cut to their maximum lengths.
// ---------------------------------------------------------------------------
typedef void (*SYS_TEXITPROC)(void);
typedef std::string SYS_TEXITPROCNAME; // at most 32 characters

struct SYS_TEXITLISTENTRY {
    int32_t VALID;
    SYS_TEXITPROCNAME NAME;
    SYS_TEXITPROC PROC;
};

enum : int32_t {
    SYS_BASE = 0,
    SYS_WM = 1,
    SYS_GL = 2,
    SYS_GLU = 3,
    SYS_TL = 4,
    SYS_AL = 5,
    SYS_VORBIS = 6,
    SYS_SOUND = 7,
};

constexpr int SYS_EXITLISTSIZE = 32;
extern SYS_TEXITLISTENTRY INITLIST[SYS_EXITLISTSIZE];
extern SYS_TEXITLISTENTRY EXITLIST[SYS_EXITLISTSIZE];
extern bool INITSYSINITIALIZED, EXITSYSINITIALIZED;

extern std::string BASEDIR; // program directory (at most 255 characters)
extern std::string HOMEDIR; // home directory (at most 255 characters)
extern SYS_CPU_t *CPU;      // processor description, null without one

// Put PROC into slot LEVEL (0..31; other levels are ignored) of the init or
// exit list; a procedure already there is replaced.
void SYS_REGISTERINITPROC(const SYS_TEXITPROCNAME &NAME, int32_t LEVEL, SYS_TEXITPROC PROC);
void SYS_REGISTEREXITPROC(const SYS_TEXITPROCNAME &NAME, int32_t LEVEL, SYS_TEXITPROC PROC);
// Free the lowest slot whose name equals NAME exactly (the procedure is not called).
void SYS_REMOVEINITPROC(const SYS_TEXITPROCNAME &NAME);
void SYS_REMOVEEXITPROC(const SYS_TEXITPROCNAME &NAME);
// Run all init procedures, lowest level first, with their log lines.
void SYS_SYSINIT(void);
// Run all exit procedures, highest level first, stop the core library and end
// the process with EXITNUM through exit().
[[noreturn]] void SYS_SYSEXIT(int32_t EXITNUM);
// Write STR (cut to 255 characters) and a line feed / no line feed to the log.
void LOG(const std::string &STR);
void _LOG(const std::string &STR);
// Copy STR (cut to 255 characters) into the shared buffer and return it;
// valid until the next PASSTR call.
const char *PASSTR(const std::string &STR);
// SYS_BaseInit(null, ARGC, ARGV, &CPU) and the exit procedure
// "Release base lib ..." at level SYS_BASE.
void BASEINIT(int argc, char **argv);
// Start of the binding layer: BASEDIR and the change of the current
// directory to it (so relative names such as the log file and the data pack
// resolve there from the first line on), then BASEINIT and HOMEDIR. Run once
// before the other modules register.
void BASE_UNITINIT(int argc, char **argv);

// Tracked allocation with the binding layer's position "[pas]", line 0.
void *SYS_MEMGET(size_t SIZE, const std::string &INFO);
template <class T>
inline T *SYS_MEMREALLOC(T *&P, size_t SIZE, const std::string &INFO)
{
    return static_cast<T *>(_SYS_MemRealloc(reinterpret_cast<void **>(&P), SIZE, "[pas]", 0, INFO.c_str()));
}
template <class T>
inline void SYS_MEMFREE(T *&P)
{
    _SYS_MemFree(reinterpret_cast<void **>(&P), "[pas]", 0);
}

#endif
