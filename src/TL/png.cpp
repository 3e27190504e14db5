// PNG filter over libpng. The reader works from memory; libpng errors end the
// read through a jump back into the decoder, so a damaged file is refused
// with a code (ERRTLFILEISTOSMALL when the data ends early, else
// ERRTLUNKNOWNFORMAT). Samples that are not 8 bits are converted by libpng:
// 16-bit channels are cut to 8 bits, 1/2/4-bit grey is widened to 8-bit grey
// and 1/2/4-bit palette indices to one byte each (still paletted).
// The writer stores 8-bit RGB, RGBA and grey through the file layer;
// txWritePNG makes the same bytes with the C library's files alone, on any
// thread.
//
// Before libpng sees the data, every chunk's declared length must lie inside
// the file (ERRTLFILEISTOSMALL, with a log line naming the chunk), so no
// length it acts on asks for more than the file holds. libpng skips the
// ancillary chunks the loader never uses (text, time, physical size, ICC
// profile and the like) without keeping their contents; any it still keeps
// is limited to kChunkMax bytes. Before anything is allocated for the
// pixels, the declared size must keep to the loader's pixel budget
// (ERRTLINVALIDTEXTURESIZE) and the file's compressed image data must be
// able to hold it at all (ERRTLFILEISTOSMALL): deflate cannot expand beyond
// about 1032:1.
#include "TL_local.h"

#include <png.h>
#include <stdio.h>
#include <string.h>

