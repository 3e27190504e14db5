// Shared pieces of the fuzz harnesses.
//
// Every harness is one function over a byte string. Built with QV_FUZZ it is
// libFuzzer's entry point; otherwise it is an ordinary function that the
// corpus replay test (FuzzTests) runs over the committed seeds and the reduced
// inputs of every fault found, so the normal and sanitizer test runs keep
// checking them.
#ifndef QV_FUZZ_COMMON_H
#define QV_FUZZ_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#ifdef QV_FUZZ_ENGINE
#define QV_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
#else
#define QV_FUZZ_TARGET(name) int name(const uint8_t *data, size_t size)
#endif

namespace qvfuzz {

// A private scratch directory of this process (created on first use, under
// $TMPDIR or /tmp, removed at a normal exit), with a trailing "/".
const std::string &scratchDir();

// Writes the bytes to scratchDir() + leaf, replacing what was there; returns
// the full path (empty when the file cannot be written).
std::string writeScratch(const std::string &leaf, const uint8_t *data, size_t size);

// A copy of the bytes in a block of exactly that size, so that any read past
// the end is caught by the address sanitizer; size 0 gives a zero-size block (still a
// valid pointer). Free with freeExact.
unsigned char *copyExact(const uint8_t *data, size_t size);
void freeExact(unsigned char *p);

} // namespace qvfuzz

#endif
