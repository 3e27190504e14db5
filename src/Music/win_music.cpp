// win_music: the show's music. The whole song is decoded once into
// SONGBLOCK behind 44 bytes of header room (MUSIC_LOADSTART leaves all but
// its opening to a thread that decodes ahead of the playback); each
// MUSIC_PLAY turns the song
// from the requested position into a WAVE image in place (the header over
// the 44 bytes in front of the position, which are saved and put back once
// the sound is stopped) and hands it to the sound service. The song is held
// once: no second copy for the image.
#include "Music.h"
#include "music_local.h"

#include <algorithm>
#include <atomic>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <thread>

namespace win_music {

Vorbis_t *V = nullptr;
int32_t SONGSIZE = 0;
int32_t SONGCHANNELS = 0;
int32_t SONGRATE = 0;
uint8_t *SONGBLOCK = nullptr;
uint8_t *MUSICBUFFER = nullptr;
uint8_t *PLAYBUFFER = nullptr;
uint8_t SAVED[44];
uint32_t HDR[11];

// 44100 Hz, 2 channels, 16 bits; the two sizes are overwritten before use.
const uint8_t WAVHDR[44] = {
    'R',  'I',  'F',  'F',  0xCA, 0x1C, 0x03, 0x00,                         // RIFF size 203978
    'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',  0x10, 0x00, 0x00, 0x00, // format chunk size 16
    0x01, 0x00, 0x02, 0x00,                                                 // PCM, 2 channels
    0x44, 0xAC, 0x00, 0x00,                                                 // 44100 samples per second
    0x10, 0xB1, 0x02, 0x00,                                                 // 176400 bytes per second
    0x04, 0x00, 0x10, 0x00,                                                 // 4 bytes per frame, 16 bits
    'd',  'a',  't',  'a',  0xE0, 0x0A, 0x03, 0x00,                         // data size 199392
};

} // namespace win_music

using namespace win_music;

