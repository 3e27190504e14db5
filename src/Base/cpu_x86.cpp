// Processor description: CPUID features, a friendly name and the clock speed
// measured with the time-stamp counter (five 50 ms measurements, so about
// 250 ms). On processors without CPUID (or outside x86) no description is
// made: SYS_GetCPU returns null with ERRNOCPUID.
//
// Switches: "disable-mmx", "disable-mmxext", "disable-sse", "disable-sse2",
// "disable-sse3", "disable-3dnow", "disable-3dnowext" clear the flag;
// "debug-cpu" raises the detail lines.
#include "base_core.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Guards both the timing helpers and the CPUID branch of SYS_GetCPU, as the headers they need are
// included on x86 alone.
#define QV_HAVE_CPUID 1
#endif

// The one record that SYS_GetCPU fills and returns a pointer to. A further call clears and
// rewrites it, so callers must not free it and should copy fields they want to keep across calls.
static SYS_CPU_t cpu_record;
int base_cpu_described = 0;

namespace {

struct Vendor {
    const char *id;
    const char *shortname;
};
// The order matters: the first number in each families row is an index into this array, with 0 for
// Intel, 2 for AMD and 3 for Cyrix/VIA. New vendors belong at the end. Each id has the full twelve
// characters, blanks included, because it is compared whole.
const Vendor vendors[] = {
    {"GenuineIntel", "Intel"},     {"UMC UMC UMC ", "UMC"},       {"AuthenticAMD", "AMD"},
    {"CyrixInstead", "Cyrix/VIA"}, {"NexGenDriven", "NexGen"},    {"CentaurHauls", "IDT/Centaur/VIA"},
    {"RiseRiseRise", "Rise"},      {"GenuineTMx86", "Transmeta"},
};

// Model names by vendor (index into vendors), family and model (0..15). A
// family listed here has a name for every model: a null entry stands for
// "family:model". Families not listed have no model names.
struct Family {
    int vendor;
    int family;
    const char *models[16];
};
// Lists shorter than 16 leave their remaining entries null. The family is compared with r.Type,
// where family 15 is stored as 8 plus the extended family; that is why Pentium 4 and Athlon 64
// stand under 8.
const Family families[] = {
    {0,
     4,
     {"486 DX-25/33", "486 DX-50", "486 SX", "486 DX/2", "486 SL", "486 SX/2", nullptr, "486 DX/2-WB", "486 DX/4",
      "486 DX/4-WB"}},
    {0,
     5,
     {"Pentium 60/66 A-step", "Pentium 60/66", "Pentium 75 - 200", "OverDrive PODP5V83", "Pentium MMX", nullptr,
      nullptr, "Mobile Pentium 75 - 200", "Mobile Pentium MMX"}},
    {0,
     6,
     {"Pentium Pro A-step", "Pentium Pro", nullptr, "Pentium II Klamath", nullptr, "Pentium II Deschutes",
      "Celeron Mendocino", "Pentium III Katmai", "Pentium III Coppermine", "Pentium M Banias", "Pentium III Xeon",
      "Pentium III Tualatin", nullptr, "Pentium M Dothan", "Core Yonah", "Core 2 Conroe"}},
    {0,
     8,
     {"Pentium 4 Willamette", "Pentium 4 Willamette", "Pentium 4/Celeron Northwood", "Pentium 4 Prescott",
      "Pentium 4 Prescott", nullptr, "Pentium 4 Cedar Mill"}},
    {2,
     4,
     {nullptr, nullptr, nullptr, "486 DX/2", nullptr, nullptr, nullptr, "486 DX/2-WB", "486 DX/4", "486 DX/4-WB",
      nullptr, nullptr, nullptr, nullptr, "Am5x86-WT", "Am5x86-WB"}},
    {2,
     5,
     {"K5 SSA5", "K5", "K5", "K5", nullptr, nullptr, "K6", "K6", "K6-2", "K6-III", nullptr, nullptr, nullptr,
      "K6-2+ / K6-III+"}},
    {2,
     6,
     {nullptr, "Athlon", "Athlon", "Duron Spitfire", "Athlon Thunderbird", nullptr, "Athlon Palomino", "Duron Morgan",
      "Athlon Thoroughbred", nullptr, "Athlon Barton"}},
    {2,
     8,
     {nullptr, nullptr, nullptr, nullptr, "Athlon 64 Clawhammer", "Opteron Sledgehammer", nullptr,
      "Athlon 64 San Diego", nullptr, nullptr, nullptr, "Athlon 64 X2", nullptr, nullptr, nullptr,
      "Athlon 64 Winchester"}},
    {3, 5, {nullptr, nullptr, "6x86 M1", nullptr, "MediaGX GXm"}},
    {3,
     6,
     {"6x86MX M2/M-II", nullptr, nullptr, nullptr, nullptr, "VIA Cyrix III Joshua", "VIA C3 Samuel 2", "VIA C3 Ezra",
      "VIA C3 Ezra-T", "VIA C3 Nehemiah"}},
};

#ifdef QV_HAVE_CPUID
// The monotonic clock does not jump when the system time is set, which would spoil the intervals
// measured below.
int64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Averages five readings in MHz. Ticks per millisecond divided by 1000 give MHz: 150,000,000 ticks
// in 50 ms are 3,000,000 per ms, hence 3000 MHz.
float measure_speed(void)
{
    double sum = 0;
    for (int i = 0; i < 5; i++) {
        int64_t t0 = now_ms();
        unsigned long long c0 = __rdtsc();
        SYS_Sleep(50);
        unsigned long long c1 = __rdtsc();
        // The elapsed time is measured, not assumed to be 50 ms, since a sleep may last longer
        // than asked. The lower bound of 1 prevents a division by zero.
        int64_t dt = now_ms() - t0;
        if (dt <= 0)
            dt = 1;
        sum += static_cast<double>(c1 - c0) / static_cast<double>(dt) / 1000.0;
    }
    return static_cast<float>(sum / 5.0);
}
#endif

} // namespace

