// DDS input filter (S3TC: DXT1, DXT3, DXT5) and the S3TC block decoders
// shared with the DDZ filter. Data of another kind (uncompressed, DX10, ATI)
// is refused with ERRTLUNKNOWNFORMAT. Level sizes are checked against the
// file before any block is touched.
//
// Decoding follows S3TC with these fixed choices: endpoints widened by shifts
// only; four-colour blocks (2a+b+1)/3 and (a+2b+1)/3; DXT1 blocks whose first
// colour is not greater than the second use (a+b)/2 and (a+2b+1)/3 with
// alpha 0; DXT3/DXT5 colour blocks always use four colours.
#include "TL_local.h"

#include <string.h>

namespace {
// Turns a DDS file held in memory into a bitmap whose levels are either the original S3TC blocks
// or decoded pixels. ddsRead takes the format from txDxtKindOf, lays out and checks the level
// positions, then copies each wanted level or passes it to txDxtDecodeLevel. That picks one of
// three decompressors, which all walk the image through forEachBlock and differ only in how they
// find a pixel's colour and alpha. The shared tx settings decide which levels are skipped and
// which formats stay compressed, and the number skipped is written back to tx.levelsDropped.
const char kFile[] = "dds.cpp";
constexpr int kHeader = 128;

// Expands a 565 colour to red, green, blue.
void color565(uint16_t c, int rgb[3])
{
    // The low bits stay 0 after the shifts, so the brightest values are 248, 252 and 248 rather
    // than 255.
    rgb[0] = ((c >> 11) & 31) << 3;
    rgb[1] = ((c >> 5) & 63) << 2;
    rgb[2] = (c & 31) << 3;
}

// The four colours (rgba) of a colour block; `dxt1` enables the
// three-colour mode.
void colorTable(const unsigned char *block, bool dxt1, int table[4][4])
{
    uint16_t c0 = txU16(block), c1 = txU16(block + 2);
    color565(c0, table[0]);
    color565(c1, table[1]);
    // All alphas start opaque; only the last entry can be changed, at the end.
    table[0][3] = table[1][3] = table[2][3] = table[3][3] = 255;
    for (int k = 0; k < 3; k++) {
        int a = table[0][k], b = table[1][k];
        // The order of the two raw 16-bit values selects the mode. With channel values a = 248 and
        // b = 0, four-colour mode gives 165 and 83, the other mode 124 and 83.
        if (!dxt1 || c0 > c1) {
            table[2][k] = (2 * a + b + 1) / 3;
            table[3][k] = (a + 2 * b + 1) / 3;
        } else {
            table[2][k] = (a + b) / 2;
            table[3][k] = (a + 2 * b + 1) / 3;
        }
    }
    if (dxt1 && c0 <= c1)
        table[3][3] = 0;
}

// Walks the blocks of a w x h image; `pixel(block, i, out)` writes pixel i
// (0..15, row-major) of a block. Pixels past the image edge are not written.
template <class F>
void forEachBlock(const unsigned char *src, unsigned char *dst, int width, int height, int blockBytes, int pixelBytes,
                  F pixel)
{
    // Rounds up so that a partly used block at the edge counts: a width of 5 takes 2 blocks. The
    // source pointer moves past such blocks in full, while the target rows are packed without
    // padding.
    const int bw = (width + 3) / 4, bh = (height + 3) / 4;
    for (int by = 0; by < bh; by++)
        for (int bx = 0; bx < bw; bx++, src += blockBytes)
            for (int i = 0; i < 16; i++) {
                // Pixel 6 of a block, for example, is column 2 of row 1.
                int x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                if (x < width && y < height)
                    pixel(src, i, dst + (static_cast<size_t>(y) * width + x) * pixelBytes);
            }
}

// Writes the alpha only for 4-byte pixels. DXT1 is decoded to 3 bytes by txDxtKindOf's table, so
// there a transparent entry shows up as its plain colour.
void putPixel(unsigned char *out, const int rgba[4], int alpha, int pixelBytes)
{
    out[0] = static_cast<unsigned char>(rgba[0]);
    out[1] = static_cast<unsigned char>(rgba[1]);
    out[2] = static_cast<unsigned char>(rgba[2]);
    if (pixelBytes == 4)
        out[3] = static_cast<unsigned char>(alpha);
}
} // namespace

