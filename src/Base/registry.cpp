// Binding layer of the core library for the show's modules: the numbered
// init/exit registry, the log helpers for counted strings, PASSTR and the
// start of the layer (BASEINIT, BASEDIR, HOMEDIR, change of directory).
//
// The registry brings the subsystems up from level 0 upwards (SYS_SYSINIT)
// and down from level 31 (SYS_SYSEXIT), tracing both in the log. It and
// PASSTR belong to the main thread and are not locked.
#include "Base.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

SYS_TEXITLISTENTRY INITLIST[SYS_EXITLISTSIZE];
SYS_TEXITLISTENTRY EXITLIST[SYS_EXITLISTSIZE];
bool INITSYSINITIALIZED = false, EXITSYSINITIALIZED = false;
std::string BASEDIR, HOMEDIR;
SYS_CPU_t *CPU = nullptr;

static char *PASSTR_BUFFER = nullptr;
static int32_t PASSTR_BUFFERSIZE = 0;

static std::string cut(const std::string &s, size_t n)
{
    return s.size() > n ? s.substr(0, n) : s;
}

static void register_proc(SYS_TEXITLISTENTRY *list, bool &initialized, const SYS_TEXITPROCNAME &NAME, int32_t LEVEL,
                          SYS_TEXITPROC PROC)
{
    std::string name = cut(NAME, 32);
    if (!initialized) {
        for (int i = 0; i < SYS_EXITLISTSIZE; i++)
            list[i] = SYS_TEXITLISTENTRY{0, std::string(), nullptr};
        initialized = true;
    }
    if (LEVEL < 0 || LEVEL >= SYS_EXITLISTSIZE)
        return; // outside the list: ignored
    list[LEVEL] = SYS_TEXITLISTENTRY{1, name, PROC};
}

void SYS_REGISTERINITPROC(const SYS_TEXITPROCNAME &NAME, int32_t LEVEL, SYS_TEXITPROC PROC)
{
    register_proc(INITLIST, INITSYSINITIALIZED, NAME, LEVEL, PROC);
}

void SYS_REGISTEREXITPROC(const SYS_TEXITPROCNAME &NAME, int32_t LEVEL, SYS_TEXITPROC PROC)
{
    register_proc(EXITLIST, EXITSYSINITIALIZED, NAME, LEVEL, PROC);
}

static void remove_proc(SYS_TEXITLISTENTRY *list, const SYS_TEXITPROCNAME &NAME)
{
    for (int i = 0; i < SYS_EXITLISTSIZE; i++) {
        if (list[i].VALID && list[i].NAME == NAME) {
            list[i].VALID = 0;
            return;
        }
    }
}

void SYS_REMOVEINITPROC(const SYS_TEXITPROCNAME &NAME)
{
    remove_proc(INITLIST, NAME);
}
void SYS_REMOVEEXITPROC(const SYS_TEXITPROCNAME &NAME)
{
    remove_proc(EXITLIST, NAME);
}

void SYS_SYSINIT(void)
{
    LOG("[init] --- subsystems");
    for (int i = 0; i < SYS_EXITLISTSIZE; i++) {
        if (!INITLIST[i].VALID)
            continue;
        LOG("[init] -------------------------");
        LOG("[init] call : " + INITLIST[i].NAME);
        if (INITLIST[i].PROC)
            INITLIST[i].PROC();
    }
    LOG("[init] --- end");
}

void SYS_SYSEXIT(int32_t EXITNUM)
{
    LOG("[exit] --- subsystems");
    for (int i = SYS_EXITLISTSIZE - 1; i >= 0; i--) {
        if (!EXITLIST[i].VALID)
            continue;
        LOG("[exit] call : " + EXITLIST[i].NAME);
        if (EXITLIST[i].PROC)
            EXITLIST[i].PROC();
    }
    LOG("[exit]");
    // PASSTR's buffer is a tracked block; release it before the leak report.
    SYS_MemFree(PASSTR_BUFFER);
    PASSTR_BUFFERSIZE = 0;
    SYS_BaseDone();
    exit(EXITNUM);
}

void LOG(const std::string &STR)
{
    SYS_DbgLog(PASSTR(cut(STR + "\n", 255)));
}
void _LOG(const std::string &STR)
{
    SYS_DbgLog(PASSTR(cut(STR, 255)));
}

const char *PASSTR(const std::string &STR)
{
    std::string s = cut(STR, 255);
    int32_t len = static_cast<int32_t>(s.size());
    if (len > PASSTR_BUFFERSIZE || !PASSTR_BUFFER) {
        SYS_MemFree(PASSTR_BUFFER);
        PASSTR_BUFFER = static_cast<char *>(_SYS_MemGet(static_cast<size_t>(len) + 5, "[pas]", 0, "PasStr"));
        PASSTR_BUFFERSIZE = PASSTR_BUFFER ? len : 0;
        if (!PASSTR_BUFFER)
            return "";
    }
    memcpy(PASSTR_BUFFER, s.c_str(), s.size() + 1);
    return PASSTR_BUFFER;
}

static void release_base_lib(void) {}

void BASEINIT(int argc, char **argv)
{
    SYS_BaseInit(nullptr, argc, argv, &CPU);
    SYS_REGISTEREXITPROC("Release base lib ...", SYS_BASE, release_base_lib);
}

static std::string take_path(int kind)
{
    char *p = SYS_PathGet(kind, "");
    std::string s = p ? cut(p, 255) : std::string();
    SYS_MemFree(p);
    return s;
}

void BASE_UNITINIT(int argc, char **argv)
{
    // The program directory comes from /proc/self/exe and needs no switches,
    // so the change of directory happens before the log starts: the log file
    // (a relative name) is then created where the rest of it is written.
    BASEDIR = take_path(PATH_SYSDIR);
    bool moved = !BASEDIR.empty() && chdir(BASEDIR.c_str()) == 0;
    BASEINIT(argc, argv);
    HOMEDIR = take_path(PATH_HOME);
    if (!moved)
        SYS_DBG(2, "[base]", "cannot change to the program directory: %s\n", BASEDIR.c_str());
}

void *SYS_MEMGET(size_t SIZE, const std::string &INFO)
{
    return _SYS_MemGet(SIZE, "[pas]", 0, INFO.c_str());
}
