// Internal to the ModernOpenGL module: the GL table and the services of the
// lower layers that the objects and effects use.
#ifndef QV_MODERNOPENGL_LOCAL_H
#define QV_MODERNOPENGL_LOCAL_H

#include "Base.h"
#include "GLTable.h"
#include "WM.h"
#include "txman.h"

#include <cstdint>
#include <string>

// Indentation of the log lines in blanks (starts at 0), moved by MLOGLEVELINC
// and MLOGLEVELDEC. The module's own name: a program built on it may have a
// global LEVEL of its own (the show's note scan has one).
namespace modernopengl_internal {
extern int16_t LEVEL;
}
using modernopengl_internal::LEVEL;

// A uniform the program does not have: the fatal message box of the window
// manager, which ends the program.
[[noreturn]] inline void MODERNOPENGL_FATAL(const std::string &text)
{
    MSGBOX(text);
}

// Textures loaded by name are shared with the texture manager as nearest
// filtered, unmipmapped textures.
inline int32_t MODERNOPENGL_TXLOAD(const std::string &name)
{
    return TXMAN_LOAD(name, NEAREST);
}

#endif
