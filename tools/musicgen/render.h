// musicgen renderer: turns a score into the stereo mix, the fourteen
// loudness tracks and the note records, and writes the output files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "score.h"

namespace mg {

// One note record of "music.msd": 8 bytes, little-endian.
struct SyncRecord {
    int32_t eventTime;  // ticks, 1.44 per ms, 240 per row
    uint8_t eventType;  // 1: note on
    uint8_t eventTrack; // 0..26: instrument track number - 1
    uint8_t param1;     // MIDI note number
    uint8_t param2;     // velocity 1..127
};

constexpr int kTicksPerRow = 240;
constexpr int kRmsWindowMs = 10;
constexpr int kRmsUnit = 16384;         // loudness value of 1.0
constexpr float kRmsPeakReading = 2.0f; // a track's loudest window reads this
// The master: its integrated loudness, and the ceiling of its true peak
// (-2.5 dBTP, so that the Vorbis coding of it stays under -1 dBTP, what
// the video sites and lossy coders ask for).
constexpr double kTargetLufs = -14.0;
constexpr float kCeiling = 0.750f;

struct Rendered {
    std::vector<int16_t> pcm;               // interleaved stereo, 44100 Hz
    std::vector<std::vector<uint16_t>> rms; // kNumTracks loudness tracks
    std::vector<SyncRecord> sync;           // time-ordered note records
};

// Renders the score. Deterministic: the same score gives the same output.
void mgRender(const Score &s, Rendered &out);

// Note records of the score, in time order (row, then track, then pitch).
std::vector<SyncRecord> mgSyncRecords(const Score &s, const std::vector<Note> &notes);

// Serialisers for the output formats.
std::vector<uint8_t> mgEncodeSync(const std::vector<SyncRecord> &recs);
std::vector<uint8_t> mgEncodeRms(const std::vector<uint16_t> &values);
std::vector<uint8_t> mgEncodeWav(const std::vector<int16_t> &pcm, int rate, int channels);
// Ogg Vorbis at the given VBR quality with a fixed stream serial number.
// Returns false with err set when the encoder refuses the setup.
bool mgEncodeOgg(const std::vector<int16_t> &pcm, int rate, float quality, std::vector<uint8_t> &out, std::string &err);

// RMS level in dBFS of the interleaved stereo mix between two times (ms).
double mgLevelDbfs(const std::vector<int16_t> &pcm, double fromMs, double toMs);
// Integrated loudness (mgLoudnessLufs) and the largest true peak
// (mgTruePeaks) in dBTP of the interleaved stereo mix.
double mgMixLufs(const std::vector<int16_t> &pcm);
double mgMixTruePeakDb(const std::vector<int16_t> &pcm);

} // namespace mg
