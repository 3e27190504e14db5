// TL: the texture loader of the quorvane application framework.
//
// Turns an image file (BMP, PNG, TGA, JPEG, DDS, DDZ, PNM, DICOM) into an
// in-memory bitmap, txBitmap, and writes bitmaps back (PNG, TGA, JPEG, DDZ,
// PNM). A filter is picked by the file's first bytes; every loaded image then
// goes through the same post-processing: merging of a separate alpha map
// ("name_a.ext"), byte order, row order and quality reduction. No GL here.
//
// Depends on Base (log, errors, tracked memory, switches, file layer and the
// compression block format), libpng, libjpeg and zlib.
// Switches read by txInit: "debug-tl" (verbose), "disable-dxt1",
// "disable-dxt3", "disable-dxt5".
//
// Conventions: every public call clears the last error on entry; on failure
// it sets a code (errSetLastError) and returns -1 or null. Bitmaps, their
// levels and their palettes are tracked allocations owned by the holder of the
// bitmap and released with txFree.
#ifndef QV_TL_H
#define QV_TL_H

#include <stdint.h>

#include <string>

#include "base_core.h" // SYS_SWITCH_t

// --- bitmap arrangement tags (txBitmap.type and .subtype) -------------------
#define TXUNKNOWN    -1
#define TXUNKNOW     TXUNKNOWN
#define TXRGB        0 // type: blue, green, red bytes (TGA, BMP, PNM, DICOM)
#define TXBGR        1 // type: red, green, blue bytes (PNG, JPEG, decoded DDS/DDZ)
#define TXRGBA       2 // subtype: four bytes per pixel, alpha last
#define TXLUMINANCE  3 // subtype: one grey byte per pixel
#define TXPALETTED   4 // subtype: one palette index per pixel
#define TXCOMPRESSED 5 // type: S3TC blocks kept compressed

// --- format types of the filters (txBitmap.source, txSave's type) -----------
#define TXTGA   0
#define TXJPEG  1
#define TXBMP   2
#define TXPNG   3
#define TXDDS   4
#define TXDDZ   5
#define TXPPM   6
#define TXDICOM 7

// --- options of txOptions ------------------------------------------------------
#define TXDECOMPRESSDDS   0
#define TXSETVERBOSE      1
#define TXSETQUALITY      2
#define TXSETBYTEORDER    3
#define TXHORIZONTALFLIP  4
#define TXJPEGBASELINE    5
#define TXJPEGPROGRESSIVE 6
#define TXJPEGOPTIMIZE    7
#define TXJPEGSMOOTH      8
#define TXJPEGQUALITY     9
#define TXSETRESIZE       10 // not accepted
#define TXSETPNGCOMP      11
#define TXGETBYTEORDER    12    // query: returns the byte order
#define TXSETMAXPIXELS    13    // pixel budget of the decoders (value: pixels, at least 1)
#define TXGETMAXPIXELS    14    // query: returns the pixel budget
#define TXGETPNGCOMP      15    // query: returns the PNG compression level (TXSETPNGCOMP)
#define TXDXT1            33776 // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
#define TXDXT3            33778 // GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
#define TXDXT5            33779 // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT

// Values of TXDECOMPRESSDDS and TXSETQUALITY.
#define TXDECOMPRESS   0
#define TXNODECOMPRESS 1
#define TXHQUALITY     0
#define TXMQUALITY     1
#define TXLQUALITY     2

#define TX_MAXLEVELS 13

// The decoders' pixel budget unless a caller sets another (TXSETMAXPIXELS):
// 64 megapixels, an 8192 x 8192 image. A file whose image (its first level)
// declares more pixels is refused with ERRTLINVALIDTEXTURESIZE before
// anything is allocated for it.
#define TX_DEFAULTMAXPIXELS (64 * 1024 * 1024)