// A block is 8 bytes: two endpoint colours, then 32 bits holding a 2-bit table index per pixel,
// pixel 0 in the lowest bits. Pixel 5 is therefore found by shifting right by 10.
void dxt1Decompress(const unsigned char *src, unsigned char *dst, int width, int height, int bpp)
{
    const int d = bpp / 8;
    TX_LOG("[TL][dds]", "wxh %dx%d\n", width, height);
    TX_LOG("[TL][dds]", "d: %d\n", d);
    forEachBlock(src, dst, width, height, 8, d, [d](const unsigned char *block, int i, unsigned char *out) {
        int table[4][4];
        colorTable(block, true, table);
        int index = (txU32(block + 4) >> (2 * i)) & 3;
        putPixel(out, table[index], table[index][3], d);
    });
}

// A block is 16 bytes, with alpha in the first 8 and a colour block in the last 8.
void dxt3Decompress(const unsigned char *src, unsigned char *dst, int width, int height, int bpp)
{
    const int d = bpp / 8;
    forEachBlock(src, dst, width, height, 16, d, [d](const unsigned char *block, int i, unsigned char *out) {
        int table[4][4];
        colorTable(block + 8, false, table);
        int index = (txU32(block + 12) >> (2 * i)) & 3;
        // Each byte holds two 4-bit alphas, the even pixel in the low half. Multiplying by 17
        // spreads 0..15 evenly over 0..255, as 15 * 17 = 255.
        int alpha = ((block[i / 2] >> (4 * (i & 1))) & 15) * 17;
        putPixel(out, table[index], alpha, d);
    });
}

// The first 8 bytes of a block hold two alpha endpoints and sixteen 3-bit indices; the colour
// block follows.
void dxt5Decompress(const unsigned char *src, unsigned char *dst, int width, int height, int bpp)
{
    const int d = bpp / 8;
    forEachBlock(src, dst, width, height, 16, d, [d](const unsigned char *block, int i, unsigned char *out) {
        int a[8];
        a[0] = block[0];
        a[1] = block[1];
        // A larger first endpoint gives six steps in between: 255 and 0 yield 219 as the first.
        // Otherwise there are four steps, and entries 6 and 7 are fixed at 0 and 255.
        if (a[0] > a[1]) {
            for (int k = 1; k <= 6; k++)
                a[k + 1] = ((7 - k) * a[0] + k * a[1] + 3) / 7;
        } else {
            for (int k = 1; k <= 4; k++)
                a[k + 1] = ((5 - k) * a[0] + k * a[1] + 2) / 5;
            a[6] = 0;
            a[7] = 255;
        }
        // The indices are gathered into one 48-bit number because some straddle a byte boundary:
        // pixel 2 uses bits 6 to 8.
        uint64_t bits = 0;
        for (int k = 0; k < 6; k++)
            bits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
        int alpha = a[(bits >> (3 * i)) & 7];
        int table[4][4];
        colorTable(block + 8, false, table);
        int index = (txU32(block + 12) >> (2 * i)) & 3;
        putPixel(out, table[index], alpha, d);
    });
}

// A side counts as at least one block, even when it has been shifted down to 0. A 10x6 DXT1 level
// takes 3 * 2 * 8 = 48 bytes.
int64_t txDxtLevelBytes(int64_t w, int64_t h, int blockBytes)
{
    int64_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    return (bw < 1 ? 1 : bw) * (bh < 1 ? 1 : bh) * blockBytes;
}

// Gives the block size, the decoded depth and the subtype for each supported code. A fourcc of 0
// in the result marks an unknown format, and callers must test it before decoding.
txDxtKind txDxtKindOf(int fourcc)
{
    if (fourcc == txFourCC('D', 'X', 'T', '1'))
        return {fourcc, TXDXT1, 8, 24, 0, "DXT1"};
    if (fourcc == txFourCC('D', 'X', 'T', '3'))
        return {fourcc, TXDXT3, 16, 32, TXRGBA, "DXT3"};
    if (fourcc == txFourCC('D', 'X', 'T', '5'))
        return {fourcc, TXDXT5, 16, 32, TXRGBA, "DXT5"};
    return {0, 0, 16, 32, -1, "unknown"};
}

// The caller must already have checked that the blocks hold txDxtLevelBytes for this size. Sides
// of 0, as small levels produce, are raised to 1.
bool txDxtDecodeLevel(txBitmap *bitmap, int level, const txDxtKind &kind, const unsigned char *blocks, int w, int h)
{
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    int64_t bytes = static_cast<int64_t>(w) * h * kind.bpp / 8;
    // At least 64 bytes are requested, so a small level's buffer can be larger than its pixels: a
    // 1x1 DXT1 level needs only 3.
    if (!txNewLevel(bitmap, level, bytes < 64 ? 64 : bytes, kFile, __LINE__))
        return false;
    if (kind.glFormat == TXDXT1)
        dxt1Decompress(blocks, bitmap->image[level], w, h, kind.bpp);
    else if (kind.glFormat == TXDXT3)
        dxt3Decompress(blocks, bitmap->image[level], w, h, kind.bpp);
    else
        dxt5Decompress(blocks, bitmap->image[level], w, h, kind.bpp);
    return true;
}

