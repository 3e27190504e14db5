// The sound of a range as a RIFF/WAVE file, from the music unit's song; see
// host_local.h for the contract.
#include "host_local.h"

#include "Music.h"

#include <algorithm>
#include <fstream>
#include <vector>

size_t HOST_PCMOFFSET(int32_t MS, int32_t CHANNELS, int32_t RATE)
{
    if (MS <= 0 || CHANNELS <= 0 || RATE <= 0)
        return 0;
    // Whole sample frames: the same truncation as the playback's MS x 44.1.
    const uint64_t frames = static_cast<uint64_t>(MS) * static_cast<uint64_t>(RATE) / 1000u;
    return static_cast<size_t>(frames * static_cast<uint64_t>(CHANNELS) * 2u);
}

bool HOST_WRITEMUSIC(const std::string &FILENAME, int32_t FROM, int32_t TO)
{
    int32_t bytes = 0, channels = 0, rate = 0;
    MUSIC_SONGFORMAT(&bytes, &channels, &rate);
    // Without a decoded song the range is silence in the show's own format.
    if (bytes <= 0) {
        channels = 2;
        rate = 44100;
    }
    if (channels <= 0 || channels > 8 || rate <= 0)
        return false;
    const size_t begin = HOST_PCMOFFSET(FROM, channels, rate);
    const size_t end = std::max(begin, HOST_PCMOFFSET(TO, channels, rate));
    if (end - begin > 0xFFFFFFFFu - 36u)
        return false; // beyond the 32-bit sizes
    uint8_t header[44];
    MUSIC_WAVEHEADER(header, channels, rate, static_cast<uint32_t>(end - begin));
    std::ofstream f(FILENAME, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(header), sizeof header);
    // The samples in pieces: the part past the song's end comes as silence.
    std::vector<uint8_t> piece(std::min<size_t>(end - begin, size_t{1} << 20));
    for (size_t at = begin; at < end && f;) {
        const size_t n = std::min(piece.size(), end - at);
        MUSIC_SAMPLES(piece.data(), at, n);
        f.write(reinterpret_cast<const char *>(piece.data()), static_cast<std::streamsize>(n));
        at += n;
    }
    f.close();
    return static_cast<bool>(f);
}
