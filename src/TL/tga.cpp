// TGA filter: uncompressed colour-mapped (1), true-colour (2) and grey (3)
// images. Colour-mapped images are expanded to 24-bit blue-first pixels.
// Run-length images (types 9-11) are not recognised and so refused with
// ERRTLUNKNOWNFORMAT. The writer stores true-colour and grey images top-down.
#include "TL_local.h"

#include <string.h>

namespace {
const char kFile[] = "tga.cpp";
constexpr int kHeader = 18;
const char kComment[] = "Created by quorvane's TGA output filter. v0.3";

bool bytesAre(const unsigned char *p, const unsigned char *want, int n)
{
    return memcmp(p, want, n) == 0;
}
} // namespace

int tgaImageType(const unsigned char *data, int size)
{
    static const unsigned char trueColour[] = {0, 2, 0, 0, 0, 0, 0};
    static const unsigned char mapped[] = {1, 1, 0, 0, 0};
    static const unsigned char grey[] = {0, 3, 0, 0, 0, 0, 0};
    if (size >= 8 && (bytesAre(data + 1, trueColour, 7) || bytesAre(data + 1, grey, 7)))
        return 0;
    if (size >= 6 && bytesAre(data + 1, mapped, 5))
        return 0;
    return ERRTLUNKNOWNFORMAT;
}

txBitmap *tgaRead(unsigned char *data, int size)
{
    errClear();
    if (size < kHeader) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return nullptr;
    }
    const int commentLength = data[0];
    const int colorMapType = data[1];
    const int cmapSize = txU16(data + 5);
    const int cmapEntryBits = data[7];
    const int width = txU16(data + 12);
    const int height = txU16(data + 14);
    const int depth = data[16];
    const int descriptor = data[17];
    const bool mapped = colorMapType != 0 && cmapSize != 0;

    if (depth == 0 || depth % 8 || depth > 32 || (mapped && depth != 8)) {
        errSetLastError(ERRTLWRONGBITMAPFORMAT);
        return nullptr;
    }
    const int bytes = depth / 8;
    const int64_t fileImageSize = txImageBytes(width, height, bytes);
    if (fileImageSize < 0)
        return nullptr;
    const int entryBytes = (cmapEntryBits + 7) / 8;
    const int64_t mapBytes = colorMapType ? static_cast<int64_t>(cmapSize) * entryBytes : 0;
    const int64_t pixelsAt = kHeader + commentLength + mapBytes;
    if (pixelsAt + fileImageSize > size) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return nullptr;
    }

    const unsigned char *pixels = data + pixelsAt;
    txBitmap *b;
    if (mapped) {
        // Entries of 3 (blue, green, red) or 4 bytes fill a scratch palette;
        // other entry sizes, and indices past the map, give black.
        unsigned char *palette = static_cast<unsigned char *>(TX_ALLOC(256 * 4, "tga palette"));
        b = palette ? txNewImage(TXRGB, 0, width, height, 24, static_cast<int64_t>(width) * height * 3, kFile, __LINE__)
                    : nullptr;
        if (!b) {
            if (palette)
                TX_FREE(palette);
            errSetLastError(ERRNOTENOUGHMEMORY);
            return nullptr;
        }
        if (entryBytes == 3 || entryBytes == 4) {
            const unsigned char *map = data + kHeader + commentLength;
            for (int i = 0; i < cmapSize && i < 256; i++)
                memcpy(palette + 4 * i, map + static_cast<int64_t>(i) * entryBytes, 3);
        }
        txPalette8toRBG24(pixels, b->image[0], width * height, palette);
        TX_FREE(palette);
    } else {
        b = txNewImage(TXRGB, txSubtypeForDepth(depth, false), width, height, depth, fileImageSize, kFile, __LINE__);
        if (!b)
            return nullptr;
        memcpy(b->image[0], pixels, static_cast<size_t>(fileImageSize));
    }
    if (!(descriptor & 0x20) && !txFlipRows(b->image[0], height, width * b->bpp / 8)) {
        txDestroy(b);
        return nullptr;
    }
    return b;
}

int tgaWrite(const char *name, txBitmap *bitmap)
{
    errClear();
    TX_LOG("[TL][tga]", "%s: %d\n", "smp->type", bitmap->type);
    TX_LOG("[TL][tga]", "%s: %d\n", "smp->subtype", bitmap->subtype);
    int imageType, depth;
    switch (bitmap->type > 1 ? -2 : bitmap->subtype) {
        case 0:
        case 1: imageType = 2, depth = 24; break;
        case 2: imageType = 2, depth = 32; break;
        case 3: imageType = 3, depth = 8; break;
        default: errSetLastError(ERRTLWRONGBITMAPTYPE); return -1;
    }
    const int64_t pixelBytes = txPixelBytes(bitmap->width, bitmap->height, depth / 8);
    if (bitmap->bpp != depth || bitmap->width > 0xFFFF || bitmap->height > 0xFFFF || pixelBytes < 0 ||
        !bitmap->image[0] || bitmap->imagesize[0] < pixelBytes) {
        errSetLastError(ERRTLWRONGBITMAPTYPE);
        return -1;
    }
    const int commentLength = static_cast<int>(strlen(kComment));
    const int64_t total = kHeader + commentLength + pixelBytes;
    unsigned char *file = static_cast<unsigned char *>(TX_ALLOC(total, "tga file"));
    if (!file) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    file[0] = static_cast<unsigned char>(commentLength);
    file[2] = static_cast<unsigned char>(imageType);
    txPut16(file + 12, bitmap->width);
    txPut16(file + 14, bitmap->height);
    file[16] = static_cast<unsigned char>(depth);
    file[17] = 0x20;
    memcpy(file + kHeader, kComment, commentLength);
    unsigned char *pixels = file + kHeader + commentLength;
    memcpy(pixels, bitmap->image[0], static_cast<size_t>(pixelBytes));
    if (bitmap->subtype == 1) // red first in memory: the file wants blue first
        txSwapRedBlue(pixels, pixelBytes, 3);
    TX_VLOG("[TL][tga]", "filename (write): %s\n", name);
    TX_VLOG("[TL][tga]", " size: %dx%d\n", bitmap->width, bitmap->height);
    TX_VLOG("[TL][tga]", " bits: %d\n", bitmap->bpp);
    TX_VLOG("[TL][tga]", " imagesize[0]: %u\n", static_cast<unsigned>(pixelBytes));
    TX_VLOG("[TL][tga]", " comment: %s\n", kComment);
    int rc = txWriteFile(name, file, total, ERRFILENOTOPEN);
    TX_FREE(file);
    return rc;
}
