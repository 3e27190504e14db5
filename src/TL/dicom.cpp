// DICOM input filter: explicit-VR little-endian files with 8-bit samples.
// The data elements are walked from offset 132; rows, columns and samples per
// pixel come from group 0x0028, the pixels from (0x7FE0, 0x0010). Elements
// with 32-bit lengths (OB, OW, OF, SQ, UT, UN) are stepped over by their
// length; an undefined length, a walk past the data, 16-bit samples or
// pixel data shorter than the image are refused.
#include "TL_local.h"

#include <string.h>

namespace {
const char kFile[] = "dicom.cpp";
constexpr int kStart = 132;

bool longForm(const unsigned char *vr)
{
    static const char *kLong[] = {"OB", "OW", "OF", "SQ", "UT", "UN"};
    for (const char *v : kLong)
        if (vr[0] == v[0] && vr[1] == v[1])
            return true;
    return false;
}
} // namespace

int check_img(const unsigned char *data, int size)
{
    if (size < kStart)
        return ERRTLUNKNOWNFORMAT;
    for (int i = 0; i < 128; i++)
        if (data[i])
            return ERRTLUNKNOWNFORMAT;
    return memcmp(data + 128, "DICM", 4) == 0 ? 0 : ERRTLUNKNOWNFORMAT;
}

txBitmap *read_img(unsigned char *data, int size)
{
    errClear();
    int width = 0, height = 0, samples = 0, bitsAllocated = 8;
    const unsigned char *pixels = nullptr;
    int64_t pixelLength = 0;
    int64_t pos = kStart;
    while (pos + 8 <= size) {
        const int group = txU16(data + pos), element = txU16(data + pos + 2);
        const unsigned char *vr = data + pos + 4;
        int64_t length, value;
        if (longForm(vr)) {
            if (pos + 12 > size)
                break;
            length = txU32(data + pos + 8);
            value = pos + 12;
            if (length == 0xFFFFFFFFu) { // undefined length: outside this reader's subset
                errSetLastError(ERRTLUNKNOWNFORMAT);
                return nullptr;
            }
        } else {
            length = txU16(data + pos + 6);
            value = pos + 8;
        }
        if (value + length > size) {
            errSetLastError(ERRTLFILEISTOSMALL);
            return nullptr;
        }
        if (group == 0x0028 && length >= 2) {
            const int v = txU16(data + value);
            if (element == 0x0002)
                samples = v;
            else if (element == 0x0010)
                height = v;
            else if (element == 0x0011)
                width = v;
            else if (element == 0x0100)
                bitsAllocated = v;
        } else if (group == 0x7FE0 && element == 0x0010) {
            pixels = data + value;
            pixelLength = length;
        }
        pos = value + length;
    }
    if (!pixels || samples < 1 || samples > 4 || bitsAllocated != 8) {
        errSetLastError(pixels ? ERRTLWRONGBITMAPFORMAT : ERRTLUNKNOWNFORMAT);
        return nullptr;
    }
    const int64_t imageSize = txImageBytes(width, height, samples);
    if (imageSize < 0)
        return nullptr;
    if (pixelLength < imageSize) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return nullptr;
    }
    txBitmap *b =
        txNewImage(TXRGB, samples * 8 == 8 ? TXLUMINANCE : -1, width, height, samples * 8, imageSize, kFile, __LINE__);
    if (!b)
        return nullptr;
    memcpy(b->image[0], pixels, static_cast<size_t>(imageSize));
    return b;
}
