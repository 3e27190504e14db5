// Text-score reader and arrangement expansion for musicgen.
//
// The score language is line based; "#" starts a comment. Keywords:
//   pattern_ms MS            length of a song pattern (64 rows)
//   length_ms MS             length of the rendered audio
//   fade_in_ms MS            master fade-in from the start
//   fade_out START END       master fade from full level at START to silence at END (ms)
//   rms_windows N            number of 10 ms loudness values per track file
//   track N NAME INSTRUMENT [gain= pan= reverb= delay= duck= octave=]
//   chords FROM[-TO] C1 C2 C3 C4     the four bar chords of song patterns FROM..TO
//   rhythm NAME STEPS...     steps: "." rest, "=" hold, "x" 127, "o" 96, "-" 64, "1".."9"
//   melody NAME NOTES...     NOTE[:LEN][!|~] or .[:LEN]; "|" is a bar line and ignored
//   play TRACK FROM[-TO] PATTERN... [gain=G | ramp=A-B]
#include "score.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace mg {

namespace {

struct InstrName {
    const char *name;
    Instr kind;
};

// parseTrack looks names up here, matching case. A new Instr kind also needs a decision in
// mgInstrUsesMelody, mgInstrUsesChord and the pitch switch in mgScoreNotes, where an unlisted kind
// falls back to the step's own pitch.
const InstrName kInstrNames[] = {
    {"kick", Instr::Kick},   {"snare", Instr::Snare},   {"hats", Instr::Hats}, {"openhat", Instr::OpenHat},
    {"perc", Instr::Perc},   {"bass", Instr::Bass},     {"pad", Instr::Pad},   {"lead", Instr::Lead},
    {"arp", Instr::Arp},     {"bells", Instr::Bells},   {"stab", Instr::Stab}, {"atmos", Instr::Atmos},
    {"riser", Instr::Riser}, {"impact", Instr::Impact},
};

// Stream extraction skips spaces, tabs and a trailing carriage return alike, so files with CRLF
// line ends parse the same. A blank line gives an empty vector, which mgParseScore must skip
// because parseLine reads w[0].
std::vector<std::string> splitWords(const std::string &line)
{
    std::vector<std::string> w;
    std::istringstream in(line);
    std::string t;
    while (in >> t)
        w.push_back(t);
    return w;
}

// Strict number readers: the whole token must be a number ("." decimal point
// whatever the locale, since strtod honours only the C locale we never change).
bool readDouble(const std::string &s, double &v)
{
    // On an empty string strtod stops with end on the terminator, which the final test would
    // accept as 0, so a token such as "gain=" has to be refused here.
    if (s.empty())
        return false;
    char *end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end && *end == '\0' && std::isfinite(v);
}

bool readInt(const std::string &s, int &v)
{
    if (s.empty())
        return false;
    char *end = nullptr;
    long l = std::strtol(s.c_str(), &end, 10);
    // strtol saturates on overflow, and the saturated value falls outside these limits, so huge
    // input is refused instead of wrapping. The limits also make the narrowing to int lossless.
    if (!end || *end != '\0' || l < -1000000 || l > 1000000)
        return false;
    v = static_cast<int>(l);
    return true;
}

// "A" or "A-B" with A <= B, both integers in [lo, hi].
bool readRange(const std::string &s, int lo, int hi, int &a, int &b)
{
    // Searching from index 1 leaves a leading minus to the number: "-1" is read as one value,
    // while "4-7" splits into 4 and 7. The outputs may already be written when the function
    // returns false, so callers must not use them after a failure.
    size_t dash = s.find('-', 1);
    if (dash == std::string::npos) {
        if (!readInt(s, a))
            return false;
        b = a;
    } else if (!readInt(s.substr(0, dash), a) || !readInt(s.substr(dash + 1), b)) {
        return false;
    }
    return a >= lo && b <= hi && a <= b;
}

// Unlike readRange this needs both ends, so "ramp=1" is an error. Limits are left to the caller.
bool readFloatRange(const std::string &s, double &a, double &b)
{
    size_t dash = s.find('-', 1);
    if (dash == std::string::npos)
        return false;
    return readDouble(s.substr(0, dash), a) && readDouble(s.substr(dash + 1), b);
}

int pitchClass(char c)
{
    switch (c) {
        case 'C': return 0;
        case 'D': return 2;
        case 'E': return 4;
        case 'F': return 5;
        case 'G': return 7;
        case 'A': return 9;
        case 'B': return 11;
        default: return -1;
    }
}

// These lengths divide the 64 rows of a song pattern, so the repeats in mgScoreNotes fill it
// exactly. Refusing 0 also protects the division there, since a melody made of bar lines alone has
// no rows.
bool validPatternRows(int n)
{
    return n == 16 || n == 32 || n == 64;
}

// Holds the state of one parse and writes straight into the caller's Score. Names resolve as lines
// are read: the tracks, patterns and chords that a play line uses must come before it.
struct Parser {
    Parser(Score &score, std::string &error) : s(score), err(error) {}
    Score &s;
    std::string &err;
    int line = 0;
    // Remembered because fade_out is checked against length_ms after the last line, so the two
    // keywords may come in either order and the error still points at the fade_out line.
    int fadeLine = 0;
    // Rhythms and melodies share this one name space. The values are positions in s.patterns,
    // which stay valid while the vector grows because patterns are only appended.
    std::map<std::string, int> patternIndex;
    // Kept the same length as s.chords. It tells bars filled by a chords line from default entries
    // that exist just because a later pattern made the vector grow.
    std::vector<bool> chordSet; // per bar

