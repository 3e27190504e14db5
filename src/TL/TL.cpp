// The loader proper: filter table and dispatch, txLoad's post-processing
// (alpha map, byte order, row order, quality), options and bitmap records.
#include "TL_local.h"

#include <stdio.h>
#include <string.h>

namespace {
const char kFile[] = "TL.cpp";
}

txState tx;

// Detection order matters: the first recogniser that accepts the data wins.
static const tx_register_t tx_modules[] = {
    {TXBMP, "quorvane's BMP input filter", "Windows bitmap (BMP)", bmpImageType, bmpRead, nullptr},
    {TXPNG, "quorvane's PNG filter", "Portable Network Graphics format (PNG)", pngImageType, pngRead, pngWrite},
    {TXTGA, "quorvane's TGA filter", "Targa (TGA)", tgaImageType, tgaRead, tgaWrite},
    {TXJPEG, "quorvane's JPEG filter", "JPEG format (JPG)", jpegImageType, jpegRead, jpegWrite},
    {TXDDS, "quorvane's DDS input filter", "Windows DirectDrawSurface (DDS)", ddsImageType, ddsRead, nullptr},
    {TXDDZ, "quorvane's QVZ filter", "Z packed DDS (QVZ)", ddzImageType, ddzRead, ddzWrite},
    {TXPPM, "quorvane's PNM filter", "Portable Pixmap (PNM)", pnmImageType, pnmRead, pnmWrite},
    {TXDICOM, "quorvane's DICOM input filter", "Digital Imaging and Communications in Medicine (DICOM)", check_img,
     read_img, nullptr},
};

// --- shared helpers -------------------------------------------------------------

void *txAlloc(int64_t size, const char *file, int line, const char *info)
{
    if (size <= 0 || size > TX_MAXBYTES + 4096)
        return nullptr;
    return _SYS_MemGet(static_cast<int>(size), file, line, info);
}

txBitmap *txNewBitmap(const char *file, int line)
{
    txBitmap *b = static_cast<txBitmap *>(txAlloc(sizeof(txBitmap), file, line, "txBitmap"));
    if (!b) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    b->type = TXUNKNOWN;
    b->subtype = TXUNKNOWN;
    b->mipmap = 1;
    return b;
}

void txDestroy(txBitmap *&bitmap)
{
    if (!bitmap)
        return;
    for (int i = 0; i < TX_MAXLEVELS; i++)
        if (bitmap->image[i])
            TX_FREE(bitmap->image[i]);
    if (bitmap->palette)
        TX_FREE(bitmap->palette);
    TX_FREE(bitmap);
}

bool txNewLevel(txBitmap *bitmap, int level, int64_t bytes, const char *file, int line)
{
    if (level < 0 || level >= TX_MAXLEVELS || bytes <= 0 || bytes > TX_MAXBYTES) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return false;
    }
    bitmap->image[level] = static_cast<unsigned char *>(txAlloc(bytes, file, line, "txBitmap level"));
    if (!bitmap->image[level]) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return false;
    }
    bitmap->imagesize[level] = static_cast<int>(bytes);
    return true;
}

txBitmap *txNewImage(int type, int subtype, int width, int height, int bpp, int64_t bytes, const char *file, int line)
{
    txBitmap *b = txNewBitmap(file, line);
    if (!b)
        return nullptr;
    b->type = type;
    b->subtype = subtype;
    b->width = width;
    b->height = height;
    b->bpp = bpp;
    if (!txNewLevel(b, 0, bytes, file, line)) {
        txDestroy(b);
        return nullptr;
    }
    return b;
}

void txSwapRedBlue(unsigned char *pixels, int64_t bytes, int step)
{
    for (int64_t i = 0; i + step <= bytes; i += step) {
        unsigned char t = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = t;
    }
}

int txSubtypeForDepth(int bpp, bool hasPalette)
{
    switch (bpp) {
        case 8: return hasPalette ? TXPALETTED : TXLUMINANCE;
        case 24: return 0;
        case 32: return TXRGBA;
        default: return -1;
    }
}

