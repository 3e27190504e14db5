// The show's main program: start-up (framework, data pack, setup dialog and
// window), the loading sequence (loading.h), the frame loop and shut-down.
//
// Switches read here: "debug" (overlay and seek keys), "speed N" (the show
// clock runs N times as fast; for unattended runs), "shot MS FILE" (draw the
// frame at show time MS after the start-up, save the picture band as a PNG
// and end; may be given several times), "help" (the switch list).
//
// Everything runs on the main thread, which owns the GL context.
#ifndef QV_DEMO_SHOW_H
#define QV_DEMO_SHOW_H

#include <cstdint>
#include <string>
#include <vector>

#include "Base.h"

constexpr int32_t MUSICLENGTH = 185000; // length of the show in ms

// W, H of the drawing area: the window's, or the off-screen frame's (frame.h).
extern int32_t FIS_WINDOW_WIDTH, FIS_WINDOW_HEIGHT;
extern int32_t FIS_WINDOW_FULLSCREEN;
extern int32_t FIS_SCREEN_HEIGHT; // SH, the 16:9 band
extern int32_t FIS_DEBUG;
extern int32_t FRAMES;     // frames since the last frame-rate update
extern int32_t FPSTIME;    // show time of the last frame-rate update
extern std::string FPS;    // last frame rate as text
extern std::string FPSSTR; // "FPS : [" + FPS + "]"

// Clock factor of the switch "speed" (1 without it).
extern int32_t SHOW_SPEED;
// Frames the loop has drawn since the start.
extern int64_t SHOW_FRAMESDRAWN;
// Called once right after the show window is created (null: nothing); lets a
// host add its own events or state before the loading starts.
extern void (*SHOW_AFTERWINDOW)(void);
// Milliseconds (monotonic) since the setup dialog of the last SHOW_START
// ended; since that SHOW_START began when it has not shown one yet.
int32_t SHOW_SINCESETUP(void);

// One requested picture: show time and PNG file.
struct SHOW_SHOTREQUEST {
    int32_t MS;
    std::string FILE;
};

// Frame step 7: FRAMES + 1; every 200 ms of show time FPS gets the rate with
// two decimals; FPSSTR every frame.
void SHOW_FPSUPDATE(int32_t TIME);
// The show clock: SYS_TimerGet times SHOW_SPEED, never beyond INT32_MAX.
int32_t SHOW_CLOCK(void);

// Every pending GL error ends the program through MSGBOX with its
// gluErrorString text.
void GLBUG(void);

// The GL features the show cannot play without, checked once the window
// exists: a current context, framebuffer objects and shader objects. A
// missing one ends the program through MSGBOX with its name (exit code 1).
void SHOW_REQUIREGL(void);
// Draws one frame at show time T (frame steps 1, 2, 4..10 with the clock of
// step 3 set to T) without swapping.
void SHOW_DRAWFRAME(int32_t T);
// The frame loop until WM_QUIT or TIME >= MUSICLENGTH.
void SHOW_LOOP(void);
// Shut-down: music stopped (unless CFG_NOSOUND), window destroyed.
void SHOW_SHUTDOWN(void);

// Reads the picture band of the frame just drawn (the off-screen frame's, or
// the window's back buffer) into a PNG file (TL's writer). True when written.
bool SHOW_SAVEBAND(const std::string &FILENAME);

// "-shot MS FILE" pairs of ARGV, in order; ERROR gets a text for a pair that
// is incomplete or whose time is not a show time (0..MUSICLENGTH ms).
std::vector<SHOW_SHOTREQUEST> SHOW_PARSESHOTS(int ARGC, char **ARGV, std::string *ERROR);
// The show's own switches ("help", "debug", "shot", "speed").
extern const SYS_SWITCH_t SHOW_SWITCHES[];
// Declares every switch the program accepts: the show's, the dialog's, the
// window manager's, the offline modes', the core library's, the texture
// loader's, the font renderer's and the texture cache's.
void SHOW_DECLARESWITCHES(void);
// The text of "-help": every declared switch and the exit codes.
std::string SHOW_HELPTEXT(void);
// The command line checked before anything starts: "-help" printed (0),
// an unknown switch, a missing value, a number out of range, a bad "-shot"
// or offline-mode request (one line on standard error, 2), a run that needs
// a person without a display (1). -1 when the program may start.
int SHOW_CHECKARGS(int ARGC, char **ARGV);

// Start-up steps 1 to 5: "-help" and the "-shot" requests (into *SHOTS),
// framework, data pack, setup dialog, window; for "-shot" and the offline
// modes the off-screen frame of their size (frame.h), a size the GL renderer
// cannot draw ending the run with one line and exit code 2. Returns -1 when
// the loading may follow, else the exit code to end with at once.
int SHOW_OPEN(int ARGC, char **ARGV, std::vector<SHOW_SHOTREQUEST> *SHOTS);
// Start-up steps 1 to 21: SHOW_OPEN, then the loading sequence. Returns -1
// when the show is ready to play, else the exit code to end with at once.
int SHOW_START(int ARGC, char **ARGV, std::vector<SHOW_SHOTREQUEST> *SHOTS);
// The whole program; returns the exit code (0 after a normal shut-down).
int SHOW_MAIN(int ARGC, char **ARGV);

#endif
