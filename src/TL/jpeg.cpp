// JPEG filter over the IJG library (version 62 API). The reader takes the
// whole file from memory; data that ends before the image does is an error
// (ERRTLFILEISTOSMALL), not a grey tail. Other library errors end the read
// through a jump back into the decoder with ERRNOTENOUGHMEMORY, after the
// library has printed its message. CMYK files are refused.
//
// The declared size is checked right after the header, before the library
// sets up its buffers: it must keep to the loader's pixel budget
// (ERRTLINVALIDTEXTURESIZE), and a Huffman-coded first scan must have at
// least one bit per 8 x 8 block in the bytes that follow (ERRTLFILEISTOSMALL).
// Entropy data cut short by a marker is the same as data that ends early:
// the library's warning about it ends the read. The library's own memory is
// limited to what an image of the budget needs (kLibraryBytesPerPixel per
// pixel); beyond that it fails instead of allocating. The writer stores
// RGB or grey files; a bitmap with alpha also writes the alpha as a grey
// companion file "name_a.ext", which the loader merges back.
#include "TL_local.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <jpeglib.h>
#include <jerror.h>

namespace {
const char kFile[] = "jpeg.cpp";
// Coefficients of three full-resolution components (2 bytes each) for a
// progressive image, with room for the library's smaller buffers; never less
// than kLibraryMinBytes, so that a small budget still reads small images.
constexpr int64_t kLibraryBytesPerPixel = 8;
constexpr int64_t kLibraryMinBytes = 16 << 20;

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    bool endOfData;
    void (*defaultEmit)(j_common_ptr, int);
};

void jpegErrorExit(j_common_ptr cinfo)
{
    JpegError *err = reinterpret_cast<JpegError *>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    longjmp(err->jump, 1);
}

// Warnings pass as the library has them, except the one for entropy data that
// runs into a marker before the image is complete: that file ended early.
void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    JpegError *err = reinterpret_cast<JpegError *>(cinfo->err);
    if (level < 0 && err->mgr.msg_code == JWRN_HIT_MARKER) {
        err->endOfData = true;
        longjmp(err->jump, 1);
    }
    err->defaultEmit(cinfo, level);
}

// Lower bound of the 8 x 8 blocks the first scan codes: every block of each
// component it covers.
int64_t firstScanBlocks(const jpeg_decompress_struct *cinfo)
{
    int64_t blocks = 0;
    for (int i = 0; i < cinfo->comps_in_scan; i++)
        blocks +=
            static_cast<int64_t>(cinfo->cur_comp_info[i]->width_in_blocks) * cinfo->cur_comp_info[i]->height_in_blocks;
    return blocks;
}

// Memory source: the whole buffer is handed over at once; asking for more
// means the file ended early.
void srcInit(j_decompress_ptr) {}
boolean srcFill(j_decompress_ptr cinfo)
{
    (reinterpret_cast<JpegError *>(cinfo->err))->endOfData = true;
    ERREXIT(cinfo, JERR_INPUT_EOF);
    return FALSE;
}
void srcSkip(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr *src = cinfo->src;
    if (count <= 0)
        return;
    if (static_cast<size_t>(count) > src->bytes_in_buffer)
        srcFill(cinfo);
    src->next_input_byte += count;
    src->bytes_in_buffer -= count;
}
void srcTerm(j_decompress_ptr) {}

