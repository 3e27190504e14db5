// PNM filter: binary greymaps (P5) and pixmaps (P6) with maxval 255.
// The header is read line by line: the magic, "width height", then exactly
// "255"; lines starting with "#" and empty lines in between are skipped.
// Pixmaps are kept blue first like the other blue-first filters.
#include "TL_local.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
const char kFile[] = "pnm.cpp";
const char kComment[] = "Created by quorvane's PNM output filter";
constexpr int kMaxLine = 127;

// Next header line that is neither a comment nor empty, without its line end.
// False when the data ends or the line is longer than kMaxLine.
bool nextLine(const unsigned char *data, int size, int *pos, char *line)
{
    while (*pos < size) {
        int n = 0;
        while (*pos < size && data[*pos] != '\n') {
            if (n == kMaxLine)
                return false;
            line[n++] = static_cast<char>(data[(*pos)++]);
        }
        if (*pos >= size)
            return false; // a header line must end with a line feed
        (*pos)++;
        if (n > 0 && line[n - 1] == '\r')
            n--;
        line[n] = 0;
        if (n > 0 && line[0] != '#')
            return true;
    }
    return false;
}
// "width height" and nothing else; numbers outside the int range fail.
bool parseSize(const char *line, int *width, int *height)
{
    char *end = nullptr;
    errno = 0;
    long long w = strtoll(line, &end, 10);
    if (end == line || !isspace(static_cast<unsigned char>(*end)))
        return false;
    const char *second = end;
    long long h = strtoll(second, &end, 10);
    if (end == second || *end || errno || w < INT_MIN || w > INT_MAX || h < INT_MIN || h > INT_MAX)
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}
} // namespace

int pnmImageType(const unsigned char *data, int size)
{
    return size >= 3 && data[0] == 'P' && (data[1] == '6' || data[1] == '5') && data[2] == '\n' ? 0
                                                                                                : ERRTLUNKNOWNFORMAT;
}

txBitmap *pnmRead(unsigned char *data, int size)
{
    errClear();
    char line[kMaxLine + 1];
    int pos = 0, width = 0, height = 0;
    if (!nextLine(data, size, &pos, line) || (strcmp(line, "P5") != 0 && strcmp(line, "P6") != 0)) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return nullptr;
    }
    const bool grey = line[1] == '5';
    if (!nextLine(data, size, &pos, line) || !parseSize(line, &width, &height) || !nextLine(data, size, &pos, line) ||
        strcmp(line, "255") != 0) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return nullptr;
    }
    const int bytes = grey ? 1 : 3;
    const int64_t imageSize = txImageBytes(width, height, bytes);
    if (imageSize < 0)
        return nullptr;
    if (pos + imageSize > size) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return nullptr;
    }
    txBitmap *b = txNewImage(TXRGB, grey ? TXLUMINANCE : 0, width, height, bytes * 8, imageSize, kFile, __LINE__);
    if (!b)
        return nullptr;
    memcpy(b->image[0], data + pos, static_cast<size_t>(imageSize));
    if (!grey)
        txSwapRedBlue(b->image[0], imageSize, 3);
    TX_VLOG("[TL][pnm]", "PNM: %s\n", tx.fileName);
    TX_VLOG("[TL][pnm]", " size: %dx%d bits: %d\n", b->width, b->height, b->bpp);
    TX_VLOG("[TL][pnm]", " imagesize[0]: %lu\n", static_cast<unsigned long>(b->imagesize[0]));
    return b;
}

int pnmWrite(const char *name, txBitmap *bitmap)
{
    errClear();
    const int subtype = bitmap->type > 1 ? -1 : bitmap->subtype;
    if (subtype != 0 && subtype != 1 && subtype != 3) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return -1;
    }
    const bool grey = subtype == 3;
    const int bytes = grey ? 1 : 3;
    const int64_t imageSize = txPixelBytes(bitmap->width, bitmap->height, bytes);
    if (bitmap->bpp != bytes * 8 || imageSize < 0 || !bitmap->image[0] || bitmap->imagesize[0] < imageSize) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return -1;
    }
    char header[256];
    int headerLength = snprintf(header, sizeof header, "%s\n# %s\n%d %d\n255\n", grey ? "P5" : "P6", kComment,
                                bitmap->width, bitmap->height);
    unsigned char *file = static_cast<unsigned char *>(TX_ALLOC(headerLength + imageSize, "pnm file"));
    if (!file) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    memcpy(file, header, headerLength);
    unsigned char *pixels = file + headerLength;
    memcpy(pixels, bitmap->image[0], static_cast<size_t>(imageSize));
    if (subtype == 0) // blue first in memory, red first in the file
        txSwapRedBlue(pixels, imageSize, 3);
    TX_VLOG("[TL][pnm]", "filename ( write ): %s\n", name);
    TX_VLOG("[TL][pnm]", " size: %dx%d\n", bitmap->width, bitmap->height);
    TX_VLOG("[TL][pnm]", " bits: %d\n", bitmap->bpp);
    TX_VLOG("[TL][pnm]", " imagesize[0]: %u\n", static_cast<unsigned>(imageSize));
    TX_VLOG("[TL][pnm]", " comment: %s\n", kComment);
    int rc = txWriteFile(name, file, headerLength + imageSize, ERRFILECREATIONERROR);
    TX_FREE(file);
    return rc;
}
