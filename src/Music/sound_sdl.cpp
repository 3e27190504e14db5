// Sound service over SDL2 audio: plays a complete RIFF/WAVE image from
// memory asynchronously, the way the show expects a platform "play this
// sound image" call to behave. Only SDL's audio subsystem is started.
//
// The audio thread reads the caller's image directly (no copy); replacing and
// stopping swap the play state under SDL_LockAudioDevice, so once
// sndPlaySound returns the old image is no longer read.
#include "Music.h"
#include "music_local.h"

#include <SDL.h>

#include <atomic>
#include <stdint.h>
#include <string.h>

namespace {

struct Wave {
    int channels;
    int rate;
    int bits;
    const uint8_t *data;
    uint32_t length;
};

bool g_enabled = true;
bool g_silent = false;    // no audio device: plays do nothing until sndDone
bool g_subsystem = false; // SDL's audio subsystem is started
SDL_AudioDeviceID g_dev = 0;
SDL_AudioSpec g_want; // the format the device was opened with
Uint8 g_silence = 0;

// Play state, shared with the audio thread (guarded by the device lock).
const uint8_t *g_data = nullptr;
uint32_t g_length = 0;
uint32_t g_pos = 0;
// End of what the owner has written of its image so far (null: all of it).
std::atomic<const uint8_t *> g_limit{nullptr};

uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Reads the format and the data chunk of a RIFF/WAVE image. Chunks are only
// looked for within the RIFF size the header declares.
bool parseWave(const uint8_t *p, Wave *w)
{
    if (memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0)
        return false;
    uint64_t end = static_cast<uint64_t>(le32(p + 4)) + 8;
    uint64_t off = 12;
    bool haveFormat = false;
    while (off + 8 <= end) {
        const uint8_t *chunk = p + off;
        uint32_t size = le32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || off + 8 + 16 > end)
                return false;
            if (le16(chunk + 8) != 1) // PCM only
                return false;
            w->channels = le16(chunk + 10);
            w->rate = static_cast<int>(le32(chunk + 12));
            w->bits = le16(chunk + 22);
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return false;
            uint64_t avail = end - (off + 8);
            w->data = chunk + 8;
            w->length = static_cast<uint32_t>(size < avail ? size : avail);
            return w->channels >= 1 && w->channels <= 2 && (w->bits == 8 || w->bits == 16) && w->rate >= 1000 &&
                   w->rate <= 384000;
        }
        off += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    return false;
}

void SDLCALL audioCallback(void *, Uint8 *stream, int len)
{
    uint32_t n = 0;
    if (g_data && g_pos < g_length) {
        n = g_length - g_pos;
        if (n > static_cast<uint32_t>(len))
            n = static_cast<uint32_t>(len);
        // Bytes the owner has not written yet sound as silence, and the
        // position passes over them all the same: the sound keeps its time.
        uint32_t ready = n;
        if (const uint8_t *limit = g_limit.load(std::memory_order_acquire)) {
            const uintptr_t from = reinterpret_cast<uintptr_t>(g_data) + g_pos,
                            end = reinterpret_cast<uintptr_t>(limit);
            ready = end <= from ? 0 : end - from < n ? static_cast<uint32_t>(end - from) : n;
        }
        memcpy(stream, g_data + g_pos, ready);
        memset(stream + ready, g_silence, n - ready);
        g_pos += n;
    }
    if (n < static_cast<uint32_t>(len))
        memset(stream + n, g_silence, static_cast<size_t>(len) - n);
}

void goSilent(const char *why)
{
    g_silent = true;
    SYS_DBG(2, "[sound]", "no audio device (%s): running silent\n", why);
}

// Opens (or reopens for another format) the device; false when there is none.
bool openDevice(const Wave &w)
{
    SDL_AudioFormat format = w.bits == 16 ? AUDIO_S16LSB : AUDIO_U8;
    if (g_dev && g_want.freq == w.rate && g_want.format == format && g_want.channels == w.channels)
        return true;
    if (g_dev) {
        SDL_CloseAudioDevice(g_dev);
        g_dev = 0;
    }
    if (!g_subsystem) {
        snd_QuietAlsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            goSilent(SDL_GetError());
            return false;
        }
        g_subsystem = true;
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = w.rate;
    want.format = format;
    want.channels = static_cast<Uint8>(w.channels);
    want.samples = 2048;
    want.callback = audioCallback;
    SDL_AudioSpec have;
    // No changes allowed: SDL converts to whatever the hardware needs.
    g_dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!g_dev) {
        goSilent(SDL_GetError());
        return false;
    }
    g_want = want;
    g_silence = have.silence;
    SYS_DBG(2, "[sound]", "audio device '%s': %d Hz, %d channels, %d bits\n",
            SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?", w.rate, w.channels, w.bits);
    return true;
}

void setPlaying(const uint8_t *data, uint32_t length)
{
    SDL_LockAudioDevice(g_dev);
    g_data = data;
    g_length = length;
    g_pos = 0;
    SDL_UnlockAudioDevice(g_dev);
}

} // namespace

int sndPlaySound(const void *sound, unsigned int flags)
{
    if (flags != (SND_ASYNC | SND_MEMORY))
        return 0;
    if (!sound) {
        if (g_dev) {
            setPlaying(nullptr, 0);
            SDL_PauseAudioDevice(g_dev, 1);
        }
        return 1;
    }
    if (!g_enabled || g_silent)
        return 0;
    Wave w{};
    if (!parseWave(static_cast<const uint8_t *>(sound), &w))
        return 0;
    if (g_dev)
        setPlaying(nullptr, 0); // the old image is released before any reopen
    if (!openDevice(w))
        return 0;
    setPlaying(w.data, w.length);
    SDL_PauseAudioDevice(g_dev, 0);
    return 1;
}

void sndSetLimit(const void *end)
{
    g_limit.store(static_cast<const uint8_t *>(end), std::memory_order_release);
}

void sndEnable(int on)
{
    g_enabled = on != 0;
    if (!g_enabled)
        sndDone();
}

int sndIsOpen(void)
{
    return g_dev != 0;
}

int sndIsSilent(void)
{
    return g_silent ? 1 : 0;
}

void sndDone(void)
{
    if (g_dev) {
        SDL_CloseAudioDevice(g_dev); // waits for the audio thread to stop
        g_dev = 0;
    }
    g_data = nullptr;
    g_length = g_pos = 0;
    if (g_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_subsystem = false;
    }
    g_silent = false;
}
