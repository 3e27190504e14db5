// The show's own globals and steps, shared by its sources (show/*.cpp) and
// looked at by its tests. The modes use show.h alone.
#ifndef QV_DEMO_SHOW_LOCAL_H
#define QV_DEMO_SHOW_LOCAL_H

#include "demo/paths/paths.h"
#include "demo/show/show.h"

#include <cstdint>
#include <string>

// W, H of the drawing area: the window's, or the off-screen frame's (HOST_AREA).
extern int32_t FIS_WINDOW_WIDTH, FIS_WINDOW_HEIGHT;
extern int32_t FIS_WINDOW_FULLSCREEN;
extern int32_t FIS_SCREEN_HEIGHT; // SH, the 16:9 band
extern int32_t FIS_DEBUG;
extern int32_t FRAMES;     // frames since the last frame-rate update
extern int32_t FPSTIME;    // show time of the last frame-rate update
extern std::string FPS;    // last frame rate as text
extern std::string FPSSTR; // "FPS : [" + FPS + "]"

// Frames drawn since the show opened (SHOW_ENDFRAME counts them).
extern int64_t SHOW_FRAMESDRAWN;
// The setup the show was opened with.
extern SHOW_SETUP SHOW_OPENED;

// Frame step 7: FRAMES + 1; every 200 ms of show time FPS gets the rate with
// two decimals; FPSSTR every frame.
void SHOW_FPSUPDATE(int32_t TIME);

// Every pending GL error ends the program through MSGBOX with its
// gluErrorString text.
void GLBUG(void);

// The GL features the show cannot play without, checked once the window
// exists: a current context, framebuffer objects and shader objects. A
// missing one ends the program through MSGBOX with its name (exit code 1).
void SHOW_REQUIREGL(void);

// ---------------------------------------------------------------------------
// The parts' start states between runs (record.cpp)
// ---------------------------------------------------------------------------

// What a record is made for: the program (version, commit, build id), the
// data pack (its hash), the GL renderer (vendor, renderer and version
// strings of the current context) and the texture quality, one "name value"
// line each.
std::string SHOW_RECORDKEY(const std::string &PACKHASH, int32_t TQ);
// The chain of the run: the record's starts (when a record of this key is
// there), and the parts the precomputation steps for SHOW_OPENED.PARTS
// (PATHS_PLAN). Needs the window's GL context.
struct SHOW_PATHSPLAN {
    PATHS_CHAIN CHAIN;
    uint32_t RECORDED = 0; // the starts the record gave
    uint32_t STEPPED = 0;  // the parts to step
    std::string DIR, KEY;
};
void SHOW_PLANPATHS(SHOW_PATHSPLAN *PLAN);
// After the precomputation: the record is written again when the run learnt
// starts it lacked, or found one of its starts different (a log line says
// so); a directory that cannot be written costs a log line, nothing more.
void SHOW_KEEPPATHS(const SHOW_PATHSPLAN &PLAN, uint32_t DIFFERED);

#endif
