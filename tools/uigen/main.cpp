// uigen - draws the background images of the dialogs and writes them as PNG.
//
//   uigen OUTDIR      writes OUTDIR/cfg-bg.png (560 x 400) and
//                     OUTDIR/msg-bg.png (440 x 180)
//
// The pictures are computed, not drawn by hand: a dark blue-grey vertical
// gradient, a soft glow in one corner and a field of faint drifting particle
// trails, so the dialogs match the show's look.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base.h"
#include "TL.h"

namespace {

struct Rgb {
    float r, g, b;
};

// Small deterministic generator so every build writes the same pictures.
struct Lcg {
    uint32_t s;
    float next()
    {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f;
    }
};

void put(float *acc, int w, int h, int x, int y, Rgb c, float a)
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    float *p = acc + 3 * (static_cast<size_t>(y) * w + x);
    p[0] += c.r * a;
    p[1] += c.g * a;
    p[2] += c.b * a;
}

int writeBackground(const std::string &path, int w, int h, uint32_t seed, float glowX, float glowY)
{
    std::vector<float> acc(static_cast<size_t>(w) * h * 3);
    const Rgb top{0.075f, 0.105f, 0.160f}, bottom{0.035f, 0.045f, 0.075f};
    const Rgb glow{0.20f, 0.34f, 0.55f};
    for (int y = 0; y < h; ++y) {
        float t = static_cast<float>(y) / (h - 1);
        for (int x = 0; x < w; ++x) {
            float dx = (x - glowX * w) / w, dy = (y - glowY * h) / h;
            float g = std::exp(-(dx * dx + dy * dy) * 5.0f) * 0.55f;
            float *p = &acc[3 * (static_cast<size_t>(y) * w + x)];
            p[0] = top.r + (bottom.r - top.r) * t + glow.r * g;
            p[1] = top.g + (bottom.g - top.g) * t + glow.g * g;
            p[2] = top.b + (bottom.b - top.b) * t + glow.b * g;
        }
    }
    // Trails: short curved paths, fading towards their tails, bright heads.
    Lcg rnd{seed};
    for (int i = 0; i < 140; ++i) {
        float x = rnd.next() * w, y = rnd.next() * h;
        float ang = -0.35f + rnd.next() * 0.5f, turn = (rnd.next() - 0.5f) * 0.03f;
        int len = 20 + static_cast<int>(rnd.next() * 90);
        float hue = rnd.next();
        Rgb c{0.35f + 0.4f * hue, 0.55f + 0.2f * hue, 0.95f};
        for (int k = 0; k < len; ++k) {
            float a = 0.10f * static_cast<float>(k) / len;
            put(acc.data(), w, h, static_cast<int>(x), static_cast<int>(y), c, a);
            x += std::cos(ang);
            y += std::sin(ang);
            ang += turn;
        }
        put(acc.data(), w, h, static_cast<int>(x), static_cast<int>(y), Rgb{0.9f, 0.95f, 1.0f}, 0.55f);
    }
    txBitmap *bmp = txCreateDummy(TXBGR, w, h);
    if (!bmp)
        return -1;
    for (size_t i = 0; i < acc.size(); ++i) {
        float v = acc[i] < 0 ? 0 : acc[i] > 1 ? 1 : acc[i];
        bmp->image[0][i] = static_cast<unsigned char>(std::lround(v * 255.0f));
    }
    int r = txSave(TXPNG, path.c_str(), bmp);
    txFree(&bmp);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "-help") == 0 ||
                      std::strcmp(argv[1], "--help") == 0)) {
        printf("usage: uigen OUTDIR\n");
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: uigen OUTDIR\n");
        return 2;
    }
    SYS_BaseInit(nullptr, 1, argv, nullptr);
    txInit(nullptr);
    std::string dir = argv[1];
    int rc = 0;
    if (writeBackground(dir + "/cfg-bg.png", 560, 400, 12345u, 0.85f, 0.1f) != 0)
        rc = 1;
    if (writeBackground(dir + "/msg-bg.png", 440, 180, 777u, 0.1f, 0.0f) != 0)
        rc = 1;
    if (rc)
        fprintf(stderr, "uigen: cannot write into %s\n", dir.c_str());
    SYS_BaseDone();
    return rc;
}
