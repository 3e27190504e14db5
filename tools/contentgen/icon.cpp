// The icon, drawn from a handful of shapes given in units of the icon's size
// (0..1, y down), so every pixel size and the SVG show the same picture.
#include "icon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "Base.h"
#include "TL.h"

namespace cg {

namespace {

struct Rgb {
    float r, g, b;
};

// The shapes, in units of the icon's size.
constexpr float kMargin = 0.0625f;   // around the rounded square
constexpr float kCorner = 0.2f;      // its corner radius
constexpr float kRing = 0.29f;       // ring radius (centre line)
constexpr float kRingWidth = 0.075f; // ring width
constexpr Rgb kTop{0.075f, 0.105f, 0.170f}, kBottom{0.025f, 0.030f, 0.060f};
constexpr Rgb kWarm{1.00f, 0.62f, 0.28f}, kCool{0.38f, 0.80f, 1.00f};
constexpr Rgb kGlow{0.16f, 0.30f, 0.55f};

// A trail of particles drifting in from the lower left onto the ring.
struct Dot {
    float x, y, r, a;
};
std::vector<Dot> trail()
{
    std::vector<Dot> d;
    const int n = 7;
    for (int i = 0; i < n; i++) {
        const float t = static_cast<float>(i) / (n - 1); // 0 at the tail, 1 at the head
        const float ang = 2.45f - 0.95f * t;             // radians, y down
        const float rad = kRing + 0.20f * (1 - t) * (1 - t);
        d.push_back({0.5f + rad * std::cos(ang), 0.5f + rad * std::sin(ang), 0.018f + 0.022f * t, 0.25f + 0.75f * t});
    }
    return d;
}

// Signed distance to the rounded square (negative inside), in icon units.
float squareDistance(float x, float y)
{
    const float half = 0.5f - kMargin - kCorner;
    const float qx = std::fabs(x - 0.5f) - half, qy = std::fabs(y - 0.5f) - half;
    const float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.f) - kCorner;
}

Rgb mix(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Colour (premultiplied by nothing: alpha apart) at one point.
Rgb colourAt(float x, float y, float px, const std::vector<Dot> &dots)
{
    Rgb c = mix(kTop, kBottom, y);
    const float dx = x - 0.5f, dy = y - 0.5f, d = std::hypot(dx, dy);
    // Soft light inside the ring.
    const float glow = std::exp(-(d * d) / (2 * 0.16f * 0.16f)) * 0.55f;
    c = {c.r + kGlow.r * glow, c.g + kGlow.g * glow, c.b + kGlow.b * glow};
    // The ring, warm at the upper left turning cool at the lower right, with
    // a halo. Never thinner than one pixel and a half.
    const float half = std::max(kRingWidth / 2, 0.75f * px);
    const float ringCov = std::clamp((half - std::fabs(d - kRing)) / px + 0.5f, 0.f, 1.f);
    const float halo = std::exp(-std::pow((d - kRing) / 0.055f, 2.f)) * 0.45f;
    const Rgb ring = mix(kWarm, kCool, std::clamp((dx + dy) * 1.2f + 0.5f, 0.f, 1.f));
    const float lit = std::min(1.f, ringCov + halo);
    c = {c.r + ring.r * lit, c.g + ring.g * lit, c.b + ring.b * lit};
    // The particles: bright heads with a little light around them.
    for (const Dot &p : dots) {
        const float dd = std::hypot(x - p.x, y - p.y);
        const float cov = std::clamp((std::max(p.r, 0.6f * px) - dd) / px + 0.5f, 0.f, 1.f);
        const float around = std::exp(-std::pow(dd / (2.2f * p.r), 2.f)) * 0.5f;
        const float v = p.a * std::min(1.f, cov + around);
        c = {c.r + 0.95f * v, c.g + 0.97f * v, c.b + 1.0f * v};
    }
    return {std::min(c.r, 1.f), std::min(c.g, 1.f), std::min(c.b, 1.f)};
}

uint8_t toByte(float v)
{
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
}

std::string hex(Rgb c)
{
    char b[8];
    std::snprintf(b, sizeof b, "#%02x%02x%02x", toByte(c.r), toByte(c.g), toByte(c.b));
    return b;
}

} // namespace

bool saveIconPNG(int size, const std::string &path)
{
    if (size < 8)
        return fprintf(stderr, "contentgen: icon size %d is too small\n", size), false;
    txBitmap *b = txCreateDummy(2, size, size);
    if (!b)
        return false;
    b->type = TXRGB; // blue, green, red, alpha in memory
    b->subtype = TXRGBA;
    const std::vector<Dot> dots = trail();
    const float px = 1.f / size;
    const int ss = 4; // samples per pixel along each axis
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float r = 0, g = 0, bl = 0, a = 0;
            for (int sy = 0; sy < ss; sy++)
                for (int sx = 0; sx < ss; sx++) {
                    const float u = (x + (sx + 0.5f) / ss) * px, v = (y + (sy + 0.5f) / ss) * px;
                    const float cov = squareDistance(u, v) < 0 ? 1.f : 0.f;
                    if (cov == 0)
                        continue;
                    const Rgb c = colourAt(u, v, px, dots);
                    r += c.r, g += c.g, bl += c.b, a += 1;
                }
            uint8_t *p = b->image[0] + (static_cast<size_t>(y) * size + x) * 4;
            const float n = a > 0 ? a : 1;
            p[0] = toByte(bl / n);
            p[1] = toByte(g / n);
            p[2] = toByte(r / n);
            p[3] = toByte(a / (ss * ss));
        }
    const int rc = txSave(TXPNG, path.c_str(), b);
    txFree(&b);
    if (rc != 0)
        fprintf(stderr, "contentgen: cannot write %s (error %d)\n", path.c_str(), txGetResult());
    return rc == 0;
}

