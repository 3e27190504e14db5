// PNG files built chunk by chunk, for readers' tests that need chunks no
// encoder writes: lengths that lie, large ancillary chunks, private ones.
#ifndef QV_TEST_PNG_CHUNKS_H
#define QV_TEST_PNG_CHUNKS_H

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qvtest {

inline void AppendBe32(std::vector<uint8_t> &to, uint32_t v)
{
    for (int k = 3; k >= 0; k--)
        to.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// One chunk: length, type, data, CRC of type and data.
inline std::vector<uint8_t> PngChunk(const char *type, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> c;
    AppendBe32(c, static_cast<uint32_t>(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), 4);
    if (!data.empty())
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    AppendBe32(c, static_cast<uint32_t>(crc));
    return c;
}

// A 2 x 2 8-bit grey image (pixels 10, 20 / 30, 40) with EXTRA chunks between
// IHDR and IDAT.
inline std::vector<uint8_t> PngGrey2x2(const std::vector<std::vector<uint8_t>> &extra = {})
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    std::vector<uint8_t> ihdr;
    AppendBe32(ihdr, 2);
    AppendBe32(ihdr, 2);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    const std::vector<uint8_t> head = PngChunk("IHDR", ihdr);
    png.insert(png.end(), head.begin(), head.end());
    for (const auto &c : extra)
        png.insert(png.end(), c.begin(), c.end());
    const Bytef rows[] = {0, 10, 20, 0, 30, 40}; // filter byte, two pixels
    std::vector<uint8_t> idat(64);
    uLongf length = static_cast<uLongf>(idat.size());
    compress(idat.data(), &length, rows, sizeof rows);
    idat.resize(length);
    for (const auto &c : {PngChunk("IDAT", idat), PngChunk("IEND", {})})
        png.insert(png.end(), c.begin(), c.end());
    return png;
}

} // namespace qvtest

#endif
