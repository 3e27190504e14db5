// The parts' start states kept between runs: the record of a chain
// (PATHS_CHAIN), one small file per key in the user's cache directory,
// $XDG_CACHE_HOME/driftmarrow/ (else ~/.cache/driftmarrow/).
//
// A start state depends on the pictures of the parts before it, that is on
// everything that drew them: the data, the program and the GL renderer. The
// caller names all of that in KEY; a record is used only for the very key
// (and particle count) it was made for. Its bytes:
//
//   0   8   "DMPATHS" and 0x1a
//   8   4   format version (PATHS_RECORDVERSION)
//   12  4   particles, 16 4 streams, 20 4 parts (the layout of the states)
//   24  4   the parts whose starts follow (bit K - 1: part K; 2..6 only)
//   28  4   L, the length of the key, then the key's L bytes
//   ..      each start in part order: PATHS_STREAMS x (state, increment)
//   end 8   FNV-1a (PATHS_HASH) of every byte before it
//
// all numbers little-endian. A record that is missing, made for another key,
// cut short, longer than it says or whose check sum fails is not used (a
// start it would give is computed instead); deleting the directory is always
// safe. The file is replaced through a temporary file renamed over it, so a
// reader never sees half a record.
#ifndef QV_DEMO_PATHS_RECORD_H
#define QV_DEMO_PATHS_RECORD_H

#include "demo/paths/paths.h"

#include <cstdint>
#include <string>

constexpr uint32_t PATHS_RECORDVERSION = 1;

enum PATHS_RECORDSTATE {
    PATHS_RECORD_READ,    // used: its starts are in the chain
    PATHS_RECORD_MISSING, // no file (or none that can be read)
    PATHS_RECORD_FOREIGN, // a sound record of another key or particle count
    PATHS_RECORD_DAMAGED, // not a record, cut short or longer, check sum wrong
};
// "read", "missing", "foreign", "damaged".
const char *PATHS_RECORDSTATENAME(PATHS_RECORDSTATE STATE);

// The bytes of the record of CHAIN's known starts (parts 2..6) for KEY.
std::string PATHS_RECORDBYTES(const std::string &KEY, int32_t PARTICLES, const PATHS_CHAIN &CHAIN);
// Reads BYTES as the record for KEY and PARTICLES. READ: its starts are put
// into CHAIN and their bits added to CHAIN->KNOWN; anything else leaves CHAIN
// alone.
PATHS_RECORDSTATE PATHS_RECORDPARSE(const std::string &BYTES, const std::string &KEY, int32_t PARTICLES,
                                    PATHS_CHAIN *CHAIN);

// The records' directory: $XDG_CACHE_HOME/driftmarrow, else
// $HOME/.cache/driftmarrow (a relative value counts as unset); "" when
// neither can be had.
std::string PATHS_RECORDDIR(void);
// The file of KEY's record in DIR: "DIR/paths-" and 16 hex digits of the
// key's hash, ".rec".
std::string PATHS_RECORDFILE(const std::string &DIR, const std::string &KEY);
// PATHS_RECORDPARSE of KEY's file in DIR (MISSING when it cannot be read).
PATHS_RECORDSTATE PATHS_RECORDLOAD(const std::string &DIR, const std::string &KEY, int32_t PARTICLES,
                                   PATHS_CHAIN *CHAIN);
// Writes CHAIN's record for KEY into DIR (made when missing). False with
// *ERROR when it cannot be written; nothing is left behind then.
bool PATHS_RECORDSAVE(const std::string &DIR, const std::string &KEY, int32_t PARTICLES, const PATHS_CHAIN &CHAIN,
                      std::string *ERROR);

#endif
