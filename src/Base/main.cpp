// Start and stop of the core library, in the fixed order its services need:
// the thread module first (its locks), then the switch table, the log, the
// memory switches, sockets, the processor description and the clock.
#include "Base.h"

int SYS_BaseInit(dlLib _base, int argc, char **argv, SYS_CPU_t **cpu)
{
    SYS_ThreadInit();
    if (argc != 0)
        SYS_CfgInit(argc, argv);
    SYS_DbgInit();
    SYS_MemInit();
    errClear();
    SYS_SocketInit();
    if (cpu)
        *cpu = SYS_GetCPU();
    SYS_TimerReset();
    if (_base)
        SYS_DlAddLib(_base, "Base");

    int lvl = SYS_DBGLEVEL(dbg_base);
    char *home = SYS_PathGet(PATH_HOME, "");
    char *sys = SYS_PathGet(PATH_SYSDIR, "");
    SYS_DBG(lvl, "[base]", "HOME: '%s'\n", home ? home : "");
    SYS_DBG(lvl, "[base]", "SYSTEM DIR: '%s'\n", sys ? sys : "");
    SYS_MemFree(home);
    SYS_MemFree(sys);
    errClear();
    return 0;
}

int SYS_BaseDone(void)
{
    errClear();
    SYS_ThreadDone();
    SYS_RemoveDatas();
    SYS_SocketDone();
    SYS_CfgDone();
    SYS_FileDone();
    SYS_DbgDone();
    SYS_MemDone();
    return 0;
}