    // Returns false so that a handler can report and leave in one statement. The first error ends
    // the parse.
    bool fail(const std::string &msg)
    {
        err = std::to_string(line) + ": " + msg;
        return false;
    }

    bool parseTrack(const std::vector<std::string> &w)
    {
        if (w.size() < 4)
            return fail("track needs a number, a name and an instrument");
        int n = 0;
        if (!readInt(w[1], n) || n < 1 || n > kNumTracks)
            return fail("track number must be 1 to " + std::to_string(kNumTracks) + ": " + w[1]);
        TrackDef &t = s.tracks[n];
        // The defined flag is set before the rest of the line is checked. That is harmless because
        // a failure stops the whole parse.
        if (t.defined)
            return fail("track " + w[1] + " is defined twice");
        t = TrackDef();
        t.defined = true;
        t.name = w[2];
        bool found = false;
        for (const InstrName &in : kInstrNames) {
            if (w[3] == in.name) {
                t.instr = in.kind;
                found = true;
            }
        }
        if (!found)
            return fail("unknown instrument: " + w[3]);
        for (size_t i = 4; i < w.size(); ++i) {
            size_t eq = w[i].find('=');
            if (eq == std::string::npos)
                return fail("expected key=value: " + w[i]);
            std::string key = w[i].substr(0, eq);
            double v = 0;
            if (!readDouble(w[i].substr(eq + 1), v))
                return fail("bad number in " + w[i]);
            // Each branch tests name and range together, so a known key with a bad value falls
            // through to the same error as an unknown key. The octave limit of -3 to 3 matters
            // later: mgScoreNotes relies on it to keep chord-based pitches within 0 to 127 without
            // clamping.
            if (key == "gain" && v >= 0 && v <= 4)
                t.gain = float(v);
            else if (key == "pan" && v >= -1 && v <= 1)
                t.pan = float(v);
            else if (key == "reverb" && v >= 0 && v <= 1)
                t.reverb = float(v);
            else if (key == "delay" && v >= 0 && v <= 1)
                t.delay = float(v);
            else if (key == "duck" && v >= 0 && v <= 1)
                t.duck = float(v);
            else if (key == "octave" && v >= -3 && v <= 3 && v == std::floor(v))
                t.octave = int(v);
            else
                return fail("unknown key or value out of range: " + w[i]);
        }
        return true;
    }

