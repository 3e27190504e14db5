// Replays inputs through one fuzz harness, as FuzzTests replays the
// committed corpus, and prints the figures of a fuzzing run's report: the
// slowest input and the largest single allocation any input asked for,
// against the harness's malloc budget (tests/fuzz/budgets.txt). Exit code 1
// when an input went over the budget, 2 on wrong usage.
//
//   bench_fuzz_replay HARNESS FILE_OR_FOLDER...
//
// Folders are read as libFuzzer does, with everything below them.
#include "alloc_meter.h"
#include "harnesses.h"

#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void collect(const std::filesystem::path &p, std::vector<std::filesystem::path> *files)
{
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
        for (const auto &e : std::filesystem::recursive_directory_iterator(p, ec))
            if (e.is_regular_file())
                files->push_back(e.path());
    } else if (std::filesystem::is_regular_file(p, ec)) {
        files->push_back(p);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const qvfuzz::Harness *h = argc > 1 ? qvfuzz::findHarness(argv[1]) : nullptr;
    if (!h || argc < 3) {
        fprintf(stderr, "usage: bench_fuzz_replay pack|image|xml|config|ife|sync|vorbis|widgets FILE_OR_FOLDER...\n");
        return 2;
    }
    const size_t budget = qvfuzz::budgetBytes(h->name);
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; i++)
        collect(argv[i], &files);

    double slowest = 0, total = 0;
    size_t largest = 0, over = 0;
    std::string slowestName, largestName;
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        qvfuzz::AllocationMeter meter;
        const auto t0 = std::chrono::steady_clock::now();
        h->run(bytes.data(), bytes.size());
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        total += ms;
        if (ms > slowest)
            slowest = ms, slowestName = file.string();
        if (meter.largest() > largest)
            largest = meter.largest(), largestName = file.string();
        if (budget && meter.largest() > budget) {
            over++;
            printf("over the budget: %s asked for %zu bytes\n", file.string().c_str(), meter.largest());
        }
    }
    printf("%s: %zu inputs in %.0f ms\n", h->name, files.size(), total);
    printf("slowest input: %.1f ms (%s)\n", slowest, slowestName.c_str());
    printf("largest allocation: %.1f KB (%s), budget %zu MB\n", static_cast<double>(largest) / 1024,
           largestName.c_str(), budget >> 20);
    return over ? 1 : 0;
}
