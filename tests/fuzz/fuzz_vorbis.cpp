// Ogg Vorbis streams through the wrapper: open, decode the whole stream,
// seek by bytes and by time, read in pieces, close; then the same bytes as a
// stream in memory, decoded the way the show loads its song (front to back,
// giving back what has been read), then seeked back into what was given back.
//
// A stream is decoded whole, and seeked (a seek decodes its way to the
// position), only when it decodes to at most kMaxPcm bytes (the show's song
// is about 33 MB of PCM). A few kilobytes can really decode to hundreds of
// megabytes (every packet of two bytes may give 4096 samples per channel);
// such a stream is still opened, read in pieces from its start and closed,
// but neither its whole length is allocated nor decoded.
#include "Music.h"
#include "fuzz_common.h"

#include <stdlib.h>

namespace {

constexpr int32_t kMaxPcm = 64 << 20;

// The show keeps the last 64 KB behind the decoder and gives back the rest.
size_t releaseBehind(void *, size_t offset)
{
    return offset > 65536 ? offset - 65536 : 0;
}

void decodeFromMemory(const uint8_t *data, size_t size)
{
    Vorbis_t *v = Vorbis_OpenMemory("input.ogg", data, size, releaseBehind, nullptr);
    if (!v)
        return;
    int32_t total = Vorbis_Size(v);
    if (total > 0 && total <= kMaxPcm) {
        void *pcm = malloc(static_cast<size_t>(total));
        if (pcm) {
            Vorbis_ReadInto(v, pcm);
            free(pcm);
        }
    }
    char buffer[4096];
    if (Vorbis_SetPos(v, 0) == 0)
        Vorbis_Read(v, buffer, static_cast<int>(sizeof buffer));
    Vorbis_Close(v);
}

} // namespace

QV_FUZZ_TARGET(fuzzVorbis)
{
    decodeFromMemory(data, size);
    std::string path = qvfuzz::writeScratch("input.ogg", data, size);
    if (path.empty())
        return 0;
    Vorbis_t *v = Vorbis_Open(path.c_str());
    if (!v)
        return 0;
    int32_t total = Vorbis_Size(v);
    char buffer[4096];
    if (total > kMaxPcm) {
        Vorbis_Read(v, buffer, static_cast<int>(sizeof buffer));
        Vorbis_Close(v);
        return 0;
    }
    void *pcm = Vorbis_ReadAll(v);
    SYS_MemFree(pcm);
    for (int64_t pos : {static_cast<int64_t>(0), static_cast<int64_t>(total) / 2, static_cast<int64_t>(total),
                        static_cast<int64_t>(total) + 4096, static_cast<int64_t>(-4)}) {
        if (Vorbis_SetPos(v, pos) == 0) {
            Vorbis_Pos(v);
            Vorbis_TimePos(v);
            Vorbis_Read(v, buffer, static_cast<int>(sizeof buffer));
        }
    }
    for (int ms : {0, 1, 500, -1, 1 << 30})
        if (Vorbis_SetTimePos(v, ms) == 0)
            Vorbis_Read(v, buffer, 1);
    Vorbis_Close(v);
    return 0;
}
