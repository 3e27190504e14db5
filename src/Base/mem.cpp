// Tracked memory manager.
//
// Every block carries a header in front of the caller's data: a marker while
// live, the requested size, the links of the live list and an info text
// "[file:line] info" for the leak report. Release checks the marker, so a
// double release or an overwritten header is reported instead of corrupting
// the heap. The live list is guarded by its own lock, since the log and the
// sockets may allocate off the main thread.
//
// Before a header is read, the block is looked up in a set of the live
// blocks, so a double release or a pointer that never came from here is
// reported without reading memory that is not (or no longer) ours.
//
// Switches: "debug-memalloc" (log every allocation), "debug-memleak" (leak
// report at SYS_MemDone), "mf" NAME (report file name), "debug-dfree" (a bad
// release ends the process with exit code 1).
#include "base_core.h"
#include "base_local.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

constexpr uint32_t MEM_MARKER = 0x4D454D21u; // "MEM!"

struct mem_list_t {
    uint32_t id;
    uint32_t pad;
    size_t size;
    mem_list_t *prev;
    mem_list_t *next;
    char info[32];
};
static_assert(sizeof(mem_list_t) % alignof(std::max_align_t) == 0, "header keeps data aligned");

std::mutex mem_lock;
mem_list_t *mem_list = nullptr;
std::unordered_set<const mem_list_t *> *mem_live = nullptr; // guarded by mem_lock
int mem_log_alloc = 0;
int mem_log_leak = 0;
char *mem_leak_file = nullptr;
static int mem_leak_moved = 0; // the report goes to the state directory (see base_OutputPath)
int mem_assert_dfree = 0;

mem_list_t *header_of(const void *p)
{
    return reinterpret_cast<mem_list_t *>(const_cast<char *>(static_cast<const char *>(p)) - sizeof(mem_list_t));
}

// Reports a block that cannot be released (released already, foreign, or
// with an overwritten header) and, with "debug-dfree", ends the process.
// LIVE tells whether the header is ours to read.
void report_bad_block(const mem_list_t *h, bool live, const char *file, int line)
{
    uint32_t first = 0;
    char info[33] = "";
    if (live) {
        memcpy(&first, h, sizeof(first));
        memcpy(info, h->info, 32);
        info[32] = 0;
    }
    SYS_DbgPrintf(0,
                  "\n!!! Already released or corrupted memory area: 0x%lx\n!!!  - data: 0x%08x\n"
                  "!!!  - SYS_MemFree position: [%s:%d]\n!!!  - SYS_MemGet info: '%s'\n\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)), first, file ? file : "", line, info);
    if (mem_assert_dfree) {
        // No window system here: the message goes to standard error.
        fprintf(stderr, "error...: Memory handler already released, or corrupted.\n");
        exit(1);
    }
}

// Under mem_lock: true when H is a live block with its marker intact; sets
// *LIVE when H is at least one of our live blocks.
bool block_ok(const mem_list_t *h, bool *live)
{
    *live = mem_live && mem_live->count(h) != 0;
    return *live && h->id == MEM_MARKER;
}

void unlink_block(mem_list_t *h)
{
    if (h->prev)
        h->prev->next = h->next;
    if (h->next)
        h->next->prev = h->prev;
    if (mem_list == h)
        mem_list = h->next;
    h->prev = h->next = nullptr;
}

} // namespace

void *_SYS_MemGet(size_t size, const char *file, int line, const char *info)
{
    if (size == 0 || size > SIZE_MAX - sizeof(mem_list_t))
        return nullptr;
    auto *h = static_cast<mem_list_t *>(calloc(1, sizeof(mem_list_t) + size));
    if (!h)
        return nullptr;
    h->id = MEM_MARKER;
    h->size = size;
    snprintf(h->info, sizeof(h->info), "[%s:%d] %s", file ? file : "", line, info ? info : "");
    if (mem_log_alloc)
        SYS_DBG(2, "[mem]", " - allocated: 0x%lx '%s'\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)),
                info ? info : "");
    {
        std::lock_guard<std::mutex> g(mem_lock);
        try {
            if (!mem_live)
                mem_live = new std::unordered_set<const mem_list_t *>();
            mem_live->insert(h);
        } catch (const std::bad_alloc &) {
            free(h);
            return nullptr;
        }
        h->next = mem_list;
        if (mem_list)
            mem_list->prev = h;
        mem_list = h;
    }
    return h + 1;
}

int _SYS_MemFree(void **pointer, const char *file, int line)
{
    if (!pointer || !*pointer)
        return 0;
    mem_list_t *h = header_of(*pointer);
    {
        std::unique_lock<std::mutex> g(mem_lock);
        bool live;
        if (!block_ok(h, &live)) {
            g.unlock();
            report_bad_block(h, live, file, line);
            return 0;
        }
        h->id = 0;
        mem_live->erase(h);
        unlink_block(h);
    }
    free(h);
    *pointer = nullptr;
    return 0;
}

void *_SYS_MemRealloc(void **pointer, size_t size, const char *file, int line, const char *info)
{
    if (!pointer)
        return nullptr;
    if (size == 0) {
        _SYS_MemFree(pointer, "mem.cpp", __LINE__);
        return nullptr;
    }
    if (!*pointer) {
        *pointer = _SYS_MemGet(size, file, line, info);
        return *pointer;
    }
    mem_list_t *old = header_of(*pointer);
    bool live, ok;
    size_t old_size = 0;
    {
        std::lock_guard<std::mutex> g(mem_lock);
        ok = block_ok(old, &live);
        if (ok)
            old_size = old->size;
    }
    if (!ok) {
        // Copying from a block that is not ours would read who knows what.
        report_bad_block(old, live, file, line);
        return nullptr;
    }
    void *p = _SYS_MemGet(size, file, line, info);
    if (!p)
        return nullptr;
    memcpy(p, *pointer, old_size < size ? old_size : size);
    _SYS_MemFree(pointer, file, line);
    *pointer = p;
    return p;
}