    bool parseChords(const std::vector<std::string> &w)
    {
        if (w.size() != 2 + kBarsPerPattern)
            return fail("chords needs a pattern range and " + std::to_string(kBarsPerPattern) + " chords");
        int a = 0, b = 0;
        if (!readRange(w[1], 0, 255, a, b))
            return fail("bad pattern range: " + w[1]);
        // The four chords are parsed before anything is stored, then copied to each pattern of the
        // range.
        std::vector<Chord> bars;
        for (int i = 0; i < kBarsPerPattern; ++i) {
            Chord c;
            if (!mgParseChord(w[2 + i], c))
                return fail("unknown chord: " + w[2 + i]);
            bars.push_back(c);
        }
        // Bars are numbered through the whole song. "chords 2-3" needs 16 entries and fills 8 to
        // 15; if nothing came before, 0 to 7 exist but stay unset in chordSet. A later chords line
        // may overwrite earlier bars, and plays already read then use the new chords, because they
        // are looked up in mgScoreNotes.
        size_t need = size_t(b + 1) * kBarsPerPattern;
        if (s.chords.size() < need) {
            s.chords.resize(need);
            chordSet.resize(need, false);
        }
        for (int p = a; p <= b; ++p) {
            for (int i = 0; i < kBarsPerPattern; ++i) {
                s.chords[size_t(p) * kBarsPerPattern + i] = bars[i];
                chordSet[size_t(p) * kBarsPerPattern + i] = true;
            }
        }
        return true;
    }

    bool addPattern(Pattern &&p)
    {
        if (patternIndex.count(p.name))
            return fail("pattern " + p.name + " is defined twice");
        if (!validPatternRows(p.rows))
            return fail("pattern " + p.name + " is " + std::to_string(p.rows) + " rows long; it must be 16, 32 or 64");
        // The index must be taken before the push, while size() is still the new pattern's
        // position, and the name must be read before p is moved from.
        patternIndex[p.name] = int(s.patterns.size());
        s.patterns.push_back(std::move(p));
        return true;
    }

    bool parseRhythm(const std::vector<std::string> &w)
    {
        if (w.size() < 3)
            return fail("rhythm needs a name and steps");
        Pattern p;
        p.name = w[1];
        // The words are joined, so spaces in a rhythm are just visual grouping and the row is the
        // character's position in the joined text.
        std::string steps;
        for (size_t i = 2; i < w.size(); ++i)
            steps += w[i];
        for (size_t r = 0; r < steps.size(); ++r) {
            char c = steps[r];
            int vel = 0;
            if (c == '.')
                continue;
            if (c == '=') {
                // The last step must end exactly at this row. After a rest its row plus length
                // falls short of r, so a hold cannot reach back across a gap, and a hold at row 0
                // has nothing to extend.
                if (p.steps.empty() || p.steps.back().row + p.steps.back().len != int(r))
                    return fail("\"=\" must follow a note or another \"=\" in rhythm " + p.name);
                p.steps.back().len++;
                continue;
            }
            if (c == 'x')
                vel = 127;
            else if (c == 'o')
                vel = 96;
            else if (c == '-')
                vel = 64;
            else if (c >= '1' && c <= '9')
                vel = int(std::lround(127.0 * (c - '0') / 9.0));
            else
                return fail(std::string("bad rhythm step '") + c + "' in " + p.name);
            Step st;
            st.row = int(r);
            st.vel = vel;
            p.steps.push_back(st);
        }
        p.rows = int(steps.size());
        return addPattern(std::move(p));
    }

