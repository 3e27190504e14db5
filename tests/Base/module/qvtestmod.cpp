// A loadable module for the module-loader tests: it receives GetProc through
// its "dllInit" export and reaches the framework only through it.
#include <cstddef>

typedef void *(*GetProc_t)(const char *name);
typedef int (*Items_t)(const char *s, char c);

static Items_t items = nullptr;
static int init_calls = 0;

extern "C" {

__attribute__((visibility("default"))) void dllInit(GetProc_t getproc)
{
    init_calls++;
    items = reinterpret_cast<Items_t>(getproc("SYS_Items"));
}

// Counts C in S through the framework; -1 when dllInit did not provide it.
__attribute__((visibility("default"))) int qvtestmod_items(const char *s, char c)
{
    return items ? items(s, c) : -1;
}

__attribute__((visibility("default"))) int qvtestmod_init_calls(void)
{
    return init_calls;
}
}
