// win_music: the show's music. The whole song is decoded once into
// SONGBLOCK behind 44 bytes of header room; each MUSIC_PLAY turns the song
// from the requested position into a WAVE image in place (the header over
// the 44 bytes in front of the position, which are saved and put back once
// the sound is stopped) and hands it to the sound service. The song is held
// once: no second copy for the image.
#include "Music.h"

#include <stdlib.h>
#include <string.h>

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
    'R', 'I', 'F', 'F', 0xCA, 0x1C, 0x03, 0x00, // RIFF size 203978
    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
    0x10, 0x00, 0x00, 0x00,                     // format chunk size 16
    0x01, 0x00, 0x02, 0x00,                     // PCM, 2 channels
    0x44, 0xAC, 0x00, 0x00,                     // 44100 samples per second
    0x10, 0xB1, 0x02, 0x00,                     // 176400 bytes per second
    0x04, 0x00, 0x10, 0x00,                     // 4 bytes per frame, 16 bits
    'd', 'a', 't', 'a', 0xE0, 0x0A, 0x03, 0x00, // data size 199392
};

} // namespace win_music

using namespace win_music;

namespace {

const unsigned kFlags = SND_ASYNC | SND_MEMORY;

// HDR as the little-endian bytes of the image.
void storeHeader(uint8_t *out)
{
    for (int i = 0; i < 11; i++) {
        out[i * 4 + 0] = (uint8_t)HDR[i];
        out[i * 4 + 1] = (uint8_t)(HDR[i] >> 8);
        out[i * 4 + 2] = (uint8_t)(HDR[i] >> 16);
        out[i * 4 + 3] = (uint8_t)(HDR[i] >> 24);
    }
}

void setSizes(uint32_t data)
{
    HDR[1] = data + 36;
    HDR[10] = data;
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

void closeStream()
{
    if (V) {
        Vorbis_Close(V);
        V = nullptr;
    }
}

// Drops a previous load (the unit is meant to be loaded once; a second load
// must not leave the old image playing or leak it).
void unload()
{
    stopAndRestore();
    free(SONGBLOCK);
    SONGBLOCK = MUSICBUFFER = nullptr;
    SONGSIZE = SONGCHANNELS = SONGRATE = 0;
    closeStream();
}

} // namespace

void MUSIC_LOAD(const char *NAME)
{
    unload();
    V = Vorbis_Open(NAME);
    if (!V) {
        int err = errGetLastError();
        SYS_DBG(2, "[music]", "cannot decode %s (error %d): the show runs silent\n", NAME ? NAME : "(null)", err);
        errSetLastError(err);
        return;
    }
    for (int i = 0; i < 11; i++) // the template is little-endian bytes
        HDR[i] = (uint32_t)WAVHDR[i * 4] | (uint32_t)WAVHDR[i * 4 + 1] << 8 |
                 (uint32_t)WAVHDR[i * 4 + 2] << 16 | (uint32_t)WAVHDR[i * 4 + 3] << 24;
    const int32_t size = Vorbis_Size(V);
    setSizes((uint32_t)size);
    SONGBLOCK = (uint8_t *)malloc((size_t)size + 44);
    if (!SONGBLOCK) {
        SYS_DBG(2, "[music]", "no memory for %d bytes of music: the show runs silent\n", (int)size);
        closeStream();
        errSetLastError(ERRNOTENOUGHMEMORY);
        return;
    }
    memset(SONGBLOCK, 0, 44);
    Vorbis_ReadInto(V, SONGBLOCK + 44);
    MUSICBUFFER = SONGBLOCK + 44;
    SONGSIZE = size;
    SONGCHANNELS = V->channels;
    SONGRATE = V->rate;
    // Everything is decoded: the stream and the compressed file it holds
    // are not needed any more.
    closeStream();
}

void MUSIC_PLAY(uint32_t POSITION)
{
    // The sound plays out of the song's block: stop it and restore the song
    // before another image is made.
    stopAndRestore();
    if (!SONGBLOCK || SONGSIZE <= 0)
        return;
    // POSITION x 44.1 frames, truncated, 4 bytes per frame; exact in integers.
    uint64_t jump = (uint64_t)POSITION * 441 / 10 * 4;
    uint64_t size = (uint64_t)SONGSIZE;
    if (jump >= size)
        return; // at or past the end: nothing to play
    uint32_t remain = (uint32_t)(size - jump);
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