    bool parseMelody(const std::vector<std::string> &w)
    {
        if (w.size() < 3)
            return fail("melody needs a name and notes");
        Pattern p;
        p.name = w[1];
        p.melody = true;
        // Running start row. Each note or rest moves it by its length, so melody steps cannot
        // overlap and the final value is the pattern's length.
        int row = 0;
        for (size_t i = 2; i < w.size(); ++i) {
            std::string t = w[i];
            if (t == "|")
                continue;
            int vel = 100;
            // The accent mark comes last in the token, so it is removed before the length is read.
            // "C4:4!" becomes "C4:4" with velocity 127, then length 4, then the name "C4". Left in
            // place, the mark would make readInt fail.
            if (!t.empty() && t.back() == '!') {
                vel = 127;
                t.pop_back();
            } else if (!t.empty() && t.back() == '~') {
                vel = 72;
                t.pop_back();
            }
            int len = 1;
            size_t colon = t.find(':');
            if (colon != std::string::npos) {
                if (!readInt(t.substr(colon + 1), len) || len < 1 || len > 64)
                    return fail("bad length in " + w[i]);
                t = t.substr(0, colon);
            }
            // A rest stores no step but still advances the row below, so ".:8" leaves eight empty
            // rows.
            if (t != ".") {
                int pitch = mgParseNoteName(t);
                if (pitch < 0)
                    return fail("bad note: " + w[i]);
                Step st;
                st.row = row;
                st.len = len;
                st.pitch = pitch;
                st.vel = vel;
                p.steps.push_back(st);
            }
            row += len;
        }
        p.rows = row;
        return addPattern(std::move(p));
    }

    bool parsePlay(const std::vector<std::string> &w)
    {
        if (w.size() < 4)
            return fail("play needs a track, a pattern range and patterns");
        Play pl;
        pl.line = line;
        if (!readInt(w[1], pl.track) || pl.track < 1 || pl.track > kNumTracks)
            return fail("bad track: " + w[1]);
        // The track must already be defined because its instrument decides, further down, which
        // kind of pattern is allowed and whether chords are needed.
        if (!s.tracks[pl.track].defined)
            return fail("track " + w[1] + " is not defined");
        if (!readRange(w[2], 0, 255, pl.from, pl.to))
            return fail("bad pattern range: " + w[2]);
        const TrackDef &t = s.tracks[pl.track];
        for (size_t i = 3; i < w.size(); ++i) {
            const std::string &tok = w[i];
            // Gain and ramp words may stand anywhere among the pattern names, and the last one
            // wins. A plain gain sets both ends, which mgScoreNotes treats as a flat ramp.
            if (tok.rfind("gain=", 0) == 0) {
                double g = 0;
                if (!readDouble(tok.substr(5), g) || g < 0 || g > 4)
                    return fail("bad gain: " + tok);
                pl.gain0 = pl.gain1 = float(g);
                continue;
            }
            if (tok.rfind("ramp=", 0) == 0) {
                double a = 0, b = 0;
                if (!readFloatRange(tok.substr(5), a, b) || a < 0 || b < 0 || a > 4 || b > 4)
                    return fail("bad ramp: " + tok);
                pl.gain0 = float(a);
                pl.gain1 = float(b);
                continue;
            }
            auto it = patternIndex.find(tok);
            if (it == patternIndex.end())
                return fail("unknown pattern: " + tok);
            const Pattern &p = s.patterns[size_t(it->second)];
            // A rhythm gives no pitches and a melody does, so the kind must match the instrument.
            // Without this check a lead playing a rhythm would get its pitch from steps on which
            // parseRhythm sets none.
            if (p.melody != mgInstrUsesMelody(t.instr))
                return fail("track " + w[1] + " (" + t.name + ") needs a " +
                            (mgInstrUsesMelody(t.instr) ? "melody" : "rhythm") + ", not " + tok);
            pl.patterns.push_back(it->second);
        }
        if (pl.patterns.empty())
            return fail("play names no pattern");
        if (mgInstrUsesChord(t.instr)) {
            for (int p = pl.from; p <= pl.to; ++p) {
                // Testing the first bar is enough, since parseChords sets all bars of a pattern
                // together. This check is what lets mgScoreNotes index s.chords without a bounds
                // test.
                size_t bar = size_t(p) * kBarsPerPattern;
                if (bar >= chordSet.size() || !chordSet[bar])
                    return fail("no chords for pattern " + std::to_string(p) + " (track " + w[1] + ")");
            }
        }
        s.plays.push_back(pl);
        return true;
    }

