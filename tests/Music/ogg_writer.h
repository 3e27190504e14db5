// Test material for the music module: tones and their Ogg Vorbis encoding
// (libvorbisenc), shared by the tests and the decode benchmark.
#ifndef QV_TESTS_OGG_WRITER_H
#define QV_TESTS_OGG_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace oggtest {

// Interleaved 16-bit samples of a rising sweep (about 300 to 1200 Hz) at
// half amplitude, a different phase per channel, so that no stretch of the
// signal repeats another byte for byte.
std::vector<int16_t> sweep(double seconds, int channels, int rate);

// Encodes interleaved 16-bit PCM into an Ogg Vorbis file image, one
// logical stream of serial number SERIAL (streams of different serials
// written one after the other make a chained file).
std::vector<uint8_t> encode(const std::vector<int16_t> &pcm, int channels, int rate, float quality = 0.3f,
                            int serial = 12345);

// Writes bytes to a file; false on failure.
bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes);

} // namespace oggtest

#endif
