// musicgen score model and text-score reader.
//
// A score names fourteen instrument tracks, the chords of every bar, rhythm
// and melody patterns, and an arrangement that says which pattern each track
// plays in which song pattern. The reader turns the text into this model and
// then into a flat, time-ordered list of notes (mgScoreNotes) that both the
// synthesizer and the sync-data writer consume, so sound and sync data can
// never disagree.
//
// Time is counted in rows: 64 rows to a song pattern, 16 to a bar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mg {

constexpr int kRowsPerPattern = 64;
constexpr int kRowsPerBar = 16;
constexpr int kBarsPerPattern = kRowsPerPattern / kRowsPerBar;
constexpr int kNumTracks = 14;

// Instrument kinds the synthesizer knows; a track plays exactly one.
enum class Instr { Kick, Snare, Hats, OpenHat, Perc, Bass, Pad, Lead, Arp, Bells, Stab, Atmos, Riser, Impact };

// How a track's patterns are read: rhythm strings, or melodies with pitches.
// Chord-driven rhythm tracks (bass, pad, arp, stab, atmos) take their
// pitches from the chord of the bar the note starts in.
bool mgInstrUsesMelody(Instr k);
bool mgInstrUsesChord(Instr k);

struct Chord {
    int root = 9;               // pitch class 0..11 (C = 0)
    std::vector<int> intervals; // semitones above the root, first is 0
    std::string name;
};

struct TrackDef {
    bool defined = false;
    std::string name;
    Instr instr = Instr::Pad;
    float gain = 1.0f;   // linear level of the stem
    float pan = 0.0f;    // -1 left .. +1 right
    float reverb = 0.0f; // send level to the reverb
    float delay = 0.0f;  // send level to the delay
    float duck = 0.0f;   // depth of the side-chain ducking by the kick track
    int octave = 0;      // transposition in octaves for melodies and chord voicings
};

// One step of a rhythm or melody pattern. A note starts at `row` (0..63
// inside the pattern) and lasts `len` rows; `pitch` is a MIDI note for
// melodies and -1 for rhythm steps (pitch comes from the instrument or chord).
struct Step {
    int row = 0;
    int len = 1;
    int pitch = -1;
    int vel = 100; // 1..127
};

struct Pattern {
    std::string name;
    bool melody = false;
    int rows = 0; // 16, 32 or 64; shorter ones repeat to fill a song pattern
    std::vector<Step> steps;
};

// "play" lines: track plays patterns (cycled) over song patterns from..to,
// with a velocity scale ramping linearly from gain0 to gain1 over the range.
struct Play {
    int track = 0; // 1..14
    int from = 0, to = 0;
    std::vector<int> patterns; // indices into Score::patterns
    float gain0 = 1.0f, gain1 = 1.0f;
    int line = 0;
};

struct Score {
    double patternMs = 10666.0;                // length of a song pattern in ms
    double lengthMs = 186000.0;                // length of the rendered audio
    double fadeStartMs = 0.0, fadeEndMs = 0.0; // master fade to silence (0, 0: none)
    double fadeInMs = 0.0;                     // master fade-in length from the start
    int rmsWindows = 18700;                    // values per loudness file
    TrackDef tracks[kNumTracks + 1];           // 1-based
    std::vector<Chord> chords;                 // one per bar, indexed by song bar
    std::vector<Pattern> patterns;
    std::vector<Play> plays;
};

// One note of the arrangement in absolute song rows.
struct Note {
    int track = 0;      // 1..14
    int row = 0;        // song row (pattern * 64 + row)
    int len = 1;        // rows
    int pitch = 60;     // MIDI note number
    int vel = 100;      // 1..127, after the arrangement's gain
    int chordIndex = 0; // bar index of the chord the note was made from
    int voice = 0;      // index within a chord (0 for single notes)
};

// Parses a text score. On failure returns false and sets err to
// "LINE: message" (1-based line number).
bool mgParseScore(const std::string &text, Score &out, std::string &err);

// Reads a chord name such as "Am", "F#m7", "Cmaj7", "Gsus4", "Dadd9".
bool mgParseChord(const std::string &name, Chord &out);

// Reads a note name such as "A4", "C#5", "Bb3" into a MIDI note (A4 = 69).
// Returns -1 when the name is not a note or lies outside 0..127.
int mgParseNoteName(const std::string &name);

// Expands the arrangement into notes sorted by row, then track, then pitch.
// Chord tracks get one note per chord tone.
std::vector<Note> mgScoreNotes(const Score &s);

// The chord tones of `c` as MIDI notes, each placed in [lo, lo + 12).
std::vector<int> mgChordVoicing(const Chord &c, int lo);

// Milliseconds and samples of a song row; rows are patternMs / 64 long.
double mgRowMs(const Score &s, double row);
int64_t mgRowSample(const Score &s, double row, int rate);

} // namespace mg