bool jpegDecode(jpeg_decompress_struct *cinfo, JpegError *err, jpeg_source_mgr *src, unsigned char *data, int size,
                txBitmap *b)
{
    if (setjmp(err->jump))
        return false;
    jpeg_create_decompress(cinfo);
    const int64_t libraryMax = std::max(static_cast<int64_t>(tx.maxPixels) * kLibraryBytesPerPixel, kLibraryMinBytes);
    cinfo->mem->max_memory_to_use = static_cast<long>(libraryMax);
    src->init_source = srcInit;
    src->fill_input_buffer = srcFill;
    src->skip_input_data = srcSkip;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = srcTerm;
    src->next_input_byte = data;
    src->bytes_in_buffer = static_cast<size_t>(size);
    cinfo->src = src;
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        errSetLastError(ERRTLUNKNOWNFORMAT);
        return false;
    }
    if (txImageBytes(cinfo->image_width, cinfo->image_height, 1) < 0)
        return false;
    // Huffman codes are at least one bit long, and a sequential scan or the
    // first (DC) scan of a progressive image codes every block it covers.
    if (!cinfo->arith_code && cinfo->Ss == 0 &&
        firstScanBlocks(cinfo) > 8 * static_cast<int64_t>(src->bytes_in_buffer)) {
        err->endOfData = true;
        return false;
    }
    cinfo->out_color_space = cinfo->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(cinfo);
    const int comps = cinfo->output_components;
    const int64_t bytes = txImageBytes(cinfo->output_width, cinfo->output_height, comps);
    if (bytes < 0)
        return false;
    b->type = TXBGR;
    b->width = static_cast<int>(cinfo->output_width);
    b->height = static_cast<int>(cinfo->output_height);
    b->bpp = comps * 8;
    b->subtype = txSubtypeForDepth(b->bpp, false);
    if (!txNewLevel(b, 0, bytes, kFile, __LINE__))
        return false;
    const size_t rowBytes = static_cast<size_t>(b->width) * comps;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = b->image[0] + cinfo->output_scanline * rowBytes;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// Destination over the file layer, through a fixed buffer.
