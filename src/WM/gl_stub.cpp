/* gl_stub.cpp - the loaders of the GL and GLU tables (GLTable.h).
 *
 * glLoad and gluLoad open the system's libraries through the module loader
 * and resolve every name they export; names a library lacks stay null.
 * glLoadExtensions (wgl_sdl.cpp) fills the rest once a context exists. */
#include "wm_local.h"
#include "gltable_local.h"

namespace {

const char *const GL_LIBRARY = "libGL.so.1";
const char *const GLU_LIBRARY = "libGLU.so.1";

dlLib glLib = nullptr;
dlLib gluLib = nullptr;

int loadTable(dlLib *lib, const char *name, const qvglEntry *table, int count)
{
    if (!*lib) {
        *lib = SYS_DlOpen(name);
        if (!*lib)
            return -1; /* the module loader's code stays set */
    }
    for (int i = 0; i < count; ++i)
        *table[i].slot = SYS_DlGetProc(*lib, table[i].name);
    errClear();
    return 0;
}

void clearTable(const qvglEntry *table, int count)
{
    for (int i = 0; i < count; ++i)
        *table[i].slot = nullptr;
}

} // namespace

int glLoad(void)
{
    SYS_DbgPrintf(1, "[gl_stub]  ! load GL module.\n");
    return loadTable(&glLib, GL_LIBRARY, qvglTable, qvglTableCount);
}

int gluLoad(void)
{
    SYS_DbgPrintf(1, "[glu_stub]  ! load GLU module.\n");
    return loadTable(&gluLib, GLU_LIBRARY, qvgluTable, qvgluTableCount);
}

/* Closes the GL library and empties its table. */
void gl_Unload(void)
{
    if (glLib) {
        clearTable(qvglTable, qvglTableCount);
        SYS_DlClose(glLib);
        glLib = nullptr;
    }
}

/* Closes the GLU library and empties its table. */
void glu_Unload(void)
{
    if (gluLib) {
        clearTable(qvgluTable, qvgluTableCount);
        SYS_DlClose(gluLib);
        gluLib = nullptr;
    }
}

int gl_TableSize(void) { return qvglTableCount; }