    bool parseLine(const std::vector<std::string> &w)
    {
        const std::string &k = w[0];
        double v = 0;
        if (k == "pattern_ms" || k == "length_ms" || k == "fade_in_ms") {
            // The upper limit is one hour, the same span as the 360000 windows of 10 ms allowed
            // for rms_windows.
            if (w.size() != 2 || !readDouble(w[1], v) || v < 0 || v > 3.6e6)
                return fail(k + " needs one number of milliseconds");
            if (k == "pattern_ms") {
                if (v < 1000)
                    return fail("pattern_ms is too short");
                s.patternMs = v;
            } else if (k == "length_ms") {
                if (v < 1000)
                    return fail("length_ms is too short");
                s.lengthMs = v;
            } else {
                s.fadeInMs = v;
            }
            return true;
        }
        if (k == "fade_out") {
            double a = 0, b = 0;
            if (w.size() != 3 || !readDouble(w[1], a) || !readDouble(w[2], b) || a < 0 || b <= a)
                return fail("fade_out needs a start and a later end in milliseconds");
            s.fadeStartMs = a;
            s.fadeEndMs = b;
            fadeLine = line;
            return true;
        }
        if (k == "rms_windows") {
            int n = 0;
            if (w.size() != 2 || !readInt(w[1], n) || n < 1 || n > 360000)
                return fail("rms_windows needs a count");
            s.rmsWindows = n;
            return true;
        }
        if (k == "track")
            return parseTrack(w);
        if (k == "chords")
            return parseChords(w);
        if (k == "rhythm")
            return parseRhythm(w);
        if (k == "melody")
            return parseMelody(w);
        if (k == "play")
            return parsePlay(w);
        return fail("unknown keyword: " + k);
    }
};

} // namespace

// No kind is in both this set and that of mgInstrUsesChord. Kinds in neither play rhythms at a
// fixed pitch.
bool mgInstrUsesMelody(Instr k)
{
    return k == Instr::Lead || k == Instr::Bells;
}

bool mgInstrUsesChord(Instr k)
{
    return k == Instr::Bass || k == Instr::Pad || k == Instr::Arp || k == Instr::Stab || k == Instr::Atmos;
}

// Returns -1 for anything that is not a note from 0 to 127. The octave number belongs to the
// letter before the accidental is applied: C4 is (4 + 1) * 12 = 60 and Cb4 is 59, not 71.
int mgParseNoteName(const std::string &name)
{
    if (name.size() < 2)
        return -1;
    int pc = pitchClass(name[0]);
    if (pc < 0)
        return -1;
    size_t i = 1;
    if (name[i] == '#') {
        pc++;
        i++;
    } else if (name[i] == 'b') {
        pc--;
        i++;
    }
    if (i >= name.size())
        return -1;
    int octave = 0;
    if (!readInt(name.substr(i), octave) || octave < -1 || octave > 9)
        return -1;
    int n = (octave + 1) * 12 + pc;
    // The octave test alone is not enough: Cb-1 works out to -1 and A9 to 129, and both are
    // refused here.
    return (n < 0 || n > 127) ? -1 : n;
}

// What follows the root must match a quality exactly, with an empty rest meaning a major triad. On
// failure out is left untouched.
bool mgParseChord(const std::string &name, Chord &out)
{
    if (name.empty())
        return false;
    int pc = pitchClass(name[0]);
    if (pc < 0)
        return false;
    size_t i = 1;
    if (i < name.size() && name[i] == '#') {
        pc++;
        i++;
    } else if (i < name.size() && name[i] == 'b') {
        pc--;
        i++;
    }
    std::string q = name.substr(i);
    static const std::map<std::string, std::vector<int>> kQualities = {
        {"", {0, 4, 7}},       {"m", {0, 3, 7}},        {"7", {0, 4, 7, 10}},
        {"m7", {0, 3, 7, 10}}, {"maj7", {0, 4, 7, 11}}, {"sus2", {0, 2, 7}},
        {"sus4", {0, 5, 7}},   {"add9", {0, 4, 7, 14}}, {"madd9", {0, 3, 7, 14}},
    };
    auto it = kQualities.find(q);
    if (it == kQualities.end())
        return false;
    // An accidental can push the class just outside the octave: Cb gives -1, which wraps to 11.
    out.root = (pc + 12) % 12;
    out.intervals = it->second;
    out.name = name;
    return true;
}