namespace {
const char kFile[] = "png.cpp";
constexpr png_alloc_size_t kChunkMax = 8 << 20;

struct PngSource {
    const unsigned char *data;
    size_t size;
    size_t pos;
    bool truncated;
};

void pngError(png_structp png, png_const_charp msg)
{
    TX_VLOG("[TL][png]", " ! %s: %s\n", tx.fileName, msg);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp msg)
{
    TX_VLOG("[TL][png]", " ! warning: %s\n", msg);
}

void pngReadData(png_structp png, png_bytep out, png_size_t length)
{
    PngSource *src = static_cast<PngSource *>(png_get_io_ptr(png));
    if (length > src->size - src->pos) {
        src->truncated = true;
        png_error(png, "file ends early");
    }
    memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

struct PngSink {
    SYS_File_t *file;
};

void pngWriteData(png_structp png, png_bytep data, png_size_t length)
{
    PngSink *sink = static_cast<PngSink *>(png_get_io_ptr(png));
    if (SYS_FileWrite(sink->file, data, static_cast<int>(length)) != 0)
        png_error(png, "write error");
}

void pngFlush(png_structp) {}

uint32_t pngU32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

// Walks the chunks after the signature up to IEND, before libpng reads any:
// each chunk (length, type, data, CRC) must lie inside the file. Adds up the
// compressed image data (IDAT bytes) on the way. False, with a log line
// naming the chunk, for one whose declared length runs past the end or
// whose header is cut off; a file that simply stops between chunks is left
// to libpng, which finds it ending early.
bool pngWalkChunks(const PngSource *src, uint64_t *idatBytes)
{
    *idatBytes = 0;
    size_t pos = 8;
    while (pos < src->size) {
        const size_t left = src->size - pos;
        const unsigned char *chunk = src->data + pos;
        char name[5] = {'?', '?', '?', '?', 0};
        for (size_t i = 0; i < 4 && 4 + i < left; i++)
            name[i] = chunk[4 + i] >= 0x20 && chunk[4 + i] < 0x7F ? static_cast<char>(chunk[4 + i]) : '?';
        if (left < 12) {
            TX_LOG("[TL][png]", " ! %s: chunk %s at offset %zu is cut off (%zu of its 12 header and CRC bytes)\n",
                   tx.fileName, name, pos, left);
            return false;
        }
        const uint64_t length = pngU32(chunk);
        if (length > left - 12) {
            TX_LOG("[TL][png]", " ! %s: chunk %s at offset %zu declares %llu bytes, the file holds %zu more\n",
                   tx.fileName, name, pos, static_cast<unsigned long long>(length), left - 12);
            return false;
        }
        if (memcmp(chunk + 4, "IDAT", 4) == 0)
            *idatBytes += length;
        if (memcmp(chunk + 4, "IEND", 4) == 0)
            break;
        pos += static_cast<size_t>(12 + length);
    }
    return true;
}

// The decode proper; every allocation is hung on `result` so that a jump out
// of libpng leaves nothing behind once the caller releases it.
bool pngDecode(png_structp png, png_infop info, PngSource *src, txBitmap *b, png_bytep *&rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, src, pngReadData);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, TX_MAXSIDE, TX_MAXSIDE);
    png_set_chunk_malloc_max(png, kChunkMax);
    // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is passed over without
    // its contents being kept.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    uint64_t idatBytes = 0;
    if (!pngWalkChunks(src, &idatBytes)) {
        errSetLastError(ERRTLFILEISTOSMALL);
        return false;
    }
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (txImageBytes(width, height, 1) < 0)
        png_error(png, "image over the pixel budget");
    // The filtered rows hold at least the pixels' bits.
    const uint64_t pixelBytes =
        static_cast<uint64_t>(width) * height * static_cast<uint64_t>(depth * png_get_channels(png, info)) / 8;
    if (pixelBytes > SYS_ZMaxOriginal(idatBytes)) {
        errSetLastError(ERRTLFILEISTOSMALL);
        png_error(png, "image data too short for the declared size");
    }
    if (depth == 16)
        png_set_strip_16(png);
    if (depth < 8 && colorType == PNG_COLOR_TYPE_GRAY)
        png_set_expand_gray_1_2_4_to_8(png);
    if (depth < 8 && colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const int64_t size = txImageBytes(width, height, channels);
    if (size < 0 || rowBytes != static_cast<size_t>(width) * channels) {
        if (size >= 0)
            errSetLastError(ERRTLUNKNOWNFORMAT);
        png_error(png, "image too large");
    }
    b->type = TXBGR;
    b->width = static_cast<int>(width);
    b->height = static_cast<int>(height);
    b->bpp = channels * 8;
    b->subtype = txSubtypeForDepth(b->bpp, colorType == PNG_COLOR_TYPE_PALETTE);
    if (!txNewLevel(b, 0, size, kFile, __LINE__))
        png_error(png, "out of memory");
    rows = static_cast<png_bytep *>(TX_ALLOC(static_cast<int64_t>(height) * sizeof(png_bytep), "png rows"));
    if (!rows) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < height; y++)
        rows[y] = b->image[0] + static_cast<size_t>(y) * rowBytes;

    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp plte = nullptr;
        int entries = 0;
        b->palette = static_cast<unsigned char *>(TX_ALLOC(256 * 4, "png palette"));
        if (!b->palette) {
            errSetLastError(ERRNOTENOUGHMEMORY);
            png_error(png, "out of memory");
        }
        if (png_get_PLTE(png, info, &plte, &entries) & PNG_INFO_PLTE)
            for (int i = 0; i < entries && i < 256; i++) {
                b->palette[4 * i] = plte[i].red;
                b->palette[4 * i + 1] = plte[i].green;
                b->palette[4 * i + 2] = plte[i].blue;
            }
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}
} // namespace

int pngImageType(const unsigned char *data, int size)
{
    return size >= 4 && data[0] == 0x89 && data[1] == 0x50 && data[2] == 0x4E && data[3] == 0x47 ? 0
                                                                                                 : ERRTLUNKNOWNFORMAT;
}

txBitmap *pngRead(unsigned char *data, int size)
{
    errClear();
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        errSetLastError(size < 8 ? ERRTLFILEISTOSMALL : ERRTLUNKNOWNFORMAT);
        return nullptr;
    }
    txBitmap *b = txNewBitmap(kFile, __LINE__);
    if (!b)
        return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        txDestroy(b);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    PngSource src{data, static_cast<size_t>(size), 8, false};
    png_bytep *rows = nullptr;
    bool ok = pngDecode(png, info, &src, b, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (rows)
        TX_FREE(rows);
    if (!ok) {
        int code = errGetLastError();
        txDestroy(b);
        errSetLastError(src.truncated ? ERRTLFILEISTOSMALL : code ? code : ERRTLUNKNOWNFORMAT);
        return nullptr;
    }
    TX_VLOG("[TL][png]", " size: %dx%d bits: %d\n", b->width, b->height, b->bpp);
    return b;
}

