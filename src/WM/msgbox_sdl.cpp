/* msgbox_sdl.cpp - the fatal message box of the show's modules.
 *
 * A fatal error must never leave an unattended run waiting: with the switch
 * "batch", or without a display, the text goes to standard error instead of a
 * modal box. Either way the program ends through SYS_SYSEXIT with exit code 1
 * (a fatal error is never reported as success). */
#include "wm_local.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

int wmHaveDisplay(void)
{
    const char *x = getenv("DISPLAY");
    const char *w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void MSGBOX(const std::string &STR)
{
    std::string text = STR.substr(0, 255);
    bool shown = false;
    if (SYS_CfgGet("batch", CFG_BOOL) <= 0 && wmHaveDisplay())
        shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error!", text.c_str(), nullptr) == 0;
    if (!shown) {
        fprintf(stderr, "Error! %s\n", text.c_str());
        fflush(stderr);
    }
    LOG(text);
    SYS_SYSEXIT(1);
}
