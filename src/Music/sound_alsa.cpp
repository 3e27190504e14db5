// ALSA's library writes its own errors to standard error through a handler
// of its own: SDL probing a machine without a sound card gives eight lines
// of them, before SDL reports the failure that the sound service handles
// (no device: the show runs silent). The handler is replaced by one that
// writes them to the debug log, so that standard error carries only the
// program's own line and -v still shows what ALSA said.
//
// The library is loaded by name as SDL loads it (the same copy: a library
// is loaded once per process) and stays loaded, since the handler is its
// state. Without ALSA on the machine there is nothing to quiet.
#include "Music.h"
#include "music_local.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// snd_lib_error_handler_t of <alsa/error.h>; ERR is a negative errno or 0.
void alsaError(const char *file, int line, const char *function, int err, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
    va_end(ap);
    SYS_DBG(2, "[sound]", "ALSA %s:%d (%s): %s%s%s\n", file ? file : "?", line, function ? function : "?", text,
            err ? ": " : "", err ? strerror(-err) : "");
}

typedef void (*AlsaErrorHandler)(const char *, int, const char *, int, const char *, ...);
typedef int (*AlsaSetHandler)(AlsaErrorHandler);

} // namespace

void snd_QuietAlsa(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        void *set = dlsym(lib, "snd_lib_error_set_handler");
        if (set)
            reinterpret_cast<AlsaSetHandler>(set)(alsaError);
    });
}