namespace {
// The encoding both writers share: 8 bits a sample, no interlacing, libpng's
// default filters, the rows as they are; the caller has set where the bytes go.
bool pngEncodeRows(png_structp png, png_infop info, const unsigned char *pixels, int width, int height, int colorType,
                   int channels, bool bgr, int level)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_compression_level(png, level < 0 ? 0 : level > 9 ? 9 : level);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (bgr)
        png_set_bgr(png);
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
    for (int y = 0; y < height; y++)
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * row));
    png_write_end(png, info);
    return true;
}

// The thread-safe writer's libpng callbacks: no log, no loader state.
void pngQuietError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void pngQuietWarning(png_structp, png_const_charp) {}
} // namespace

int pngWrite(const char *name, txBitmap *bitmap)
{
    errClear();
    TX_VLOG("[TL][png]", "PNG write: %s\n", name);
    TX_VLOG("[TL][png]", " size: %dx%d %dbits\n", bitmap->width, bitmap->height, bitmap->bpp);
    TX_VLOG("[TL][png]", " type: %d subtype: %d\n", bitmap->type, bitmap->subtype);
    int colorType, channels;
    bool bgr = false;
    switch (bitmap->type > 1 ? -2 : bitmap->subtype) {
        case 0: colorType = PNG_COLOR_TYPE_RGB, channels = 3, bgr = true; break;
        case 1: colorType = PNG_COLOR_TYPE_RGB, channels = 3; break;
        case 2: colorType = PNG_COLOR_TYPE_RGB_ALPHA, channels = 4, bgr = true; break;
        case 3: colorType = PNG_COLOR_TYPE_GRAY, channels = 1; break;
        default: errSetLastError(ERRTLWRONGBITMAPTYPE); return -1;
    }
    int64_t bytes = txPixelBytes(bitmap->width, bitmap->height, channels);
    if (bitmap->bpp != channels * 8 || bytes < 0 || !bitmap->image[0] || bitmap->imagesize[0] < bytes) {
        errSetLastError(ERRTLWRONGBITMAPTYPE);
        return -1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) {
        errSetLastError(10000);
        return -1;
    }
    png_infop info = png_create_info_struct(png);
    PngSink sink{info ? SYS_FileOpen(name, FILE_RW) : nullptr};
    if (!info || !sink.file) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        errSetLastError(ERRFILECREATIONERROR);
        return -1;
    }
    png_set_write_fn(png, &sink, pngWriteData, pngFlush);
    bool ok = pngEncodeRows(png, info, bitmap->image[0], bitmap->width, bitmap->height, colorType, channels, bgr,
                            tx.pngCompression);
    png_destroy_write_struct(&png, &info);
    SYS_FileClose(sink.file);
    errClear();
    if (!ok) {
        errSetLastError(ERRFILEWRITEERROR);
        return -1;
    }
    return 0;
}

int txWritePNG(const char *name, const unsigned char *pixels, int width, int height, int channels, int level)
{
    int colorType;
    switch (channels) {
        case 1: colorType = PNG_COLOR_TYPE_GRAY; break;
        case 3: colorType = PNG_COLOR_TYPE_RGB; break;
        case 4: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
        default: return -1;
    }
    if (!name || !pixels || txPixelBytes(width, height, channels) < 0)
        return -1;
    FILE *f = fopen(name, "wb");
    if (!f)
        return -1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (info) {
        png_init_io(png, f);
        ok = pngEncodeRows(png, info, pixels, width, height, colorType, channels, false, level);
    }
    if (png)
        png_destroy_write_struct(&png, info ? &info : nullptr);
    const bool closed = fclose(f) == 0;
    if (!ok || !closed) {
        remove(name);
        return -1;
    }
    return 0;
}
