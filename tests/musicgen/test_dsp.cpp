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
