/* tm.cpp - texture cache of the widget toolkit. */
#include "TM.h"

#include <cstring>

#include "GLTable.h"

SYS_List_t *TM_List = nullptr;
int TM_debug = 0;

#define TM_DBG(fmt, ...) SYS_DBG(SYS_DBGLEVEL(TM_debug), "[TM]", fmt __VA_OPT__(, ) __VA_ARGS__)

const SYS_SWITCH_t TM_SWITCHES[] = {
    {"debug-tm", 0, 0, 0, nullptr, "detail lines of the texture cache"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

int tmInit(void)
{
    SYS_CfgDeclare(TM_SWITCHES);
    errClear();
    TM_debug = SYS_CfgGet("debug-tm", CFG_BOOL) > 0;
    return 0;
}

static TM_Node_t *tm_Find(const char *name)
{
    if (!name)
        return nullptr;
    for (SYS_List_t *n = TM_List; n; n = n->next) {
        TM_Node_t *t = static_cast<TM_Node_t *>(n->data);
        if (strcmp(t->name, name) == 0)
            return t;
    }
    return nullptr;
}

/* Node of NAME, or null with ERRNOTFOUND (ERRWRONGPARAMETER for null). */
static TM_Node_t *tm_Need(const char *name)
{
    errClear();
    if (!name) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    TM_Node_t *t = tm_Find(name);
    if (!t)
        errSetLastError(ERRNOTFOUND);
    return t;
}

static void tm_DeleteTexture(TM_Node_t *t)
{
    if (t->uploaded && t->hnd && glDeleteTextures) {
        GLuint h = t->hnd;
        glDeleteTextures(1, &h);
    }
    t->hnd = 0;
    t->uploaded = 0;
}

static void tm_FreeNode(TM_Node_t *t)
{
    tm_DeleteTexture(t);
    if (t->owned && t->bmp)
        txFree(&t->bmp);
    SYS_MemFree(t->name);
    SYS_MemFree(t);
}

int tmDone(void)
{
    errClear();
    TM_DBG("Delete all loaded textures:\n");
    for (SYS_List_t *n = TM_List; n; n = n->next) {
        TM_Node_t *t = static_cast<TM_Node_t *>(n->data);
        TM_DBG(" - '%s'\n", t->name);
        tm_FreeNode(t);
    }
    if (TM_List)
        SYS_ListRemove(TM_List);
    TM_List = nullptr;
    return 0;
}

int tmUpload(TM_Node_t *node)
{
    if (!glGenTextures || !glBindTexture || !glTexImage2D) {
        errSetLastError(WMERRORGLINIT);
        return -1;
    }
    glEnable(GL_TEXTURE_2D);
    GLuint h = node->hnd;
    glDeleteTextures(1, &h);
    glGenTextures(1, &h);
    node->hnd = h;
    glBindTexture(GL_TEXTURE_2D, h);
    TM_DBG("Upload texture: %s\n", node->name);
    switch (node->type) {
        case 0:
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            break;
        case 1:
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            break;
        case 2:
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
            break;
        case 3:
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            break;
        default: break;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    txBitmap *b = node->bmp;
    if (!b) {
        node->uploaded = 1;
        return 0;
    }
    int levels = b->mipmap < 1 ? 1 : (b->mipmap > TX_MAXLEVELS ? TX_MAXLEVELS : b->mipmap);
    if (b->type == TXCOMPRESSED) {
        /* The entry point comes from the context's query when the library
           does not export it (glLoadExtensions); without it nothing is sent. */
        if (!glCompressedTexImage2DARB)
            glLoadExtensions();
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0);
        int w = b->width, h2 = b->height;
        for (int i = 0; i < levels && glCompressedTexImage2DARB; ++i) {
            if (b->image[i])
                glCompressedTexImage2DARB(GL_TEXTURE_2D, i, b->subtype, w, h2, 0, b->imagesize[i], b->image[i]);
            GLenum e = glGetError();
            if (e) {
                SYS_DBG(2, "[TM]", "Texture upload error: %d (0x%04x)\n", e, e);
                SYS_DBG(2, "[TM]", " - node's name: %s\n", node->name);
            }
            w = w > 1 ? w / 2 : 1;
            h2 = h2 > 1 ? h2 / 2 : 1;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    } else {
        GLenum fmt;
        switch (b->subtype) {
            case 0: fmt = GL_RGB; break;
            case 1: fmt = GL_BGR; break;
            case 2: fmt = GL_RGBA; break;
            case 3: fmt = GL_LUMINANCE; break;
            default: fmt = GL_RGBA; break;
        }
        GLint internal = b->bpp / 8;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (levels <= 1) {
            if (node->type == 0 || node->type == 1 || !gluBuild2DMipmaps)
                glTexImage2D(GL_TEXTURE_2D, 0, internal, b->width, b->height, 0, fmt, GL_UNSIGNED_BYTE, b->image[0]);
            else
                gluBuild2DMipmaps(GL_TEXTURE_2D, internal, b->width, b->height, fmt, GL_UNSIGNED_BYTE, b->image[0]);
        } else {
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0);
            int w = b->width, h2 = b->height;
            for (int i = 0; i < levels; ++i) {
                if (b->image[i])
                    glTexImage2D(GL_TEXTURE_2D, i, internal, w, h2, 0, fmt, GL_UNSIGNED_BYTE, b->image[i]);
                w = w > 1 ? w / 2 : 1;
                h2 = h2 > 1 ? h2 / 2 : 1;
            }
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
        }
    }
    node->uploaded = 1;
    return 0;
}

static TM_Node_t *tm_NewNode(const char *name, int type)
{
    TM_Node_t *t = static_cast<TM_Node_t *>(SYS_MemGet(sizeof(TM_Node_t), "tmLoad: New node"));
    if (!t) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    t->name = SYS_StrDup(name);
    t->type = type;
    return t;
}

static int tm_Link(TM_Node_t *t)
{
    SYS_List_t *l = SYS_ListAddFirst(TM_List, t);
    if (!l)
        return -1;
    TM_List = l;
    return 0;
}

int tmLoad(const char *name, int type)
{
    errClear();
    if (!name) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    TM_Node_t *t = tm_Find(name);
    if (t) {
        if (!t->uploaded && tmUpload(t) != 0)
            return -1;
        t->regs += 1;
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->hnd);
        TM_DBG("Load texture from cache: %s\n", name);
        return static_cast<int>(t->hnd);
    }
    t = tm_NewNode(name, type);
    if (!t)
        return -1;
    TM_DBG(" ! New node: %s\n", name);
    t->regs = 1;
    t->bmp = txLoad(name);
    if (!t->bmp) {
        SYS_DBG(2, "[TM]", " ! texture loading error: %d\n", errGetLastError());
        SYS_MemFree(t->name);
        SYS_MemFree(t);
        errSetLastError(ERRTLWRONGBITMAPTYPE);
        return -1;
    }
    t->owned = 1;
    if (tmUpload(t) != 0 || tm_Link(t) != 0) {
        int code = errGetLastError();
        tm_FreeNode(t);
        errSetLastError(code ? code : ERRNOTENOUGHMEMORY);
        return -1;
    }
    return static_cast<int>(t->hnd);
}

int tmLoadFromBitmap(const char *name, txBitmap *bmp, int type)
{
    errClear();
    if (!name || !bmp) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    TM_DBG("New node from bitmap: %s\n", name);
    TM_Node_t *t = tm_Find(name);
    if (!t) {
        t = tm_NewNode(name, type);
        if (!t)
            return -1;
        if (tm_Link(t) != 0) {
            tm_FreeNode(t);
            errSetLastError(ERRNOTENOUGHMEMORY);
            return -1;
        }
    }
    t->regs += 1;
    /* A bitmap the node loaded itself is replaced: release it. */
    if (t->owned && t->bmp && t->bmp != bmp)
        txFree(&t->bmp);
    t->owned = 0;
    t->bmp = bmp;
    t->type = type;
    if (tmUpload(t) != 0)
        return -1;
    return static_cast<int>(t->hnd);
}

int tmReload(const char *name)
{
    TM_Node_t *t = tm_Need(name);
    if (!t)
        return -1;
    TM_DBG("Reload texture: %s\n", name);
    glEnable(GL_TEXTURE_2D);
    tm_DeleteTexture(t);
    return tmUpload(t) == 0 ? 0 : -1;
}

int tmReloadFromBitmap(const char *name, txBitmap *bmp)
{
    TM_Node_t *t = tm_Need(name);
    if (!t)
        return -1;
    glDisable(GL_TEXTURE_2D);
    if (t->bmp && t->bmp != bmp)
        txFree(&t->bmp);
    t->bmp = bmp;
    glEnable(GL_TEXTURE_2D);
    TM_DBG("Reload texture from bitmap: %s\n", name);
    tm_DeleteTexture(t);
    return tmUpload(t) == 0 ? 0 : -1;
}

int tmUnload(const char *name)
{
    TM_Node_t *t = tm_Need(name);
    if (!t)
        return -1;
    TM_DBG("Remove texture: '%s'\n", name);
    TM_List = SYS_ListDelItem(TM_List, t);
    tm_FreeNode(t);
    errClear();
    return 0;
}

int tmActivate(const char *name)
{
    TM_Node_t *t = tm_Need(name);
    if (!t)
        return -1;
    if (t->uploaded) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->hnd);
    }
    return 0;
}

int tmGetHandle(const char *name)
{
    TM_Node_t *t = tm_Need(name);
    return t ? static_cast<int>(t->hnd) : -1;
}

txBitmap *tmGetBitmap(const char *name)
{
    TM_Node_t *t = tm_Need(name);
    return t ? t->bmp : nullptr;
}

TM_Node_t *tmGetNode(const char *name)
{
    return tm_Need(name);
}
