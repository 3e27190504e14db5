// Small deterministic DSP building blocks for musicgen: noise, band-limited
// oscillators, a resonant state-variable filter, envelopes, a stereo delay,
// a reverb, a look-ahead limiter and the loudness measure of the master.
// Everything is plain float arithmetic
// on one thread, so the same input gives the same samples on every run.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace mg {

constexpr int kRate = 44100;
constexpr float kPi = 3.14159265358979f;

inline float mgMidiHz(float note)
{
    return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f);
}
inline float mgDbGain(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// xorshift32 noise; the seed fixes the sequence.
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed = 0x9E3779B9u) : state(seed ? seed : 1u) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // uniform in [-1, 1)
    float white() { return float(int32_t(next())) * (1.0f / 2147483648.0f); }
};

// Phase accumulator with polyBLEP-corrected saw and pulse.
struct Osc {
    float phase = 0.0f;
    static float blep(float t, float dt)
    {
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1.0f;
        }
        if (t > 1.0f - dt) {
            t = (t - 1.0f) / dt;
            return t * t + t + t + 1.0f;
        }
        return 0.0f;
    }
    float saw(float hz)
    {
        float dt = hz / kRate;
        float v = 2.0f * phase - 1.0f - blep(phase, dt);
        advance(dt);
        return v;
    }
    float pulse(float hz, float width = 0.5f)
    {
        float dt = hz / kRate;
        float v = phase < width ? 1.0f : -1.0f;
        v += blep(phase, dt);
        float t2 = phase + 1.0f - width;
        if (t2 >= 1.0f)
            t2 -= 1.0f;
        v -= blep(t2, dt);
        advance(dt);
        return v - (2.0f * width - 1.0f); // zero mean at any width
    }
    float sine(float hz)
    {
        float v = std::sin(2.0f * kPi * phase);
        advance(hz / kRate);
        return v;
    }
    float tri(float hz)
    {
        float v = phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
        advance(hz / kRate);
        return v;
    }
    void advance(float dt)
    {
        phase += dt;
        phase -= std::floor(phase);
    }
};

// Topology-preserving state-variable filter (trapezoidal integration), stable
// under fast cutoff modulation. res 0..1 maps to Q 0.5..~20. set() costs a
// tan(), so voices call it at control rate and tick() every sample.
struct Svf {
    float k = 2.0f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1 = 0.0f, ic2 = 0.0f;
    float lp = 0.0f, bp = 0.0f, hp = 0.0f;
    void set(float hz, float res)
    {
        hz = std::fmin(std::fmax(hz, 10.0f), kRate * 0.45f);
        float g = std::tan(kPi * hz / kRate);
        k = 2.0f - 1.95f * std::fmin(std::fmax(res, 0.0f), 1.0f);
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    void tick(float x)
    {
        float v3 = x - ic2;
        float v1 = a1 * ic1 + a2 * v3;
        float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0f * v1 - ic1;
        ic2 = 2.0f * v2 - ic2;
        lp = v2;
        bp = v1;
        hp = x - k * v1 - v2;
    }
    void run(float x, float hz, float res)
    {
        set(hz, res);
        tick(x);
    }
};

// One-pole smoothing / tone filter.
struct OnePole {
    float z = 0.0f;
    float lowpass(float x, float hz)
    {
        float a = 1.0f - std::exp(-2.0f * kPi * hz / kRate);
        z += a * (x - z);
        return z;
    }
};

// Linear-attack, exponential decay/release ADSR evaluated from time since
// note on and the note length (seconds); no state, so voices can be
// rendered sample by sample in any order.
struct Adsr {
    float a = 0.005f, d = 0.1f, s = 0.7f, r = 0.2f;
    float at(float t, float len) const
    {
        auto held = [&](float u) {
            if (u < a)
                return u / a;
            return s + (1.0f - s) * std::exp(-(u - a) / d);
        };
        if (t < len)
            return held(t);
        float lvl = held(len);
        return lvl * std::exp(-(t - len) / r);
    }
    // seconds after note off until the envelope is below -60 dB
    float tail() const { return r * 6.9f; }
};

// Stereo feedback delay with ping-pong cross-feed and a damped feedback path.
struct PingPong {
    std::vector<float> bl, br;
    size_t pos = 0;
    float feedback = 0.4f;
    OnePole dl, dr;
    explicit PingPong(size_t samples) : bl(samples, 0.0f), br(samples, 0.0f) {}
    void run(float in, float &outL, float &outR)
    {
        float yl = bl[pos], yr = br[pos];
        float fl = dl.lowpass(yr, 4500.0f), fr = dr.lowpass(yl, 4500.0f);
        bl[pos] = in + fl * feedback;
        br[pos] = fr * feedback;
        if (++pos == bl.size())
            pos = 0;
        outL = yl;
        outR = yr;
    }
};

// Schroeder/Moorer reverb in the classic eight-comb, four-allpass layout per
// channel, with the right channel's delays spread for stereo width.
class Reverb {
public:
    Reverb(float room, float damp);
    void run(float in, float &outL, float &outR);

private:
    struct Comb {
        std::vector<float> buf;
        size_t pos = 0;
        float store = 0.0f;
        float run(float x, float fb, float damp)
        {
            float y = buf[pos];
            store = y * (1.0f - damp) + store * damp;
            buf[pos] = x + store * fb;
            if (++pos == buf.size())
                pos = 0;
            return y;
        }
    };
    struct Allpass {
        std::vector<float> buf;
        size_t pos = 0;
        float run(float x)
        {
            float b = buf[pos];
            buf[pos] = x + b * 0.5f;
            if (++pos == buf.size())
                pos = 0;
            return b - x;
        }
    };
    Comb combL[8], combR[8];
    Allpass apL[4], apR[4];
    float fb, damp;
};

// Look-ahead peak limiter: delays the signal by `look` samples and lowers
// the gain ahead of every peak so the output never exceeds `ceiling`. With
// `truePeak` the peaks are those of the signal between the samples too
// (mgTruePeaks), so that a converter or a lossy coder that rebuilds the wave
// does not overshoot the ceiling.
class Limiter {
public:
    Limiter(float ceiling, int look, float releaseSec, bool truePeak = false);
    // Processes the whole stereo buffer in place.
    void process(std::vector<float> &l, std::vector<float> &r);

private:
    float ceiling;
    int look;
    float release;
    bool truePeak;
};

// For every sample of X: the largest magnitude of the band-limited wave
// through X from the sample before to the sample after, read at the sample
// and at a quarter, a half and three quarters of the way to each neighbour
// (a 16-tap windowed-sinc interpolation; the true-peak meters of ITU-R
// BS.1770 read four times oversampled as well).
std::vector<float> mgTruePeaks(const std::vector<float> &x);

// Integrated loudness of a stereo signal at `rate` Hz in LUFS, as ITU-R
// BS.1770 measures it: K-weighted, in 400 ms blocks every 100 ms, gated at
// -70 LUFS and 10 LU below the ungated mean. -200 for silence.
double mgLoudnessLufs(const std::vector<float> &l, const std::vector<float> &r, int rate);

} // namespace mg
