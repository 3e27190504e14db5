// DSP blocks whose faults would be audible or break the output contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp.h"
#include "instruments.h"

using namespace mg;

TEST(Limiter, NeverExceedsCeilingAndLeavesQuietSignalAlone)
{
    const float ceiling = 0.891f;
    const int look = 220;
    std::vector<float> l(kRate), r(kRate);
    Noise nz(7);
    for (int i = 0; i < kRate; ++i) {
        float quiet = 0.2f * std::sin(2.0f * kPi * 220.0f * float(i) / kRate);
        l[size_t(i)] = quiet;
        r[size_t(i)] = -quiet;
    }
    // A burst four times over full scale, a single-sample spike and a long loud stretch.
    for (int i = 20000; i < 20441; ++i)
        l[size_t(i)] = 3.5f * nz.white();
    r[25000] = -4.0f;
    for (int i = 30000; i < 40000; ++i)
        r[size_t(i)] = 1.6f * std::sin(2.0f * kPi * 100.0f * float(i) / kRate);
    const std::vector<float> inL = l, inR = r;

    Limiter lim(ceiling, look, 0.05f);
    lim.process(l, r);
    float peak = 0.0f;
    for (int i = 0; i < kRate; ++i)
        peak = std::max({peak, std::fabs(l[size_t(i)]), std::fabs(r[size_t(i)])});
    EXPECT_LE(peak, ceiling);
    EXPECT_GT(peak, 0.8f * ceiling); // the loud parts are brought down, not muted

    // Before the first peak's look-ahead window nothing is touched.
    for (int i = 0; i < 20000 - look - 1; ++i)
        ASSERT_EQ(l[size_t(i)], inL[size_t(i)]) << i;
    // Five release times after the loud stretch the gain has recovered.
    for (int i = 52000; i < kRate; ++i)
        ASSERT_NEAR(r[size_t(i)], inR[size_t(i)], 1e-3f) << i;
    // The gain is already down in the second half of the look-ahead window,
    // so the burst's first samples are not clipped hard.
    int checked = 0;
    for (int i = 20000 - look / 2; i < 20000; ++i) {
        if (std::fabs(inL[size_t(i)]) < 0.05f)
            continue;
        EXPECT_LT(std::fabs(l[size_t(i)]), 0.95f * std::fabs(inL[size_t(i)])) << i;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

// A quarter of the sample rate at 45 degrees: every sample reads 0.707 of
// the crest, which lies halfway between the samples.
std::vector<float> quarterRateSine(size_t n, float amplitude)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin(kPi / 2.0f * float(i) + kPi / 4.0f);
    return x;
}

TEST(TruePeak, FindsTheCrestBetweenTheSamples)
{
    const std::vector<float> x = quarterRateSine(4096, 0.8f);
    const std::vector<float> tp = mgTruePeaks(x);
    ASSERT_EQ(tp.size(), x.size());
    for (size_t i = 64; i + 64 < x.size(); ++i) {
        EXPECT_NEAR(std::fabs(x[i]), 0.8f * 0.7071f, 1e-3f);
        ASSERT_NEAR(tp[i], 0.8f, 0.01f) << i;
    }
    // A slow wave has its crest on the samples: nothing is added.
    std::vector<float> slow(4096);
    for (size_t i = 0; i < slow.size(); ++i)
        slow[i] = 0.5f * std::sin(2.0f * kPi * 100.0f * float(i) / kRate);
    const std::vector<float> st = mgTruePeaks(slow);
    for (size_t i = 64; i + 64 < slow.size(); ++i)
        ASSERT_LE(st[i], std::max({std::fabs(slow[i - 1]), std::fabs(slow[i]), std::fabs(slow[i + 1])}) + 1e-3f);
}

// The sample-peak limiter lets the quarter-rate wave through (its samples are
// under the ceiling) though it crests over it; the true-peak limiter does not.
TEST(Limiter, TruePeakModeKeepsTheCrestsBetweenTheSamplesUnderTheCeiling)
{
    const float ceiling = 0.75f;
    for (const bool truePeak : {false, true}) {
        SCOPED_TRACE(truePeak);
        std::vector<float> l = quarterRateSine(kRate / 2, 0.95f), r = l;
        Limiter lim(ceiling, 220, 0.05f, truePeak);
        lim.process(l, r);
        float crest = 0.0f;
        for (float v : mgTruePeaks(l))
            crest = std::max(crest, v);
        if (truePeak) {
            EXPECT_LE(crest, ceiling * 1.01f);
            EXPECT_GT(crest, ceiling * 0.9f);
        } else {
            EXPECT_GT(crest, ceiling * 1.2f);
        }
    }
}

// A stereo 1 kHz sine reads 20 log10(A) LUFS (the K-weighting lifts 1 kHz by
// the 0.691 dB the formula takes off); silence and a quiet lead-in below the
// gates do not count.
TEST(Loudness, SineReadsItsLevelAndTheGatesDropSilence)
{
    const size_t n = size_t(kRate) * 5;
    auto sine = [&](float amplitude, size_t from) {
        std::vector<float> x(n, 0.0f);
        for (size_t i = from; i < n; ++i)
            x[i] = amplitude * std::sin(2.0f * kPi * 1000.0f * float(i) / kRate);
        return x;
    };
    const std::vector<float> loud = sine(0.1f, 0);
    EXPECT_NEAR(mgLoudnessLufs(loud, loud, kRate), -20.0, 0.1);
    const std::vector<float> oneSide = sine(0.1f, 0), none(n, 0.0f);
    EXPECT_NEAR(mgLoudnessLufs(oneSide, none, kRate), -23.0, 0.1);
    // Two seconds of silence in front: the silent blocks fall under the
    // gates; the three blocks that straddle the start (a quarter, a half and
    // three quarters of sine) pass them, so 28.5 blocks' worth of sine over
    // 30 blocks.
    const std::vector<float> late = sine(0.1f, size_t(kRate) * 2);
    EXPECT_NEAR(mgLoudnessLufs(late, late, kRate), -20.0 + 10.0 * std::log10(28.5 / 30.0), 0.03);
    EXPECT_EQ(mgLoudnessLufs(none, none, kRate), -200.0);
    EXPECT_EQ(mgLoudnessLufs(std::vector<float>(100), std::vector<float>(100), kRate), -200.0);
}

TEST(Filter, LowpassPassesLowAndCutsHighAndResonanceLifts)
{
    auto gainAt = [](float toneHz, float cutHz, float res) {
        Svf f;
        f.set(cutHz, res);
        Osc o;
        float peak = 0.0f;
        for (int i = 0; i < kRate / 2; ++i) {
            f.tick(o.sine(toneHz));
            if (i > kRate / 4)
                peak = std::max(peak, std::fabs(f.lp));
        }
        return peak;
    };
    EXPECT_NEAR(gainAt(100.0f, 2000.0f, 0.0f), 1.0f, 0.02f);
    EXPECT_LT(gainAt(8000.0f, 500.0f, 0.0f), 0.01f); // four octaves above: -48 dB for 12 dB/oct
    EXPECT_GT(gainAt(1000.0f, 1000.0f, 0.9f), 3.0f); // resonant peak at the cutoff
    EXPECT_NEAR(gainAt(1000.0f, 1000.0f, 0.0f), 0.5f, 0.05f);
}

TEST(Oscillators, WaveformsHaveNoDcAndStayBounded)
{
    struct Case {
        const char *name;
        int kind;
        float width;
    } cases[] = {{"saw", 0, 0.5f}, {"pulse 50%", 1, 0.5f}, {"pulse 30%", 1, 0.3f}, {"triangle", 2, 0.5f}};
    for (const Case &c : cases) {
        Osc o;
        double sum = 0.0;
        float peak = 0.0f;
        const int n = kRate; // 1 s of 110 Hz: a whole number of periods
        for (int i = 0; i < n; ++i) {
            float v = c.kind == 0 ? o.saw(110.0f) : c.kind == 1 ? o.pulse(110.0f, c.width) : o.tri(110.0f);
            sum += v;
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_NEAR(sum / n, 0.0, 0.01) << c.name;
        EXPECT_LT(peak, 2.0f) << c.name;
        EXPECT_GT(peak, 0.9f) << c.name;
    }
}

TEST(Noise, SeedFixesTheSequenceAndRangeIsUnit)
{
    Noise a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 10000; ++i) {
        float x = a.white();
        ASSERT_EQ(x, b.white());
        ASSERT_GE(x, -1.0f);
        ASSERT_LT(x, 1.0f);
        differs |= x != c.white();
    }
    EXPECT_TRUE(differs);
    Noise zero(0); // a zero seed would stick at zero in xorshift
    EXPECT_NE(zero.next(), 0u);
}

TEST(Envelope, AttackReleaseAndTail)
{
    Adsr e{0.01f, 0.1f, 0.5f, 0.2f};
    EXPECT_FLOAT_EQ(e.at(0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(e.at(0.005f, 1.0f), 0.5f);
    EXPECT_NEAR(e.at(0.9f, 1.0f), 0.5f, 1e-3f);                   // sustain
    EXPECT_NEAR(e.at(1.2f, 1.0f), 0.5f * std::exp(-1.0f), 1e-3f); // one release time later
    EXPECT_LT(e.at(1.0f + e.tail(), 1.0f), 0.5f * 0.0011f);       // below -60 dB at the end of the tail
    // Released during the attack: falls from where it was.
    EXPECT_LT(e.at(0.006f, 0.004f), 0.4f);
}

// Every instrument, loud and high and low: finite, audible, bounded, and
// nothing before its start or long after its end.
TEST(Voices, EveryInstrumentRendersABoundedNoteInItsTimeSpan)
{
    struct Case {
        const char *name;
        Instr kind;
    } cases[] = {
        {"kick", Instr::Kick},   {"snare", Instr::Snare},   {"hats", Instr::Hats}, {"openhat", Instr::OpenHat},
        {"perc", Instr::Perc},   {"bass", Instr::Bass},     {"pad", Instr::Pad},   {"lead", Instr::Lead},
        {"arp", Instr::Arp},     {"bells", Instr::Bells},   {"stab", Instr::Stab}, {"atmos", Instr::Atmos},
        {"riser", Instr::Riser}, {"impact", Instr::Impact},
    };
    const int64_t start = kRate / 2;
    const size_t total = size_t(30 * kRate);
    for (const Case &c : cases) {
        for (int pitch : {33, 60, 96}) {
            Stem st;
            st.l.assign(total, 0.0f);
            st.r.assign(total, 0.0f);
            Note n;
            n.track = 1;
            n.row = 0;
            n.len = 8;
            n.pitch = pitch;
            n.vel = 127;
            mgRenderVoice(c.kind, n, start, 1.3, st);
            float peak = 0.0f;
            bool finite = true;
            size_t last = 0;
            for (size_t i = 0; i < total; ++i) {
                float a = std::max(std::fabs(st.l[i]), std::fabs(st.r[i]));
                finite &= std::isfinite(st.l[i]) && std::isfinite(st.r[i]);
                if (i < size_t(start)) {
                    ASSERT_EQ(a, 0.0f) << c.name << " sounds before its start";
                }
                if (a > 0.0f)
                    last = i;
                peak = std::max(peak, a);
            }
            EXPECT_TRUE(finite) << c.name << " " << pitch;
            EXPECT_GT(peak, 0.01f) << c.name << " " << pitch;
            EXPECT_LT(peak, 2.0f) << c.name << " " << pitch;
            EXPECT_LT(last, total - size_t(kRate)) << c.name << " " << pitch << " never ends";
            // The final sample is faded to (nearly) nothing: no click at the cut.
            EXPECT_LT(std::max(std::fabs(st.l[last]), std::fabs(st.r[last])), 0.01f) << c.name << " " << pitch;
        }
    }
}
