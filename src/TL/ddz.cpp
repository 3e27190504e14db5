// DDZ filter: the system's own zlib-packed form of S3TC DDS data.
//
// Layout (little-endian, no padding): tag "DDZ " or "QVZ " (written: "QVZ "),
// width u16, height u16, four-character code ("DXT1"/"DXT3"/"DXT5"), level
// count u16; then per level a signed 32-bit length n and the level's blocks:
// a compressed block of the file layer's format (SYS_ZCompress) of n bytes
// when n > 0, else -n bytes stored as they are.
//
// Every level record is checked against the file and every level must hold
// exactly the block bytes its size calls for; anything else is refused.
#include "TL_local.h"

#include <string.h>

namespace {
const char kFile[] = "ddz.cpp";
constexpr int kHeader = 14;

// One level record's blocks: either pointing into the file (stored) or a new
// inflated buffer that the caller releases.
struct LevelData {
    const unsigned char *bytes = nullptr;
    unsigned char *owned = nullptr;
    int64_t size = 0;
};

// Reads the record at *pos; false with a code when it does not fit the file
// or does not inflate. A packed record must announce `want` bytes, so a lying
// block header never leads to a large allocation.
bool readLevel(const unsigned char *data, int64_t size, int64_t *pos, bool inflate, int64_t want, LevelData *out)
{
    if (*pos + 4 > size) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return false;
    }
    const int64_t n = static_cast<int32_t>(txU32(data + *pos));
    *pos += 4;
    const int64_t length = n > 0 ? n : -n;
    if (*pos + length > size) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return false;
    }
    const unsigned char *p = data + *pos;
    *pos += length;
    if (n <= 0 || !inflate) {
        out->bytes = p;
        out->size = n > 0 ? -1 : length; // a packed record that is only skipped has no size
        return true;
    }
    if (length < SYS_ZBLOCK_HEADER || txU32(p) != want) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return false;
    }
    void *result = nullptr;
    unsigned int resultLength = 0;
    if (SYS_ZUncompressBlock(p, static_cast<unsigned int>(length), &result, &resultLength) != 0) {
        int code = errGetLastError();
        errSetLastError(code ? code : ERRSTREAMERROR);
        return false;
    }
    out->owned = static_cast<unsigned char *>(result);
    out->bytes = out->owned;
    out->size = resultLength;
    return true;
}
} // namespace

int ddzImageType(const unsigned char *data, int size)
{
    return size >= 4 && (memcmp(data, "DDZ ", 4) == 0 || memcmp(data, "QVZ ", 4) == 0) ? 0 : ERRTLUNKNOWNFORMAT;
}

txBitmap *ddzRead(unsigned char *data, int size)
{
    errClear();
    if (size < kHeader) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return nullptr;
    }
    const int width = txU16(data + 4);
    const int height = txU16(data + 6);
    const txDxtKind kind = txDxtKindOf(static_cast<int>(txU32(data + 8)));
    int levels = txU16(data + 12);
    if (levels == 0)
        levels = 1;
    TX_VLOG("[TL][ddz]", "DDS: %s\n", tx.fileName);
    TX_VLOG("[TL][ddz]", " size: %dx%d bits: %d (%s)\n", width, height, kind.bpp, kind.name);
    TX_VLOG("[TL][ddz]", " mipmap level: %d\n", levels);
    TX_VLOG("[TL][ddz]", " size: %d\n", size - kHeader);
    if (!kind.fourcc || width < 1 || height < 1) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return nullptr;
    }
    if (txImageBytes(width, height, 4) < 0)
        return nullptr;
    // Levels that exist for this size: at most 13, none once both sides are 0.
    int count = 0;
    while (count < levels && count < TX_MAXLEVELS && ((width >> count) || (height >> count)))
        count++;
    int drop = 0;
    if (count > 1 && tx.quality > 0)
        drop = tx.quality == 1 ? 1 : 2;
    if (drop > count - 1)
        drop = count - 1;
    tx.levelsDropped = drop;

    const bool cardTakes = (kind.glFormat == TXDXT1 && tx.dxt1) || (kind.glFormat == TXDXT3 && tx.dxt3) ||
                           (kind.glFormat == TXDXT5 && tx.dxt5);
    const bool keep = tx.decompression && cardTakes;
    TX_VLOG("[TL][ddz]", " decode: %s\n", keep ? "no" : "yes");

    txBitmap *b = txNewBitmap(kFile, __LINE__);
    if (!b)
        return nullptr;
    b->fourcc = 0;
    b->bpp = kind.bpp;
    b->width = (width >> drop) ? (width >> drop) : 1;
    b->height = (height >> drop) ? (height >> drop) : 1;
    b->mipmap = count - drop;
    b->type = keep ? TXCOMPRESSED : TXBGR;
    b->subtype = keep ? kind.glFormat : kind.decodedSubtype;

    int64_t pos = kHeader;
    for (int i = 0; i < count; i++) {
        const int w = width >> i, h = height >> i;
        const int64_t want = txDxtLevelBytes(w, h, kind.blockBytes);
        LevelData level;
        if (!readLevel(data, size, &pos, i >= drop, want, &level)) {
            txDestroy(b);
            return nullptr;
        }
        if (i < drop)
            continue;
        bool ok = level.size == want;
        if (!ok)
            errSetLastError(ERRTLFILEISTOSMALL);
        if (ok && keep) {
            ok = txNewLevel(b, i - drop, want, kFile, __LINE__);
            if (ok)
                memcpy(b->image[i - drop], level.bytes, static_cast<size_t>(want));
        } else if (ok) {
            ok = txDxtDecodeLevel(b, i - drop, kind, level.bytes, w, h);
        }
        if (level.owned)
            TX_FREE(level.owned);
        if (!ok) {
            txDestroy(b);
            return nullptr;
        }
    }
    return b;
}