namespace {

const unsigned kFlags = SND_ASYNC | SND_MEMORY;
// The format every play image declares, whatever the stream's own is.
const int32_t kImageChannels = 2;
const int32_t kImageRate = 44100;

void put16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// HDR as the little-endian bytes of the image.
void storeHeader(uint8_t *out)
{
    for (int i = 0; i < 11; i++)
        put32(out + i * 4, HDR[i]);
}

// HDR: the header of a play image of DATA bytes.
void setSizes(uint32_t data)
{
    uint8_t bytes[44];
    MUSIC_WAVEHEADER(bytes, kImageChannels, kImageRate, data);
    for (int i = 0; i < 11; i++)
        HDR[i] = static_cast<uint32_t>(bytes[i * 4]) | static_cast<uint32_t>(bytes[i * 4 + 1]) << 8 |
                 static_cast<uint32_t>(bytes[i * 4 + 2]) << 16 | static_cast<uint32_t>(bytes[i * 4 + 3]) << 24;
}

// Stops the sound, then gives the song back the bytes the current image's
// header covers. The order matters: the service reads the image until the
// stop has returned.
void stopAndRestore()
{
    sndPlaySound(nullptr, kFlags);
    if (PLAYBUFFER) {
        memcpy(PLAYBUFFER, SAVED, sizeof SAVED);
        PLAYBUFFER = nullptr;
    }
}

// Also called on the decoding thread: leaves the last error alone.
void closeStream()
{
    if (V) {
        vorbis_CloseQuiet(V);
        V = nullptr;
    }
}

// The compressed song while it is decoded: a copy of the file in pages of
// its own. The decoder reads it front to back once it is open, so what lies
// well behind its read position is given back as decoding goes on, and the
// copy never adds its full size on top of the decoded song.
struct OggCopy {
    uint8_t *data = nullptr;
    size_t size = 0;
    size_t dropped = 0;    // bytes below this are given back
    bool decoding = false; // the open (which seeks about) is over
};

// A margin behind the read position: the decoder's own buffers refer to
// data it has copied, never to ours, but a little slack costs nothing.
const size_t kKeepBehind = 64 * 1024;

size_t oggConsumed(void *user, size_t offset)
{
    OggCopy *c = static_cast<OggCopy *>(user);
    if (c->decoding && offset > kKeepBehind)
        c->dropped = music_PagesDrop(c->data, c->dropped, offset - kKeepBehind);
    return c->dropped;
}

// The whole file NAME in a page block; false when it cannot be opened (the
// file layer has raised its error with the name) or read.
bool readCopy(const char *NAME, OggCopy *c)
{
    SYS_File_t *f = SYS_FileOpen(NAME, 0);
    if (!f)
        return false;
    const long size = f->size;
    bool ok = size >= 0 && size <= INT_MAX;
    if (ok) {
        c->size = static_cast<size_t>(size);
        c->data = static_cast<uint8_t *>(music_PagesGet(c->size));
        ok = c->data != nullptr;
    }
    size_t got = 0;
    while (ok && got < c->size) {
        int n = SYS_FileRead(f, c->data + got, static_cast<int>(c->size - got));
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    SYS_FileClose(f); // the file layer's own copy goes now
    if (ok && got != c->size) {
        ok = false;
    }
    if (!ok) {
        music_PagesFree(c->data, c->size);
        *c = OggCopy{};
    }
    return ok;
}

// The decoding behind MUSIC_LOADSTART: a thread decodes the song on from
// its opening while it may already play. DONE says how far the song is
// there; the sound service is told the same, so the playback never reads
// bytes the thread has yet to write.
struct Decoder {
    std::thread THREAD;
    std::atomic<bool> STOP{false};
    std::atomic<int32_t> DONE{0}; // bytes of MUSICBUFFER decoded (SONGSIZE: all)
    OggCopy OGG;
    // A program that ends while the thread decodes stops it on the way out.
    ~Decoder()
    {
        STOP = true;
        if (THREAD.joinable())
            THREAD.join();
    }
} DECODER;

// Decoded before MUSIC_LOADSTART returns: half a second of sound, a few
// milliseconds of decoding, keeps the playback clear of the thread's start.
const int32_t kOpening = 88200;
// Decoded between two reports of the thread's progress.
const int32_t kChunk = 64 * 1024;

void freeCopy()
{
    music_PagesFree(DECODER.OGG.data, DECODER.OGG.size);
    DECODER.OGG = OggCopy{};
}

void publish(int32_t done)
{
    DECODER.DONE.store(done, std::memory_order_release);
    sndSetLimit(done < SONGSIZE ? MUSICBUFFER + done : nullptr);
}

// The stream and the compressed song are not needed once the song is
// decoded (or given up).
void endDecoding()
{
    closeStream();
    freeCopy();
    music_TrimHeap(); // what the decoder held on the side
}

void decodeRest()
{
    int32_t done = DECODER.DONE.load(std::memory_order_relaxed);
    int more = 1;
    while (more > 0 && !DECODER.STOP.load(std::memory_order_relaxed)) {
        more = vorbis_ReadOnQuiet(V, MUSICBUFFER, &done, done + kChunk);
        if (more >= 0)
            publish(more > 0 ? done : SONGSIZE);
    }
    endDecoding();
}

// Stops a decoding under way; what it has not reached stays undecoded.
void stopDecoder()
{
    DECODER.STOP = true;
    if (DECODER.THREAD.joinable())
        DECODER.THREAD.join();
    DECODER.STOP = false;
    DECODER.DONE = 0;
    sndSetLimit(nullptr);
}

// Drops a previous load (the unit is meant to be loaded once; a second load
// must not leave the old image playing or leak it).
void unload()
{
    // The sound goes first: once the decoding stops, the limit that keeps it
    // from what was never decoded is lifted.
    stopAndRestore();
    stopDecoder();
    free(SONGBLOCK);
    SONGBLOCK = MUSICBUFFER = nullptr;
    SONGSIZE = SONGCHANNELS = SONGRATE = 0;
    closeStream();
}

} // namespace

void MUSIC_LOADSTART(const char *NAME)
{
    unload();
    OggCopy &ogg = DECODER.OGG; // the stream reads it until the decoding ends
    if (NAME && readCopy(NAME, &ogg))
        V = Vorbis_OpenMemory(NAME, ogg.data, ogg.size, oggConsumed, &ogg);
    else
        errSetLastError(ERRFILENOTFOUND);
    if (!V) {
        int err = errGetLastError();
        freeCopy();
        SYS_DBG(2, "[music]", "cannot decode %s (error %d): the show runs silent\n", NAME ? NAME : "(null)", err);
        errSetLastError(err);
        return;
    }
    const int32_t size = Vorbis_Size(V);
    setSizes(static_cast<uint32_t>(size));
    SONGBLOCK = static_cast<uint8_t *>(malloc(static_cast<size_t>(size) + 44));
    if (!SONGBLOCK) {
        SYS_DBG(2, "[music]", "no memory for %d bytes of music: the show runs silent\n", static_cast<int>(size));
        closeStream();
        freeCopy();
        errSetLastError(ERRNOTENOUGHMEMORY);
        return;
    }
    memset(SONGBLOCK, 0, 44);
    ogg.decoding = true;
    MUSICBUFFER = SONGBLOCK + 44;
    SONGSIZE = size;
    SONGCHANNELS = V->channels;
    SONGRATE = V->rate;
    // The opening is there before the song can start; the playback may read
    // what is decoded from then on.
    int32_t done = 0;
    const bool more = Vorbis_ReadOn(V, MUSICBUFFER, &done, kOpening) > 0;
    publish(more ? done : SONGSIZE);
    if (!more) {
        endDecoding();
        return;
    }
    try {
        DECODER.THREAD = std::thread(decodeRest);
    } catch (...) {
        decodeRest(); // no thread: the rest is decoded here
    }
}

void MUSIC_LOADWAIT(void)
{
    if (DECODER.THREAD.joinable())
        DECODER.THREAD.join();
}

void MUSIC_LOAD(const char *NAME)
{
    MUSIC_LOADSTART(NAME);
    MUSIC_LOADWAIT();
}

int32_t MUSIC_DECODED(void)
{
    return DECODER.DONE.load(std::memory_order_acquire);
}

void MUSIC_FREE(void)
{
    unload();
}

void MUSIC_PLAY(uint32_t POSITION)
{
    // The sound plays out of the song's block: stop it and restore the song
    // before another image is made.
    stopAndRestore();
    if (!SONGBLOCK || SONGSIZE <= 0)
        return;
    // POSITION x 44.1 frames, truncated, 4 bytes per frame; exact in integers.
    uint64_t jump = static_cast<uint64_t>(POSITION) * 441 / 10 * 4;
    uint64_t size = static_cast<uint64_t>(SONGSIZE);
    if (jump >= size)
        return; // at or past the end: nothing to play
    // The header goes over the 44 bytes in front of JUMP, which must hold
    // their decoded song by now: the decoder would write over the header,
    // and the restore would put back what was there before the decoding.
    if (jump > static_cast<uint64_t>(MUSIC_DECODED()))
        MUSIC_LOADWAIT();
    uint32_t remain = static_cast<uint32_t>(size - jump);
    setSizes(remain);
    // The image starts 44 bytes before the PCM at JUMP, that is at SONGBLOCK
    // + JUMP: inside the block for every JUMP below the song's size.
    uint8_t *image = SONGBLOCK + jump;
    memcpy(SAVED, image, sizeof SAVED);
    storeHeader(image);
    PLAYBUFFER = image;
    sndPlaySound(PLAYBUFFER, kFlags);
}

void MUSIC_STOP(void)
{
    stopAndRestore();
}

void MUSIC_WAVEHEADER(uint8_t OUT[44], int32_t CHANNELS, int32_t RATE, uint32_t DATABYTES)
{
    const uint32_t channels = CHANNELS > 0 ? static_cast<uint32_t>(CHANNELS) : 0;
    const uint32_t rate = RATE > 0 ? static_cast<uint32_t>(RATE) : 0;
    memcpy(OUT, "RIFF", 4);
    put32(OUT + 4, DATABYTES + 36);
    memcpy(OUT + 8, "WAVEfmt ", 8);
    put32(OUT + 16, 16); // format chunk size
    put16(OUT + 20, 1);  // PCM
    put16(OUT + 22, channels);
    put32(OUT + 24, rate);
    put32(OUT + 28, rate * channels * 2); // bytes per second
    put16(OUT + 32, channels * 2);        // bytes per sample frame
    put16(OUT + 34, 16);                  // bits per sample
    memcpy(OUT + 36, "data", 4);
    put32(OUT + 40, DATABYTES);
}

void MUSIC_SONGFORMAT(int32_t *BYTES, int32_t *CHANNELS, int32_t *RATE)
{
    const bool song = SONGBLOCK && SONGSIZE > 0;
    if (BYTES)
        *BYTES = song ? SONGSIZE : 0;
    if (CHANNELS)
        *CHANNELS = song ? SONGCHANNELS : 0;
    if (RATE)
        *RATE = song ? SONGRATE : 0;
}

void MUSIC_SAMPLES(void *OUT, uint64_t FROM, size_t BYTES)
{
    uint8_t *out = static_cast<uint8_t *>(OUT);
    const uint64_t size = SONGBLOCK && SONGSIZE > 0 ? static_cast<uint64_t>(SONGSIZE) : 0;
    const size_t song = FROM < size ? static_cast<size_t>(std::min<uint64_t>(BYTES, size - FROM)) : 0;
    if (song > 0 && FROM + song > static_cast<uint64_t>(MUSIC_DECODED()))
        MUSIC_LOADWAIT();
    if (song > 0)
        memcpy(out, MUSICBUFFER + FROM, song);
    memset(out + song, 0, BYTES - song);
    // The header of the image that plays lies over the 44 bytes in front of
    // its PCM: those of them inside the range are the song's saved ones.
    if (PLAYBUFFER && song > 0) {
        // Song offset of the header's first byte (-44 for a play from 0: the
        // header room in front of the song).
        const int64_t cover = static_cast<int64_t>(PLAYBUFFER - MUSICBUFFER);
        for (int64_t i = 0; i < static_cast<int64_t>(sizeof SAVED); i++) {
            const int64_t at = cover + i;
            if (at >= static_cast<int64_t>(FROM) && at < static_cast<int64_t>(FROM + song))
                out[at - static_cast<int64_t>(FROM)] = SAVED[i];
        }
    }
}
