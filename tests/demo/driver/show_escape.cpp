// The show with an Escape key press queued right after its window appears,
// so the key arrives during the loading. Prints what the run did.
#include "demo/app/app.h"
#include "demo/show/loading.h"
#include "demo/show/show_local.h"

#include "WM.h"

#include <SDL.h>

#include <cstdio>

static void queue_escape(void)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = WINDOW && WINDOW->handle ? SDL_GetWindowID(static_cast<SDL_Window *>(WINDOW->handle)) : 0;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    e.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&e);
}

int main(int argc, char **argv)
{
    SHOW_AFTERWINDOW = queue_escape;
    const int code = DEMO_MAIN(argc, argv);
    std::printf("loading steps: %d\nframes drawn: %lld\nquit: %d\n", PERCENT, static_cast<long long>(SHOW_FRAMESDRAWN),
                WM_QUIT ? 1 : 0);
    return code;
}
