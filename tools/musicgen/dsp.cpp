// Reverb, limiter and loudness measure of musicgen (the small blocks live in
// dsp.h).
#include "dsp.h"

#include <algorithm>
#include <array>
#include <deque>

namespace mg {

namespace {
const int kCombLen[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int kAllpassLen[4] = {556, 441, 341, 225};
const int kStereoSpread = 23;
} // namespace

Reverb::Reverb(float room, float dampIn)
{
    fb = 0.7f + 0.28f * room;
    damp = 0.4f * dampIn;
    for (int i = 0; i < 8; ++i) {
        combL[i].buf.assign(size_t(kCombLen[i]), 0.0f);
        combR[i].buf.assign(size_t(kCombLen[i] + kStereoSpread), 0.0f);
    }
    for (int i = 0; i < 4; ++i) {
        apL[i].buf.assign(size_t(kAllpassLen[i]), 0.0f);
        apR[i].buf.assign(size_t(kAllpassLen[i] + kStereoSpread), 0.0f);
    }
}

void Reverb::run(float in, float &outL, float &outR)
{
    float x = in * 0.015f;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 8; ++i) {
        l += combL[i].run(x, fb, damp);
        r += combR[i].run(x, fb, damp);
    }
    for (int i = 0; i < 4; ++i) {
        l = apL[i].run(l);
        r = apR[i].run(r);
    }
    outL = l;
    outR = r;
}

Limiter::Limiter(float c, int l, float releaseSec, bool tp)
    : ceiling(c), look(std::max(l, 1)), release(1.0f - std::exp(-1.0f / (releaseSec * kRate))), truePeak(tp)
{}

void Limiter::process(std::vector<float> &l, std::vector<float> &r)
{
    const size_t n = std::min(l.size(), r.size());
    if (n == 0)
        return;
    // Gain each sample needs on its own.
    std::vector<float> need(n);
    if (truePeak) {
        const std::vector<float> pl = mgTruePeaks(l), pr = mgTruePeaks(r);
        for (size_t i = 0; i < n; ++i) {
            float peak = std::max(pl[i], pr[i]);
            need[i] = peak > ceiling ? ceiling / peak : 1.0f;
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            float peak = std::max(std::fabs(l[i]), std::fabs(r[i]));
            need[i] = peak > ceiling ? ceiling / peak : 1.0f;
        }
    }
    // Minimum of the needed gain over [i, i + look]: the gain starts falling
    // `look` samples before a peak.
    std::vector<float> ahead(n);
    std::deque<size_t> q;
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        while (next < n && next <= i + size_t(look)) {
            while (!q.empty() && need[q.back()] >= need[next])
                q.pop_back();
            q.push_back(next++);
        }
        while (q.front() < i)
            q.pop_front();
        ahead[i] = need[q.front()];
    }
    // Slow release, never above what is needed.
    float g = 1.0f;
    for (size_t i = 0; i < n; ++i) {
        g = std::min(ahead[i], g + (1.0f - g) * release);
        ahead[i] = g;
    }
    // Moving average over the last look+1 values smooths the attack; every
    // averaged value is at most the gain sample i needs, because each of
    // them already looked ahead past i.
    double sum = 0.0;
    const size_t w = size_t(look) + 1;
    std::vector<float> smooth(n);
    for (size_t i = 0; i < n; ++i) {
        sum += ahead[i];
        if (i >= w)
            sum -= ahead[i - w];
        size_t cnt = std::min(i + 1, w);
        smooth[i] = float(sum / double(cnt));
    }
    for (size_t i = 0; i < n; ++i) {
        float gi = std::min(smooth[i], need[i]);
        l[i] = std::clamp(l[i] * gi, -ceiling, ceiling);
        r[i] = std::clamp(r[i] * gi, -ceiling, ceiling);
    }
}