// The size test comes first so that a short buffer is not read past its end.
int ddsImageType(const unsigned char *data, int size)
{
    return size >= 4 && memcmp(data, "DDS ", 4) == 0 ? 0 : ERRTLUNKNOWNFORMAT;
}

txBitmap *ddsRead(unsigned char *data, int size)
{
    errClear();
    if (size < kHeader) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return nullptr;
    }
    const uint32_t height = txU32(data + 12);
    const uint32_t width = txU32(data + 16);
    uint32_t levels = txU32(data + 28);
    const txDxtKind kind = txDxtKindOf(static_cast<int>(txU32(data + 84)));
    // A level count of 0 still means the main image is there.
    if (levels == 0)
        levels = 1;
    TX_VLOG("[TL][dds]", "DDS: %s\n", tx.fileName);
    TX_VLOG("[TL][dds]", " size: %dx%d bits: %d (%s)\n", static_cast<int>(width), static_cast<int>(height), kind.bpp,
            kind.name);
    TX_VLOG("[TL][dds]", " mipmap level: %d\n", static_cast<int>(levels));
    TX_VLOG("[TL][dds]", " size: %d\n", size - kHeader);
    if (!kind.fourcc) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return nullptr;
    }
    // Sized at 4 bytes per pixel whatever the format, which covers the largest decoded form.
    if (txImageBytes(width, height, 4) < 0)
        return nullptr;
    // The levels the file holds: at most 13, and none once both sides are 0.
    int count = 0;
    int64_t offsets[TX_MAXLEVELS], sizes[TX_MAXLEVELS];
    int64_t pos = kHeader;
    // Only positions are computed here. An 8x4 image has at most four levels: 8x4, 4x2, 2x1 and
    // 1x0.
    for (uint32_t i = 0; i < levels && count < TX_MAXLEVELS; i++) {
        int64_t w = static_cast<int64_t>(width) >> i, h = static_cast<int64_t>(height) >> i;
        if (w == 0 && h == 0)
            break;
        offsets[count] = pos;
        sizes[count] = txDxtLevelBytes(w, h, kind.blockBytes);
        pos += sizes[count++];
    }
    // The levels lie back to back, so this one test of the end position covers them all. A 16x16
    // DXT1 file with two levels needs 128 + 128 + 32 = 288 bytes.
    if (pos > size) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return nullptr;
    }
    int drop = 0;
    // Quality 1 skips the largest level and higher values skip two, but at least one level is
    // always kept: with two levels and quality 2, only one is dropped.
    if (count > 1 && tx.quality > 0)
        drop = tx.quality == 1 ? 1 : 2;
    if (drop > count - 1)
        drop = count - 1;
    tx.levelsDropped = drop;

    const bool keep = (kind.glFormat == TXDXT1 && tx.dxt1) || (kind.glFormat == TXDXT3 && tx.dxt3) ||
                      (kind.glFormat == TXDXT5 && tx.dxt5);
    TX_VLOG("[TL][dds]", " decode: %s\n", keep ? "no" : "yes");

    txBitmap *b = txNewBitmap(kFile, __LINE__);
    if (!b)
        return nullptr;
    b->fourcc = kind.fourcc;
    b->bpp = kind.bpp;
    // The bitmap takes the size of the first level kept. A side that shifts down to 0 becomes 1,
    // so 4x1 with one level dropped is 2x1.
    b->width = static_cast<int>(width >> drop) ? static_cast<int>(width >> drop) : 1;
    b->height = static_cast<int>(height >> drop) ? static_cast<int>(height >> drop) : 1;
    b->mipmap = count - drop;
    b->type = keep ? TXCOMPRESSED : TXBGR;
    b->subtype = keep ? kind.glFormat : kind.decodedSubtype;
    // Here i counts levels in the file and level counts them in the bitmap, whose level 0 is the
    // first one not dropped.
    for (int i = drop; i < count; i++) {
        const int level = i - drop;
        const unsigned char *blocks = data + offsets[i];
        bool ok;
        if (keep) {
            ok = txNewLevel(b, level, sizes[i], kFile, __LINE__);
            if (ok)
                memcpy(b->image[level], blocks, static_cast<size_t>(sizes[i]));
        } else {
            ok = txDxtDecodeLevel(b, level, kind, blocks, static_cast<int>(width >> i), static_cast<int>(height >> i));
        }
        // One failed level gives up the whole bitmap, including the levels already filled.
        if (!ok) {
            txDestroy(b);
            return nullptr;
        }
    }
    return b;
}