struct JpegSink {
    jpeg_destination_mgr mgr;
    SYS_File_t *file;
    JOCTET buffer[16384];
};
void dstInit(j_compress_ptr cinfo)
{
    JpegSink *s = reinterpret_cast<JpegSink *>(cinfo->dest);
    s->mgr.next_output_byte = s->buffer;
    s->mgr.free_in_buffer = sizeof s->buffer;
}
boolean dstEmpty(j_compress_ptr cinfo)
{
    JpegSink *s = reinterpret_cast<JpegSink *>(cinfo->dest);
    if (SYS_FileWrite(s->file, s->buffer, static_cast<int>(sizeof s->buffer)) != 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    s->mgr.next_output_byte = s->buffer;
    s->mgr.free_in_buffer = sizeof s->buffer;
    return TRUE;
}
void dstTerm(j_compress_ptr cinfo)
{
    JpegSink *s = reinterpret_cast<JpegSink *>(cinfo->dest);
    int left = static_cast<int>(sizeof s->buffer - s->mgr.free_in_buffer);
    if (left > 0 && SYS_FileWrite(s->file, s->buffer, left) != 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

bool jpegEncode(jpeg_compress_struct *cinfo, JpegError *err, JpegSink *sink, const unsigned char *data, int width,
                int height, int components)
{
    if (setjmp(err->jump))
        return false;
    jpeg_create_compress(cinfo);
    sink->mgr.init_destination = dstInit;
    sink->mgr.empty_output_buffer = dstEmpty;
    sink->mgr.term_destination = dstTerm;
    cinfo->dest = &sink->mgr;
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = components;
    cinfo->in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(cinfo);
    int quality = tx.jpegQuality < 0 ? 0 : tx.jpegQuality > 100 ? 100 : tx.jpegQuality;
    jpeg_set_quality(cinfo, quality, tx.jpegBaseline ? TRUE : FALSE);
    cinfo->optimize_coding = tx.jpegOptimize ? TRUE : FALSE;
    cinfo->smoothing_factor = tx.jpegSmooth < 0 ? 0 : tx.jpegSmooth > 100 ? 100 : tx.jpegSmooth;
    if (tx.jpegProgressive)
        jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * components;
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(data + cinfo->next_scanline * rowBytes);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}
} // namespace

int jpegImageType(const unsigned char *data, int size)
{
    return size >= 10 && memcmp(data + 6, "JFIF", 4) == 0 ? 0 : ERRTLUNKNOWNFORMAT;
}

txBitmap *jpegRead(unsigned char *data, int size)
{
    errClear();
    txBitmap *b = txNewBitmap(kFile, __LINE__);
    if (!b)
        return nullptr;
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_source_mgr src;
    memset(&cinfo, 0, sizeof cinfo);
    memset(&src, 0, sizeof src);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.defaultEmit = err.mgr.emit_message;
    err.mgr.emit_message = jpegEmitMessage;
    err.endOfData = false;
    bool ok = jpegDecode(&cinfo, &err, &src, data, size, b);
    int code = errGetLastError();
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        txDestroy(b);
        errSetLastError(err.endOfData ? ERRTLFILEISTOSMALL : code ? code : ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    TX_VLOG("[TL][jpeg]", "JPEG: %s\n", tx.fileName);
    TX_VLOG("[TL][jpeg]", " size: %dx%d bits: %d\n", b->width, b->height, b->bpp);
    TX_VLOG("[TL][jpeg]", " imagesize[0]: %lu\n", static_cast<unsigned long>(b->imagesize[0]));
    return b;
}

int JPGWRITE(const char *name, const unsigned char *data, int width, int height, int components)
{
    errClear();
    TX_VLOG("[TL][jpeg]", "JPEG name: %s\n", name);
    TX_VLOG("[TL][jpeg]", " size: %dx%d %dbits\n", width, height, components * 8);
    JpegSink *sink = static_cast<JpegSink *>(TX_ALLOC(sizeof(JpegSink), "jpeg sink"));
    if (!sink) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    sink->file = SYS_FileOpen(name, FILE_RW);
    if (!sink->file) {
        TX_FREE(sink);
        errSetLastError(ERRFILECREATIONERROR);
        return -1;
    }
    jpeg_compress_struct cinfo;
    JpegError err;
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    bool ok = jpegEncode(&cinfo, &err, sink, data, width, height, components);
    jpeg_destroy_compress(&cinfo);
    SYS_FileClose(sink->file);
    TX_FREE(sink);
    errClear();
    if (!ok) {
        errSetLastError(ERRFILEWRITEERROR);
        return -1;
    }
    return 0;
}

int jpegWrite(const char *name, txBitmap *bitmap)
{
    errClear();
    static const int kDepth[] = {24, 24, 32, 8};
    if (bitmap->type > 1 || bitmap->subtype < 0 || bitmap->subtype > 3 || bitmap->bpp != kDepth[bitmap->subtype] ||
        bitmap->width > JPEG_MAX_DIMENSION || bitmap->height > JPEG_MAX_DIMENSION) {
        errSetLastError(ERRTLWRONGBITMAPTYPE);
        return -1;
    }
    const int inBytes = bitmap->bpp / 8;
    const int64_t pixels = static_cast<int64_t>(bitmap->width) * bitmap->height;
    if (txPixelBytes(bitmap->width, bitmap->height, inBytes) < 0 || !bitmap->image[0] ||
        bitmap->imagesize[0] < pixels * inBytes) {
        errSetLastError(ERRTLWRONGBITMAPTYPE);
        return -1;
    }
    if (bitmap->subtype == 1 || bitmap->subtype == 3)
        return JPGWRITE(name, bitmap->image[0], bitmap->width, bitmap->height, inBytes);

    // Blue-first pixels (subtype 0 and 2) become red-first in a scratch copy;
    // the alpha bytes of subtype 2 follow as a grey file.
    unsigned char *rgb = static_cast<unsigned char *>(TX_ALLOC(pixels * 3, "jpeg scratch"));
    if (!rgb) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    const unsigned char *s = bitmap->image[0];
    for (int64_t i = 0; i < pixels; i++, s += inBytes) {
        rgb[3 * i] = s[2];
        rgb[3 * i + 1] = s[1];
        rgb[3 * i + 2] = s[0];
    }
    int rc = JPGWRITE(name, rgb, bitmap->width, bitmap->height, 3);
    if (rc == 0 && bitmap->subtype == 2) {
        for (int64_t i = 0; i < pixels; i++)
            rgb[i] = bitmap->image[0][4 * i + 3];
        char alphaName[512];
        txAlphaName(name, alphaName, sizeof alphaName);
        rc = JPGWRITE(alphaName, rgb, bitmap->width, bitmap->height, 1);
    }
    TX_FREE(rgb);
    return rc;
}