namespace {

constexpr int kInterpTaps = 16; // samples x[i - 7] .. x[i + 8] for a point between i and i + 1

// Hann-windowed sinc coefficients for the points a quarter, a half and three
// quarters past a sample.
std::array<std::array<float, kInterpTaps>, 3> interpolator()
{
    std::array<std::array<float, kInterpTaps>, 3> h{};
    for (int p = 0; p < 3; ++p) {
        const double frac = 0.25 * (p + 1);
        for (int k = 0; k < kInterpTaps; ++k) {
            const double t = frac - double(k - kInterpTaps / 2 + 1); // distance from tap k
            const double sinc = std::sin(M_PI * t) / (M_PI * t);
            const double window = 0.5 * (1.0 + std::cos(M_PI * t / (kInterpTaps / 2)));
            h[size_t(p)][size_t(k)] = float(sinc * window);
        }
    }
    return h;
}

// A biquad in direct form I, in double precision.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two stages of BS.1770's K-weighting (a high shelf of +4 dB above about
// 1.7 kHz, a high-pass at about 38 Hz) for the sample rate, from their
// analogue prototypes by the bilinear transform.
void kWeighting(int rate, Biquad &shelf, Biquad &highpass)
{
    double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    double k = std::tan(M_PI * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20.0), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(M_PI * f0 / rate);
    a0 = 1.0 + k / q + k * k;
    highpass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

} // namespace

std::vector<float> mgTruePeaks(const std::vector<float> &x)
{
    static const std::array<std::array<float, kInterpTaps>, 3> h = interpolator();
    const size_t n = x.size();
    std::vector<float> peak(n, 0.0f);
    for (size_t i = 0; i < n; ++i)
        peak[i] = std::fabs(x[i]);
    if (n < 2)
        return peak;
    auto at = [&](long j) { return j >= 0 && j < long(n) ? x[size_t(j)] : 0.0f; };
    for (size_t i = 0; i + 1 < n; ++i) {
        float between = 0.0f;
        for (int p = 0; p < 3; ++p) {
            float v = 0.0f;
            for (int k = 0; k < kInterpTaps; ++k)
                v += h[size_t(p)][size_t(k)] * at(long(i) + k - kInterpTaps / 2 + 1);
            between = std::max(between, std::fabs(v));
        }
        peak[i] = std::max(peak[i], between);
        peak[i + 1] = std::max(peak[i + 1], between);
    }
    return peak;
}

double mgLoudnessLufs(const std::vector<float> &l, const std::vector<float> &r, int rate)
{
    const size_t n = std::min(l.size(), r.size());
    const size_t step = size_t(rate / 10); // 100 ms
    if (rate <= 0 || n < 4 * step)
        return -200.0;
    // Mean square of the K-weighted channels, summed, per 100 ms step.
    std::vector<double> stepSum(n / step, 0.0);
    Biquad shelf[2], high[2];
    for (int c = 0; c < 2; ++c)
        kWeighting(rate, shelf[c], high[c]);
    for (size_t i = 0; i < stepSum.size() * step; ++i) {
        const double yl = high[0].run(shelf[0].run(l[i])), yr = high[1].run(shelf[1].run(r[i]));
        stepSum[i / step] += yl * yl + yr * yr;
    }
    std::vector<double> blocks; // mean square of each 400 ms block
    for (size_t b = 0; b + 4 <= stepSum.size(); ++b)
        blocks.push_back((stepSum[b] + stepSum[b + 1] + stepSum[b + 2] + stepSum[b + 3]) / double(4 * step));
    auto lufs = [](double ms) { return ms > 0.0 ? -0.691 + 10.0 * std::log10(ms) : -200.0; };
    auto gatedMean = [&](double gate) {
        double sum = 0.0;
        size_t count = 0;
        for (double m : blocks)
            if (lufs(m) > gate) {
                sum += m;
                ++count;
            }
        return count ? sum / double(count) : 0.0;
    };
    const double ungated = gatedMean(-70.0);
    if (ungated <= 0.0)
        return -200.0;
    return lufs(gatedMean(std::max(-70.0, lufs(ungated) - 10.0)));
}

} // namespace mg
