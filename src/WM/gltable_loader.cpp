/* gltable_loader.cpp - the loaders of the GL and GLU tables (GLTable.h).
 *
 * glLoad and gluLoad open the system's libraries through the module loader
 * and resolve every name they export; names a library lacks stay null.
 * glLoadExtensions (wgl_sdl.cpp) fills the rest once a context exists. */
#include "wm_local.h"
#include "gltable_local.h"
#include "GLTable.h"

namespace {

const char *glLibraryName = "libGL.so.1";
const char *gluLibraryName = "libGLU.so.1";

dlLib glLib = nullptr;
dlLib gluLib = nullptr;

/* One handle per library for the whole module: the module loader hands out
   the same handle for the same name, so it must be closed exactly once. */
dlLib openLibrary(dlLib *lib, const char *name)
{
    if (!*lib)
        *lib = SYS_DlOpen(name);
    return *lib;
}

int loadTable(dlLib *lib, const char *name, const qvglEntry *table, int count)
{
    if (!openLibrary(lib, name))
        return -1; /* the module loader's code stays set */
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
    return loadTable(&glLib, glLibraryName, qvglTable, qvglTableCount);
}

int gluLoad(void)
{
    SYS_DbgPrintf(1, "[glu_stub]  ! load GLU module.\n");
    return loadTable(&gluLib, gluLibraryName, qvgluTable, qvgluTableCount);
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

const char *gl_LibraryName(void)
{
    return glLibraryName;
}

dlLib gl_Library(void)
{
    return openLibrary(&glLib, glLibraryName);
}

void gl_SetLibraryNames(const char *gl, const char *glu)
{
    if (gl)
        glLibraryName = gl;
    if (glu)
        gluLibraryName = glu;
}