int64_t txPixelBytes(int64_t width, int64_t height, int64_t bytesPerPixel)
{
    if (width < 1 || height < 1 || width > TX_MAXSIDE || height > TX_MAXSIDE || bytesPerPixel < 1)
        return -1;
    int64_t n = width * height * bytesPerPixel;
    return n > TX_MAXBYTES ? -1 : n;
}

int64_t txImageBytes(int64_t width, int64_t height, int64_t bytesPerPixel)
{
    const int64_t n = txPixelBytes(width, height, bytesPerPixel);
    if (n < 0) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return -1;
    }
    if (width * height > tx.maxPixels) {
        TX_LOG("[TL]", " ! %s: %lldx%lld pixels, more than the budget of %d.\n", tx.fileName,
               static_cast<long long>(width), static_cast<long long>(height), tx.maxPixels);
        errSetLastError(ERRTLINVALIDTEXTURESIZE);
        return -1;
    }
    return n;
}

bool txFlipRows(unsigned char *data, int rows, int rowBytes)
{
    if (rows < 2 || rowBytes <= 0)
        return true;
    unsigned char *tmp = static_cast<unsigned char *>(TX_ALLOC(rowBytes, "flip row"));
    if (!tmp) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return false;
    }
    for (int top = 0, bottom = rows - 1; top < bottom; top++, bottom--) {
        unsigned char *a = data + static_cast<size_t>(top) * rowBytes;
        unsigned char *b = data + static_cast<size_t>(bottom) * rowBytes;
        memcpy(tmp, a, rowBytes);
        memcpy(a, b, rowBytes);
        memcpy(b, tmp, rowBytes);
    }
    TX_FREE(tmp);
    return true;
}

int txWriteFile(const char *name, const void *data, int64_t length, int openError)
{
    SYS_File_t *f = SYS_FileOpen(name, FILE_RW);
    if (!f) {
        errSetLastError(openError);
        return -1;
    }
    const unsigned char *p = static_cast<const unsigned char *>(data);
    int rc = 0;
    while (length > 0 && rc == 0) {
        int chunk = length > (1 << 30) ? (1 << 30) : static_cast<int>(length);
        if (SYS_FileWrite(f, p, chunk) != 0)
            rc = -1;
        p += chunk;
        length -= chunk;
    }
    SYS_FileClose(f);
    errClear();
    if (rc)
        errSetLastError(ERRFILEWRITEERROR);
    return rc;
}

void txAlphaName(const char *name, char *out, size_t outSize)
{
    const char *dot = strrchr(name, '.');
    // A dot inside a directory part is no extension.
    const char *slash = strrchr(name, '/');
    if (dot && slash && dot < slash)
        dot = nullptr;
    if (dot)
        snprintf(out, outSize, "%.*s_a.%s", static_cast<int>(dot - name), name, dot + 1);
    else
        snprintf(out, outSize, "%s_a", name);
}

// --- interface -------------------------------------------------------------------

int txInit(const txFunctions *functions)
{
    errClear();
    tx.io = functions ? *functions : txDefaultFunctions;
    if (SYS_CfgGet("debug-tl", CFG_BOOL) > 0)
        tx.level = 1;
    tx.cmdParam = 0;
    if (SYS_CfgGet("disable-dxt1", CFG_BOOL) > 0)
        tx.cmdParam |= 1;
    if (SYS_CfgGet("disable-dxt3", CFG_BOOL) > 0)
        tx.cmdParam |= 2;
    if (SYS_CfgGet("disable-dxt5", CFG_BOOL) > 0)
        tx.cmdParam |= 4;
    errClear();
    return 0;
}

const tx_register_t *txImageType(const void *data, int size)
{
    errClear();
    if (data && size > 0)
        for (const tx_register_t &m : tx_modules)
            if (m.image_type(static_cast<const unsigned char *>(data), size) == 0) {
                errClear();
                return &m;
            }
    errSetLastError(ERRTLUNKNOWNFORMAT);
    return nullptr;
}

