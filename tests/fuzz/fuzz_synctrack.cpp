// Sync track files: the bytes decoded from an exact-size copy, and read as a
// track's file through the file layer; a file that is taken gives its keys,
// whose bytes are the input again, and values at rows around every key.
#include "Base.h"
#include "Sync.h"
#include "fuzz_common.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

QV_FUZZ_TARGET(fuzzSyncTrack)
{
    unsigned char *copy = qvfuzz::copyExact(data, size);
    std::vector<SyncKey> keys;
    const int decoded = SyncDecodeTrack(copy, size, &keys, nullptr);
    qvfuzz::freeExact(copy);
    if (decoded == 0) {
        const std::vector<uint8_t> again = SyncEncodeTrack(keys.data(), keys.size());
        if (again.size() != size || (size && memcmp(again.data(), data, size) != 0))
            abort();
    } else if (!keys.empty()) {
        abort();
    }

    // The same bytes as a file on disk, named as the track "x" of a prefix
    // in the scratch directory.
    if (qvfuzz::writeScratch("fuzz_x.track", data, size).empty())
        return 0;
    SyncTracks tracks((qvfuzz::scratchDir() + "fuzz").c_str());
    const int t = tracks.track("x", 2.0f);
    if (t != 0)
        abort();
    if (decoded == 0 ? tracks.keys(t).size() != keys.size() : !tracks.keys(t).empty())
        abort();
    for (const SyncKey &k : tracks.keys(t))
        for (double r : {k.row - 0.25, static_cast<double>(k.row), k.row + 0.75})
            (void)tracks.value(t, r);
    (void)tracks.value(t, -1.0);
    return 0;
}
