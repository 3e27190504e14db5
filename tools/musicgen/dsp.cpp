// Reverb and limiter of musicgen (the small blocks live in dsp.h).
#include "dsp.h"

#include <algorithm>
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

Limiter::Limiter(float c, int l, float releaseSec)
    : ceiling(c), look(std::max(l, 1)), release(1.0f - std::exp(-1.0f / (releaseSec * kRate)))
{}

void Limiter::process(std::vector<float> &l, std::vector<float> &r)
{
    const size_t n = std::min(l.size(), r.size());
    if (n == 0)
        return;
    // Gain each sample needs on its own.
    std::vector<float> need(n);
    for (size_t i = 0; i < n; ++i) {
        float peak = std::max(std::fabs(l[i]), std::fabs(r[i]));
        need[i] = peak > ceiling ? ceiling / peak : 1.0f;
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

} // namespace mg