// One image of up to 13 levels. All integers are 32-bit signed.
typedef struct txBitmap {
    int type;    // TXRGB, TXBGR, TXCOMPRESSED or TXUNKNOWN
    int subtype; // 0, TXRGBA, TXLUMINANCE, TXPALETTED, -1; GL format for TXCOMPRESSED
    int source;  // format type of the filter that decoded the file
    int fourcc;  // "DXT1"/"DXT3"/"DXT5" as little-endian value for DDS data, else 0
    int width;   // size of level 0 in pixels
    int height;
    int bpp;                            // bits per pixel of the decoded levels (24 for DXT1, 32 for DXT3/5)
    int mipmap;                         // number of levels stored in image
    unsigned char *palette;             // 256 entries of 4 bytes, or null
    int imagesize[TX_MAXLEVELS];        // byte size of each level
    unsigned char *image[TX_MAXLEVELS]; // rows top to bottom, no row padding
} txBitmap;

// One format filter. The recogniser returns 0 when it knows the data; it is
// given the byte count so that it never looks past a short file.
typedef struct tx_register_t {
    int type;              // format type (TXTGA ...)
    const char *name;      // description
    const char *type_name; // display name
    int (*image_type)(const unsigned char *data, int size);
    txBitmap *(*decoder)(unsigned char *data, int size);
    int (*encoder)(const char *name, txBitmap *bitmap); // null: read-only format
} tx_register_t;

// The loader's file access; replaceable through txInit.
typedef struct txFunctions {
    int (*Open)(const char *name); // 0 on success
    unsigned char *(*Read)(void);  // whole file in a new tracked buffer, or null
    int (*FSize)(void);            // size of the open file
    void (*Close)(void);
    int (*FExist)(const char *name); // size of the named file, -1 if missing
} txFunctions;

// Installs the file functions (the default set, over the file layer, when
// null) and reads the switches. Returns 0.
int txInit(const txFunctions *functions);

// Loads an image: new bitmap owned by the caller, or null with the code of
// the failing step (ERRFILENOTFOUND, ERRFILEREADERROR, ERRTLUNKNOWNFORMAT,
// the decoder's code, ERRNOTENOUGHMEMORY). An image over the pixel budget
// gives ERRTLINVALIDTEXTURESIZE; a file too short for what its header
// declares (a compressed stream included) ERRTLFILEISTOSMALL.
txBitmap *txLoad(const char *name);

// Writes the bitmap with the encoder of format type `type`. 0 on success;
// -1 with ERRTLUNKNOWNFORMAT when that format cannot be written, else the
// encoder's result and code.
int txSave(int type, const char *name, txBitmap *bitmap);

// Writes WIDTH x HEIGHT pixels of 8-bit grey (CHANNELS 1), RGB (3) or RGBA
// (4), rows from the top without padding, as the PNG file NAME at compression
// LEVEL (0..9): the bytes txSave(TXPNG, ...) writes of such a picture at that
// level. Unlike txSave it keeps to the C library's files and touches nothing
// shared (not the file layer and its error callback, not the last-error code,
// not the log, not the loader's settings), so any thread may call it at any
// time. 0, or -1 when the file cannot be written (a file begun is removed).
int txWritePNG(const char *name, const unsigned char *pixels, int width, int height, int channels, int level);

// Releases the bitmap, its levels and palette, and clears *bitmap. -1 with
// ERRWRONGPARAMETER when there is no bitmap.
int txFree(txBitmap **bitmap);

// New bitmap with the same fields and its own copies of every level and of
// the palette. Null with ERRTLBITMAPNOTFOUND (no bitmap) or
// ERRNOTENOUGHMEMORY.
txBitmap *txDup(const txBitmap *bitmap);

// The first filter that recognises `size` bytes of data, or null with
// ERRTLUNKNOWNFORMAT.
const tx_register_t *txImageType(const void *data, int size);

// Sets an option (TXSETQUALITY ...). 0, the byte order for the query 12, the
// pixel budget for the query 14, or -1 with ERRWRONGPARAMETER for an unknown
// option or a budget below 1.
int txOptions(int option, int value);

// New zero-filled single-level bitmap: type 0/1 24 bits, 2 32 bits, 3 8 bits.
// Null with ERRWRONGPARAMETER for another type or a size that is not
// positive; ERRNOTENOUGHMEMORY.
txBitmap *txCreateDummy(int type, int width, int height);

