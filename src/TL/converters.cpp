// Pixel converters. All work on level 0 only (txBGR2RGB on every level) and
// replace its buffer; the old buffer is released only once the new one
// exists, so a failed conversion leaves the bitmap as it was.
#include "TL_local.h"

#include <string.h>

namespace {
// Changes the depth, channel order, brightness or size of a bitmap's pixels in memory. The depth
// changes share convertLevel0, which checks the level, allocates the result, runs a small
// per-pixel function and hands the buffer to replaceLevel0. Its callers then set bpp and subtype
// themselves, and only after success, so the fields keep matching the pixels. The functions that
// return int give 0 for success and -1 with an error code set, while txIntensity leaves its source
// alone and returns a new bitmap.
const char kFile[] = "converters.cpp";

// Level 0 holds at least width x height pixels of `bytes` bytes.
bool levelHolds(const txBitmap *b, int bytes)
{
    // The cast makes the product 64-bit, so large sides cannot overflow it. A buffer larger than
    // needed passes, because txDxtDecodeLevel asks for at least 64 bytes even for a 1x1 level.
    return b->image[0] && b->width > 0 && b->height > 0 &&
           static_cast<int64_t>(b->width) * b->height * bytes <= b->imagesize[0];
}

// Replaces level 0 by a new buffer of `size` bytes.
void replaceLevel0(txBitmap *b, unsigned char *data, int64_t size)
{
    // Pointers taken from the old level are dead after this. Width, height and bpp are left to the
    // caller, and the size must fit an int.
    TX_FREE(b->image[0]);
    b->image[0] = data;
    b->imagesize[0] = static_cast<int>(size);
}

// Shared body of the depth changes: new level 0 of width x height x outBytes
// where every pixel is made by `fn(src, dst)` from inBytes source bytes.
template <class F>
int convertLevel0(txBitmap *b, int inBytes, int outBytes, F fn)
{
    if (!levelHolds(b, inBytes)) {
        errSetLastError(ERRTLWRONGBITMAPFORMAT);
        return -1;
    }
    // For a 2x2 image going from 24 to 32 bits this is 4 pixels, read from 12 bytes and written to
    // 16.
    int64_t pixels = static_cast<int64_t>(b->width) * b->height;
    unsigned char *out = static_cast<unsigned char *>(TX_ALLOC(pixels * outBytes, "converted level"));
    if (!out) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    // Source and target are separate buffers, so widening a pixel cannot overwrite source bytes
    // that are still to be read.
    const unsigned char *src = b->image[0];
    for (int64_t i = 0; i < pixels; i++)
        fn(src + i * inBytes, out + i * outBytes);
    // The bitmap owns the new buffer from here on. Spare bytes behind the last source pixel are
    // not carried over.
    replaceLevel0(b, out, pixels * outBytes);
    return 0;
}
} // namespace

// Works in place on each level that has a buffer, with a pixel step of 3 or 4 bytes. Paletted and
// grey images are refused because they have fewer than 24 bits. The type field is left as it was.
int txBGR2RGB(txBitmap *bitmap)
{
    errClear();
    if (!bitmap || bitmap->type == TXCOMPRESSED || bitmap->bpp < 24) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return -1;
    }
    int step = bitmap->bpp / 8;
    // The second bound caps the index even when mipmap claims more levels.
    for (int level = 0; level < bitmap->mipmap && level < TX_MAXLEVELS; level++) {
        if (bitmap->image[level])
            txSwapRedBlue(bitmap->image[level], bitmap->imagesize[level], step);
    }
    return 0;
}

// A bitmap that is not 32-bit, or is compressed, counts as success and stays untouched, so callers
// need not test the depth first.
int tx32to24(txBitmap *bitmap)
{
    errClear();
    if (!bitmap) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (bitmap->bpp != 32 || bitmap->type == TXCOMPRESSED)
        return 0;
    // The first three bytes keep their order and the fourth is dropped.
    if (convertLevel0(bitmap, 4, 3, [](const unsigned char *s, unsigned char *d) { memcpy(d, s, 3); }))
        return -1;
    bitmap->bpp = 24;
    bitmap->subtype = 0;
    return 0;
}

