/* dm_sdl.cpp - desktop mode, display-mode list and full-screen mode
 * switches over SDL2.
 *
 * SDL switches the display mode only for a full-screen window: wmSetVideoMode
 * checks that the display offers the mode and remembers it; full-screen
 * windows take it at once, windows made full screen later take it then. The
 * desktop mode comes back when the window leaves full screen or the program
 * ends, also when nobody calls wmResetVideoMode. */
#include "wm_local.h"

#include <SDL.h>

namespace {

bool pending = false;
SDL_DisplayMode pendingMode{};
int pendingDepth = 0;

/* Bits per pixel as the desktop reports them: 32 for 8-bit RGB in 4 bytes. */
int depthOf(Uint32 format)
{
    int bytes = SDL_BYTESPERPIXEL(format);
    int bits = SDL_BITSPERPIXEL(format);
    return bytes >= 3 ? bytes * 8 : bits;
}

} // namespace

void dmInit(void)
{
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
        ScreenWidth = m.w;
        ScreenHeight = m.h;
        ScreenDepth = depthOf(m.format);
        ScreenFreq = m.refresh_rate;
    }
    WM_LOG("[dm]", "Screen size: %dx%d %.2fHz %dbits\n", ScreenWidth, ScreenHeight, static_cast<double>(ScreenFreq),
           ScreenDepth);
}

void dmDone(void)
{
    wmResetVideoMode();
}

bool dm_PendingMode(int *w, int *h, int *depth, float *freq)
{
    if (!pending)
        return false;
    *w = pendingMode.w;
    *h = pendingMode.h;
    *depth = pendingDepth;
    *freq = static_cast<float>(pendingMode.refresh_rate);
    return true;
}

SYS_List_t *wmGetVideoModes(void)
{
    errClear();
    SYS_List_t *list = nullptr;
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(0, i, &m) != 0)
            continue;
        wm_videomode_t *vm = static_cast<wm_videomode_t *>(SYS_MemGet(sizeof(wm_videomode_t), "wmGetVideoModes"));
        if (!vm)
            break;
        vm->w = m.w;
        vm->h = m.h;
        vm->depth = depthOf(m.format);
        vm->freq = static_cast<float>(m.refresh_rate);
        SYS_List_t *l = SYS_ListAddLast(list, vm);
        if (!l) {
            SYS_MemFree(vm);
            break;
        }
        list = l;
    }
    errClear();
    return list;
}

void wmFreeVideoModes(SYS_List_t *modes)
{
    for (SYS_List_t *n = modes; n; n = n->next)
        SYS_MemFree(n->data);
    if (modes)
        SYS_ListRemove(modes);
}

int wmSetVideoMode(int w, int h, int depth, float freq)
{
    errClear();
    if (w == ScreenWidth && h == ScreenHeight && depth == ScreenDepth && freq == static_cast<float>(ScreenFreq))
        return 0;
    WM_LOG("[dm]", "switch to %dx%d (%.2fHz) %d bits\n", w, h, static_cast<double>(freq), depth);
    int rate = static_cast<int>(freq);
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(0, i, &m) != 0)
            continue;
        if (m.w != w || m.h != h || depthOf(m.format) != depth)
            continue;
        if (rate != 0 && m.refresh_rate != rate)
            continue;
        pending = true;
        pendingMode = m;
        pendingDepth = depth;
        switch_mode = 1;
        for (SYS_List_t *l = wmWindowList; l; l = l->next) {
            wm_window_t *win = static_cast<wm_window_t *>(l->data);
            if (win->handle && win->fullscreen)
                wm_NativeFullscreen(win, 1);
        }
        return 0;
    }
    WM_LOG("[dm]", " ! unable to switch to requested mode.\n");
    errSetLastError(WMERRORUNKNOWNSCREENSIZE);
    return -1;
}

void wmResetVideoMode(void)
{
    if (!switch_mode || !pending)
        return;
    pending = false;
    /* Leaving exclusive full screen gives the display its desktop mode back;
       the windows stay full screen at the desktop mode. */
    for (SYS_List_t *l = wmWindowList; l; l = l->next) {
        wm_window_t *win = static_cast<wm_window_t *>(l->data);
        if (win->handle && win->fullscreen) {
            SDL_Window *sw = static_cast<SDL_Window *>(win->handle);
            SDL_SetWindowFullscreen(sw, 0);
            SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
    }
}
