// Loadable modules over dlopen.
//
// A module name is first tried as "Modules/NAME.so" below the current
// directory (the program's directory once the binding layer has started),
// then as given, so that system libraries ("libGL.so.1") load by their plain
// names. A loaded module that exports "dllInit" receives GetProc, through
// which it reaches the framework's functions. Modules are registered newest
// first; SYS_DlAddLib registers an already loaded one (the program itself).
#include "base_core.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

static SYS_dl_Module_t *dl_modules = nullptr;

int SYS_DlAddLib(dlLib handle, const char *name)
{
    errClear();
    if (!handle || !name) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    auto *m = static_cast<SYS_dl_Module_t *>(SYS_MemGet(sizeof(SYS_dl_Module_t), "SYS_dl_Module_t"));
    if (!m) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    m->name = SYS_StrDup(name);
    if (!m->name) {
        SYS_MemFree(m);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    m->hnd = handle;
    m->next = dl_modules;
    dl_modules = m;
    return 0;
}

dlLib SYS_DlOpen(const char *name)
{
    errClear();
    if (!name) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    int lvl = SYS_DBGLEVEL(dbg_dl);
    for (SYS_dl_Module_t *m = dl_modules; m; m = m->next) {
        if (strcmp(m->name, name) == 0) {
            SYS_DBG(lvl, "[dl]", "preloaded module: %s\n", name);
            return m->hnd;
        }
    }
    char first[256];
    if (strstr(name, ".so"))
        snprintf(first, sizeof(first), "%s", name);
    else
        snprintf(first, sizeof(first), "Modules/%s.so", name);
    SYS_DBG(lvl, "[dl]", "Load lib: %s\n", first);
    dlLib h = dlopen(first, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        SYS_DBG(lvl, "[dl]", "failed,  try %s.\n", name);
        h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char *why = dlerror();
            // dlopen reports by text only: a missing file is the ENOENT text.
            if (!why || strstr(why, "No such file")) {
                SYS_DBG(lvl, "[dl]", "error: lib (%s) not found.\n", name);
                errSetLastError(ERRMODULENOTFOUND);
            } else {
                SYS_DBG(lvl, "[dl]", "error: unknown error (%d)\n", 0);
                if (SYS_dl_ShowErrors)
                    SYS_DBG(2, "[dl]", "%s\n", why);
                errSetLastError(ERRMODULEUNKNOWNERROR);
            }
            return nullptr;
        }
    }
    dlerror();
    void *init = dlsym(h, "dllInit");
    if (!init) {
        if (SYS_dl_UnsupSymbols)
            SYS_DBG(2, "[dl]", "symbol not found: %s (%d)\n", "dllInit", 0);
    } else {
        reinterpret_cast<SYS_dl_Init_t>(init)(GetProc);
    }
    if (SYS_DlAddLib(h, name) != 0) {
        dlclose(h);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    SYS_DBG(lvl, "[dl]", "address: 0x%08lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
    return h;
}

void *SYS_DlGetProc(dlLib handle, const char *symbol)
{
    errClear();
    if (!handle) {
        errSetLastError(ERRMODULENOTLOADED);
        return nullptr;
    }
    if (!symbol) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    dlerror();
    void *p = dlsym(handle, symbol);
    if (!p) {
        if (SYS_dl_UnsupSymbols)
            SYS_DBG(2, "[dl]", "symbol not found: %s (%d)\n", symbol, 0);
        errSetLastError(ERRNOTFOUND);
    }
    return p;
}

int SYS_DlClose(dlLib handle)
{
    errClear();
    if (!handle) {
        errSetLastError(ERRMODULENOTLOADED);
        return -1;
    }
    int lvl = SYS_DBGLEVEL(dbg_dl);
    for (SYS_dl_Module_t **pp = &dl_modules; *pp; pp = &(*pp)->next) {
        SYS_dl_Module_t *m = *pp;
        SYS_DBG(lvl, "[dl]", "release: %s\n", m->name);
        if (m->hnd == handle) {
            *pp = m->next;
            SYS_MemFree(m->name);
            SYS_MemFree(m);
            break;
        }
    }
    if (dlclose(handle) != 0) {
        errSetLastError(ERRMODULECLOSEERROR);
        return -1;
    }
    return 0;
}

SYS_dl_Module_t *SYS_DlGetList(void)
{
    return dl_modules;
}

void *GetProc(const char *name)
{
    if (!name)
        return nullptr;
    for (const SYS_dl_Func_t *f = SYS_BaseFunctionList; f->name; f++)
        if (strcmp(f->name, name) == 0)
            return f->proc;
    return nullptr;
}
