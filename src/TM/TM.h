/* TM.h - texture cache of the widget toolkit.
 *
 * Turns image files (read by the texture loader) and caller bitmaps into GL
 * textures kept under a name, so that widgets refer to a texture by name:
 * every upload replaces the node's GL texture name, so callers activate by
 * name (tmActivate) instead of keeping GL names. Names compare exactly.
 *
 * Filter types: 0 nearest, 1 linear, 2 nearest with mipmaps, 3 linear with
 * mipmaps (other values: GL's default filters with a built mipmap chain).
 * Every call needs the GL context of the drawing window current.
 *
 * Switch: "debug-tm" (detail lines). Errors: Base's last-error convention;
 * a name without node gives ERRNOTFOUND.
 */
#ifndef QV_TM_H
#define QV_TM_H

#include <cstdint>

#include "Base.h"
#include "TL.h"

typedef struct TM_Node_t {
    char *name;    /* key (owned copy) */
    uint32_t hnd;  /* GL texture name */
    int uploaded;  /* the pixels are in GL */
    int regs;      /* load calls for this name */
    int type;      /* filter type */
    txBitmap *bmp; /* owned when made by tmLoad; the caller's from tmLoadFromBitmap */
    int owned;     /* 1 when bmp belongs to the node */
} TM_Node_t;

extern SYS_List_t *TM_List; /* nodes, newest first */
extern int TM_debug;

/* Reads "debug-tm" (TM_SWITCHES declared). Returns 0. */
int tmInit(void);
/* The switch read here ("debug-tm"), for SYS_CfgDeclare. */
extern const SYS_SWITCH_t TM_SWITCHES[];
/* Releases every node, its GL texture and the bitmaps it owns. Returns 0. */
int tmDone(void);
/* GL texture of image file NAME, loaded and uploaded with filter TYPE on the
   first call; later calls return the cached texture with its first filter.
   -1 with ERRTLWRONGBITMAPTYPE when the image cannot be loaded (no node). */
int tmLoad(const char *name, int type);
/* Uploads the caller's BMP under NAME with filter TYPE (node made when
   missing; the bitmap stays the caller's). GL name, or -1. */
int tmLoadFromBitmap(const char *name, txBitmap *bmp, int type);
/* Sends the node's bitmap to GL again. 0, or -1 (ERRNOTFOUND). */
int tmReload(const char *name);
/* Gives the node BMP (a different previous bitmap is released) and uploads
   it. 0, or -1 (ERRNOTFOUND). */
int tmReloadFromBitmap(const char *name, txBitmap *bmp);
/* Removes the node and its GL texture; a bitmap the node loaded itself is
   released, a caller's bitmap is not. 0, or -1 (ERRNOTFOUND). */
int tmUnload(const char *name);
/* Enables 2D texturing and binds the node's texture when uploaded. 0, or -1. */
int tmActivate(const char *name);
int tmGetHandle(const char *name);       /* hnd, or -1 */
txBitmap *tmGetBitmap(const char *name); /* bmp, or null */
TM_Node_t *tmGetNode(const char *name);  /* node, or null */
/* The common upload of the loading calls (the new texture stays bound). */
int tmUpload(TM_Node_t *node);

#endif
