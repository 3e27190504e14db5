// The harnesses as ordinary functions (builds without QV_FUZZ), each under
// the name of its folder in tests/fuzz/corpus, for the corpus replay and
// bench_fuzz_replay.
#ifndef QV_FUZZ_HARNESSES_H
#define QV_FUZZ_HARNESSES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace qvfuzz {

struct Harness {
    const char *name;
    int (*run)(const uint8_t *data, size_t size);
};

const std::vector<Harness> &harnesses();
// The harness of that name, null when there is none.
const Harness *findHarness(const std::string &name);

} // namespace qvfuzz

#endif
