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
// pipe on its standard input, its standard error into the file ERRORS when
// one is named. False with *ERROR when it cannot be started.
bool capture_spawn(const std::string &PROGRAM, const std::vector<std::string> &ARGS, CAPTURE_PIPE *P,
                   std::string *ERROR, const std::string &ERRORS = "");
// Runs PROGRAM with ARGS to its end: its standard output ("" when it cannot
// be run).
std::string capture_output(const std::string &PROGRAM, const std::vector<std::string> &ARGS);
// Writes BYTES bytes to the pipe; false when the process no longer reads.
bool capture_pipewrite(CAPTURE_PIPE *P, const uint8_t *DATA, size_t BYTES);
// Closes the pipe and waits for the process: its exit code (128 + signal
// when killed, -1 when it cannot be waited for).
int capture_pipeclose(CAPTURE_PIPE *P);
// A new empty file name for the music of a video (in TMPDIR or /tmp), or for
// another file with the ending SUFFIX; "" on failure.
std::string capture_tempwav(const char *SUFFIX = ".wav");
// A new empty file beside NAME (in its directory, a hidden name ending in
// NAME's extension) for the output to be written under; "" on failure.
std::string capture_tempbeside(const std::string &NAME);
// The text of a file ("" when unreadable); writes TEXT as the file (false
// when it cannot).
std::string capture_readtext(const std::string &NAME);
bool capture_writetext(const std::string &NAME, const std::string &TEXT);
// The text of /proc/self/status ("" when unreadable).
std::string capture_selfstatus(void);
// Creates the directory DIR and its parents; false when it cannot be made.
bool capture_makedir(const std::string &DIR);

#endif
