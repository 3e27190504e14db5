// Compressed blocks over zlib, and the CRC-32 / Adler-32 checksums.
//
// A compressed block is a 12-byte header (original size, compressed length,
// CRC-32 of the compressed bytes; little-endian u32) followed by a zlib
// stream. Pack archives use it for their catalog and compressed entries; the
// DDZ image format for its levels. Decoding checks the header against the
// bytes really present and the decoded size against the original size, so a
// damaged block is refused instead of being trusted.
#include "file_local.h"

#include <string.h>
#include <zlib.h>

namespace {

// Deflate level for later compressions (0..9).
int z_level = Z_BEST;

} // namespace

int SYS_ZSetCompLevel(int level)
{
    errClear();
    if (level < Z_NOCOMPRESSION || level > Z_BEST) {
        errSetLastError(ERROUTOFRANGE);
        return -1;
    }
    z_level = level;
    return 0;
}

int SYS_ZCompress(const void *data, unsigned int length, void **result, unsigned int *result_length)
{
    errClear();
    if (!data || length == 0 || !result || !result_length) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }

    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, z_level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        errSetLastError(ERRSTREAMERROR);
        return -1;
    }

    // Room for the stream: the classic 0.1% + 12 estimate, never less than
    // what zlib itself guarantees to be enough.
    uLong room = static_cast<uLong>(static_cast<double>((static_cast<float>(length) * 1.001f)) + 0.5) + 12;
    uLong bound = deflateBound(&zs, length);
    if (room < bound)
        room = bound;
    if (room > 0xFFFFFFFFu - SYS_ZBLOCK_HEADER) {
        deflateEnd(&zs);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }

    unsigned char *block = static_cast<unsigned char *>(FILE_MEMGET(SYS_ZBLOCK_HEADER + room, "z: compressed block"));
    if (!block) {
        deflateEnd(&zs);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }

    zs.next_in = static_cast<Bytef *>(const_cast<void *>(data));
    zs.avail_in = length;
    zs.next_out = block + SYS_ZBLOCK_HEADER;
    zs.avail_out = static_cast<uInt>(room);
    int ret = deflate(&zs, Z_FINISH);
    uLong n = zs.total_out;
    deflateEnd(&zs);
    if (ret != Z_STREAM_END) {
        FILE_MEMFREE(&block);
        errSetLastError(ERRSTREAMERROR);
        return -1;
    }

    SYS_FilePutU32(block, length);
    SYS_FilePutU32(block + 4, static_cast<uint32_t>(n));
    SYS_FilePutU32(block + 8, static_cast<uint32_t>(crc32(0L, block + SYS_ZBLOCK_HEADER, static_cast<uInt>(n))));
    *result = block;
    *result_length = static_cast<unsigned int>(SYS_ZBLOCK_HEADER + n);
    return 0;
}

int SYS_ZUncompressBlock(const void *block, unsigned int block_length, void **result, unsigned int *result_length)
{
    errClear();
    if (!block || !result || !result_length) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    const unsigned char *b = static_cast<const unsigned char *>(block);
    if (block_length < SYS_ZBLOCK_HEADER) {
        errSetLastError(ERRSTREAMERROR);
        return -1;
    }
    uint32_t original = SYS_FileGetU32(b);
    uint32_t n = SYS_FileGetU32(b + 4);
    if (n > block_length - SYS_ZBLOCK_HEADER || original > SYS_ZMaxOriginal(n)) {
        errSetLastError(ERRSTREAMERROR);
        return -1;
    }

    // One spare byte so that an empty original still has a buffer.
    unsigned char *out =
        static_cast<unsigned char *>(FILE_MEMGET(static_cast<size_t>(original) + 1, "z: uncompressed block"));
    if (!out) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }

    z_stream zs;
    memset(&zs, 0, sizeof zs);
    zs.next_in = const_cast<Bytef *>(b + SYS_ZBLOCK_HEADER);
    zs.avail_in = n;
    if (inflateInit(&zs) != Z_OK) {
        FILE_MEMFREE(&out);
        errSetLastError(ERRSTREAMERROR);
        return -1;
    }
    zs.next_out = out;
    zs.avail_out = original;
    int ret = Z_OK;
    while (ret == Z_OK && zs.avail_in > 0)
        ret = inflate(&zs, Z_SYNC_FLUSH);
    // The stream must end exactly at the original size: a header that claims
    // more (or less) than the data holds is a damaged block.
    bool ok = ret == Z_STREAM_END && zs.total_out == original;
    inflateEnd(&zs);
    if (!ok) {
        FILE_MEMFREE(&out);
        errSetLastError(ERRSTREAMERROR);
        return -1;
    }
    *result = out;
    *result_length = original;
    return 0;
}

int SYS_ZUncompress(const void *block, void **result, unsigned int *result_length)
{
    errClear();
    if (!block || !result || !result_length) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    // Without a length from the caller the block's own length field is all
    // there is to go by.
    uint64_t length =
        static_cast<uint64_t>(SYS_ZBLOCK_HEADER) + SYS_FileGetU32(static_cast<const unsigned char *>(block) + 4);
    if (length > 0xFFFFFFFFu) {
        errSetLastError(ERRSTREAMERROR);
        return -1;
    }
    return SYS_ZUncompressBlock(block, static_cast<unsigned int>(length), result, result_length);
}

long SYS_ZCrc32(const void *data, unsigned int length)
{
    errClear();
    if (!data || length == 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return static_cast<long>(crc32(0L, static_cast<const Bytef *>(data), length));
}

long SYS_ZAdler(const void *data, unsigned int length)
{
    errClear();
    if (!data || length == 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    return static_cast<long>(adler32(1L, static_cast<const Bytef *>(data), length));
}