// Counterpart of tx32to24, with the same silent success for other depths. The added fourth byte is
// 255, which is fully opaque.
int tx24to32(txBitmap *bitmap)
{
    errClear();
    if (!bitmap) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (bitmap->bpp != 24 || bitmap->type == TXCOMPRESSED)
        return 0;
    if (convertLevel0(bitmap, 3, 4, [](const unsigned char *s, unsigned char *d) {
            memcpy(d, s, 3);
            d[3] = 255;
        }))
        return -1;
    bitmap->bpp = 32;
    return 0;
}

// Keeps one byte of each pixel as grey. The channel is a byte position in stored order, so the
// colour it selects depends on the bitmap's channel order; the fourth byte of a 32-bit pixel
// cannot be chosen.
int tx24to8(txBitmap *bitmap, int channel)
{
    errClear();
    if (!bitmap || bitmap->bpp < 24 || bitmap->bpp % 8 || bitmap->type == TXCOMPRESSED) {
        errSetLastError(ERRTLWRONGBITMAPFORMAT);
        return -1;
    }
    if (channel < 0 || channel > 2) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (convertLevel0(bitmap, bitmap->bpp / 8, 1,
                      [channel](const unsigned char *s, unsigned char *d) { *d = s[channel]; }))
        return -1;
    bitmap->bpp = 8;
    bitmap->subtype = TXLUMINANCE;
    return 0;
}

// Repeats each byte three times, so 90 becomes 90, 90, 90. The value is taken as grey and no
// palette is consulted.
int tx8to24(txBitmap *bitmap)
{
    errClear();
    if (!bitmap || bitmap->bpp != 8) {
        errSetLastError(ERRTLWRONGBITMAPFORMAT);
        return -1;
    }
    if (convertLevel0(bitmap, 1, 3, [](const unsigned char *s, unsigned char *d) { d[0] = d[1] = d[2] = *s; }))
        return -1;
    bitmap->bpp = 24;
    bitmap->subtype = 0;
    return 0;
}

// The caller owns the returned bitmap. It holds one byte per pixel, and a fourth source byte is
// stepped over.
txBitmap *txIntensity(const txBitmap *bitmap, int weighted)
{
    errClear();
    if (!bitmap) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return nullptr;
    }
    int step = bitmap->bpp / 8;
    if (bitmap->bpp < 24 || bitmap->type == TXCOMPRESSED || !levelHolds(bitmap, step)) {
        errSetLastError(ERRTLWRONGBITMAPFORMAT);
        return nullptr;
    }
    txBitmap *out = txNewBitmap(kFile, __LINE__);
    if (!out)
        return nullptr;
    // Only size and level are filled in; the other fields stay 0 as callers expect.
    out->type = 0;
    out->subtype = 0;
    out->mipmap = 0;
    out->width = bitmap->width;
    out->height = bitmap->height;
    int64_t pixels = static_cast<int64_t>(bitmap->width) * bitmap->height;
    if (!txNewLevel(out, 0, pixels, kFile, __LINE__)) {
        txDestroy(out);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    const unsigned char *s = bitmap->image[0];
    unsigned char *d = out->image[0];
    for (int64_t i = 0; i < pixels; i++, s += step) {
        unsigned b0 = s[0], b1 = s[1], b2 = s[2];
        // The weights add up to 256, so the shift by 8 keeps the result within 0 to 255. Bytes 10,
        // 20, 30 give 4640 >> 8 = 18 weighted and 60 / 3 = 20 as a plain average.
        d[i] = static_cast<unsigned char>(weighted ? (77 * b0 + 150 * b1 + 29 * b2) >> 8 : (b0 + b1 + b2) / 3);
    }
    return out;
}

// Palette entries are four bytes apart and the fourth is skipped; the byte order of the palette is
// kept. The output needs 3 * count bytes, and the palette must reach the highest index used.
void txPalette8toRBG24(const unsigned char *indices, unsigned char *out, int count, const unsigned char *palette)
{
    for (int i = 0; i < count; i++) {
        const unsigned char *e = palette + 4 * indices[i];
        out[3 * i] = e[0];
        out[3 * i + 1] = e[1];
        out[3 * i + 2] = e[2];
    }
}

