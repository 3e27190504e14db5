// Internals of the texture loader shared by its sources: the process-wide
// loader state, the log helpers, tracked allocation of bitmaps and levels,
// little-endian readers and the filter entry points.
#ifndef QV_TL_LOCAL_H
#define QV_TL_LOCAL_H

#include "Base.h"
#include "TL.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

// Loader state (process-wide; the loader is single-threaded).
struct txState {
    const char *fileName = "";        // name of the file being loaded (printed by the filters)
    int level = 0;                    // verbose flag ("debug-tl", TXSETVERBOSE)
    int quality = 0;                  // 0 full size, 1 half, 2 quarter
    int flip = 0;                     // reverse the row order on load
    int byteOrder = 0;                // the `type` the caller wants
    int decompression = 1;            // DDZ: keep S3TC data compressed when the card takes it
    int dxt1 = 0, dxt3 = 0, dxt5 = 0; // the card accepts S3TC data of that kind
    int cmdParam = 0;                 // 1, 2, 4: "disable-dxt1", "disable-dxt3", "disable-dxt5"
    int jpegQuality = 75;
    int jpegBaseline = 1;
    int jpegProgressive = 1;
    int jpegOptimize = 100; // used as a flag
    int jpegSmooth = 0;
    int pngCompression = 9;
    int firstLoop = 1;                   // 1 while no load runs; 0 during the load of an alpha map
    int levelsDropped = 0;               // set by a decoder that applied the quality itself
    int maxPixels = TX_DEFAULTMAXPIXELS; // pixel budget of the decoders
    txFunctions io{};
    std::string resultText; // why the last txLoad failed ("" after one that succeeded)
};
extern txState tx;

// Largest side and level size a decoder accepts. Bounds what a lying header
// can make the loader allocate; real textures are far below both.
constexpr int TX_MAXSIDE = 32768;
constexpr int64_t TX_MAXBYTES = 1 << 30;

// Log levels: the module switch "debug-tl" (tx.level) raises the lines that
// are written always to level 2; otherwise they appear only with debug-all.
#define TX_ALWAYS (tx.level ? 2 : 0)

// Detail line of a filter: written only when the loader is verbose.
#define TX_VLOG(tag, fmt, ...)                                                                                         \
    do {                                                                                                               \
        if (tx.level)                                                                                                  \
            SYS_DbgPrintfEx(2, tag "[%s:%d:%s()] " fmt, kFile, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__);         \
    } while (0)
// Line written regardless of the verbose flag.
#define TX_LOG(tag, fmt, ...)                                                                                          \
    SYS_DbgPrintfEx(TX_ALWAYS, tag "[%s:%d:%s()] " fmt, kFile, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

// Tracked allocation with the caller's source position.
#define TX_ALLOC(size, info) txAlloc(static_cast<int64_t>(size), kFile, __LINE__, info)
#define TX_FREE(p)           txRelease(p, kFile, __LINE__)

void *txAlloc(int64_t size, const char *file, int line, const char *info);
// Releases a tracked block and clears the pointer; the last-error code is
// kept, so cleanup on a failure path never hides the failure's code.
template <class T>
inline void txRelease(T *&p, const char *file, int line)
{
    int code = errGetLastError();
    void *v = const_cast<void *>(static_cast<const void *>(p));
    _SYS_MemFree(&v, file, line);
    p = nullptr;
    errSetLastError(code);
}

// New zeroed bitmap record with type/subtype TXUNKNOWN and one level slot
// counted; null with ERRNOTENOUGHMEMORY.
txBitmap *txNewBitmap(const char *file, int line);
// Releases a bitmap without touching the error code.
void txDestroy(txBitmap *&bitmap);
// Allocates level `level` of `bytes` bytes (0 < bytes <= TX_MAXBYTES);
// false with ERRNOTENOUGHMEMORY.
bool txNewLevel(txBitmap *bitmap, int level, int64_t bytes, const char *file, int line);
// New bitmap of `type` and `subtype`, width x height at `bpp` bits a pixel,
// with level 0 of `bytes` bytes (a decoder's picture); null with
// ERRNOTENOUGHMEMORY, nothing held, when either allocation fails.
txBitmap *txNewImage(int type, int subtype, int width, int height, int bpp, int64_t bytes, const char *file, int line);
// Swaps the first and third byte of every whole STEP-byte pixel of the
// BYTES bytes at PIXELS (red first <-> blue first).
void txSwapRedBlue(unsigned char *pixels, int64_t bytes, int step);
// The subtype rule by depth: 8 bits paletted/luminance, 24 -> 0, 32 -> TXRGBA, else -1.
int txSubtypeForDepth(int bpp, bool hasPalette);
// width x height x bytesPerPixel, or -1 when a side is not in 1..TX_MAXSIDE or
// the product exceeds TX_MAXBYTES.
int64_t txPixelBytes(int64_t width, int64_t height, int64_t bytesPerPixel);
// Bytes of a decoded image of width x height pixels read from a file, as
// txPixelBytes; and the image must keep to the pixel budget. -1 with the
// code set: ERRTLUNKNOWNFORMAT for sizes no image has, ERRTLINVALIDTEXTURESIZE
// for more pixels than the budget. Decoders call it before they allocate.
int64_t txImageBytes(int64_t width, int64_t height, int64_t bytesPerPixel);

inline uint16_t txU16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t txU32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void txPut16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void txPut32(unsigned char *p, uint32_t v)
{
    txPut16(p, v);
    txPut16(p + 2, v >> 16);
}
constexpr int txFourCC(char a, char b, char c, char d)
{
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned char>(a)) |
                            (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8) |
                            (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16) |
                            (static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24));
}