// Folds each chord tone into the twelve semitones from lo, so voicings stay in one register
// whatever the root, and the lowest note need not be the root. C major with lo 55 gives 55, 60,
// 64, with the fifth at the bottom.
std::vector<int> mgChordVoicing(const Chord &c, int lo)
{
    std::vector<int> v;
    for (int iv : c.intervals) {
        int n = c.root + iv;
        // The remainder is negative when n is below lo, so 12 is added and the remainder taken
        // again. For n 0 and lo 55, -55 % 12 is -7, which becomes 5 and gives 60.
        n = lo + ((n - lo) % 12 + 12) % 12;
        // Tones an octave apart fold onto the same pitch and would otherwise sound twice.
        if (std::find(v.begin(), v.end(), n) == v.end())
            v.push_back(n);
    }
    std::sort(v.begin(), v.end());
    return v;
}

double mgRowMs(const Score &s, double row)
{
    return row * s.patternMs / kRowsPerPattern;
}

int64_t mgRowSample(const Score &s, double row, int rate)
{
    return int64_t(std::llround(mgRowMs(s, row) * rate / 1000.0));
}

// Clears out first, so nothing survives from an earlier parse. On failure out holds whatever was
// read before the bad line and must not be rendered; err starts with the line number.
bool mgParseScore(const std::string &text, Score &out, std::string &err)
{
    out = Score();
    err.clear();
    Parser p(out, err);
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        p.line++;
        size_t hash = raw.find('#');
        if (hash != std::string::npos)
            raw.resize(hash);
        std::vector<std::string> w = splitWords(raw);
        if (w.empty())
            continue;
        if (!p.parseLine(w))
            return false;
    }
    if (out.fadeEndMs > out.lengthMs) {
        p.line = p.fadeLine;
        return p.fail("fade_out ends after length_ms");
    }
    return true;
}