int txGetDepth(const txBitmap *bitmap); // bpp, 0 for null
// Data and byte size of a level; null / -1 with ERRWRONGPARAMETER when the
// bitmap or the level does not exist.
unsigned char *txGetImage(const txBitmap *bitmap, int level);
int txGetImageSize(const txBitmap *bitmap, int level);
int txGetVersion(void); // 96
int txGetResult(void);  // the last error code
// Why the last txLoad failed, as a sentence that a message can carry after
// the file's name ("File not found.", "Damaged Portable Network Graphics
// format (PNG) file: it is shorter than its header says (120 bytes).", "Not
// an image of a format the loader knows (it starts with 47 49 46 38)."); ""
// after a load that succeeded. The failure is also logged with the name.
const char *txGetResultText(void);

// Merges the first channel of `map`'s level 0 into the alpha bytes of
// `bitmap` (widened to 32 bits first when it has 24); subtype becomes TXRGBA.
// -1 with ERRTLERRORALPHACHANNELMERGING when either is compressed, the image
// is under 24 bits, the map is not 8/24/32 bits or has fewer pixels.
int txAddAlphaChannel(txBitmap *bitmap, const txBitmap *map);

// --- converters: level 0 only unless stated; 0 or -1 ----------------------
// Swaps the first and third byte of every pixel of every level. Refuses
// bitmaps under 24 bits with ERRTLUNKNOWNFORMAT. `type` is not changed.
int txBGR2RGB(txBitmap *bitmap);
int tx32to24(txBitmap *bitmap); // drops the fourth byte; no-op unless 32 bits
int tx24to32(txBitmap *bitmap); // adds alpha 255; no-op unless 24 bits
// Keeps byte `channel` (0..2) of every pixel: 8 bits, TXLUMINANCE.
// ERRTLWRONGBITMAPFORMAT under 24 bits, ERRWRONGPARAMETER for a bad channel.
int tx24to8(txBitmap *bitmap, int channel);
int tx8to24(txBitmap *bitmap); // grey to three equal bytes; ERRTLWRONGBITMAPFORMAT unless 8 bits
// New 8-bit bitmap of the pixels' intensity: (77 b0 + 150 b1 + 29 b2) >> 8
// when `weighted`, else the mean of the first three bytes.
txBitmap *txIntensity(const txBitmap *bitmap, int weighted);
// Expands count index bytes through a 256 x 4-byte palette into 3-byte pixels.
void txPalette8toRBG24(const unsigned char *indices, unsigned char *out, int count, const unsigned char *palette);
// Box-average shrink to w x h (both not larger than the bitmap). Growing
// leaves the bitmap as it is (result 0). -1 with ERRWRONGPARAMETER for sizes
// that are not positive, ERRTLWRONGBITMAPFORMAT for compressed data or a
// depth that is not 8..32 bits, ERRNOTENOUGHMEMORY.
int txScale(txBitmap *bitmap, int w, int h);
int txInvert(txBitmap *bitmap); // bitwise complement of every byte
// Reverses the row order of `rows` rows of `rowBytes` bytes in place (GL's
// bottom-up rows to a bitmap's top-down ones); false (ERRNOTENOUGHMEMORY)
// when the scratch row cannot be had.
bool txFlipRows(unsigned char *data, int rows, int rowBytes);

// --- binding layer ---------------------------------------------------------
// TXLOAD and TXSAVE take the program's counted strings (cut to 255).
txBitmap *TXLOAD(const char *name);
int TXSAVE(int type, const char *name, txBitmap *bitmap);

txBitmap *TXLOAD(const std::string &name);
int TXSAVE(int type, const std::string &name, txBitmap *bitmap);

// Registers "Texture loader ..." (txInit with the default file functions) and
// "Uninit texture loader ..." at level SYS_TL. Called once by the main
// program before SYS_SYSINIT. Declares TL_SWITCHES.
void TL_Register(void);
// The switches read here ("debug-tl", "disable-dxt1/3/5"), for SYS_CfgDeclare.
extern const SYS_SWITCH_t TL_SWITCHES[];

#endif
