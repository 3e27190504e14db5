// ".ife" text and the CPU picture of a layer animation.
#include "anim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cg {

// Goes through then() with an edit that changes nothing, so only the time differs from the last
// key. On a layer without keys the new key starts from the Key defaults. The time is not checked
// against earlier ones, so callers must append in ascending order.
Layer &Layer::hold(int time)
{
    return then(time, [](Key &) {});
}

namespace {

// Prints three decimals, then strips the padding: 12.5 goes from "12.500" to "12.5", and 640 from
// "640.000" through "640." to "640".
std::string number(float v)
{
    char buf[64];
    float r = std::round(v * 1000.f) / 1000.f;
    // A value such as -0.0002 rounds to negative zero, which compares equal to 0, so this
    // assignment drops its sign.
    if (r == 0)
        r = 0; // no "-0"
    snprintf(buf, sizeof buf, "%.3f", static_cast<double>(r));
    std::string s = buf; // "%.3f" always uses "." in the C locale the tool runs in
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

float curve(float a, float b, float v, int type)
{
    switch (type) {
        case EASE_OUT: return a + (b - a) * std::sin(v * static_cast<float>(M_PI) / 2);
        case EASE_IN: return a + (b - a) * (1 - std::cos(v * static_cast<float>(M_PI) / 2));
        default: return a + (b - a) * v;
    }
}

} // namespace

// The order of lines is the format: layer and key counts come before what they count, and an empty
// line sits between texture and name. Strings go out as they are, so a line break inside a name
// would shift all that follows.
std::string ifeText(const Anim &anim)
{
    std::string out = "# " + anim.file + ": written by contentgen\n";
    out += std::to_string(anim.layers.size()) + "\n" + std::to_string(anim.header) + "\n";
    for (const Layer &l : anim.layers) {
        out += "# layer " + l.name + "\n";
        out += l.texture + "\n\n" + l.name + "\n";
        out += std::to_string(l.keys.size()) + "\n" + std::to_string(l.blend) + "\n";
        for (const Key &k : l.keys) {
            out += std::to_string(k.time) + " " + number(k.x) + " " + number(k.y) + " " + std::to_string(k.curve) +
                   " " + number(k.angle) + " " + number(k.w) + " " + number(k.h) + " " + number(k.r) + " " +
                   number(k.g) + " " + number(k.b) + " " + number(k.a) + "\n";
        }
    }
    return out;
}

// Row 0 is the bottom one, and x and y must lie inside the frame. Rounding makes 0.002 (0.51 of a
// step) byte 1, while 0.001 becomes 0.
int Frame::redByte(int x, int y) const
{
    float v = std::clamp(rgb[(static_cast<size_t>(y) * w + x) * 3], 0.f, 1.f);
    return static_cast<int>(std::lround(v * 255.f));
}

// Takes the last key at or before t and the first at or after it, then blends between them. With
// keys at 0, 10 and 20, t = 15 gives v = 0.5 between the last two. Before the first key or after
// the last, both searches meet on that end key, which is held.
bool keyAt(const Layer &layer, float t, Key &out)
{
    const int n = static_cast<int>(layer.keys.size());
    if (n == 0)
        return false;
    int lo = 0, hi = n - 1;
    for (int i = 0; i < n; i++)
        if (layer.keys[i].time <= t)
            lo = i;
    for (int i = n - 1; i >= 0; i--)
        if (layer.keys[i].time >= t)
            hi = i;
    const Key &a = layer.keys[lo], &b = layer.keys[hi];
    const int dist = b.time - a.time;
    // Two keys at the same time make a jump: exactly there lo is the later key and hi the earlier,
    // dist is 0, and the later key wins without a division by zero.
    const float v = (lo == hi || dist == 0) ? 0.f : (t - a.time) / dist;
    out = a;
    out.time = static_cast<int>(t);
    out.angle = curve(a.angle, b.angle, v, a.curve);
    out.x = curve(a.x, b.x, v, a.curve);
    out.y = curve(a.y, b.y, v, a.curve);
    out.w = curve(a.w, b.w, v, a.curve);
    out.h = curve(a.h, b.h, v, a.curve);
    out.r = curve(a.r, b.r, v, a.curve);
    out.g = curve(a.g, b.g, v, a.curve);
    out.b = curve(a.b, b.b, v, a.curve);
    out.a = curve(a.a, b.a, v, a.curve);
    return true;
}

namespace {

// Bilinear sample at (s, t), t = 0 on the image's first row; clamped to the
// edge as the loader sets the wrap mode.
float sample(const Gray &g, float s, float t)
{
    // The half-texel shift puts texel centres on whole numbers: in an image 4 wide, s = 0.125
    // gives fx = 0, texel 0 alone.
    float fx = s * g.w - 0.5f, fy = t * g.h - 0.5f;
    // floor, not a plain cast: at s = 0, fx is -0.5, and a cast would give column 0 with a
    // negative weight.
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    float ax = fx - x0, ay = fy - y0;
    auto px = [&](int x, int y) { return g.at(std::clamp(x, 0, g.w - 1), std::clamp(y, 0, g.h - 1)); };
    return (px(x0, y0) * (1 - ax) + px(x0 + 1, y0) * ax) * (1 - ay) +
           (px(x0, y0 + 1) * (1 - ax) + px(x0 + 1, y0 + 1) * ax) * ay;
}

} // namespace

void render(const Anim &anim, const TextureSet &textures, float t, Frame &frame)
{
    const float sx = 1280.f / frame.w, sy = 720.f / frame.h;
    // Kept outside the loop because a layer whose blend is above 6 draws with the mode of the
    // layer before it. The -1 falls to the default case, which overwrites.
    int blend = -1; // the state left by the caller: opaque
    for (const Layer &layer : anim.layers) {
        Key k;
        if (!keyAt(layer, t, k))
            continue;
        // Set before the size test below, so a layer of zero size still changes the mode for later
        // layers, while one without keys does not.
        if (layer.blend <= 6)
            blend = layer.blend;
        // Stays null for "white.tga" and for a name not in the set; both draw as a plain
        // rectangle.
        const Gray *tex = nullptr;
        if (layer.texture != "white.tga") {
            auto it = textures.find(layer.texture);
            if (it != textures.end())
                tex = &it->second;
        }
        const float xs = k.w / 2, ys = k.h / 2;
        // A zero half size would divide by zero in the texture coordinates. Negative sizes pass
        // and mirror the image.
        if (xs == 0 || ys == 0)
            continue;
        const float rad = k.angle * static_cast<float>(M_PI) / 180.f;
        const float c = std::cos(rad), s = std::sin(rad);
        // Half extents of the upright box around the turned rectangle: 100 by 50 at 90 degrees
        // becomes 50 by 100.
        const float ext = std::fabs(xs * c) + std::fabs(ys * s), eyt = std::fabs(xs * s) + std::fabs(ys * c);
        const int x0 = std::max(0, static_cast<int>((k.x - ext) / sx) - 1);
        const int x1 = std::min(frame.w - 1, static_cast<int>((k.x + ext) / sx) + 1);
        const int y0 = std::max(0, static_cast<int>((k.y - eyt) / sy) - 1);
        const int y1 = std::min(frame.h - 1, static_cast<int>((k.y + eyt) / sy) + 1);
        // Only modes 2 and 3 use ca; in the others a fade has to come through r, g and b.
        const float cr = k.r / 255.f, cg = k.g / 255.f, cb = k.b / 255.f, ca = k.a / 255.f;
        for (int py = y0; py <= y1; py++)
            for (int px = x0; px <= x1; px++) {
                const float dx = (px + 0.5f) * sx - k.x, dy = (py + 0.5f) * sy - k.y;
                // Turns the offset back by the layer's angle, so the inside test and texture
                // lookup work on an unrotated rectangle.
                const float lx = dx * c + dy * s, ly = -dx * s + dy * c;
                if (std::fabs(lx) > std::fabs(xs) || std::fabs(ly) > std::fabs(ys))
                    continue;
                float texel = 1.f;
                // The upper edge (ly = ys) maps to t = 0, the image's first row, since y points up
                // here.
                if (tex)
                    texel = sample(*tex, (lx / xs + 1) / 2, (1 - ly / ys) / 2);
                const float src[3] = {cr * texel, cg * texel, cb * texel};
                float *d = &frame.rgb[(static_cast<size_t>(py) * frame.w + px) * 3];
                for (int i = 0; i < 3; i++) {
                    float v = d[i];
                    switch (blend) {
                        case 1: v = v + src[i]; break;
                        case 2: v = src[i] * ca + v * (1 - ca); break;
                        case 3: v = src[i] * (1 - ca) + v * ca; break;
                        case 4: v = src[i] * src[i] + v * (1 - src[i]); break;
                        case 5:
                        case 6: v = v * (1 - src[i]); break;
                        default: v = src[i]; break;
                    }
                    // Clamped after each layer, so order matters: 0.8 + 0.8 is cut to 1 before a
                    // 0.5 erase leaves 0.5, not 0.8.
                    d[i] = std::clamp(v, 0.f, 1.f);
                }
            }
    }
}

// Green and blue are ignored. The values must be exactly 0 or 1, because strandedPixels adds them
// up.
std::vector<uint8_t> litMask(const Frame &frame)
{
    std::vector<uint8_t> m(static_cast<size_t>(frame.w) * frame.h);
    for (int y = 0; y < frame.h; y++)
        for (int x = 0; x < frame.w; x++)
            m[static_cast<size_t>(y) * frame.w + x] = frame.redByte(x, y) >= 1;
    return m;
}

long strandedPixels(const std::vector<uint8_t> &from, const std::vector<uint8_t> &to, int w, int h, int reach)
{
    // Grow `to` by `reach` in x, then in y (a square neighbourhood), with
    // running window sums so the cost does not depend on the reach.
    std::vector<int> row(to.size()), grown(to.size());
    for (int y = 0; y < h; y++) {
        const uint8_t *src = &to[static_cast<size_t>(y) * w];
        int sum = 0;
        // Preloads all but the last column of the window for x = 0; the loop below adds that one
        // first.
        for (int x = 0; x < std::min(reach, w); x++)
            sum += src[x];
        for (int x = 0; x < w; x++) {
            if (x + reach < w)
                sum += src[x + reach];
            // Drops the column that has just left, so sum covers x - reach to x + reach, cut at
            // the borders.
            if (x - reach - 1 >= 0)
                sum -= src[x - reach - 1];
            row[static_cast<size_t>(y) * w + x] = sum > 0;
        }
    }
    // Reads the widened rows, not `to`, which makes the neighbourhood a full square instead of a
    // cross.
    for (int x = 0; x < w; x++) {
        int sum = 0;
        for (int y = 0; y < std::min(reach, h); y++)
            sum += row[static_cast<size_t>(y) * w + x];
        for (int y = 0; y < h; y++) {
            if (y + reach < h)
                sum += row[static_cast<size_t>(y + reach) * w + x];
            if (y - reach - 1 >= 0)
                sum -= row[static_cast<size_t>(y - reach - 1) * w + x];
            grown[static_cast<size_t>(y) * w + x] = sum > 0;
        }
    }
    long n = 0;
    for (size_t i = 0; i < from.size(); i++)
        n += from[i] && !grown[i];
    return n;
}

} // namespace cg
