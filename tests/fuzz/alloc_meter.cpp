#include "alloc_meter.h"

#include "../support/AddressSpace.h" // QV_UNDER_ASAN

#include <stdio.h>
#include <string.h>

#include <atomic>

#ifdef QV_UNDER_ASAN
// The sanitizer runtime's (declared by clang's allocator_interface.h, which
// GCC does not install): MALLOC_HOOK is called with every block handed out.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
#endif

namespace {

std::atomic<int> g_meters{0};
std::atomic<size_t> g_largest{0};

void note(size_t bytes)
{
    if (g_meters.load(std::memory_order_relaxed) == 0)
        return;
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (bytes > seen && !g_largest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {}
}

#ifdef QV_UNDER_ASAN
void mallocHook(const volatile void *, size_t bytes)
{
    note(bytes);
}
void freeHook(const volatile void *) {}
#endif

} // namespace

#ifndef QV_UNDER_ASAN
// glibc's allocator under its own names: this program's malloc, calloc and
// realloc note the size and hand the request on. Blocks stay the C
// library's, so free and the aligned allocators need nothing of their own.
extern "C" {
void *__libc_malloc(size_t bytes);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t bytes);

void *malloc(size_t bytes)
{
    note(bytes);
    return __libc_malloc(bytes);
}

void *calloc(size_t count, size_t size)
{
    note(size && count > static_cast<size_t>(-1) / size ? static_cast<size_t>(-1) : count * size);
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t bytes)
{
    note(bytes);
    return __libc_realloc(block, bytes);
}
}
#endif

namespace qvfuzz {

AllocationMeter::AllocationMeter()
{
#ifdef QV_UNDER_ASAN
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook) != 0;
    (void)hooked;
#endif
    g_largest.store(0, std::memory_order_relaxed);
    g_meters.fetch_add(1, std::memory_order_relaxed);
}

AllocationMeter::~AllocationMeter()
{
    g_meters.fetch_sub(1, std::memory_order_relaxed);
}

size_t AllocationMeter::largest() const
{
    return g_largest.load(std::memory_order_relaxed);
}

size_t budgetBytes(const std::string &harness)
{
    FILE *f = fopen(QV_SOURCE_DIR "/tests/fuzz/budgets.txt", "r");
    if (!f)
        return 0;
    char line[256], name[64];
    unsigned long mb = 0;
    size_t bytes = 0;
    while (fgets(line, sizeof line, f))
        if (line[0] != '#' && sscanf(line, "%63s %lu", name, &mb) == 2 && harness == name)
            bytes = static_cast<size_t>(mb) << 20;
    fclose(f);
    return bytes;
}

} // namespace qvfuzz
