// System description: operating system (uname), distribution (PRETTY_NAME of
// /etc/os-release), kernel release and version, physical memory. Written at
// the head of the log; "debug-info" raises the lines to normal.
#include "base_core.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/utsname.h>

// Gathers the system strings into three tracked, process-wide copies, logs them with the memory
// figures, and hands them out by number. SYS_DetectSystem fills the strings and SYS_RemoveDatas
// releases them; SYS_GetString runs the detection itself when SYS_OS is still null. Processor
// facts come from SYS_GetCPU and are not held in these strings.
char *SYS_OS = nullptr;
char *SYS_Distrib = nullptr;
char *SYS_KernelVersion = nullptr;
extern int base_cpu_described;

// PRETTY_NAME of an os-release file, without its quotes; "" when absent.
static std::string os_release_name(const char *path)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return std::string();
    char line[512];
    std::string v;
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, "PRETTY_NAME=", 12) != 0)
            continue;
        v = line + 12;
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
            v.pop_back();
        // Quotes go only as a matching pair, and the size test keeps a lone quote from counting as
        // both ends.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        break;
    }
    fclose(f);
    return v;
}

void SYS_DetectSystem(void)
{
    errClear();
    // Frees the strings of an earlier run, so a repeated call does not leak them. Pointers handed
    // out before for kinds 0 to 2 become invalid.
    SYS_RemoveDatas();
    struct utsname u;
    bool have = uname(&u) == 0;
    SYS_OS = SYS_StrDup(have ? u.sysname : "Linux");
    std::string distrib = os_release_name("/etc/os-release");
    if (distrib.empty())
        distrib = os_release_name("/usr/lib/os-release");
    SYS_Distrib = SYS_StrDup(distrib.empty() ? "unknown" : distrib.c_str());
    std::string kernel = have ? std::string(u.release) + " " + u.version : "unknown";
    SYS_KernelVersion = SYS_StrDup(kernel.c_str());

    int lvl = SYS_DBGLEVEL(dbg_info);
    SYS_DBG(lvl, "[info]", "OS type: %s\n", SYS_OS ? SYS_OS : "");
    SYS_DBG(lvl, "[info]", "Distrib: %s\n", SYS_Distrib ? SYS_Distrib : "");
    SYS_DBG(lvl, "[info]", "Kernel version: %s\n", SYS_KernelVersion ? SYS_KernelVersion : "");
    SYS_DBG(lvl, "[info]", "Total memory: %llu KB\n", static_cast<unsigned long long>(SYS_MemTotal() / 1024));
    SYS_DBG(lvl, "[info]", "Free memory: %llu KB\n", static_cast<unsigned long long>(SYS_MemAvail() / 1024));
}

// Kinds 0 to 2 give the system strings, 3 the processor name, 4 its speed as text, and 5 the
// SYS_CPU_t itself, which the caller must cast back. Other kinds return null with an error code.
const char *SYS_GetString(int kind)
{
    errClear();
    static char speed[512];
    // Without a log the description was never made: make it on first use.
    if (kind >= 0 && kind <= 2 && !SYS_OS)
        SYS_DetectSystem();
    switch (kind) {
        case 0: return SYS_OS;
        case 1: return SYS_Distrib;
        case 2: return SYS_KernelVersion;
        default: break;
    }
    if (kind < 3 || kind > 5) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    // Kept between calls, but fetched again while base_cpu_described is zero.
    static SYS_CPU_t *cpu = nullptr;
    if (!cpu || !base_cpu_described)
        cpu = SYS_GetCPU();
    if (!cpu)
        return nullptr;
    if (kind == 3)
        return cpu->name;
    if (kind == 4) {
        // The buffer is static, so the next request for kind 4 overwrites this text.
        snprintf(speed, sizeof(speed), "%.2f MHz", static_cast<double>(cpu->Speed));
        return speed;
    }
    return reinterpret_cast<const char *>(cpu);
}

// The release also nulls each pointer, which lets SYS_GetString detect again later and makes a
// second call do nothing.
int SYS_RemoveDatas(void)
{
    SYS_MemFree(SYS_OS);
    SYS_MemFree(SYS_Distrib);
    SYS_MemFree(SYS_KernelVersion);
    return 0;
}
