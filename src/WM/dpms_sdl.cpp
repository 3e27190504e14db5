/* dpms_sdl.cpp - screen saver held off while the program runs (SDL2).
 *
 * SDL suspends the screen saver and, on X11, display power-off together;
 * there is no separate reading of the power-off setting, so its read is
 * reported as failed and only the screen-saver setting is switched. */
#include "wm_local.h"

#include <SDL.h>

namespace {
int ssRead = 0, ssValue = 0;
int dpmsRead = 0, dpmsValue = 0;
bool saved = false;
} // namespace

void dpmsInit(void)
{
    /* Only the first start reads the settings: a second start must not take
       our own "disabled" for the user's setting. */
    if (!saved) {
        ssRead = 1;
        ssValue = SDL_IsScreenSaverEnabled() ? 1 : 0;
        dpmsRead = 0;
        dpmsValue = 0;
        saved = true;
    }
    WM_LOG("[dpms]", "ScreenSaver: %d (%d)\n", ssRead, ssValue);
    WM_LOG("[dpms]", "DPMS: %d (%d)\n", dpmsRead, dpmsValue);
    dpmsEnable(0);
}

void dpmsEnable(int on)
{
    WM_LOG("[dpms]", "ScreenSaver & DPMS %s.\n", on ? "enabled" : "disabled");
    if (ssRead) {
        if (on)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
    }
}

void dpmsDone(void)
{
    saved = false;
    if (ssRead) {
        if (ssValue)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
    }
}