// Expects a score that mgParseScore accepted: pattern lengths, track numbers and chord coverage
// are not checked again here. Plays that overlap on a track are not merged, so each adds its own
// notes.
std::vector<Note> mgScoreNotes(const Score &s)
{
    std::vector<Note> notes;
    for (const Play &pl : s.plays) {
        const TrackDef &t = s.tracks[pl.track];
        int span = (pl.to - pl.from + 1) * kRowsPerPattern;
        for (int sp = pl.from; sp <= pl.to; ++sp) {
            // The pattern list cycles over the range: two patterns P and Q played over 4-8 give P
            // Q P Q P.
            const Pattern &pat = s.patterns[size_t(pl.patterns[size_t(sp - pl.from) % pl.patterns.size()])];
            // Arpeggio position, counted in steps rather than rows, so rests do not use up a chord
            // tone.
            int arpCount = 0;
            int arpBar = -1;
            for (int rep = 0; rep < kRowsPerPattern / pat.rows; ++rep) {
                for (const Step &st : pat.steps) {
                    int songRow = sp * kRowsPerPattern + rep * pat.rows + st.row;
                    // The ramp runs over the whole play range, not each pattern: 0 at its first
                    // row and 1 at its last. Over one pattern row 63 reaches gain1 exactly, which
                    // is why the divisor is span - 1.
                    double f = span > 1 ? double(songRow - pl.from * kRowsPerPattern) / (span - 1) : 0.0;
                    double g = pl.gain0 + (pl.gain1 - pl.gain0) * f;
                    Note n;
                    n.track = pl.track;
                    n.row = songRow;
                    n.len = st.len;
                    // The lower bound keeps a note at velocity 1 even at gain 0, so a ramp from 0
                    // changes loudness but not the number of notes. The upper bound catches gains
                    // above 1.
                    n.vel = std::clamp(int(std::lround(st.vel * g)), 1, 127);
                    int bar = songRow / kRowsPerBar;
                    // Set for drums and melodies too, though parsePlay checks chords just for
                    // chord instruments. For the others this index may lie past the end of
                    // s.chords.
                    n.chordIndex = bar;
                    if (!mgInstrUsesChord(t.instr)) {
                        // For the kinds listed by name the track's octave has no effect; the
                        // default branch serves the melody kinds.
                        switch (t.instr) {
                            case Instr::Kick: n.pitch = 36; break;
                            case Instr::Snare: n.pitch = 38; break;
                            case Instr::Hats: n.pitch = 42; break;
                            case Instr::OpenHat: n.pitch = 46; break;
                            case Instr::Perc: n.pitch = 70; break;
                            case Instr::Riser: n.pitch = 60; break;
                            case Instr::Impact: n.pitch = 49; break;
                            default: n.pitch = std::clamp(st.pitch + 12 * t.octave, 0, 127); break;
                        }
                        notes.push_back(n);
                        continue;
                    }
                    const Chord &c = s.chords[size_t(bar)];
                    int oct = 12 * t.octave;
                    if (t.instr == Instr::Bass) {
                        // Picks the lowest pitch of the root's class at or above 36 plus the
                        // octave shift; adding 11 makes the integer division round up. Root 9
                        // gives 38 / 12 = 3 and pitch 45. With octave -3 the dividend is still at
                        // least 0, and a lower octave would break the rounding.
                        n.pitch = c.root + 12 * ((36 + oct - c.root + 11) / 12);
                        notes.push_back(n);
                    } else if (t.instr == Instr::Arp) {
                        // Each bar restarts the figure from the lowest tone, including bars
                        // entered through a repeat of a short pattern.
                        if (bar != arpBar) {
                            arpBar = bar;
                            arpCount = 0;
                        }
                        std::vector<int> v = mgChordVoicing(c, 57 + oct);
                        // The size is fixed before the loop because v grows inside it. C major at
                        // octave 0 becomes 60, 64, 67, 72, 76, 79, and then starts over.
                        size_t k = v.size();
                        for (size_t i = 0; i < k; ++i)
                            v.push_back(v[i] + 12);
                        n.pitch = v[size_t(arpCount++) % v.size()];
                        notes.push_back(n);
                    } else {
                        std::vector<int> v;
                        if (t.instr == Instr::Atmos) {
                            int root = c.root + 12 * ((45 + oct - c.root + 11) / 12);
                            // Root, fifth and octave just above 45, leaving out the third, so
                            // major and minor chords on the same root sound alike here.
                            v = {root, root + 7, root + 12};
                        } else {
                            v = mgChordVoicing(c, (t.instr == Instr::Pad ? 55 : 60) + oct);
                        }
                        for (size_t i = 0; i < v.size(); ++i) {
                            Note cn = n;
                            cn.pitch = v[i];
                            // Voices count up from the lowest pitch, as both ways of building v
                            // give ascending order.
                            cn.voice = int(i);
                            notes.push_back(cn);
                        }
                    }
                }
            }
        }
    }
    // Plays are expanded one after another, so their rows interleave and need sorting into the
    // order mgSyncRecords promises. The stable sort keeps notes equal in row, track and pitch in
    // score order, which makes the result repeatable.
    std::stable_sort(notes.begin(), notes.end(), [](const Note &a, const Note &b) {
        if (a.row != b.row)
            return a.row < b.row;
        if (a.track != b.track)
            return a.track < b.track;
        return a.pitch < b.pitch;
    });
    return notes;
}

} // namespace mg
