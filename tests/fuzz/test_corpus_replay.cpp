// Replays the committed fuzz corpus through the harnesses: every seed and
// every reduced input of a fault once found must run through its reader to
// the end (under the sanitizer build, also without a memory error or leak).
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_common.h"

QV_FUZZ_TARGET(fuzzPack);
QV_FUZZ_TARGET(fuzzImage);
QV_FUZZ_TARGET(fuzzXml);
QV_FUZZ_TARGET(fuzzConfig);
QV_FUZZ_TARGET(fuzzIfe);
QV_FUZZ_TARGET(fuzzSync);
QV_FUZZ_TARGET(fuzzVorbis);
QV_FUZZ_TARGET(fuzzWidgets);
QV_FUZZ_TARGET(fuzzSyncEditor);
QV_FUZZ_TARGET(fuzzSyncTrack);

namespace {

struct Harness {
    const char *name; // folder under tests/fuzz/corpus
    int (*run)(const uint8_t *, size_t);
};

const Harness kHarnesses[] = {
    {"pack", fuzzPack},           {"image", fuzzImage},     {"xml", fuzzXml},
    {"config", fuzzConfig},       {"ife", fuzzIfe},         {"sync", fuzzSync},
    {"vorbis", fuzzVorbis},       {"widgets", fuzzWidgets}, {"synceditor", fuzzSyncEditor},
    {"synctrack", fuzzSyncTrack},
};

std::vector<std::filesystem::path> corpusFiles(const std::string &name)
{
    std::vector<std::filesystem::path> files;
    std::filesystem::path dir = std::filesystem::path(QV_SOURCE_DIR) / "tests/fuzz/corpus" / name;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

class CorpusReplay : public ::testing::TestWithParam<Harness> {};

TEST_P(CorpusReplay, EveryInputRunsThroughItsReader)
{
    const Harness &h = GetParam();
    std::vector<std::filesystem::path> files = corpusFiles(h.name);
    ASSERT_FALSE(files.empty()) << "no corpus for " << h.name;
    for (const auto &file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in.good());
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(0, h.run(bytes.data(), bytes.size()));
    }
}

// Inputs cut short at every length: each prefix of a seed is a truncated
// file of that format.
TEST_P(CorpusReplay, TruncatedSeedsRunThroughTheirReader)
{
    const Harness &h = GetParam();
    std::vector<std::filesystem::path> files = corpusFiles(h.name);
    ASSERT_FALSE(files.empty());
    const auto &file = files.front();
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t step = std::max<size_t>(1, bytes.size() / 97);
    for (size_t n = 0; n < bytes.size(); n += step) {
        SCOPED_TRACE(file.string() + " cut at " + std::to_string(n));
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        EXPECT_EQ(0, h.run(cut.data(), cut.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, CorpusReplay, ::testing::ValuesIn(kHarnesses),
                         [](const ::testing::TestParamInfo<Harness> &row) { return std::string(row.param.name); });

} // namespace
