// Helpers shared by the core library's own sources; not part of the public API.
#ifndef QV_BASE_LOCAL_H
#define QV_BASE_LOCAL_H

#include <cstddef>
#include <string>

// Local time as "YYYYMMDD hhmmss" into BUF (no allocation, so the log can use
// it without re-entering the allocator).
void base_FormatTime(char *buf, size_t size);
// First word of the switch table (the program path), or null.
const char *base_CfgArg0(void);
// Directory of the running executable (from /proc/self/exe), "" if unknown.
std::string base_ExeDir(void);
// Per-user state directory of this program: $XDG_STATE_HOME/NAME, or
// ~/.local/state/NAME (NAME: the program's file name); "" without a home.
std::string base_StateDir(void);
// Where a file the framework writes under NAME goes: NAME itself when it is
// absolute or its directory may be written (or does not exist), otherwise
// the same relative name below base_StateDir(), whose directories are made
// (mode 0700); *MOVED (may be null) tells which.
std::string base_OutputPath(const char *name, bool *moved);
// Reset the log's switches and flags (used when the library is started again).
void base_DbgReset(void);
// Read one "name = \"value\"" assignment line as configuration and phrase
// files have it. Returns false for a line that is empty or only a comment.
bool base_ParseAssignment(const char *line, std::string &name, std::string &value);

#endif
