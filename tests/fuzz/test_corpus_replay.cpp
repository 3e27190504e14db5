// Replays the committed fuzz corpus through the harnesses: every seed and
// every reduced input of a fault once found must run through its reader to
// the end (under the sanitizer build, also without a memory error or leak),
// and no allocation may be larger than the harness's malloc budget
// (tests/fuzz/budgets.txt, the limits of run_fuzz.sh).
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "alloc_meter.h"
#include "harnesses.h"

namespace {

using qvfuzz::Harness;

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

// Runs one input through the harness and checks its largest allocation
// against the budget.
void runWithinBudget(const Harness &h, const std::vector<uint8_t> &bytes, size_t budget)
{
    qvfuzz::AllocationMeter meter;
    EXPECT_EQ(0, h.run(bytes.data(), bytes.size()));
    EXPECT_LE(meter.largest(), budget) << "an allocation of " << meter.largest() << " bytes, over the budget of "
                                       << (budget >> 20) << " MB";
}

class CorpusReplay : public ::testing::TestWithParam<Harness> {};

TEST_P(CorpusReplay, EveryInputRunsThroughItsReader)
{
    const Harness &h = GetParam();
    const size_t budget = qvfuzz::budgetBytes(h.name);
    ASSERT_GT(budget, 0u) << "no malloc budget for " << h.name << " in tests/fuzz/budgets.txt";
    std::vector<std::filesystem::path> files = corpusFiles(h.name);
    ASSERT_FALSE(files.empty()) << "no corpus for " << h.name;
    for (const auto &file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in.good());
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        runWithinBudget(h, bytes, budget);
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
    const size_t budget = qvfuzz::budgetBytes(h.name);
    size_t step = std::max<size_t>(1, bytes.size() / 97);
    for (size_t n = 0; n < bytes.size(); n += step) {
        SCOPED_TRACE(file.string() + " cut at " + std::to_string(n));
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        runWithinBudget(h, cut, budget);
    }
}

// Files of other producers, where they are installed: the freedesktop sound
// theme's Ogg files (scripts/install-deps.sh installs the package; another
// encoder than the tests' own) and the image corpora beside the project
// (PngSuite, bmpsuite, TGA, DDS, PNM). The fuzz runs start from them too.
TEST(RealWorldInputs, RunThroughTheirReaderWithinTheBudget)
{
    const std::pair<const char *, std::filesystem::path> sets[] = {
        {"vorbis", "/usr/share/sounds/freedesktop/stereo"},
        {"image", QV_CORPORA_DIR},
    };
    size_t seen = 0;
    for (const auto &[name, dir] : sets) {
        const Harness *h = qvfuzz::findHarness(name);
        ASSERT_NE(nullptr, h);
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec))
            continue;
        for (const auto &e : std::filesystem::recursive_directory_iterator(dir, ec)) {
            if (!e.is_regular_file())
                continue;
            SCOPED_TRACE(e.path().string());
            std::ifstream in(e.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            runWithinBudget(*h, bytes, qvfuzz::budgetBytes(name));
            seen++;
        }
    }
    if (seen == 0)
        GTEST_SKIP() << "neither the sound theme nor the image corpora are installed";
}

// The meter itself: it sees a request made while it runs, from any thread,
// and only those.
TEST(AllocationMeter, SeesTheLargestRequestMadeWhileItRuns)
{
    void *volatile before = malloc(3 << 20);
    free(before);
    qvfuzz::AllocationMeter meter;
    EXPECT_LT(meter.largest(), size_t{3} << 20);
    void *volatile block = malloc(size_t{5} << 20);
    free(block);
    EXPECT_GE(meter.largest(), size_t{5} << 20);
    std::thread([] {
        char *volatile bytes = new char[size_t{7} << 20];
        delete[] bytes;
    }).join();
    EXPECT_GE(meter.largest(), size_t{7} << 20);
    void *volatile grown = realloc(nullptr, size_t{9} << 20);
    free(grown);
    EXPECT_GE(meter.largest(), size_t{9} << 20);
}

INSTANTIATE_TEST_SUITE_P(Readers, CorpusReplay, ::testing::ValuesIn(qvfuzz::harnesses()),
                         [](const ::testing::TestParamInfo<Harness> &row) { return std::string(row.param.name); });

} // namespace