int txAddAlphaChannel(txBitmap *bitmap, const txBitmap *map)
{
    errClear();
    if (!bitmap || !map || !bitmap->image[0] || !map->image[0] || bitmap->type == TXCOMPRESSED ||
        map->type == TXCOMPRESSED || (bitmap->bpp != 24 && bitmap->bpp != 32) ||
        (map->bpp != 8 && map->bpp != 24 && map->bpp != 32)) {
        errSetLastError(ERRTLERRORALPHACHANNELMERGING);
        return -1;
    }
    int64_t pixels = static_cast<int64_t>(bitmap->width) * bitmap->height;
    int step = map->bpp / 8;
    if (static_cast<int64_t>(map->width) * map->height < pixels || map->imagesize[0] < pixels * step ||
        bitmap->imagesize[0] < pixels * (bitmap->bpp / 8)) {
        errSetLastError(ERRTLERRORALPHACHANNELMERGING);
        return -1;
    }
    if (bitmap->bpp == 24 && tx24to32(bitmap) != 0)
        return -1;
    unsigned char *dst = bitmap->image[0];
    const unsigned char *src = map->image[0];
    for (int64_t k = 0; k < pixels; k++)
        dst[4 * k + 3] = src[k * step];
    bitmap->subtype = TXRGBA;
    return 0;
}

// Loads, decodes and (in the outer call) post-processes one file.
// Why a load failed, in words, from the code of the step that failed.
// filter is the format the file was taken for (null when none took it);
// data and size are the file's bytes when they were read.
static std::string txReason(int code, const tx_register_t *filter, const unsigned char *data, int size)
{
    const std::string kind = filter ? std::string(filter->type_name) : std::string("image");
    switch (code) {
        case ERRFILENOTFOUND: return "File not found.";
        case ERRFILEREADERROR: return "The file cannot be read whole.";
        case ERRNOTENOUGHMEMORY: return "Not enough memory.";
        case ERRTLFILEISTOSMALL:
            return "Damaged " + kind + " file: it is shorter than its header says (" + std::to_string(size) +
                   " bytes).";
        case ERRTLINVALIDTEXTURESIZE:
            return "The " + kind + " image is larger than the loader takes (" + std::to_string(tx.maxPixels) +
                   " pixels).";
        case ERRTLUNKNOWNFORMAT:
            if (filter)
                return "Damaged " + kind + " file: it does not decode.";
            if (!data || size <= 0)
                return "The file is empty.";
            {
                std::string first;
                for (int i = 0; i < size && i < 4; i++) {
                    char hex[4];
                    snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", data[i]);
                    first += hex;
                }
                return "Not an image of a format the loader knows (it starts with " + first + ").";
            }
        default: return "Damaged " + kind + " file (error " + std::to_string(code) + ").";
    }
}

// Ends a failed load: the code, its reason for txGetResultText, and a log
// line naming the file.
static txBitmap *txFailed(const char *name, int code, const tx_register_t *filter, const unsigned char *data, int size)
{
    tx.resultText = txReason(code, filter, data, size);
    TX_LOG("[TL]", " ! %s: %s\n", name, tx.resultText.c_str());
    errSetLastError(code);
    return nullptr;
}