// Flips every byte of level 0 in place, a fourth channel included, so a second call restores the
// image.
int txInvert(txBitmap *bitmap)
{
    errClear();
    if (!bitmap || !bitmap->image[0]) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    for (int i = 0; i < bitmap->imagesize[0]; i++)
        bitmap->image[0][i] = static_cast<unsigned char>(~bitmap->image[0][i]);
    return 0;
}

int txScale(txBitmap *bitmap, int w, int h)
{
    errClear();
    TX_LOG("[TL]", "!!! --- scale to %dx%d\n", w, h);
    if (!bitmap || w <= 0 || h <= 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (w > bitmap->width && h > bitmap->height) {
        TX_LOG("[TL]", "!!! Magnify ... please implement me.\n");
        return 0;
    }
    if (w > bitmap->width || h > bitmap->height) {
        TX_LOG("[TL]", "!!! Scale ... please implement me.\n");
        return 0;
    }
    const int c = bitmap->bpp / 8;
    if (bitmap->type == TXCOMPRESSED || bitmap->bpp % 8 || c < 1 || c > 4 || !levelHolds(bitmap, c)) {
        errSetLastError(ERRTLWRONGBITMAPFORMAT);
        return -1;
    }
    // Every byte of a pixel is summed as a channel: one for grey, three for
    // RGB, four for RGBA, and two for 2-byte pixels (never past the pixel).
    const int channels = c;
    // Each target pixel has five 32-bit words: up to four channel sums, then at index 4 the number
    // of source pixels added. The sums are never cleared here, so they rely on TX_ALLOC returning
    // zeroed memory.
    const int64_t targets = static_cast<int64_t>(w) * h;
    uint32_t *acc = static_cast<uint32_t *>(TX_ALLOC(targets * 5 * sizeof(uint32_t), "txScale sums"));
    unsigned char *out = static_cast<unsigned char *>(TX_ALLOC(targets * c, "scaled level"));
    // Either allocation may have succeeded alone, so each is released separately; the bitmap is
    // still unchanged.
    if (!acc || !out) {
        if (acc)
            TX_FREE(acc);
        if (out)
            TX_FREE(out);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    // Target pixels per source pixel: going from 4 to 2 columns gives 0.5, so columns 0 and 1 land
    // in target 0, and 2 and 3 in target 1.
    const float fx = 1.0f / (static_cast<float>(bitmap->width) / static_cast<float>(w));
    const float fy = 1.0f / (static_cast<float>(bitmap->height) / static_cast<float>(h));
    const unsigned char *src = bitmap->image[0];
    for (int y = 0; y < bitmap->height; y++) {
        int ty = static_cast<int>(static_cast<float>(y) * fy);
        // Float rounding could reach h itself, which would index past the sums; the column below
        // is clamped for the same reason.
        if (ty >= h)
            ty = h - 1;
        for (int x = 0; x < bitmap->width; x++, src += c) {
            int tx_ = static_cast<int>(static_cast<float>(x) * fx);
            if (tx_ >= w)
                tx_ = w - 1;
            uint32_t *a = acc + (static_cast<int64_t>(ty) * w + tx_) * 5;
            for (int k = 0; k < channels; k++)
                a[k] += src[k];
            a[4]++;
        }
    }
    for (int64_t t = 0; t < targets; t++) {
        const uint32_t *a = acc + t * 5;
        // Turns the sums into averages, with a guard against dividing by zero. Values 10, 20, 30
        // and 41 average 25.25 and are stored as 25.
        float inv = a[4] ? 1.0f / static_cast<float>(a[4]) : 0.0f;
        for (int k = 0; k < c; k++) {
            float v = k < channels ? static_cast<float>(a[k]) * inv : 0.0f;
            out[t * c + k] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    TX_FREE(acc);
    // The new size is set last because the loops above still walk the source by its old width and
    // height.
    replaceLevel0(bitmap, out, targets * c);
    bitmap->width = w;
    bitmap->height = h;
    return 0;
}
