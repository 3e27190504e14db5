// Test material for the show as a whole: a small data set of its own (simple
// white-rectangle animations, short loudness and note files, a one-second
// Ogg tone, the real shaders and dialog sets), packed with qvpack next to a
// copy of the show executable, and a way to run that copy as a process.
//
// The pictures of the parts lie in separate regions of the 800 x 450
// precomputation picture (y up), so a frame of each part shows its particles
// in a region of its own: SHOWTEST_REGIONS.
#ifndef QV_TESTS_DEMO_SHOW_PACK_H
#define QV_TESTS_DEMO_SHOW_PACK_H

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace showtest {

// A rectangle of the precomputation picture, pixels, y up.
struct Region {
    int x0, y0, x1, y1;
};
// The lit rectangle of the pictures of parts 1..6 (part 5: the cube picture,
// drawn by the show itself, around the centre).
extern const Region SHOWTEST_REGIONS[6];

// Writes the data files of the show into DIR (created), leaving out the
// names in OMIT. False with *ERROR on failure.
bool WriteShowData(const std::string &dir, const std::vector<std::string> &omit, std::string *error);

// Runs BINARY_DIR/qvpack create PACK DIR. False with *ERROR on failure.
bool PackDir(const std::string &dir, const std::string &pack, std::string *error);

// Makes ROOT/app with copies of the executables EXES (full paths) and
// driftmarrow.dat built from the test data without OMIT. Returns the app
// directory, or "" with *ERROR.
std::string MakeInstall(const std::string &root, const std::vector<std::string> &exes,
                        const std::vector<std::string> &omit, std::string *error);

struct RunResult {
    int code = -1; // exit code, or 128 + signal, or -1 when it did not run
    bool timedOut = false;
    bool signalled = false; // the Interrupt's signal was sent
    std::string out, err;
};

// A signal for a run: SIG is sent once its standard error holds AFTER and the
// process is still there a second later (0: none).
struct Interrupt {
    int sig = 0;
    std::string after;
};

// Environment changes of one run: NAME set to VALUE, or unset when VALUE is
// null.
using Env = std::vector<std::pair<std::string, const char *>>;

// Runs EXE with ARGS in the working directory CWD, the display of the test
// (Xvfb), Mesa's software renderer, SDL's dummy audio driver and the suite's
// cache directory as XDG_CACHE_HOME (the records of the parts' start states
// go there, never into the user's), then ENV; killed after TIMEOUT_S
// seconds. ADDRESS_SPACE_MB, when not 0, limits the process's address space
// (RLIMIT_AS).
RunResult Run(const std::string &exe, const std::vector<std::string> &args, const std::string &cwd, int timeoutS,
              long addressSpaceMB = 0, const Env &env = {}, const Interrupt &interrupt = {});

// Every file below DIR, as names relative to it.
std::set<std::string> FilesBelow(const std::string &dir);

// A new empty temporary directory.
std::string TempDir(const std::string &tag);
// Whole file as bytes ("" when missing).
std::string ReadFile(const std::string &path);

// An RGB picture read back from a PNG file.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb; // rows top to bottom
    const uint8_t *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};
// False when the file is not a readable PNG.
bool ReadPng(const std::string &path, Picture *pic);

} // namespace showtest

#endif
