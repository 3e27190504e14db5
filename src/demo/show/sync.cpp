// Show clock, music-sync tables and seek keys; see sync.h for the contract.
#include "demo/show/sync.h"

#include "Base.h"
#include "Music.h"
#include "WM.h"

#include <cmath>
#include <cstring>

int32_t TIME = 0;
int32_t TIME2 = 0;
int32_t TIME3 = 0;
int32_t ORDER = 0;
int32_t ROW = 0;

uint16_t *TRACKRMS[SYNC_NOTETRACKS] = {};
size_t TRACKRMSLEN[SYNC_NOTETRACKS] = {};
TSYNCDATA *SYNC = nullptr;
size_t SYNCCOUNT = 0;

float TRACKS[SYNC_TRACKSLEN] = {};
int16_t TRACKNOTE[SYNC_NOTETRACKS] = {};
float LEVEL = 0.0f;

// The music's timing, exactly as the score has it: a pattern is 10666 ms
// (an integer), a row 166.66 ms, and 10000 pattern units span 10666 ms
// measured with the factor 1.0666 (not 16/15).
static constexpr double PATTERN_FACTOR = 1.0666;
static constexpr int32_t PATTERN_MS = 10666;
static constexpr double ROW_MS = 166.66;
static constexpr long double TICKS_PER_MS = 1.44L;
static constexpr long double TICKS_PER_FALL = 1000.0L; // envelope falls by 1 per 1000 ticks

int SYNC_SETRMS(int N, void *DATA, size_t BYTES)
{
    if (N < 1 || N > SYNC_RMSTRACKS)
        return -1;
    TRACKRMS[N - 1] = static_cast<uint16_t *>(DATA);
    TRACKRMSLEN[N - 1] = DATA ? BYTES / 2 : 0;
    return 0;
}

void SYNC_SETNOTES(void *DATA, size_t BYTES)
{
    SYNC = static_cast<TSYNCDATA *>(DATA);
    SYNCCOUNT = DATA ? BYTES / sizeof(TSYNCDATA) : 0;
}

std::string SYNC_DATAPROBLEM(const std::string &NAME, size_t BYTES, bool NOTES)
{
    const size_t unit = NOTES ? sizeof(TSYNCDATA) : 2;
    if (BYTES == 0)
        return NAME + " is empty";
    if (BYTES % unit != 0)
        return NAME + " holds " + std::to_string(BYTES) + " bytes, not whole " +
               (NOTES ? "8-byte note records" : "16-bit values");
    return "";
}

int32_t SYNC_ORDERAT(int32_t T)
{
    return T / PATTERN_MS;
}

void SYNC_SETCLOCK(int32_t T)
{
    TIME = T;
    // nearbyint follows the current rounding mode: to nearest, halves to even.
    TIME2 = static_cast<int32_t>(std::nearbyint(static_cast<double>(T) / PATTERN_FACTOR));
    ORDER = SYNC_ORDERAT(T);
    ROW = static_cast<int32_t>(static_cast<double>(T % PATTERN_MS) / ROW_MS);
}

// One little-endian 16-bit value of a loaded block (the block comes straight
// from the file, so it is read byte by byte rather than trusted to be aligned).
static inline uint16_t rms_value(const uint16_t *track, size_t index)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(track) + 2 * index;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

void SYNC_UPDATETRACKS(void)
{
    const size_t slot = TIME >= 0 ? static_cast<size_t>(TIME / 10) : 0;
    for (int i = 0; i < SYNC_RMSTRACKS; ++i) {
        const uint16_t *track = TRACKRMS[i];
        // Beyond the end of a track (a seek past what the file covers) is silence.
        const uint16_t v = (track && slot < TRACKRMSLEN[i]) ? rms_value(track, slot) : 0;
        TRACKS[i] = static_cast<float>(v) / 16384.0f;
    }

    if (!SYNC)
        return;
    const long double T = static_cast<long double>(TIME) * TICKS_PER_MS;
    // Our soundtrack writes more notes than the 1496 of the original note
    // file; scanning only that many would freeze the note bars after ~100 s.
    const size_t count = SYNCCOUNT;
    // The whole table in file order: later records overwrite earlier ones, so
    // each track ends with its last started record.
    for (size_t i = 0; i < count; ++i) {
        TSYNCDATA e;
        std::memcpy(&e, reinterpret_cast<const uint8_t *>(SYNC) + i * sizeof(TSYNCDATA), sizeof e);
        if (e.EVENTTRACK >= SYNC_NOTETRACKS)
            continue; // no such note track
        if (static_cast<long double>(e.EVENTTIME) > T)
            continue;
        TRACKNOTE[e.EVENTTRACK] = static_cast<int16_t>(e.PARAM1 + 1);
        long double level = (T - static_cast<long double>(e.EVENTTIME)) / TICKS_PER_FALL;
        if (level < 0)
            level = 0;
        LEVEL = static_cast<float>(level);
        TRACKS[e.EVENTTRACK + SYNC_NOTEBASE] = 1.0f - LEVEL;
    }
}

void SYNC_UPDATE(void)
{
    SYNC_SETCLOCK(SYS_TimerGet());
    SYNC_UPDATETRACKS();
}

int SYNC_SEEK(int KEY)
{
    switch (KEY) {
        case 100: SYS_TimerSetAdjust(-1000); return 1; // right arrow: forward 1 s
        case 98: SYS_TimerSetAdjust(1000); return 1;   // left arrow: back 1 s
        case 32: SYS_TimerReset(); return 1;           // home: back to the start
        case 33: SYS_TimerSetAdjust(7500); return 1;   // page up: back 7.5 s
        case 54: SYS_TimerSetAdjust(-7500); return 1;  // page down: forward 7.5 s
        default: return 0;
    }
}

void SYNC_SEEKKEYS(void)
{
    if (!SYNC_SEEK(WM_KEY))
        return;
    if (CFG_NOSOUND == 0)
        MUSIC_PLAY(static_cast<uint32_t>(SYS_TimerGet()));
}