// Writes the whole buffer to a file created through the file layer with
// FILE_RW. 0, or -1 with `openError` when it cannot be created, or
// ERRFILEWRITEERROR when the write fails.
int txWriteFile(const char *name, const void *data, int64_t length, int openError);
// Name of the alpha map of `name`: "_a" before the last "." ("%s_a.%s"), or
// appended when there is none; cut at 511 characters.
void txAlphaName(const char *name, char *out, size_t outSize);

// The default file functions, over the file layer (read.cpp).
extern const txFunctions txDefaultFunctions;

// Filters (one source each).
int bmpImageType(const unsigned char *data, int size);
txBitmap *bmpRead(unsigned char *data, int size);
int pngImageType(const unsigned char *data, int size);
txBitmap *pngRead(unsigned char *data, int size);
int pngWrite(const char *name, txBitmap *bitmap);
int tgaImageType(const unsigned char *data, int size);
txBitmap *tgaRead(unsigned char *data, int size);
int tgaWrite(const char *name, txBitmap *bitmap);
int jpegImageType(const unsigned char *data, int size);
txBitmap *jpegRead(unsigned char *data, int size);
int jpegWrite(const char *name, txBitmap *bitmap);
int JPGWRITE(const char *name, const unsigned char *data, int width, int height, int components);
int ddsImageType(const unsigned char *data, int size);
txBitmap *ddsRead(unsigned char *data, int size);
int ddzImageType(const unsigned char *data, int size);
txBitmap *ddzRead(unsigned char *data, int size);
int ddzWrite(const char *name, txBitmap *bitmap);
int pnmImageType(const unsigned char *data, int size);
txBitmap *pnmRead(unsigned char *data, int size);
int pnmWrite(const char *name, txBitmap *bitmap);
int check_img(const unsigned char *data, int size);
txBitmap *read_img(unsigned char *data, int size);

// S3TC block decoders: decode `width` x `height` pixels from `src` (holding
// `srcSize` bytes, enough for all blocks) into `dst` with `bpp` / 8 bytes per
// pixel (red, green, blue[, alpha]).
void dxt1Decompress(const unsigned char *src, unsigned char *dst, int width, int height, int bpp);
void dxt3Decompress(const unsigned char *src, unsigned char *dst, int width, int height, int bpp);
void dxt5Decompress(const unsigned char *src, unsigned char *dst, int width, int height, int bpp);
// Bytes of S3TC blocks for one level of w x h pixels (blockBytes 8 or 16).
int64_t txDxtLevelBytes(int64_t w, int64_t h, int blockBytes);

// The S3TC level walk shared by the DDS and DDZ readers.
struct txDxtKind {
    int fourcc;         // 0 when the code is none of DXT1/3/5
    int glFormat;       // TXDXT1, TXDXT3, TXDXT5
    int blockBytes;     // 8 for DXT1, 16 otherwise
    int bpp;            // 24 for DXT1, 32 otherwise
    int decodedSubtype; // 0 for DXT1, TXRGBA otherwise
    const char *name;   // "DXT1" ... or "unknown"
};
txDxtKind txDxtKindOf(int fourcc);
// Decodes one level of blocks into a new level of bitmap (max(64, w*h*bpp/8)
// bytes); false with ERRNOTENOUGHMEMORY.
bool txDxtDecodeLevel(txBitmap *bitmap, int level, const txDxtKind &kind, const unsigned char *blocks, int w, int h);

#endif
