// win_music: the show's music. The whole song is decoded once into
// MUSICBUFFER; each MUSIC_PLAY builds a WAVE image of the song from the
// requested position into PLAYBUFFER and hands it to the sound service.
#include "Music.h"

#include <stdlib.h>
#include <string.h>

namespace win_music {

Vorbis_t *V = nullptr;
uint8_t *MUSICBUFFER = nullptr;
uint8_t *PLAYBUFFER = nullptr;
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

// Drops a previous load (the unit is meant to be loaded once; a second load
// must not leave the old image playing or leak it).
void unload()
{
    sndPlaySound(nullptr, kFlags);
    SYS_MemFree(MUSICBUFFER);
    free(PLAYBUFFER);
    PLAYBUFFER = nullptr;
    if (V) {
        Vorbis_Close(V);
        V = nullptr;
    }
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
    setSizes((uint32_t)Vorbis_Size(V));
    MUSICBUFFER = (uint8_t *)Vorbis_ReadAll(V);
    PLAYBUFFER = (uint8_t *)malloc((size_t)Vorbis_Size(V) + 44);
    if (!MUSICBUFFER || !PLAYBUFFER) {
        SYS_DBG(2, "[music]", "no memory for %d bytes of music: the show runs silent\n", (int)Vorbis_Size(V));
        unload();
        errSetLastError(ERRNOTENOUGHMEMORY);
    }
}

void MUSIC_PLAY(uint32_t POSITION)
{
    // The sound plays out of PLAYBUFFER: stop it before the image is rewritten.
    sndPlaySound(nullptr, kFlags);
    if (!V || !MUSICBUFFER || !PLAYBUFFER)
        return;
    // POSITION x 44.1 frames, truncated, 4 bytes per frame; exact in integers.
    uint64_t jump = (uint64_t)POSITION * 441 / 10 * 4;
    uint64_t size = (uint64_t)Vorbis_Size(V);
    if (jump >= size)
        return; // at or past the end: nothing to play
    uint32_t remain = (uint32_t)(size - jump);
    setSizes(remain);
    storeHeader(PLAYBUFFER);
    memcpy(PLAYBUFFER + 44, MUSICBUFFER + jump, remain);
    sndPlaySound(PLAYBUFFER, kFlags);
}

void MUSIC_STOP(void)
{
    sndPlaySound(nullptr, kFlags);
}