txBitmap *txLoad(const char *name)
{
    errClear();
    tx.resultText.clear();
    if (!name) {
        tx.resultText = "No file name.";
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    if (!tx.io.Open) // used before txInit: the file layer serves
        tx.io = txDefaultFunctions;
    tx.fileName = name;
    TX_VLOG("[TL]", "Load bitmap: %s\n", name);

    if (tx.io.Open(name) != 0) {
        int code = errGetLastError();
        TX_VLOG("[TL]", " ! unable to open texture (%s).\n", name);
        return txFailed(name, code ? code : ERRFILENOTFOUND, nullptr, nullptr, 0);
    }
    unsigned char *data = tx.io.Read();
    if (!data) {
        int code = errGetLastError();
        TX_VLOG("[TL]", " ! unable to read texture (%s).\n", name);
        tx.io.Close();
        return txFailed(name, code ? code : ERRFILEREADERROR, nullptr, nullptr, 0);
    }
    int size = tx.io.FSize();
    tx.io.Close();
    errClear();

    const tx_register_t *filter = txImageType(data, size);
    if (!filter) {
        txFailed(name, ERRTLUNKNOWNFORMAT, nullptr, data, size);
        TX_FREE(data);
        return nullptr;
    }
    TX_VLOG("[TL]", "type: %s\n", filter->type_name);

    tx.levelsDropped = 0;
    txBitmap *bitmap = filter->decoder(data, size);
    if (!bitmap) {
        int code = errGetLastError();
        TX_FREE(data);
        return txFailed(name, code ? code : ERRTLUNKNOWNFORMAT, filter, nullptr, size);
    }
    bitmap->source = filter->type;
    const int dropped = tx.levelsDropped;
    TX_FREE(data);
    TX_VLOG("[TL]", "size: %dx%d bits: %d\n", bitmap->width, bitmap->height, bitmap->bpp);
    TX_VLOG("[TL]", "imagesize: %u\n", static_cast<unsigned>(bitmap->imagesize[0]));
    errClear();

    if (!tx.firstLoop || bitmap->type == TXCOMPRESSED)
        return bitmap;

    // Alpha map "name_a.ext", loaded raw by a nested call.
    char alphaName[512];
    txAlphaName(name, alphaName, sizeof alphaName);
    tx.firstLoop = 0;
    txBitmap *map = txLoad(alphaName);
    tx.firstLoop = 1;
    tx.fileName = name;
    tx.resultText.clear(); // an alpha map that is not there is no failure of this load
    if (map) {
        if (txAddAlphaChannel(bitmap, map) != 0)
            TX_VLOG("[TL]", " ! alpha map not merged.\n");
        int code = errGetLastError();
        txDestroy(map);
        errSetLastError(code);
    } else {
        TX_VLOG("[TL]", "alpha map not found.\n");
        errClear();
    }
    TX_VLOG("[TL]", "---\n");
    int code = errGetLastError();

    if (tx.byteOrder != bitmap->type && txBGR2RGB(bitmap) != 0)
        code = errGetLastError(); // under 24 bits: returned unchanged, the code stays

    if (tx.flip) {
        TX_VLOG("[TL]", "Horizontal flipping.\n");
        int64_t row = static_cast<int64_t>(bitmap->width) * bitmap->bpp / 8;
        if (row > 0 && row * bitmap->height <= bitmap->imagesize[0] &&
            !txFlipRows(bitmap->image[0], bitmap->height, static_cast<int>(row))) {
            txDestroy(bitmap);
            errSetLastError(ERRNOTENOUGHMEMORY);
            return nullptr;
        }
    }

    // A file whose decoder already dropped levels for the quality is not
    // reduced a second time.
    if (tx.quality != 0 && bitmap->mipmap == 1 && !dropped) {
        int div = tx.quality == 1 ? 2 : 4;
        int w = bitmap->width / div > 0 ? bitmap->width / div : 1;
        int h = bitmap->height / div > 0 ? bitmap->height / div : 1;
        if (txScale(bitmap, w, h) != 0)
            code = errGetLastError();
    }
    errSetLastError(code);
    return bitmap;
}

int txSave(int type, const char *name, txBitmap *bitmap)
{
    errClear();
    const tx_register_t *filter = nullptr;
    for (const tx_register_t &m : tx_modules)
        if (m.type == type && m.encoder) {
            filter = &m;
            break;
        }
    if (!filter) {
        TX_VLOG("[TL]", " ! unknown format.\n");
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return -1;
    }
    if (!name || !bitmap || !bitmap->image[0]) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    TX_VLOG("[TL]", " ! saving with %s\n", filter->name);
    int rc = filter->encoder(name, bitmap);
    if (rc != 0) {
        int code = errGetLastError();
        TX_VLOG("[TL]", " ! returned with error, code: %d\n", code);
        errSetLastError(code);
    }
    return rc;
}

int txFree(txBitmap **bitmap)
{
    errClear();
    if (!bitmap || !*bitmap) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    txDestroy(*bitmap);
    return 0;
}

txBitmap *txDup(const txBitmap *bitmap)
{
    errClear();
    if (!bitmap) {
        errSetLastError(ERRTLBITMAPNOTFOUND);
        return nullptr;
    }
    txBitmap *copy = txNewBitmap(kFile, __LINE__);
    if (!copy)
        return nullptr;
    *copy = *bitmap;
    copy->palette = nullptr;
    for (int i = 0; i < TX_MAXLEVELS; i++)
        copy->image[i] = nullptr;
    bool ok = true;
    for (int i = 0; i < TX_MAXLEVELS && ok; i++)
        if (bitmap->image[i] && bitmap->imagesize[i] > 0) {
            ok = txNewLevel(copy, i, bitmap->imagesize[i], kFile, __LINE__);
            if (ok)
                memcpy(copy->image[i], bitmap->image[i], bitmap->imagesize[i]);
        }
    if (ok && bitmap->palette) {
        copy->palette = static_cast<unsigned char *>(TX_ALLOC(256 * 4, "txBitmap palette"));
        ok = copy->palette != nullptr;
        if (ok)
            memcpy(copy->palette, bitmap->palette, 256 * 4);
    }
    if (!ok) {
        txDestroy(copy);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    return copy;
}

int txOptions(int option, int value)
{
    errClear();
    switch (option) {
        case TXDECOMPRESSDDS: tx.decompression = value; break;
        case TXSETVERBOSE: tx.level = value; break;
        case TXSETQUALITY:
            tx.quality = value;
            TX_LOG("[TL]", "Set texture quality: %d\n", value);
            break;
        case TXSETBYTEORDER: tx.byteOrder = value; break;
        case TXHORIZONTALFLIP: tx.flip = value; break;
        case TXJPEGBASELINE: tx.jpegBaseline = value; break;
        case TXJPEGPROGRESSIVE: tx.jpegProgressive = value; break;
        case TXJPEGOPTIMIZE: tx.jpegOptimize = value; break;
        case TXJPEGSMOOTH: tx.jpegSmooth = value; break;
        case TXJPEGQUALITY: tx.jpegQuality = value; break;
        case TXSETPNGCOMP: tx.pngCompression = value; break;
        case TXGETBYTEORDER: return tx.byteOrder;
        case TXSETMAXPIXELS:
            if (value < 1) {
                errSetLastError(ERRWRONGPARAMETER);
                return -1;
            }
            tx.maxPixels = value;
            break;
        case TXGETMAXPIXELS: return tx.maxPixels;
        case TXGETPNGCOMP: return tx.pngCompression;
        case TXDXT1:
            if (!(tx.cmdParam & 1))
                tx.dxt1 = value;
            break;
        case TXDXT3:
            if (!(tx.cmdParam & 2))
                tx.dxt3 = value;
            break;
        case TXDXT5:
            if (!(tx.cmdParam & 4))
                tx.dxt5 = value;
            break;
        default: errSetLastError(ERRWRONGPARAMETER); return -1;
    }
    return 0;
}

txBitmap *txCreateDummy(int type, int width, int height)
{
    errClear();
    int bytes;
    switch (type) {
        case 0:
        case 1: bytes = 3; break;
        case 2: bytes = 4; break;
        case 3: bytes = 1; break;
        default: errSetLastError(ERRWRONGPARAMETER); return nullptr;
    }
    int64_t size = txPixelBytes(width, height, bytes);
    if (size < 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    return txNewImage(type, type, width, height, bytes * 8, size, kFile, __LINE__);
}

int txGetDepth(const txBitmap *bitmap)
{
    return bitmap ? bitmap->bpp : 0;
}

unsigned char *txGetImage(const txBitmap *bitmap, int level)
{
    errClear();
    if (!bitmap || level < 0 || level >= TX_MAXLEVELS) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    return bitmap->image[level];
}

int txGetImageSize(const txBitmap *bitmap, int level)
{
    errClear();
    if (!bitmap || level < 0 || level >= TX_MAXLEVELS) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return bitmap->imagesize[level];
}

int txGetVersion(void)
{
    return 96;
}

int txGetResult(void)
{
    return errGetLastError();
}

const char *txGetResultText(void)
{
    return tx.resultText.c_str();
}
