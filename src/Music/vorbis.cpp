// Vorbis wrapper: libvorbisfile reading through the framework's file layer.
#include "Music.h"
#include "music_local.h"

#include <vorbis/vorbisfile.h>

#include <errno.h>
#include <string.h>
#include <limits.h>

namespace {

// The decoder's file callbacks over SYS_File_t.

size_t fileRead(void *buffer, size_t size, size_t count, void *source)
{
    SYS_File_t *f = static_cast<SYS_File_t *>(source);
    // libvorbisfile takes a result of 0 with errno set for a read error, so a
    // plain end of file must leave errno clear.
    errno = 0;
    if (size == 0 || count == 0)
        return 0;
    size_t want = size * count;
    if (want > INT_MAX)
        want = INT_MAX - (INT_MAX % size);
    int r = SYS_FileRead(f, buffer, static_cast<int>(want));
    if (r < 0) {
        errno = EIO;
        return 0;
    }
    return static_cast<size_t>(r) / size;
}

int fileSeek(void *source, ogg_int64_t offset, int origin)
{
    SYS_File_t *f = static_cast<SYS_File_t *>(source);
    // The file layer positions with 32 bits.
    long off = static_cast<long>(static_cast<int32_t>(offset));
    long pos;
    switch (origin) {
        case SEEK_SET: pos = off; break;
        case SEEK_CUR: pos = SYS_FileTell(f) + off; break;
        case SEEK_END: pos = f->size + off; break;
        default: pos = 0; break;
    }
    return SYS_FileSeek(f, pos);
}

int fileClose(void *source)
{
    SYS_FileClose(static_cast<SYS_File_t *>(source));
    return 0;
}

long fileTell(void *source)
{
    return SYS_FileTell(static_cast<SYS_File_t *>(source));
}

const ov_callbacks kCallbacks = {fileRead, fileSeek, fileClose, fileTell};

// The decoder's callbacks over a stream held in memory. Bytes below FLOOR
// are gone (the owner released them). The decoder must never meet them:
// libvorbisfile expects a source whose bytes do not change, and one that
// ended early where it had found pages before searches backwards for them
// without end. So a seek below the floor fails (the decoder takes that as
// a read error and gives up the search or the seek), and the owner is told
// of reads only once the open, which reads around the whole stream, is done.
struct MemorySource {
    const uint8_t *data;
    size_t size;
    size_t pos;
    size_t floor;
    bool reporting; // set once the stream is open
    Vorbis_Consumed_f consumed;
    void *user;
};

size_t memRead(void *buffer, size_t size, size_t count, void *source)
{
    MemorySource *m = static_cast<MemorySource *>(source);
    errno = 0;
    if (m->pos < m->floor) {
        errno = EIO; // never reached: seeks there fail
        return 0;
    }
    if (size == 0 || count == 0 || m->pos >= m->size)
        return 0;
    size_t items = (m->size - m->pos) / size;
    if (items > count)
        items = count;
    memcpy(buffer, m->data + m->pos, items * size);
    m->pos += items * size;
    if (m->consumed && m->reporting) {
        size_t gone = m->consumed(m->user, m->pos);
        if (gone > m->floor)
            m->floor = gone < m->pos ? gone : m->pos;
    }
    return items;
}

int memSeek(void *source, ogg_int64_t offset, int origin)
{
    MemorySource *m = static_cast<MemorySource *>(source);
    int64_t base = origin == SEEK_SET   ? 0
                   : origin == SEEK_CUR ? static_cast<int64_t>(m->pos)
                   : origin == SEEK_END ? static_cast<int64_t>(m->size)
                                        : 0;
    int64_t pos = origin == SEEK_SET || origin == SEEK_CUR || origin == SEEK_END ? base + offset : 0;
    if (pos < static_cast<int64_t>(m->floor) || pos > static_cast<int64_t>(m->size))
        return -1;
    m->pos = static_cast<size_t>(pos);
    return 0;
}

int memClose(void *source)
{
    SYS_MemFree(source);
    return 0;
}

long memTell(void *source)
{
    return static_cast<long>((static_cast<MemorySource *>(source))->pos);
}

const ov_callbacks kMemoryCallbacks = {memRead, memSeek, memClose, memTell};

// Most bytes of PCM a stream of LENGTH bytes can decode to. Every audio
// packet takes at least two bytes of the stream (its lacing value and one
// byte of data) and gives at most half of the longest block Vorbis allows
// (8192 samples) per channel.
int64_t maxPcmBytes(int64_t length, int channels)
{
    return length / 2 * (8192 / 2) * channels * 2;
}

// The part of opening shared by files and memory: the decoder on SOURCE
// (LENGTH bytes, -1 when not known), the stream's format and size, the log
// lines. On failure the source is closed through CALLBACKS, both blocks are
// freed and null is returned with ERRFILENOTFOUND.
Vorbis_t *openOn(Vorbis_t *v, void *source, int64_t length, const ov_callbacks &callbacks, const char *name)
{
    OggVorbis_File *vf = v->vf;
    // On failure the decoder leaves the source open (it is ours to close).
    if (ov_open_callbacks(source, vf, nullptr, 0, callbacks) != 0) {
        callbacks.close_func(source);
        SYS_MemFree(vf);
        SYS_MemFree(v);
        errSetLastError(ERRFILENOTFOUND);
        return nullptr;
    }
    vorbis_info *info = ov_info(vf, -1);
    ogg_int64_t samples = ov_pcm_total(vf, -1);
    int64_t bytes = info ? static_cast<int64_t>(samples) * info->channels * 2 : -1;
    // The size is a 32-bit count of bytes; a stream without a length or one
    // too long for it cannot be held. The length comes from the last page's
    // position, so a stream that claims more than its bytes can decode to is
    // damaged: it is refused before anything is allocated for the claim.
    if (!info || samples < 0 || bytes > INT32_MAX || (length >= 0 && bytes > maxPcmBytes(length, info->channels))) {
        ov_clear(vf); // closes the source through its close callback
        SYS_MemFree(vf);
        SYS_MemFree(v);
        errSetLastError(ERRFILENOTFOUND);
        return nullptr;
    }
    v->channels = info->channels;
    v->rate = static_cast<int32_t>(info->rate);
    v->size = static_cast<int32_t>(bytes);
    SYS_DBG(2, "[vorbis]", "stream: %s\n", name);
    SYS_DBG(2, "[vorbis]", " - channels: %d\n", v->channels);
    SYS_DBG(2, "[vorbis]", " - rate: %dHz\n", v->rate);
    SYS_DBG(2, "[vorbis]", " - size: %d bytes\n", v->size);
    return v;
}

// The record and the decoder state, or null with ERRNOTENOUGHMEMORY.
Vorbis_t *newRecord()
{
    Vorbis_t *v = static_cast<Vorbis_t *>(SYS_MemGet(sizeof(Vorbis_t), "struct"));
    OggVorbis_File *vf = static_cast<OggVorbis_File *>(SYS_MemGet(sizeof(OggVorbis_File), "file struct"));
    if (!v || !vf) {
        SYS_MemFree(v);
        SYS_MemFree(vf);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    v->vf = vf;
    return v;
}

// Seeks to SAMPLE (counted over all links) with raw seeks and decoding:
// when the sample lies behind the decoder, or more than kDecodeAhead samples
// ahead of it, the raw offsets of its link are halved down to a page from
// which the decoder reaches it within kRawSpan bytes of the stream (every
// raw seek starts at a fresh page, as the one every open ends with); from
// there, and for a sample just ahead, the decoder decodes its way to it. libvorbisfile's own
// sample and page seeks are not used: when their search ends before the
// first granule position, they hand libogg a page whose bytes the search's
// later reads have moved, which leaves the stream state inconsistent
// (libvorbisfile 1.3.7: a memmove of negative size in ogg_stream_pagein on
// the next page, found by fuzz_vorbis). 0, or the decoder's negative code.
constexpr ogg_int64_t kRawSpan = 65536;
constexpr ogg_int64_t kDecodeAhead = 1 << 18;

int seekToSample(OggVorbis_File *vf, ogg_int64_t sample)
{
    const ogg_int64_t total = ov_pcm_total(vf, -1);
    if (sample < 0 || total < 0 || sample > total)
        return OV_EINVAL;
    ogg_int64_t at = ov_pcm_tell(vf);
    if (at < 0 || at > sample || sample - at > kDecodeAhead) {
        ogg_int64_t linkStart = 0;
        int link = 0;
        while (link + 1 < ov_streams(vf) && sample >= linkStart + ov_pcm_total(vf, link))
            linkStart += ov_pcm_total(vf, link++);
        // Raw seeks to LOW land at or before the sample; to HIGH, past it.
        ogg_int64_t low = vf->dataoffsets[link], high = vf->offsets[link + 1];
        while (high - low > kRawSpan) {
            const ogg_int64_t middle = low + (high - low) / 2;
            const ogg_int64_t there = ov_raw_seek(vf, middle) == 0 ? ov_pcm_tell(vf) : -1;
            if (there >= linkStart && there <= sample)
                low = middle;
            else
                high = middle;
        }
        const int r = ov_raw_seek(vf, low);
        if (r != 0)
            return r;
        at = ov_pcm_tell(vf);
    }
    char scratch[8192];
    while (at != sample) {
        const vorbis_info *info = ov_info(vf, -1);
        if (at < 0 || at > sample || !info || info->channels <= 0)
            return OV_EFAULT;
        const ogg_int64_t bytes = (sample - at) * info->channels * 2;
        const int want = bytes < static_cast<ogg_int64_t>(sizeof scratch) ? static_cast<int>(bytes)
                                                                          : static_cast<int>(sizeof scratch);
        int bitstream = 0;
        const long got = ov_read(vf, scratch, want, 0, 2, 1, &bitstream);
        if (got <= 0)
            return got < 0 ? static_cast<int>(got) : OV_EOF;
        at = ov_pcm_tell(vf);
    }
    return 0;
}

// The sample at SECONDS, counted over all links as ov_time_seek does (each
// link at its own rate); -1 before the start or past the end.
ogg_int64_t sampleAtTime(OggVorbis_File *vf, double seconds)
{
    if (seconds < 0)
        return -1;
    double linkStart = 0;
    ogg_int64_t samples = 0;
    for (int link = 0; link < ov_streams(vf); link++) {
        const double length = ov_time_total(vf, link);
        const vorbis_info *info = ov_info(vf, link);
        if (length < 0 || !info)
            return -1;
        if (seconds < linkStart + length)
            return samples + static_cast<ogg_int64_t>((seconds - linkStart) * static_cast<double>(info->rate));
        linkStart += length;
        samples += ov_pcm_total(vf, link);
    }
    return -1;
}

// Wrong-parameter check shared by the functions that take a stream.
bool valid(Vorbis_t *v)
{
    if (v && v->vf)
        return true;
    errSetLastError(ERRWRONGPARAMETER);
    return false;
}

} // namespace

Vorbis_t *Vorbis_Open(const char *name)
{
    errClear();
    if (!name) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    Vorbis_t *v = newRecord();
    if (!v)
        return nullptr;
    v->f = SYS_FileOpen(name, 0);
    if (!v->f) {
        SYS_MemFree(v->vf);
        SYS_MemFree(v);
        errSetLastError(ERRFILENOTFOUND);
        return nullptr;
    }
    return openOn(v, v->f, v->f->size, kCallbacks, name);
}

Vorbis_t *Vorbis_OpenMemory(const char *name, const void *data, size_t size, Vorbis_Consumed_f consumed, void *user)
{
    errClear();
    if (!data && size > 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    Vorbis_t *v = newRecord();
    if (!v)
        return nullptr;
    MemorySource *m = static_cast<MemorySource *>(SYS_MemGet(sizeof(MemorySource), "memory stream"));
    if (!m) {
        SYS_MemFree(v->vf);
        SYS_MemFree(v);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    *m = MemorySource{static_cast<const uint8_t *>(data), size, 0, 0, false, consumed, user};
    v->f = nullptr;
    v = openOn(v, m, static_cast<int64_t>(size), kMemoryCallbacks, name ? name : "(memory)");
    if (v)
        m->reporting = true;
    return v;
}

int vorbis_ReadOnQuiet(Vorbis_t *v, void *buffer, int32_t *done, int32_t upto)
{
    if (!v || !v->vf || !buffer || !done || *done < 0 || *done > v->size)
        return -1;
    // Each call asks for at most 8192 bytes and never for more than is left
    // of the block: a stream that yields more than its length said is cut.
    // A negative result (a hole or a broken link in a damaged stream) ends
    // the decoding; what is not decoded is left silent. Only whole 16-bit
    // samples count as done: a stray odd byte is decoded over next time.
    uint8_t *out = static_cast<uint8_t *>(buffer);
    int32_t at = *done & ~1;
    for (;;) {
        int32_t room = v->size - at;
        if (room <= 0)
            break;
        if (at >= upto) {
            *done = at;
            return 1;
        }
        int bitstream = 0;
        long r = ov_read(v->vf, reinterpret_cast<char *>(out) + at, room < 8192 ? room : 8192, 0, 2, 1, &bitstream);
        if (r <= 0)
            break;
        at = (at + static_cast<int32_t>(r)) & ~1;
    }
    memset(out + at, 0, static_cast<size_t>(v->size - at));
    *done = at;
    return 0;
}

int Vorbis_ReadOn(Vorbis_t *v, void *buffer, int32_t *done, int32_t upto)
{
    errClear();
    // The quiet reader fails on a bad argument only.
    const int r = vorbis_ReadOnQuiet(v, buffer, done, upto);
    if (r < 0)
        errSetLastError(ERRWRONGPARAMETER);
    return r;
}

int32_t Vorbis_ReadInto(Vorbis_t *v, void *buffer)
{
    // Without a bound the one call decodes to the end.
    int32_t done = 0;
    return Vorbis_ReadOn(v, buffer, &done, INT32_MAX) < 0 ? -1 : done;
}

void *Vorbis_ReadAll(Vorbis_t *v)
{
    errClear();
    if (!valid(v))
        return nullptr;
    uint8_t *buffer = static_cast<uint8_t *>(SYS_MemGet(static_cast<size_t>(v->size), "buffer"));
    if (!buffer) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    Vorbis_ReadInto(v, buffer);
    return buffer;
}

int32_t Vorbis_Size(Vorbis_t *v)
{
    errClear();
    if (!valid(v))
        return -1;
    return v->size;
}

int Vorbis_Read(Vorbis_t *v, void *buffer, int bytes)
{
    if (!v || !v->vf || !buffer || bytes <= 0)
        return 0;
    int bitstream = 0;
    return static_cast<int>(ov_read(v->vf, static_cast<char *>(buffer), bytes, 0, 2, 1, &bitstream));
}

int64_t Vorbis_Pos(Vorbis_t *v)
{
    errClear();
    if (!valid(v))
        return -1;
    return static_cast<int64_t>(ov_pcm_tell(v->vf)) * v->channels * 2;
}

double Vorbis_TimePos(Vorbis_t *v)
{
    errClear();
    if (!valid(v))
        return -1;
    return ov_time_tell(v->vf);
}

int Vorbis_SetPos(Vorbis_t *v, int64_t pos)
{
    errClear();
    if (!valid(v) || v->channels <= 0)
        return -1;
    return seekToSample(v->vf, (pos / v->channels) / 2);
}

int Vorbis_SetTimePos(Vorbis_t *v, int ms)
{
    errClear();
    if (!valid(v))
        return -1;
    const ogg_int64_t sample = sampleAtTime(v->vf, static_cast<double>(static_cast<float>(ms) * 0.001f));
    return sample < 0 ? OV_EINVAL : seekToSample(v->vf, sample);
}

void Vorbis_Close(Vorbis_t *v)
{
    errClear();
    vorbis_CloseQuiet(v);
}

void vorbis_CloseQuiet(Vorbis_t *v)
{
    if (!v)
        return;
    if (v->vf)
        ov_clear(v->vf); // closes the file through fileClose
    v->f = nullptr;
    SYS_MemFree(v->vf);
    SYS_MemFree(v);
}
