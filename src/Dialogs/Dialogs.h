/* Dialogs.h - the show's setup dialog, message box and error callback (DLG).
 *
 * The setup dialog ("cfg.xml") lets the viewer pick the resolution, full
 * screen or window, vertical sync, sound and texture quality before the show
 * window exists; the choices go into the CFG_ globals of WM.h (nothing is
 * saved). The message box ("msgbox.xml") shows one text until it is
 * dismissed. ERRCB turns a failed file open into "File not found: <name>."
 * in the message box and ends the program with exit code 1.
 *
 * Ids the sets must carry: setup 23 cancel, 101..110 resolution buttons,
 * 115..117 texture quality radio group, 120 no sound, 121 vsync, 122 windowed,
 * 1000 start; message 100 (the text) and 23 (OK).
 *
 * Switches: "default" (no dialog; the set's start values stand), "batch"
 * (no dialog, and SHOWMSG writes to standard error; also when there is no
 * display), and the dialog's settings: "window", "fullscreen", "width W",
 * "height H" (full-screen size), "nosound", "novsync", "tq 0|1|2".
 */
#ifndef QV_DIALOGS_H
#define QV_DIALOGS_H

#include <cstdint>
#include <string>

#include "Widgets.h"

/* The unit's view of the head of a widget record (wdgi_t). */
struct WIDGET_ITEM_T {
    void *WIDGET_LIST, *WIDGET, *PARENT, *WINDOW;
    int32_t RESIZEABLE, DND, GID, ID;
    char *NAME, *TITLE;
    int32_t TYP;
};
typedef WIDGET_ITEM_T *WIDGET_ITEM_P;

extern bool INITED;
extern wdgList _DLG;
extern wdgList _MSG;
extern bool SYS_DOEXIT;
extern int32_t HIBA;
extern const char *PC;

/* Start the dialog machinery once (GL/GLU tables, font renderer, texture
   cache, byte order 1, the message set). 0. */
int32_t INITDLG(void);
/* Run the setup dialog (or take its start values) and fill CFG_. 0, or -1.
   Ends the process with exit code 0 when the viewer cancels. */
int32_t SHOWCFG(void);
int32_t DLG_CALLBACK(WIDGET_ITEM_P ITEM, wm_event_t *EVENT);
/* Show TEXT (cut to 255 characters) until dismissed; 0, or -1. */
int32_t SHOWMSG(const std::string &TEXT);
int32_t MSG_CALLBACK(WIDGET_ITEM_P ITEM, wm_event_t *EVENT);
/* The error callback: message box and SYS_SYSEXIT(1); runs once. */
void ERRCB(int CODE, const char *PARAM);
/* Unit start: installs ERRCB as the error callback and SHOWCFG as the setup
   hook of CREATEWINDOW, declares DLG_SWITCHES. Called by the main program
   before SYS_SYSINIT. */
void DLG_Register(void);
/* The switches read here (the dialog's settings and "default"), for
   SYS_CfgDeclare. */
extern const SYS_SWITCH_t DLG_SWITCHES[];
/* Bounds of "width" and "height". */
constexpr int32_t DLG_MINWIDTH = 64, DLG_MINHEIGHT = 36, DLG_MAXSIDE = 32768;
/* True when nothing may wait for a person: the switch "batch" or no display. */
bool DLG_Batch(void);
/* Resolution of button ID (101..110) into W, H; false for other ids. */
bool DLG_Resolution(int id, int32_t *w, int32_t *h);

#endif
