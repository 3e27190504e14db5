// Loudness tracks and the note file: the bytes are split into a loudness
// block for every track and a note block, handed over as the loading
// sequence does, and the music-sync values are computed at clock times
// before, inside and far past the data.
#include "demo/show/sync.h"
#include "fuzz_common.h"

#include <vector>

QV_FUZZ_TARGET(fuzzSync)
{
    // The first byte chooses where the note block starts; the rest before it
    // is shared out among the fourteen loudness tracks.
    size_t split = size ? static_cast<size_t>(data[0]) * size / 256 : 0;
    std::vector<unsigned char *> blocks;
    size_t from = size ? 1 : 0;
    size_t rmsBytes = split > from ? split - from : 0;
    for (int n = 1; n <= SYNC_RMSTRACKS; n++) {
        size_t a = from + rmsBytes * static_cast<size_t>(n - 1) / SYNC_RMSTRACKS;
        size_t b = from + rmsBytes * static_cast<size_t>(n) / SYNC_RMSTRACKS;
        unsigned char *block = qvfuzz::copyExact(data + a, b - a);
        blocks.push_back(block);
        SYNC_SETRMS(n, block, b - a);
    }
    size_t noteFrom = split > from ? split : from;
    unsigned char *notes = qvfuzz::copyExact(data + noteFrom, size - noteFrom);
    SYNC_SETNOTES(notes, size - noteFrom);

    const int32_t times[] = {0,      1,      10,      9999, 10666,  12345,     60000,
                             184999, 185000, 1 << 30, -1,   -10666, INT32_MAX, INT32_MIN};
    for (int32_t t : times) {
        SYNC_SETCLOCK(t);
        SYNC_UPDATETRACKS();
    }
    // Every record's own time, so each note start is met exactly.
    for (size_t i = 0; i < SYNCCOUNT && i < 64; i++) {
        SYNC_SETCLOCK(static_cast<int32_t>(SYNC[i].EVENTTIME / 1.44));
        SYNC_UPDATETRACKS();
    }

    SYNC_SETNOTES(nullptr, 0);
    for (int n = 1; n <= SYNC_RMSTRACKS; n++)
        SYNC_SETRMS(n, nullptr, 0);
    for (unsigned char *block : blocks)
        qvfuzz::freeExact(block);
    qvfuzz::freeExact(notes);
    return 0;
}