SYS_CPU_t *SYS_GetCPU(void)
{
    errClear();
    int lvl = SYS_DBGLEVEL(dbg_cpu);
#ifndef QV_HAVE_CPUID
    SYS_DBG(lvl, "[cpu]", "This processor dosent have CPUID instruction.\n");
    errSetLastError(ERRNOCPUID);
    return nullptr;
#else
    unsigned int a, b, c, d;
    // Gives the highest basic CPUID leaf, or 0 where the instruction is unavailable. It also
    // decides below whether leaf 1 may be read.
    unsigned int max = __get_cpuid_max(0, nullptr);
    if (max == 0) {
        SYS_DBG(lvl, "[cpu]", "This processor dosent have CPUID instruction.\n");
        errSetLastError(ERRNOCPUID);
        return nullptr;
    }
    SYS_CPU_t &r = cpu_record;
    memset(&r, 0, sizeof(r));
    SYS_DBG(lvl, "[cpu]", "--- CPU\n");
    __cpuid(0, a, b, c, d);
    char vendor[13];
    // The vendor text lies in EBX, EDX, ECX, in that order. The registers carry no terminator, so
    // each "%.4s" stops after four bytes; twelve characters and the zero fill the buffer.
    snprintf(vendor, sizeof(vendor), "%.4s%.4s%.4s", reinterpret_cast<const char *>(&b),
             reinterpret_cast<const char *>(&d), reinterpret_cast<const char *>(&c));
    int extfamily = 0, extmodel = 0;
    if (max >= 1) {
        __cpuid(1, a, b, c, d);
        r.Type = (a >> 8) & 15;
        extfamily = (a >> 20) & 0xff;
        extmodel = (a >> 16) & 15;
        // A base family of 15 means the extended field counts as well. The signature 0xF41 has
        // family 15, extended family 0, model 4 and stepping 1, so Type becomes 8 and the table
        // yields "Pentium 4 Prescott".
        if (r.Type == 15)
            r.Type = 8 + extfamily;
        r.Model = (a >> 4) & 15;
        r.Stepping = a & 15;
        r.MMX = (d >> 23) & 1;
        r.SSE = (d >> 25) & 1;
        r.SSE2 = (d >> 26) & 1;
        r.TSC = (d >> 4) & 1;
        r.SSE3 = c & 1;
    }
    char speed[64] = "";
    // RDTSC needs the time-stamp counter. Without it Speed stays 0 and the name carries no MHz
    // part.
    if (r.TSC) {
        r.Speed = measure_speed();
        snprintf(speed, sizeof(speed), " %.2f MHz", static_cast<double>(r.Speed));
    }

    int v = -1;
    for (int i = 0; i < static_cast<int>(sizeof(vendors) / sizeof(vendors[0])); i++)
        if (strcmp(vendor, vendors[i].id) == 0)
            v = i;
    const char *model = nullptr;
    char numbered[32];
    char brand[49] = "";
    if (extmodel != 0 && __get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
        // Processors past the classic model range: the table would name them
        // after the low model bits only, so their own brand string is used.
        unsigned int w[12];
        // Three leaves with four registers each fill the twelve words, 48 bytes of text. The
        // highest extended leaf was checked above, so all three exist.
        for (unsigned int i = 0; i < 3; i++)
            __cpuid(0x80000002 + i, w[i * 4], w[i * 4 + 1], w[i * 4 + 2], w[i * 4 + 3]);
        memcpy(brand, w, 48);
        brand[48] = 0;
        const char *p = brand;
        // Some processors pad the brand on the left. memmove is needed because source and
        // destination overlap, and an entirely blank brand leaves model null, so the table is
        // tried next.
        while (*p == ' ')
            p++;
        memmove(brand, p, strlen(p) + 1);
        if (brand[0])
            model = brand;
    }
    if (v >= 0 && !model) {
        for (const Family &f : families) {
            if (f.vendor != v || f.family != r.Type)
                continue;
            // Model was masked to four bits, so the index stays within 0 to 15. Intel family 5,
            // model 5 has a null entry and is named "5:5".
            model = f.models[r.Model];
            if (!model) {
                snprintf(numbered, sizeof(numbered), "%d:%d", r.Type, r.Model);
                model = numbered;
            }
        }
    }
    // An unknown vendor is shown by its raw CPUID text.
    const char *shortname = v >= 0 ? vendors[v].shortname : vendor;
    if (model) {
        snprintf(r.name, sizeof(r.name), "%s %s%s", shortname, model, speed);
    } else {
        snprintf(r.name, sizeof(r.name), "unknown %s %d. Generation CPU%s", shortname, r.Type, speed);
        SYS_DBG(lvl, "[cpu]", "unknown %s CPU:\n", shortname);
        SYS_DBG(lvl, "[cpu]", "Vendor:   %s\n", vendor);
        SYS_DBG(lvl, "[cpu]", "Type:     %d\n", r.Type);
        SYS_DBG(lvl, "[cpu]", "Family:   %d (ext: %d)\n", r.Type, extfamily);
        SYS_DBG(lvl, "[cpu]", "Model:    %d (ext: %d)\n", r.Model, extmodel);
        SYS_DBG(lvl, "[cpu]", "Stepping: %d\n", r.Stepping);
    }
    SYS_DBG(lvl, "[cpu]", "%s (%d:%d:%d)\n", r.name, r.Type, r.Model, r.Stepping);

    // The extended flags are read only if that leaf exists; otherwise MMXext, _3DNow and _3DNowExt
    // stay 0 from the memset. MMX can be turned on here but not off, so the result of leaf 1 is
    // kept.
    if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000001) {
        __cpuid(0x80000001, a, b, c, d);
        if ((d >> 23) & 1)
            r.MMX = 1;
        r.MMXext = (d >> 22) & 1;
        r._3DNow = (d >> 31) & 1;
        r._3DNowExt = (d >> 30) & 1;
    }

    struct {
        const char *sw;
        int *flag;
    } disable[] = {{"disable-mmx", &r.MMX},           {"disable-mmxext", &r.MMXext}, {"disable-sse", &r.SSE},
                   {"disable-sse2", &r.SSE2},         {"disable-sse3", &r.SSE3},     {"disable-3dnow", &r._3DNow},
                   {"disable-3dnowext", &r._3DNowExt}};
    // Runs after both flag reads, so a switch overrides what the processor reports, and before the
    // list below, so the log shows the final flags. The name is already built and does not change.
    for (auto &x : disable)
        if (SYS_CfgGet(x.sw, CFG_BOOL) == 1)
            *x.flag = 0;
    errClear();

    // With every flag set the texts add up to 51 characters, well within the 128 bytes. Adding
    // another extension means counting again, as strcat does not check the size.
    char list[128] = "";
    if (r.MMX)
        strcat(list, "[mmx] ");
    if (r.MMXext)
        strcat(list, "[mmx2] ");
    if (r._3DNow)
        strcat(list, "[3dnow] ");
    if (r._3DNowExt)
        strcat(list, "[3dnowext]");
    if (r.SSE)
        strcat(list, "[sse] ");
    if (r.SSE2)
        strcat(list, "[sse2] ");
    if (r.SSE3)
        strcat(list, "[sse3] ");
    SYS_DBG(lvl, "[cpu]", " - %s\n", list[0] ? list : "instruction set extensions not found.");
    // Set last, once the record is complete; the early returns for a missing CPUID leave it
    // unchanged.
    base_cpu_described = 1;
    return &r;
#endif
}
