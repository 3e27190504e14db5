/* fr.cpp - font renderer: face list, fonts and their settings, text decoding. */
#include "FR.h"

#include <cstring>

int FR_debug = 0;
SYS_List_t *FR_Fonts = nullptr;
ftFontPlugin_t plugin_ttf = {"TTF", FR_Init, FR_Done, FR_AddFontFace, FR_Render};
ftFontPlugin_t *plugins[] = {&plugin_ttf, nullptr};

const SYS_SWITCH_t FR_SWITCHES[] = {
    {"debug-fr", 0, 0, 0, nullptr, "detail lines of the font renderer"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

int ftInit(void)
{
    SYS_CfgDeclare(FR_SWITCHES);
    errClear();
    FR_debug = SYS_CfgGet("debug-fr", CFG_BOOL) > 0;
    for (int i = 0; plugins[i]; ++i) {
        SYS_DBG(SYS_DBGLEVEL(FR_debug), "[fr]", " - initialize: %s\n", plugins[i]->name);
        if (plugins[i]->init() != 0) {
            int code = errGetLastError();
            ftDone();
            errSetLastError(code);
            return -1;
        }
    }
    SYS_DBG(SYS_DBGLEVEL(FR_debug), "[fr]", " ...done.\n");
    return 0;
}

int ftDone(void)
{
    errClear();
    for (int i = 0; plugins[i]; ++i) {
        SYS_DBG(SYS_DBGLEVEL(FR_debug), "[fr]", " - closing: %s\n", plugins[i]->name);
        if (plugins[i]->done() != 0)
            SYS_DBG(SYS_DBGLEVEL(FR_debug), "[fr]", "  - error code: %d\n", errGetLastError());
    }
    for (SYS_List_t *n = FR_Fonts; n; n = n->next) {
        ftFontFace_t *f = static_cast<ftFontFace_t *>(n->data);
        SYS_MemFree(f->name);
        SYS_MemFree(f->buffer);
        SYS_MemFree(f);
    }
    if (FR_Fonts)
        SYS_ListRemove(FR_Fonts);
    FR_Fonts = nullptr;
    return 0;
}

static ftFontFace_t *fr_Find(const char *name)
{
    for (SYS_List_t *n = FR_Fonts; n; n = n->next) {
        ftFontFace_t *f = static_cast<ftFontFace_t *>(n->data);
        if (f->name && strcmp(f->name, name) == 0)
            return f;
    }
    return nullptr;
}

ftFontFace_t *ftGetByName(const char *name)
{
    errClear();
    if (!name) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    ftFontFace_t *f = fr_Find(name);
    if (!f)
        errSetLastError(ERRNOTFOUND);
    return f;
}

int ftAddFontFace(const char *name, unsigned char *data, int size)
{
    errClear();
    if (!name || !data || size <= 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (fr_Find(name))
        return 0;
    ftFontFace_t *face = static_cast<ftFontFace_t *>(SYS_MemGet(sizeof(ftFontFace_t), "new font face"));
    if (!face) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    face->name = SYS_StrDup(name);
    face->buffer = data;
    face->buffer_size = size;
    for (int i = 0; plugins[i]; ++i) {
        if (plugins[i]->add_font(face) == 0) {
            SYS_List_t *l = SYS_ListAddFirst(FR_Fonts, face);
            if (!l)
                break;
            FR_Fonts = l;
            errClear();
            return 0;
        }
    }
    SYS_MemFree(face->name);
    SYS_MemFree(face);
    errSetLastError(ERRNOHANDLER);
    return -1;
}

int ftAddFontFile(const char *name)
{
    errClear();
    if (!name) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (fr_Find(name))
        return 0;
    SYS_File_t *file = SYS_FileOpen(name, FILE_R);
    if (!file)
        return -1;
    int size = SYS_FileSize(name);
    unsigned char *buffer = size > 0 ? static_cast<unsigned char *>(SYS_MemGet(size, "font buffer")) : nullptr;
    if (!buffer) {
        SYS_FileClose(file);
        errSetLastError(size > 0 ? ERRNOTENOUGHMEMORY : ERRFILEREADERROR);
        return -1;
    }
    int got = 0;
    while (got < size) {
        int r = SYS_FileRead(file, buffer + got, size - got);
        if (r <= 0)
            break;
        got += r;
    }
    SYS_FileClose(file);
    if (got != size) {
        SYS_MemFree(buffer);
        errSetLastError(ERRFILEREADERROR);
        return -1;
    }
    int r = ftAddFontFace(name, buffer, size);
    if (r == -1) {
        int code = errGetLastError();
        SYS_MemFree(buffer);
        errSetLastError(code);
    }
    return r;
}

static bool fr_EncodingOK(int e)
{
    return e == FT_ISO88591 || e == FT_ISO88592 || e == FT_UTF8 || e == FT_UNICODE;
}

ftFont_t *ftNewfont(int encoding, uint32_t color, int h_align, int v_align)
{
    errClear();
    if (!fr_EncodingOK(encoding)) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    ftFont_t *f = static_cast<ftFont_t *>(SYS_MemGet(sizeof(ftFont_t), "new font"));
    if (!f) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    f->encoding = encoding;
    f->color = color;
    f->h_align = h_align;
    f->v_align = v_align;
    f->size = 10;
    return f;
}

int ftFree(ftFont_t *font)
{
    errClear();
    if (!font) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    SYS_MemFree(font->name);
    SYS_MemFree(font);
    return 0;
}

int ftSetFont(ftFont_t *font, const char *name, int size, int weight, int italic)
{
    errClear();
    if (!font || !name) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    font->size = size;
    font->weight = weight;
    font->italic = italic;
    char *copy = SYS_StrDup(name);
    SYS_MemFree(font->name);
    font->name = copy;
    font->font = fr_Find(name);
    if (!font->font) {
        errSetLastError(ERRNOTFOUND);
        return -1;
    }
    SYS_DBG(SYS_DBGLEVEL(FR_debug), "[fr]", "! set font: %s (handler: %p)\n", font->font->name,
            reinterpret_cast<void *>(font->font->render));
    return 0;
}

/* Shared shape of the setters: null font or a refused value changes nothing. */
#define FR_SETTER(fn, type, field, ok)                                                                                 \
    int fn(ftFont_t *font, type v)                                                                                     \
    {                                                                                                                  \
        errClear();                                                                                                    \
        if (!font || !(ok)) {                                                                                          \
            errSetLastError(ERRWRONGPARAMETER);                                                                        \
            return -1;                                                                                                 \
        }                                                                                                              \
        font->field = v;                                                                                               \
        return 0;                                                                                                      \
    }

FR_SETTER(ftSetSize, int, size, true)
FR_SETTER(ftSetEncoding, int, encoding, fr_EncodingOK(v))
FR_SETTER(ftSetHAlign, int, h_align, v >= 0 && v <= 2)
FR_SETTER(ftSetVAlign, int, v_align, v >= 2 && v <= 4)
FR_SETTER(ftSetColor, uint32_t, color, true)
FR_SETTER(ftSetWeight, int, weight, true)
FR_SETTER(ftSetItalic, int, italic, true)

int ftSetPos(ftFont_t *font, int x, int y)
{
    errClear();
    if (!font) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    font->x = x;
    font->y = y;
    font->h_align = -1;
    font->v_align = -1;
    return 0;
}

int ftRender(ftFont_t *font, txBitmap *bmp, const char *text, int *w, int *h)
{
    errClear();
    if (!font || !bmp || !text) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (!*text)
        return 0;
    if (!font->font || !font->font->render) {
        errSetLastError(ERRNOHANDLER);
        return -1;
    }
    return font->font->render(font, bmp, text, w, h);
}

int FR_DecodeText(int encoding, const char *text, int n, uint32_t *out, int max)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    int count = 0;
    if (encoding == FT_UTF8 || encoding == FT_UNICODE) {
        int i = 0;
        while (i < n && count < max) {
            unsigned c = s[i];
            int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
            bool ok = len > 0 && i + len <= n;
            for (int k = 1; ok && k < len; ++k) {
                if ((s[i + k] & 0xC0) != 0x80)
                    ok = false;
                else
                    cp = (cp << 6) | (s[i + k] & 0x3F);
            }
            if (!ok) {
                out[count++] = 0xFFFD;
                ++i;
                continue;
            }
            out[count++] = cp;
            i += len;
        }
        return count;
    }
    /* Single-byte sets: one big-endian UCS-2 unit per byte from the core
       converter; a byte it cannot convert stays as its own code. */
    int room = 2 * n + 1;
    unsigned char *ucs = static_cast<unsigned char *>(SYS_MemGet(room, "temp str"));
    if (!ucs)
        return 0;
    int outsize = room;
    bool conv = SYS_IConvToUCS(encoding, ICONV_UCS2, s, n, ucs, &outsize) == 0;
    for (int i = 0; i < n && count < max; ++i)
        out[count++] = conv ? (static_cast<uint32_t>(ucs[2 * i]) << 8 | ucs[2 * i + 1]) : s[i];
    SYS_MemFree(ucs);
    errClear();
    return count;
}
