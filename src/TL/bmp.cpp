// BMP input filter: uncompressed Windows bitmaps of 8, 24 or 32 bits with a
// header of at least 40 bytes. Rows are read with the file's 4-byte row
// padding, from the pixel offset the file header gives, bottom-up (or top-down
// for a negative height). 8-bit images keep their palette as stored (blue,
// green, red, 0); an 8-bit file whose pixels index past the palette it
// declares is refused. Run-length and bit-field files (other than the plain
// 32-bit masks), OS/2 headers and other depths are refused.
#include "TL_local.h"

#include <string.h>

namespace {
const char kFile[] = "bmp.cpp";
constexpr int kHeader = 54;
constexpr int kBiRgb = 0;
constexpr int kBiBitfields = 3;
} // namespace

int bmpImageType(const unsigned char *data, int size)
{
    return size >= 2 && data[0] == 'B' && data[1] == 'M' ? 0 : ERRTLUNKNOWNFORMAT;
}

txBitmap *bmpRead(unsigned char *data, int size)
{
    errClear();
    if (size < kHeader) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return nullptr;
    }
    const uint32_t offset = txU32(data + 10);
    const uint32_t headerSize = txU32(data + 14);
    const int64_t width = static_cast<int32_t>(txU32(data + 18));
    const int64_t rawHeight = static_cast<int32_t>(txU32(data + 22));
    const int bpp = txU16(data + 28);
    const uint32_t compression = txU32(data + 30);
    const uint32_t clrUsed = txU32(data + 46);

    TX_VLOG("[TL][bmp]", "BMP: %s\n", tx.fileName);
    TX_VLOG("[TL][bmp]", " size: %dx%d bits: %d\n", static_cast<int>(width), static_cast<int>(rawHeight), bpp);
    TX_VLOG("[TL][bmp]", " clr used: %d\n", static_cast<int>(clrUsed));
    TX_VLOG("[TL][bmp]", " compression: %d\n", static_cast<int>(compression));

    if (bpp < 8 || bpp == 16) {
        errSetLastError(ERRTLWRONGBITMAPFORMAT);
        return nullptr;
    }
    if (bpp != 8 && bpp != 24 && bpp != 32) {
        errSetLastError(ERRTLWRONGBITMAPFORMAT);
        return nullptr;
    }
    bool plainMasks = compression == kBiBitfields && bpp == 32 && size >= kHeader + 12 &&
                      txU32(data + 54) == 0x00FF0000u && txU32(data + 58) == 0x0000FF00u &&
                      txU32(data + 62) == 0x000000FFu;
    if (headerSize < 40 || (compression != kBiRgb && !plainMasks) || (bpp == 8 && clrUsed > 256)) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return nullptr;
    }
    const bool topDown = rawHeight < 0;
    const int64_t height = topDown ? -rawHeight : rawHeight;
    const int bytes = bpp / 8;
    const int64_t imageSize = txImageBytes(width, height, bytes);
    if (imageSize < 0)
        return nullptr;
    const int64_t rowBytes = width * bytes;
    const int64_t stride = (rowBytes + 3) & ~int64_t(3);
    if (static_cast<int64_t>(offset) < kHeader ||
        static_cast<int64_t>(offset) + stride * (height - 1) + rowBytes > size) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return nullptr;
    }

    txBitmap *b = txNewImage(TXRGB, txSubtypeForDepth(bpp, bpp == 8), static_cast<int>(width), static_cast<int>(height),
                             bpp, imageSize, kFile, __LINE__);
    if (!b)
        return nullptr;
    if (bpp == 8) {
        // The palette lies between the info header and the pixels; 0 entries
        // used means the full 256.
        b->palette = static_cast<unsigned char *>(TX_ALLOC(256 * 4, "bmp palette"));
        if (!b->palette) {
            txDestroy(b);
            errSetLastError(ERRNOTENOUGHMEMORY);
            return nullptr;
        }
        int64_t start = 14 + static_cast<int64_t>(headerSize);
        int64_t entries = clrUsed == 0 || clrUsed > 256 ? 256 : clrUsed;
        int64_t room = (static_cast<int64_t>(offset) - start) / 4;
        if (room < entries)
            entries = room > 0 ? room : 0;
        memcpy(b->palette, data + start, static_cast<size_t>(entries) * 4);
    }
    for (int64_t y = 0; y < height; y++) {
        int64_t fileRow = topDown ? y : height - 1 - y;
        memcpy(b->image[0] + y * rowBytes, data + offset + fileRow * stride, static_cast<size_t>(rowBytes));
    }
    // An index past the palette the file declares marks a damaged file.
    if (bpp == 8 && clrUsed != 0)
        for (int64_t i = 0; i < imageSize; i++)
            if (b->image[0][i] >= clrUsed) {
                txDestroy(b);
                errSetLastError(ERRTLUNKNOWNFORMAT);
                return nullptr;
            }
    TX_VLOG("[TL][bmp]", " imagesize[0]: %lu\n", static_cast<unsigned long>(b->imagesize[0]));
    return b;
}
