// The editor client's message reader: the bytes are what an editor sends
// after the greeting, fed in pieces to the protocol session over three
// tracks, with the show's row moving between the pieces; the tracks' values
// are read at rows around every key, and each track's keys go through the
// track file's bytes and back unchanged.
//
// Input: byte 0 the piece size (0: all at once); byte 1 bit 0 set: the bytes
// that follow are the greeting too (else the right greeting comes first),
// the other bits the show's first row; then the editor's bytes.
#include "fuzz_common.h"
#include "sync_local.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

int g_rows, g_pauses;

void checkRoundTrip(const SyncTracks &tracks, int t)
{
    const std::vector<SyncKey> &keys = tracks.keys(t);
    const std::vector<uint8_t> bytes = SyncEncodeTrack(keys.data(), keys.size());
    std::vector<SyncKey> back;
    if (SyncDecodeTrack(bytes.data(), bytes.size(), &back, nullptr) != 0 || back.size() != keys.size())
        abort();
    for (size_t i = 0; i < keys.size(); i++)
        if (back[i].row != keys[i].row || memcmp(&back[i].value, &keys[i].value, sizeof(float)) != 0 ||
            back[i].interpolation != keys[i].interpolation)
            abort();
}

} // namespace

QV_FUZZ_TARGET(fuzzSyncEditor)
{
    if (size < 2)
        return 0;
    const size_t piece = data[0] ? data[0] : size;
    const bool ownGreeting = data[1] & 1;
    int32_t row = data[1] >> 1;
    data += 2;
    size -= 2;

    SyncTracks tracks("fuzz-editor");
    tracks.track("a", 1.0f);
    tracks.track("b:c");
    tracks.track("d", -0.5f);
    SyncEditorCallbacks cb;
    cb.setRow = [](void *, int32_t) { g_rows++; };
    cb.pause = [](void *, bool) { g_pauses++; };
    // The session only notes a SAVE_TRACKS (the client writes the save,
    // coalesced), so an input of many of them costs no file writes.
    const std::string saveDir;
    sync_protocol::Session session(tracks, cb, saveDir);
    session.begin();
    session.tick(row);
    if (!ownGreeting && !session.receive(reinterpret_cast<const uint8_t *>(sync_protocol::SERVER_GREET),
                                         sizeof sync_protocol::SERVER_GREET - 1))
        abort();
    unsigned char *copy = qvfuzz::copyExact(data, size);
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        if (!session.receive(copy + at, n))
            break;
        row = (row * 7 + 3) & 0xFFFF;
        session.tick(row);
        session.output().clear();
    }
    qvfuzz::freeExact(copy);
    for (int t = 0; t < tracks.count(); t++) {
        for (const SyncKey &k : tracks.keys(t))
            for (double r : {k.row - 0.5, static_cast<double>(k.row), k.row + 0.5})
                (void)tracks.value(t, r);
        checkRoundTrip(tracks, t);
    }
    return 0;
}
