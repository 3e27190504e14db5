/* wgl_sdl.cpp - the window manager's GL library, the context's entry-point
 * query and the swap interval, over SDL2.
 *
 * The context calls of the reference platform (create, make current, delete,
 * get proc address) are SDL's; the window manager itself needs only
 * glViewport, glGetString and glGetIntegerv from the library. */
#include "wm_local.h"
#include "gltable_local.h"
#include "GLTable.h"

#include <SDL.h>


int wglInit(void)
{
    WM_LOG("[gl]", "loading %s ...\n", gl_LibraryName());
    dlLib lib = gl_Library();
    if (!lib) {
        WM_LOG("[gl]", "... failed.\n");
        return -1;
    }
    WM_LOG("[gl]", "... loaded.\n");
    qvgl_glViewport = reinterpret_cast<PFNGLVIEWPORTPROC>(SYS_DlGetProc(lib, "glViewport"));
    qvgl_glGetString = reinterpret_cast<PFNGLGETSTRINGPROC>(SYS_DlGetProc(lib, "glGetString"));
    qvgl_glGetIntegerv = reinterpret_cast<PFNGLGETINTEGERVPROC>(SYS_DlGetProc(lib, "glGetIntegerv"));
    if (!qvgl_glViewport || !qvgl_glGetString || !qvgl_glGetIntegerv)
        return -1;
    errClear();
    return 0;
}

/* The library is shared with the GL table; releasing it releases both. */
void wglDone(void)
{
    gl_Unload();
}

void *GETPROC(const char *NAME)
{
    if (!NAME || !SDL_GL_GetCurrentContext())
        return nullptr;
    return SDL_GL_GetProcAddress(NAME);
}

int glLoadExtensions(void)
{
    int resolved = 0;
    bool haveContext = SDL_GL_GetCurrentContext() != nullptr;
    for (int i = 0; i < qvglTableCount; ++i) {
        if (!*qvglTable[i].slot && haveContext)
            *qvglTable[i].slot = SDL_GL_GetProcAddress(qvglTable[i].name);
        if (*qvglTable[i].slot)
            ++resolved;
    }
    return resolved;
}

/* wglSwapIntervalEXT of the show: 1 on success like the platform call. */
static int32_t wm_SwapInterval(int32_t interval)
{
    return SDL_GL_SetSwapInterval(interval) == 0 ? 1 : 0;
}

static int32_t wm_GetSwapInterval(void)
{
    return SDL_GL_GetSwapInterval();
}

void wm_FillSwapInterval(void)
{
    wglSwapIntervalEXT = wm_SwapInterval;
    wglGetSwapIntervalEXT = wm_GetSwapInterval;
}
