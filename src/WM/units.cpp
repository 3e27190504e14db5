/* units.cpp - the window manager, GL and GLU units of the show: their init
 * and exit procedures and their registration with the init/exit registry.
 * The main program calls WM_Register, GL_Register and GLU_Register before
 * SYS_SYSINIT; nothing registers itself from a static initializer. */
#include "wm_local.h"
#include "GLTable.h"


void SYSWMINIT(void)
{
    if (wmInit() != 0)
        MSGBOX("WM initialization error.");
}

void SYSWMDONE(void) {}

const SYS_SWITCH_t WM_SWITCHES[] = {
    {"batch", 0, 0, 0, nullptr, "nothing waits for a person: fatal errors go to standard error"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

void WM_Register(void)
{
    SYS_CfgDeclare(WM_SWITCHES);
    SYS_REGISTERINITPROC("Window manager ...", SYS_WM, SYSWMINIT);
    SYS_REGISTEREXITPROC("Uninit window manager ...", SYS_WM, SYSWMDONE);
}

void SYSGLINIT(void)
{
    if (glLoad() != 0)
        MSGBOX("OpenGL lib not found.");
}

void SYSGLDONE(void)
{
    gl_Unload();
}

void GL_Register(void)
{
    SYS_REGISTERINITPROC("GL unit ...", SYS_GL, SYSGLINIT);
    SYS_REGISTEREXITPROC("Uninit GL unit ...", SYS_GL, SYSGLDONE);
}

void SYSGLUINIT(void)
{
    if (gluLoad() != 0)
        MSGBOX("Sorry, OpenGL Utils lib not loaded. Please check your configuraion.");
}

void SYSGLUDONE(void)
{
    glu_Unload();
}

void GLU_Register(void)
{
    SYS_REGISTERINITPROC("GLU unit ...", SYS_GLU, SYSGLUINIT);
    SYS_REGISTEREXITPROC("Uninit GLU unit ...", SYS_GLU, SYSGLUDONE);
}
