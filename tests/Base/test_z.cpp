// Compressed blocks and checksums: round trips, the block header, the
// compression level, and damaged blocks that must be refused, not trusted.
#include "test_file_support.h"

#include <zlib.h>

namespace {

using filetest::le32;
using filetest::noise;
using filetest::sampleText;

uint32_t u32(const std::string &s, size_t at)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data()) + at;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

std::string compress(const std::string &data)
{
    return filetest::zblock(data);
}

// Decodes with the bounded decoder; returns the error code (0 on success).
int uncompress(const std::string &block, std::string *out)
{
    void *res = reinterpret_cast<void *>(1);
    unsigned int len = 12345;
    int rc = SYS_ZUncompressBlock(block.data(), static_cast<unsigned>(block.size()), &res, &len);
    int code = errGetLastError();
    if (rc == 0) {
        out->assign(static_cast<const char *>(res), len);
        _SYS_MemFree(&res, "test", 0);
        return 0;
    }
    EXPECT_EQ(-1, rc);
    return code;
}

class ZRoundTrip : public ::testing::TestWithParam<std::pair<const char *, std::string>> {};

TEST_P(ZRoundTrip, CompressThenUncompressGivesTheInputAndAnHonestHeader)
{
    const std::string &input = GetParam().second;
    std::string block = compress(input);
    ASSERT_GE(block.size(), 12u);
    EXPECT_EQ(input.size(), u32(block, 0));
    EXPECT_EQ(block.size() - 12, u32(block, 4));
    // Third field: CRC-32 of the compressed bytes, as SYS_ZCrc32 computes it.
    EXPECT_EQ(static_cast<long>(u32(block, 8)),
              SYS_ZCrc32(block.data() + 12, static_cast<unsigned>(block.size() - 12)));
    // The payload is a zlib stream with its RFC 1950 header (deflate, 32K window).
    EXPECT_EQ(0x78, static_cast<unsigned char>(block[12]));

    std::string back;
    ASSERT_EQ(0, uncompress(block, &back));
    EXPECT_EQ(input, back);

    // The unbounded decoder reads the same block the same way.
    void *res = nullptr;
    unsigned int len = 0;
    ASSERT_EQ(0, SYS_ZUncompress(block.data(), &res, &len));
    EXPECT_EQ(input, std::string(static_cast<const char *>(res), len));
    _SYS_MemFree(&res, "test", 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ZRoundTrip,
                         ::testing::Values(std::make_pair("one_byte", std::string("x")),
                                           std::make_pair("text", sampleText(5000)),
                                           std::make_pair("noise", noise(70000)),
                                           std::make_pair("zeros_1MB", std::string(1 << 20, '\0'))),
                         [](const auto &row) { return std::string(row.param.first); });

TEST(ZCompress, RefusesMissingArguments)
{
    const char data[] = "abc";
    void *out = nullptr;
    unsigned int len = 0;
    struct Case {
        const void *data;
        unsigned int length;
        void **out;
        unsigned int *len;
    } cases[] = {{nullptr, 3, &out, &len}, {data, 0, &out, &len}, {data, 3, nullptr, &len}, {data, 3, &out, nullptr}};
    for (const Case &c : cases) {
        EXPECT_EQ(-1, SYS_ZCompress(c.data, c.length, c.out, c.len));
        EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    }
    EXPECT_EQ(nullptr, out);
}

TEST(ZCompress, LevelAboveNineIsRefusedAndTheLevelStays)
{
    std::string input = sampleText(20000);
    ASSERT_EQ(0, SYS_ZSetCompLevel(Z_NOCOMPRESSION));
    size_t stored = compress(input).size();
    EXPECT_GT(stored, input.size()) << "level 0 stores the data";

    EXPECT_EQ(-1, SYS_ZSetCompLevel(10));
    EXPECT_EQ(ERROUTOFRANGE, errGetLastError());
    EXPECT_EQ(-1, SYS_ZSetCompLevel(-1));
    EXPECT_EQ(ERROUTOFRANGE, errGetLastError());
    EXPECT_EQ(stored, compress(input).size()) << "the refused level changed the level";

    ASSERT_EQ(0, SYS_ZSetCompLevel(Z_BEST));
    EXPECT_LT(compress(input).size(), input.size() / 4);
}

TEST(ZCompress, BestLevelMatchesZlibWithTheSameParameters)
{
    std::string input = sampleText(30000, 3);
    ASSERT_EQ(0, SYS_ZSetCompLevel(Z_BEST));
    std::string block = compress(input);

    z_stream zs{};
    ASSERT_EQ(Z_OK, deflateInit2(&zs, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY));
    std::string expect(deflateBound(&zs, input.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = reinterpret_cast<Bytef *>(expect.data());
    zs.avail_out = static_cast<uInt>(expect.size());
    ASSERT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
    expect.resize(zs.total_out);
    deflateEnd(&zs);
    EXPECT_EQ(expect, block.substr(12));
}

// Damaged blocks: every one is refused with ERRSTREAMERROR, none is read
// past its end (the sanitizer build checks the latter).
TEST(ZUncompress, DamagedBlocksAreRefused)
{
    std::string input = sampleText(4000);
    std::string good = compress(input);
    uint32_t n = static_cast<uint32_t>(good.size()) - 12;
    struct Case {
        const char *what;
        std::string block;
    } cases[] = {
        {"shorter than a header", good.substr(0, 11)},
        {"stream cut short", good.substr(0, good.size() - 10)},
        {"length field past the block", good.substr(0, 4) + le32(n + 1) + good.substr(8)},
        {"original size too large", le32(static_cast<uint32_t>(input.size()) + 1) + good.substr(4)},
        {"original size too small", le32(static_cast<uint32_t>(input.size()) - 1) + good.substr(4)},
        {"implausible original size", le32(0xFFFFFFF0u) + good.substr(4)},
        {"garbage stream", good.substr(0, 12) + std::string(n, 'Q')},
        {"zero-length stream", le32(10) + le32(0) + le32(0)},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(ERRSTREAMERROR, uncompress(c.block, &out)) << c.what;
    }
}

TEST(ZUncompress, RefusesNullArguments)
{
    std::string block = compress("hello");
    void *out = nullptr;
    unsigned int len = 0;
    EXPECT_EQ(-1, SYS_ZUncompress(nullptr, &out, &len));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_ZUncompress(block.data(), nullptr, &len));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_ZUncompressBlock(block.data(), static_cast<unsigned>(block.size()), &out, nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

TEST(ZChecksums, KnownValuesAndArgumentChecks)
{
    const char check[] = "123456789";
    EXPECT_EQ(0xCBF43926L, SYS_ZCrc32(check, 9));
    EXPECT_EQ(0, errGetLastError());
    EXPECT_EQ(0x11E60398L, SYS_ZAdler("Wikipedia", 9));

    EXPECT_EQ(-1, SYS_ZCrc32(nullptr, 9));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_ZCrc32(check, 0));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_ZAdler(nullptr, 9));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_ZAdler(check, 0));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

} // namespace
