// Instrument voices of musicgen. Levels are chosen so that one loud note of
// each instrument peaks around 0.3-0.9 before the track gain; the mix and
// the limiter do the rest.
#include "instruments.h"

#include <algorithm>
#include <cmath>

#include "dsp.h"

namespace mg {

namespace {

// Synthesises one note at a time and adds it to a stereo stem. mgRenderVoice picks a voice by
// instrument kind; the voice sets up its oscillators, filters and noise as locals and hands a
// per-sample lambda to emit, which supplies the time, applies the end fade and does the adding.
// The lambdas keep that state by reference and advance it on every call, so they rely on being
// called once per sample in rising order. Noise is seeded from the note itself, which keeps a
// note's sound independent of what was rendered before it.
constexpr float kTwoPi = 2.0f * kPi;
// 16 samples are about 0.36 ms. The test k % kControlEvery == 0 is true at k = 0, so a swept
// filter has its coefficients before its first tick.
constexpr int kControlEvery = 16; // samples between filter coefficient updates

// FNV-1a style hash taken over whole 32-bit words. The salt gives one note several different noise
// streams, for example one for each channel.
uint32_t noteSeed(const Note &n, uint32_t salt)
{
    uint32_t h = 2166136261u;
    for (uint32_t v : {uint32_t(n.track), uint32_t(n.row), uint32_t(n.pitch), uint32_t(n.voice), salt}) {
        h ^= v;
        h *= 16777619u;
    }
    return h;
}

// Runs f(k, t, l, r) for the voice's samples k = 0..count-1 from `start`,
// adding into the stem. The last 10 ms fade out linearly, so a voice that is
// cut while its tail is still audible does not click.
template <class F>
void emit(Stem &st, int64_t start, double seconds, F &&f)
{
    const int64_t size = int64_t(st.l.size());
    const int64_t count = int64_t(seconds * kRate);
    // Clamping to the stem size drops the overhang; a start beyond the end leaves the loop without
    // a pass. A negative start must be ruled out by the caller.
    const int64_t end = std::min(start + count, size);
    const float fadeLen = kRate / 100.0f;
    for (int64_t i = start; i < end; ++i) {
        int64_t k = i - start;
        float l = 0.0f, r = 0.0f;
        // Time is derived from k in double on each pass instead of being summed up, so long notes
        // gather no rounding drift.
        f(k, float(double(k) / kRate), l, r);
        // fadeLen is 441 samples, so the factor drops below 1 for the last 440 and ends at 1/441.
        // It counts towards the voice's own end, not the clamped one.
        float fade = std::min(1.0f, float(count - k) / fadeLen);
        st.l[size_t(i)] += l * fade;
        st.r[size_t(i)] += r * fade;
    }
}

// Balance law: the centre leaves both sides at full level and panning lowers the far side only. A
// pan of 0.3 gives left 0.7 and right 1.0.
void panPair(float y, float pan, float &l, float &r)
{
    l = y * std::min(1.0f, 1.0f - pan);
    r = y * std::min(1.0f, 1.0f + pan);
}

void kick(const Note &n, int64_t start, Stem &st)
{
    const float v = n.vel / 127.0f;
    Osc o;
    Noise nz(noteSeed(n, 1));
    Svf hp;
    hp.set(2500.0f, 0.1f);
    emit(st, start, 0.8, [&](int64_t, float t, float &l, float &r) {
        // The pitch starts at 43 + 110 + 260 = 413 Hz; the 4 ms term dies first, then the 30 ms
        // term, and the drum settles at 43 Hz.
        float f = 43.0f + 110.0f * std::exp(-t / 0.03f) + 260.0f * std::exp(-t / 0.004f);
        float body = o.sine(f) * std::exp(-t / 0.3f) * std::min(1.0f, t / 0.0008f);
        hp.tick(nz.white());
        float click = hp.hp * std::exp(-t / 0.003f);
        // Velocity also raises the drive into tanh, from about 1.6 up to 2.6, so hard hits are
        // more saturated as well as louder.
        float y = v * (0.95f * std::tanh((1.6f + v) * body) + 0.3f * click);
        l = r = y;
    });
}

void snare(const Note &n, int64_t start, Stem &st)
{
    const float v = n.vel / 127.0f;
    Osc t1, t2;
    // Three salts give three unrelated noise streams: one shared by both sides for the body, and
    // one per side for the clap, which makes the clap wide.
    Noise na(noteSeed(n, 1)), nb(noteSeed(n, 2)), nc(noteSeed(n, 3));
    Svf bodyBp, clapL, clapR;
    bodyBp.set(2400.0f, 0.15f);
    clapL.set(1250.0f, 0.35f);
    clapR.set(1350.0f, 0.35f);
    emit(st, start, 0.6, [&](int64_t, float t, float &l, float &r) {
        float tone = 0.45f * t1.sine(190.0f) * std::exp(-t / 0.05f) + 0.25f * t2.sine(335.0f) * std::exp(-t / 0.03f);
        bodyBp.tick(na.white());
        float noise = (0.9f * bodyBp.bp + 0.25f * bodyBp.hp) * std::exp(-t / 0.13f);
        float ce = 0.0f;
        // Three short bursts 11 ms apart imitate several hands; a longer tail joins the last one.
        // At t = 0.022 the sum is about 0.01 + 0.09 + 1 + 0.6 = 1.7.
        for (float ti : {0.0f, 0.011f, 0.022f})
            if (t >= ti)
                ce += std::exp(-(t - ti) / 0.0045f);
        if (t >= 0.022f)
            ce += 0.6f * std::exp(-(t - 0.022f) / 0.1f);
        clapL.tick(nb.white());
        clapR.tick(nc.white());
        l = v * (tone + noise + 1.3f * ce * clapL.bp);
        r = v * (tone + noise + 1.3f * ce * clapR.bp);
    });
}

void hats(const Note &n, int64_t start, Stem &st, bool open)
{
    const float v = n.vel / 127.0f;
    static const float kMetal[6] = {205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f};
    Osc o[6];
    Noise nz(noteSeed(n, 1));
    Svf hp, bp;
    hp.set(7200.0f, 0.2f);
    bp.set(10000.0f, 0.1f);
    const float decay = open ? 0.32f : 0.045f;
    // The open hat sits left. Closed hats alternate with the row, 0.1 on even rows and 0.3 on odd
    // ones.
    const float pan = open ? -0.25f : ((n.row % 2) ? 0.3f : 0.1f);
    emit(st, start, open ? 1.6 : 0.3, [&](int64_t, float t, float &l, float &r) {
        float m = 0.0f;
        // Six pulses from about 390 to 1520 Hz with no common harmonic series give a metallic
        // cluster; the filters then keep mostly its upper partials.
        for (int i = 0; i < 6; ++i)
            m += o[i].pulse(kMetal[i] * 1.9f);
        bp.tick(m * 0.15f + nz.white() * 0.6f);
        // The filters run in series, so the band-pass has to tick first for the high-pass to see
        // the current sample.
        hp.tick(bp.bp);
        float env = std::exp(-t / decay) * std::min(1.0f, t / 0.0005f);
        panPair(0.9f * v * hp.hp * env, pan, l, r);
    });
}

void perc(const Note &n, int64_t start, Stem &st)
{
    const float v = n.vel / 127.0f;
    Noise nz(noteSeed(n, 1));
    Svf bp;
    bp.set(6500.0f, 0.35f);
    // Rows 0 and 1 of each group of four go left, rows 2 and 3 go right.
    const float pan = (n.row % 4 < 2) ? -0.45f : 0.45f;
    emit(st, start, 0.25, [&](int64_t, float t, float &l, float &r) {
        bp.tick(nz.white());
        // A 12 ms linear rise, then decay. The max() holds the exponential at 1 during the rise.
        float env = std::min(1.0f, t / 0.012f) * std::exp(-std::max(0.0f, t - 0.012f) / 0.05f);
        panPair(0.7f * v * bp.bp * env, pan, l, r);
    });
}

void bass(const Note &n, int64_t start, double len, Stem &st)
{
    const float v = n.vel / 127.0f;
    const float f = mgMidiHz(float(n.pitch));
    Osc s1, s2, sub;
    // The offset keeps the two saws from starting with their edges on top of each other.
    s2.phase = 0.37f;
    Svf lp;
    Adsr env{0.003f, 0.25f, 0.65f, 0.06f};
    emit(st, start, len + env.tail(), [&](int64_t k, float t, float &l, float &r) {
        if (k % kControlEvery == 0)
            lp.set(160.0f + 1900.0f * v * std::exp(-t / 0.09f), 0.55f);
        // The ratio 1.0035 is about 6 cents, enough for a slow beating between the saws.
        lp.tick(0.5f * (s1.saw(f) + s2.saw(f * 1.0035f)));
        // The sine an octave below bypasses the filter, so the low end stays steady while the
        // cutoff falls. Both parts share one tanh.
        float y = std::tanh(1.6f * (0.6f * lp.lp + 0.55f * sub.sine(f * 0.5f)));
        l = r = 0.6f * v * y * env.at(t, float(len));
    });
}

void pad(const Note &n, int64_t start, double len, Stem &st)
{
    const float v = n.vel / 127.0f;
    const float f = mgMidiHz(float(n.pitch));
    Noise seed(noteSeed(n, 1));
    Osc o1, o2, o3;
    // Start phases come from the note's seed in steps of a thousandth of a cycle. Pitch and voice
    // are part of the seed, so chord notes start differently, yet the same way on every run.
    o1.phase = float(seed.next() % 1000u) / 1000.0f;
    o2.phase = float(seed.next() % 1000u) / 1000.0f;
    o3.phase = float(seed.next() % 1000u) / 1000.0f;
    const float up = std::pow(2.0f, 0.11f / 12.0f), down = 1.0f / up;
    Svf fl, fr;
    Adsr env{0.35f, 1.5f, 0.75f, 1.2f};
    // The slow filter sweep follows song time, not note time, so overlapping pad notes move
    // together. One cycle lasts about 14 seconds.
    const double songStart = double(start) / kRate;
    emit(st, start, len + env.tail(), [&](int64_t k, float t, float &l, float &r) {
        if (k % kControlEvery == 0) {
            float lfo = std::sin(kTwoPi * 0.07f * float(songStart + t));
            float cut = 900.0f + 900.0f * (0.5f + 0.5f * lfo) + 500.0f * v;
            fl.set(cut, 0.3f);
            fr.set(cut * 1.05f, 0.3f);
        }
        // The centre saw is read once and shared by both channels; a second call would advance its
        // phase twice per sample and double its pitch.
        float c = o2.saw(f);
        fl.tick(o1.saw(f * down) + 0.7f * c);
        fr.tick(o3.saw(f * up) + 0.7f * c);
        float e = 0.2f * v * env.at(t, float(len));
        l = e * fl.lp;
        r = e * fr.lp;
    });
}

void lead(const Note &n, int64_t start, double len, Stem &st)
{
    const float v = n.vel / 127.0f;
    Osc o1, o2, o3;
    o2.phase = 0.5f;
    Svf fl, fr;
    Adsr env{0.008f, 0.35f, 0.72f, 0.22f};
    emit(st, start, len + env.tail(), [&](int64_t k, float t, float &l, float &r) {
        // Vibrato waits 0.25 s, then grows over 0.4 s to 0.16 semitones. Its depth is zero at the
        // switch, so the pitch does not jump.
        float vib = t > 0.25f ? 0.16f * std::sin(kTwoPi * 5.2f * t) * std::min(1.0f, (t - 0.25f) / 0.4f) : 0.0f;
        float f = mgMidiHz(float(n.pitch) + vib);
        if (k % kControlEvery == 0) {
            float cut = 1600.0f + 3400.0f * v * std::exp(-t / 0.25f);
            fl.set(cut, 0.45f);
            fr.set(cut * 1.08f, 0.45f);
        }
        float p = 0.3f * o3.pulse(f, 0.35f);
        fl.tick(o1.saw(f) + p);
        fr.tick(o2.saw(f * 1.007f) + p);
        float e = 0.3f * v * env.at(t, float(len));
        l = e * std::tanh(1.3f * fl.lp);
        r = e * std::tanh(1.3f * fr.lp);
    });
}

void arp(const Note &n, int64_t start, double len, Stem &st)
{
    const float v = n.vel / 127.0f;
    const float f = mgMidiHz(float(n.pitch));
    Osc o;
    Svf lp;
    Adsr env{0.002f, 0.12f, 0.25f, 0.12f};
    // Successive rows step through left, centre and right: row 3 gives -0.45, row 4 gives 0, row 5
    // gives 0.45.
    const float pan = float(n.row % 3 - 1) * 0.45f;
    emit(st, start, len + env.tail(), [&](int64_t k, float t, float &l, float &r) {
        if (k % kControlEvery == 0)
            lp.set(350.0f + 5000.0f * v * std::exp(-t / 0.07f), 0.65f);
        lp.tick(o.pulse(f, 0.3f));
        panPair(0.3f * v * lp.lp * env.at(t, float(len)), pan, l, r);
    });
}

void bells(const Note &n, int64_t start, Stem &st)
{
    const float v = n.vel / 127.0f;
    const float f = mgMidiHz(float(n.pitch));
    float pcl = 0.0f, pcr = 0.0f, pm = 0.0f, p2 = 0.0f;
    emit(st, start, 4.5, [&](int64_t, float t, float &l, float &r) {
        // Frequency modulation: the index falls from 3.15 towards 0.35, so the strike is bright
        // and the ring nearly pure.
        float index = 2.8f * std::exp(-t / 0.25f) + 0.35f;
        float mod = index * std::sin(kTwoPi * pm);
        float amp = std::exp(-t / 1.1f) * std::min(1.0f, t / 0.002f);
        float hi = 0.25f * std::sin(kTwoPi * p2) * std::exp(-t / 0.4f);
        l = 0.28f * v * (amp * std::sin(kTwoPi * pcl + mod) + hi);
        r = 0.28f * v * (amp * std::sin(kTwoPi * pcr + mod) + hi);
        pcl += f / kRate;
        // The right carrier is slightly sharp, which makes the channels drift apart slowly, about
        // 0.5 Hz for a 440 Hz note.
        pcr += f * 1.0012f / kRate;
        pm += 3.5f * f / kRate;
        p2 += 2.76f * f / kRate;
        // Phases count cycles, so dropping the whole part changes nothing audible and keeps float
        // precision over the long ring.
        pcl -= std::floor(pcl);
        pcr -= std::floor(pcr);
        pm -= std::floor(pm);
        p2 -= std::floor(p2);
    });
}

// Karplus-Strong plucked string with a fractional delay line.
void stab(const Note &n, int64_t start, double len, Stem &st)
{
    const float v = n.vel / 127.0f;
    // The averaging in the feedback adds half a sample of delay, taken off here to keep the pitch
    // true. For 440 Hz: 100.23 - 0.5 = 99.73 samples, and a line of 103.
    const float period = kRate / mgMidiHz(float(n.pitch)) - 0.5f;
    const size_t size = size_t(period) + 4;
    std::vector<float> line(size, 0.0f);
    Noise nz(noteSeed(n, 1));
    OnePole excite, tone;
    size_t w = 0;
    float prev = 0.0f;
    const float pan = float(n.voice % 3 - 1) * 0.4f;
    emit(st, start, len + 1.2, [&](int64_t k, float t, float &l, float &r) {
        // Noise feeds the line for one period only; after that the loop rings by itself. Higher
        // velocity lets in brighter noise.
        float in = float(k) < period ? excite.lowpass(nz.white(), 2500.0f + 4000.0f * v) : 0.0f;
        float rp = float(w) - period;
        while (rp < 0.0f)
            rp += float(size);
        size_t i0 = size_t(rp);
        float fr = rp - float(i0);
        float y = line[i0 % size] * (1.0f - fr) + line[(i0 + 1) % size] * fr;
        // Averaging two neighbouring outputs damps high partials faster than low ones, and 0.996
        // makes the whole string die away.
        float fb = 0.996f * 0.5f * (y + prev);
        prev = y;
        line[w] = in + fb;
        w = (w + 1) % size;
        float env = t < float(len) ? 1.0f : std::exp(-(t - float(len)) / 0.18f);
        panPair(0.55f * v * tone.lowpass(y, 5000.0f) * env, pan, l, r);
    });
}

void atmos(const Note &n, int64_t start, double len, Stem &st)
{
    const float v = n.vel / 127.0f;
    const float f = mgMidiHz(float(n.pitch));
    Noise nl(noteSeed(n, 1)), nr(noteSeed(n, 2));
    Svf bl, br;
    // A resonance of 0.97 gives k of about 0.11, so the noise is narrowed to a band that sings at
    // the note's pitch. The pitch is fixed, so one set() is enough.
    bl.set(f, 0.97f);
    br.set(f * 1.003f, 0.97f);
    Osc t1, t2;
    Adsr env{2.0f, 3.0f, 0.85f, 1.8f};
    emit(st, start, len + env.tail(), [&](int64_t, float t, float &l, float &r) {
        bl.tick(nl.white());
        br.tick(nr.white());
        float tone = 0.3f * t1.tri(f) + 0.12f * t2.tri(f * 2.003f);
        float e = 0.22f * v * env.at(t, float(len));
        l = e * (2.2f * bl.bp + tone);
        r = e * (2.2f * br.bp + tone);
    });
}

void riser(const Note &n, int64_t start, double len, Stem &st)
{
    const float v = n.vel / 127.0f;
    Noise nl(noteSeed(n, 1)), nr(noteSeed(n, 2));
    Svf bl, br, sl;
    Osc s1, s2;
    const float flen = float(len);
    emit(st, start, len + 0.1, [&](int64_t k, float t, float &l, float &r) {
        float p = std::min(1.0f, t / flen);
        // The cutoff climbs five octaves evenly to the ear, from 250 Hz through about 1414 Hz
        // halfway to 8000 Hz.
        float cut = 250.0f * std::pow(32.0f, p);
        if (k % kControlEvery == 0) {
            bl.set(cut, 0.55f);
            br.set(cut * 1.1f, 0.55f);
            sl.set(cut * 1.5f, 0.3f);
        }
        // The saws glide two octaves, from one below the written pitch to one above it.
        float f = mgMidiHz(float(n.pitch) - 12.0f + 24.0f * p);
        bl.tick(nl.white());
        br.tick(nr.white());
        sl.tick(s1.saw(f) + s2.saw(f * 1.005f));
        // The level grows with the square of progress, then drops with a 20 ms decay inside the
        // extra 0.1 s.
        float amp = p * p * (t < flen ? 1.0f : std::exp(-(t - flen) / 0.02f));
        float saw = 0.12f * sl.lp;
        l = 0.5f * v * amp * (bl.bp + saw);
        r = 0.5f * v * amp * (br.bp + saw);
    });
}

void impact(const Note &n, int64_t start, Stem &st)
{
    const float v = n.vel / 127.0f;
    Osc boom;
    Noise nl(noteSeed(n, 1)), nr(noteSeed(n, 2));
    Svf cl, cr;
    emit(st, start, 5.0, [&](int64_t k, float t, float &l, float &r) {
        if (k % kControlEvery == 0) {
            // The crash darkens as it fades: the cutoff falls from 7300 Hz towards 300 Hz.
            float cut = 300.0f + 7000.0f * std::exp(-t / 0.6f);
            cl.set(cut, 0.1f);
            cr.set(cut * 0.95f, 0.1f);
        }
        float b = boom.sine(32.0f + 60.0f * std::exp(-t / 0.12f)) * std::exp(-t / 1.4f) * std::min(1.0f, t / 0.001f);
        cl.tick(nl.white());
        cr.tick(nr.white());
        float crash = 0.45f * std::exp(-t / 1.6f);
        float y = 0.85f * std::tanh(1.5f * b);
        l = v * (y + crash * cl.lp);
        r = v * (y + crash * cr.lp);
    });
}

} // namespace

void mgRenderVoice(Instr k, const Note &n, int64_t start, double lenSec, Stem &stem)
{
    // emit casts its index to size_t, so a negative start would write outside the stem. Such a
    // note is dropped whole.
    if (start < 0)
        return;
    // Voices called without lenSec have a fixed duration and ignore the note length. A kind with
    // no case here would stay silent.
    switch (k) {
        case Instr::Kick: kick(n, start, stem); break;
        case Instr::Snare: snare(n, start, stem); break;
        case Instr::Hats: hats(n, start, stem, false); break;
        case Instr::OpenHat: hats(n, start, stem, true); break;
        case Instr::Perc: perc(n, start, stem); break;
        case Instr::Bass: bass(n, start, lenSec, stem); break;
        case Instr::Pad: pad(n, start, lenSec, stem); break;
        case Instr::Lead: lead(n, start, lenSec, stem); break;
        case Instr::Arp: arp(n, start, lenSec, stem); break;
        case Instr::Bells: bells(n, start, stem); break;
        case Instr::Stab: stab(n, start, lenSec, stem); break;
        case Instr::Atmos: atmos(n, start, lenSec, stem); break;
        case Instr::Riser: riser(n, start, lenSec, stem); break;
        case Instr::Impact: impact(n, start, stem); break;
    }
}

} // namespace mg