int ddzWrite(const char *name, txBitmap *bitmap)
{
    errClear();
    const txDxtKind kind = txDxtKindOf(bitmap->fourcc);
    if (bitmap->source != TXDDS || bitmap->type != TXCOMPRESSED || !kind.fourcc || bitmap->mipmap < 1 ||
        bitmap->mipmap > TX_MAXLEVELS || bitmap->width < 1 || bitmap->width > 0xFFFF || bitmap->height < 1 ||
        bitmap->height > 0xFFFF) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return -1;
    }
    TX_VLOG("[TL][ddz]", " write : %s\n", name);
    TX_VLOG("[TL][ddz]", "  - size : %dx%d\n", bitmap->width, bitmap->height);
    TX_VLOG("[TL][ddz]", "  - mipmap level: %d\n", bitmap->mipmap);
    TX_VLOG("[TL][ddz]", "  - fourcc : %s\n", kind.name);

    // Worst case: every level stored raw after its length.
    int64_t room = kHeader;
    for (int i = 0; i < bitmap->mipmap; i++) {
        if (!bitmap->image[i] || bitmap->imagesize[i] <= 0) {
            errSetLastError(ERRTLUNKNOWNFORMAT);
            return -1;
        }
        room += 4 + bitmap->imagesize[i];
    }
    unsigned char *file = static_cast<unsigned char *>(TX_ALLOC(room, "ddz file"));
    if (!file) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    memcpy(file, "QVZ ", 4);
    txPut16(file + 4, bitmap->width);
    txPut16(file + 6, bitmap->height);
    txPut32(file + 8, static_cast<uint32_t>(bitmap->fourcc));
    txPut16(file + 12, bitmap->mipmap);
    int64_t pos = kHeader, raw = 0;
    for (int i = 0; i < bitmap->mipmap; i++) {
        const int levelSize = bitmap->imagesize[i];
        void *block = nullptr;
        unsigned int blockLength = 0;
        raw += levelSize;
        if (SYS_ZCompress(bitmap->image[i], static_cast<unsigned int>(levelSize), &block, &blockLength) == 0 &&
            static_cast<int64_t>(blockLength) < levelSize) {
            txPut32(file + pos, blockLength);
            memcpy(file + pos + 4, block, blockLength);
            pos += 4 + blockLength;
            TX_VLOG("[TL][ddz]", "  - level %d : %d -> %d (%.2f%%)\n", i, levelSize, static_cast<int>(blockLength),
                    100.0 * blockLength / levelSize);
        } else {
            txPut32(file + pos, static_cast<uint32_t>(-levelSize));
            memcpy(file + pos + 4, bitmap->image[i], levelSize);
            pos += 4 + levelSize;
            TX_VLOG("[TL][ddz]", "  - level %d : not compressed\n", i);
        }
        if (block)
            TX_FREE(block);
    }
    TX_VLOG("[TL][ddz]", "  - compressed : %.2f%%\n", raw ? 100.0 * (pos - kHeader) / raw : 0.0);
    int rc = txWriteFile(name, file, pos, ERRFILENOTOPEN);
    TX_FREE(file);
    return rc;
}
