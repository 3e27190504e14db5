// Internals of the offline renderer shared by its units (capture_*.cpp).
#ifndef QV_DEMO_CAPTURE_LOCAL_H
#define QV_DEMO_CAPTURE_LOCAL_H

#include "demo/options/options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// SHOW_OPEN for a mode: unattended, the frame of O's size, the texture
// quality of -tq, the parts CAPTURE_PARTSOF(O) gives. Its result: -1 when the
// loading may follow, else the exit code.
int capture_open(int ARGC, char **ARGV, const OPTIONS &O);

// A running ffmpeg process reading raw RGB frames on its standard input.
struct CAPTURE_PIPE {
    int PID = -1;
    int FD = -1; // write end of its standard input
};

// Starts PROGRAM with ARGS (no shell; ARGS[0] is the program's name) with a
// pipe on its standard input. False with *ERROR when it cannot be started.
bool capture_spawn(const std::string &PROGRAM, const std::vector<std::string> &ARGS, CAPTURE_PIPE *P,
                   std::string *ERROR);
// Writes BYTES bytes to the pipe; false when the process no longer reads.
bool capture_pipewrite(CAPTURE_PIPE *P, const uint8_t *DATA, size_t BYTES);
// Closes the pipe and waits for the process: its exit code (128 + signal
// when killed, -1 when it cannot be waited for).
int capture_pipeclose(CAPTURE_PIPE *P);
// A new empty file name for the music of a video (in TMPDIR or /tmp), "" on
// failure.
std::string capture_tempwav(void);
// The text of /proc/self/status ("" when unreadable).
std::string capture_selfstatus(void);
// Creates the directory DIR and its parents; false when it cannot be made.
bool capture_makedir(const std::string &DIR);

#endif