bool saveIconSVG(const std::string &path)
{
    const float S = 256; // the drawing's own units
    char buf[512];
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n";
    s += "  <defs>\n";
    // A gradient of two stops (the attributes of each stop given whole).
    auto gradient = [](const std::string &tag, const std::string &id, const std::string &attrs,
                       const std::string &stop0, const std::string &stop1) {
        return "    <" + tag + " id=\"" + id + "\" " + attrs + ">\n      <stop offset=\"0\" " + stop0 +
               "/>\n      <stop offset=\"1\" " + stop1 + "/>\n    </" + tag + ">\n";
    };
    auto colour = [](Rgb c) { return "stop-color=\"" + hex(c) + "\""; };
    s += gradient("linearGradient", "bg", "x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"", colour(kTop), colour(kBottom));
    s += gradient("radialGradient", "light", "cx=\"0.5\" cy=\"0.5\" r=\"0.45\"",
                  colour(kGlow) + " stop-opacity=\"0.9\"", colour(kGlow) + " stop-opacity=\"0\"");
    s +=
        gradient("linearGradient", "ring", "x1=\"0.2\" y1=\"0.2\" x2=\"0.8\" y2=\"0.8\"", colour(kWarm), colour(kCool));
    s += "    <filter id=\"halo\" x=\"-0.3\" y=\"-0.3\" width=\"1.6\" height=\"1.6\">\n";
    s += "      <feGaussianBlur stdDeviation=\"6\"/>\n";
    s += "    </filter>\n";
    s += "  </defs>\n";
    std::snprintf(buf, sizeof buf,
                  "  <rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" rx=\"%.1f\" fill=\"url(#bg)\"/>\n",
                  kMargin * S, kMargin * S, (1 - 2 * kMargin) * S, (1 - 2 * kMargin) * S, kCorner * S);
    s += buf;
    std::snprintf(buf, sizeof buf, "  <circle cx=\"128\" cy=\"128\" r=\"%.1f\" fill=\"url(#light)\"/>\n", 0.45f * S);
    s += buf;
    std::snprintf(buf, sizeof buf,
                  "  <circle cx=\"128\" cy=\"128\" r=\"%.1f\" fill=\"none\" stroke=\"url(#ring)\" "
                  "stroke-width=\"%.1f\" filter=\"url(#halo)\" opacity=\"0.8\"/>\n",
                  kRing * S, kRingWidth * S * 2);
    s += buf;
    std::snprintf(
        buf, sizeof buf,
        "  <circle cx=\"128\" cy=\"128\" r=\"%.1f\" fill=\"none\" stroke=\"url(#ring)\" stroke-width=\"%.1f\"/>\n",
        kRing * S, kRingWidth * S);
    s += buf;
    for (const Dot &p : trail()) {
        std::snprintf(buf, sizeof buf,
                      "  <circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"#f2f7ff\" opacity=\"%.2f\"/>\n", p.x * S,
                      p.y * S, p.r * S, p.a);
        s += buf;
    }
    s += "</svg>\n";
    std::ofstream f(path, std::ios::binary);
    f << s;
    f.close();
    if (!f)
        fprintf(stderr, "contentgen: cannot write %s\n", path.c_str());
    return static_cast<bool>(f);
}

} // namespace cg