char *_SYS_StrDup(const char *text, const char *file, int line)
{
    if (!text)
        return nullptr;
    char info[83];
    snprintf(info, sizeof(info), "StrDup: %s", text);
    size_t n = strlen(text);
    auto *p = static_cast<char *>(_SYS_MemGet(n + 1, file, line, info));
    if (p)
        memcpy(p, text, n + 1);
    return p;
}

long SYS_MemSize(const void *pointer)
{
    errClear();
    if (!pointer) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    const mem_list_t *h = header_of(pointer);
    std::lock_guard<std::mutex> g(mem_lock);
    bool live;
    if (!block_ok(h, &live)) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return static_cast<long>(h->size);
}

int SYS_MemInfo(const char *name)
{
    errClear();
    if (!name)
        name = "debug.memleaks";
    SYS_DBG(2, "[mem]", "dump allocation list to '%s'.\n", name);
    FILE *f = fopen(name, "w+");
    if (!f) {
        errSetLastError(ERRFILECREATIONERROR);
        return -1;
    }
    fprintf(f, "\n--- quorvane memory manager\n");
    char *now = SYS_CurrentTime();
    fprintf(f, "--- started : %s\n", now ? now : "");
    SYS_MemFree(now);
    fprintf(f, "\n");
    unsigned long long total = 0;
    {
        std::lock_guard<std::mutex> g(mem_lock);
        if (mem_list) {
            fprintf(f, "Unreleased memory:\n\n");
            for (mem_list_t *h = mem_list; h; h = h->next) {
                char info[33];
                memcpy(info, h->info, 32);
                info[32] = 0;
                fprintf(f, "%s -> %zu bytes\n", info, h->size);
                total += h->size;
            }
        } else {
            fprintf(f, "No memory allocated.\n");
        }
    }
    fprintf(f, "\n\nTotal: %llu bytes\n---\n", total);
    fclose(f);
    return 0;
}

int SYS_MemDump(const void *pointer)
{
    errClear();
    if (!pointer) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    mem_list_t *h = header_of(pointer);
    char info[33];
    size_t size;
    {
        std::lock_guard<std::mutex> g(mem_lock);
        bool live;
        if (!block_ok(h, &live)) {
            errSetLastError(ERRWRONGPARAMETER);
            return -1;
        }
        memcpy(info, h->info, 32);
        info[32] = 0;
        size = h->size;
    }
    char name[256];
    snprintf(name, sizeof(name), "%s.memdump", info);
    FILE *f = fopen(name, "wb+");
    if (!f) {
        errSetLastError(ERRFILECREATIONERROR);
        return -1;
    }
    fwrite(pointer, 1, size, f);
    fclose(f);
    return 0;
}

static uint64_t meminfo_field(const char *key)
{
    FILE *f = fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[256];
    uint64_t kb = 0;
    size_t n = strlen(key);
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, key, n) == 0 && line[n] == ':') {
            kb = strtoull(line + n + 1, nullptr, 10);
            break;
        }
    }
    fclose(f);
    return kb * 1024;
}

uint64_t SYS_MemTotal(void)
{
    return meminfo_field("MemTotal");
}
uint64_t SYS_MemAvail(void)
{
    const uint64_t avail = meminfo_field("MemAvailable"), room = SYS_MemCgroupRoom();
    if (room == UINT64_MAX)
        return avail;
    // A room of 0 is a full group, not an unknown figure: 1 byte says so.
    return std::max<uint64_t>(avail ? std::min(avail, room) : room, 1);
}

int SYS_MemInit(void)
{
    mem_log_alloc = SYS_CfgGet("debug-memalloc", CFG_BOOL) == 1;
    mem_log_leak = SYS_CfgGet("debug-memleak", CFG_BOOL) == 1;
    mem_assert_dfree = SYS_CfgGet("debug-dfree", CFG_BOOL) == 1;
    SYS_MemFree(mem_leak_file);
    intptr_t v = SYS_CfgGet("mf", CFG_STR);
    if (v != 0 && v != -1)
        mem_leak_file = SYS_StrDup(reinterpret_cast<const char *>(v));
    mem_leak_moved = 0;
    if (mem_log_leak) {
        bool moved = false;
        const std::string where = base_OutputPath(mem_leak_file ? mem_leak_file : "debug.memleaks", &moved);
        if (moved) {
            SYS_MemFree(mem_leak_file);
            mem_leak_file = SYS_StrDup(where.c_str());
            mem_leak_moved = 1;
        }
    }
    errClear();
    return 0;
}

int SYS_MemDone(void)
{
    if (mem_log_leak) {
        if (mem_leak_moved)
            fprintf(stderr, "The program's directory is not writable: the leak report goes to %s\n",
                    mem_leak_file ? mem_leak_file : "");
        SYS_MemInfo(mem_leak_file);
    }
    SYS_MemFree(mem_leak_file);
    std::lock_guard<std::mutex> g(mem_lock);
    while (mem_list) {
        mem_list_t *h = mem_list;
        mem_list = h->next;
        h->id = 0;
        free(h);
    }
    if (mem_live)
        mem_live->clear();
    mem_log_alloc = mem_log_leak = mem_assert_dfree = 0;
    return 0;
}
