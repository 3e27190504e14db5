// Shapes, text and image writers for the generated pictures.
#include "raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base.h"
#include "TL.h"

namespace cg {

namespace {

// Takes a distance in pixels, negative inside, and gives a ramp one pixel wide: 1 from half a
// pixel inside, 0.5 on the edge, 0 from half a pixel outside. The shapes below get their soft
// edges from it.
float coverage(float signedDistance)
{
    return std::clamp(0.5f - signedDistance, 0.f, 1.f);
}

// Calls f(x, y, px, py) for the pixels of the box around (x0..x1, y0..y1),
// with (px, py) the pixel centre.
template <class F>
void forBox(Gray &g, float x0, float y0, float x1, float y1, F f)
{
    // The extra pixel on each side takes in the soft edge, and clamping to the image keeps f from
    // seeing a pixel outside it. A shape wholly off the image leaves an empty loop.
    int ix0 = std::max(0, static_cast<int>(std::floor(x0)) - 1);
    int iy0 = std::max(0, static_cast<int>(std::floor(y0)) - 1);
    int ix1 = std::min(g.w - 1, static_cast<int>(std::ceil(x1)) + 1);
    int iy1 = std::min(g.h - 1, static_cast<int>(std::ceil(y1)) + 1);
    for (int y = iy0; y <= iy1; y++)
        for (int x = ix0; x <= ix1; x++)
            f(x, y, x + 0.5f, y + 0.5f);
}

// Clamping t to the segment rounds its ends: from (0,0) to (10,0), the point (13,4) measures to
// the end and gives 5. When a equals b, t stays 0 and the result is the distance to that point.
float segmentDistance(Pt p, Pt a, Pt b)
{
    float vx = b.x - a.x, vy = b.y - a.y;
    float wx = p.x - a.x, wy = p.y - a.y;
    float len2 = vx * vx + vy * vy;
    float t = len2 > 0 ? std::clamp((wx * vx + wy * vy) / len2, 0.f, 1.f) : 0.f;
    float dx = wx - t * vx, dy = wy - t * vy;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// With r = 2, a pixel centre 1.5 away is fully covered and one 2.5 away gets nothing.
void fillDisc(Gray &g, float cx, float cy, float r)
{
    forBox(g, cx - r, cy - r, cx + r, cy + r,
           [&](int x, int y, float px, float py) { g.plot(x, y, coverage(std::hypot(px - cx, py - cy) - r)); });
}

// The larger of the two distances keeps what is inside r1 and outside r0. For radii 10 and 14, d =
// 12 gives -2, fully covered, and d = 9 gives 1, nothing.
void fillRing(Gray &g, float cx, float cy, float r0, float r1)
{
    forBox(g, cx - r1, cy - r1, cx + r1, cy + r1, [&](int x, int y, float px, float py) {
        float d = std::hypot(px - cx, py - cy);
        g.plot(x, y, coverage(std::max(d - r1, r0 - d)));
    });
}

// Angles are in radians with a0 <= a1, and grow towards larger y, the opposite turn to
// regularPolygon.
void fillArc(Gray &g, float cx, float cy, float r0, float r1, float a0, float a1)
{
    const float mid = (a0 + a1) / 2, half = (a1 - a0) / 2;
    forBox(g, cx - r1, cy - r1, cx + r1, cy + r1, [&](int x, int y, float px, float py) {
        float dx = px - cx, dy = py - cy;
        float d = std::hypot(dx, dy);
        float radial = std::max(d - r1, r0 - d);
        // Angular distance from the arc's middle, turned into a length on the
        // circle through the pixel, so the ends are cut square.
        float a = std::atan2(dy, dx) - mid;
        // Wraps the difference into -pi..pi, so an arc may cross the atan2 seam: with mid = 3, a
        // pixel at -3 differs by -6, which becomes about 0.28.
        a = std::remainder(a, 2.f * static_cast<float>(M_PI));
        float angular = (std::fabs(a) - half) * d;
        g.plot(x, y, coverage(std::max(radial, angular)));
    });
}

// Each segment is drawn as a bar with round ends, which also rounds the joints. Width is the full
// thickness, and an empty list draws nothing.
void strokePolyline(Gray &g, const std::vector<Pt> &pts, float width, bool closed)
{
    const size_t n = pts.size();
    if (n == 0)
        return;
    const float r = width / 2;
    size_t segs = closed ? n : n - 1;
    if (n == 1)
        segs = 0;
    // Runs at least once, so a single point, taken as both ends, becomes a disc of diameter width.
    for (size_t i = 0; i < std::max<size_t>(segs, 1); i++) {
        // The modulo joins the last point to the first on a closed line; an open one stops before
        // it is needed.
        Pt a = pts[i], b = n == 1 ? pts[0] : pts[(i + 1) % n];
        forBox(g, std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r, std::max(a.y, b.y) + r,
               [&](int x, int y, float px, float py) {
                   g.plot(x, y, coverage(segmentDistance({px, py}, a, b) - r));
               });
    }
}

// The sine is subtracted because rows run downwards: phase pi/2 puts the first corner straight
// above the centre. The first point is not repeated at the end, so an outline needs strokePolyline
// with closed set.
std::vector<Pt> regularPolygon(float cx, float cy, float r, int sides, float phase)
{
    std::vector<Pt> pts;
    for (int i = 0; i < sides; i++) {
        float a = phase + 2.f * static_cast<float>(M_PI) * i / sides;
        pts.push_back({cx + r * std::cos(a), cy - r * std::sin(a)});
    }
    return pts;
}

namespace {

// Lays out text with kerning; calls glyph(bitmap, left, top) with the pen
// position for every glyph when `draw` is set. Returns the advance width.
template <class F>
float layout(const std::string &fontFile, const std::string &text, float pixelSize, float tracking, F glyph)
{
    // Every call opens the library and font anew and releases both before returning. -1 means that
    // failed; empty text gives 0.
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib))
        return -1;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, fontFile.c_str(), 0, &face)) {
        FT_Done_FreeType(lib);
        fprintf(stderr, "contentgen: cannot open font %s\n", fontFile.c_str());
        return -1;
    }
    // A width of 0 means the same as the height. The size is rounded to whole pixels, so 20.4
    // draws as 20.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(pixelSize)));
    float pen = 0;
    FT_UInt previous = 0;
    for (size_t i = 0; i < text.size(); i++) {
        // Each byte is one character code. The cast keeps bytes above 127 from turning negative
        // where char is signed.
        FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(text[i]));
        if (previous && index && FT_HAS_KERNING(face)) {
            FT_Vector k;
            if (!FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &k))
                pen += k.x / 64.f;
        }
        // A glyph that fails to load is skipped: it adds no advance, and `previous` stays on the
        // last one loaded.
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER))
            continue;
        // The next load reuses this slot, so the callback must use the bitmap at once and not keep
        // it.
        FT_GlyphSlot s = face->glyph;
        glyph(s->bitmap, pen + s->bitmap_left, static_cast<float>(s->bitmap_top));
        // Advances are in 1/64 pixel. Tracking goes between characters only, so four of them with
        // tracking 2 gain 6, and the centring is not pulled aside.
        pen += s->advance.x / 64.f + (i + 1 < text.size() ? tracking : 0.f);
        previous = index;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return pen;
}

} // namespace

float textWidth(const std::string &fontFile, const std::string &text, float pixelSize, float tracking)
{
    return layout(fontFile, text, pixelSize, tracking, [](const FT_Bitmap &, float, float) {});
}

float drawText(Gray &g, const std::string &fontFile, const std::string &text, float cx, float baseline, float pixelSize,
               float tracking)
{
    // Measuring runs the same layout as drawing, so kerning and tracking agree in both passes.
    float width = textWidth(fontFile, text, pixelSize, tracking);
    if (width < 0)
        return -1;
    const int ox = static_cast<int>(std::lround(cx - width / 2));
    const int oy = static_cast<int>(std::lround(baseline));
    return layout(fontFile, text, pixelSize, tracking, [&](const FT_Bitmap &b, float left, float top) {
        // `top` is the height above the baseline, so it is subtracted to reach the bitmap's first
        // row.
        const int gx = ox + static_cast<int>(std::lround(left)), gy = oy - static_cast<int>(top);
        for (unsigned r = 0; r < b.rows; r++)
            for (unsigned c = 0; c < b.width; c++)
                g.plot(gx + static_cast<int>(c), gy + static_cast<int>(r), b.buffer[r * b.pitch + c] / 255.f);
    });
}

namespace {

uint8_t toByte(float v)
{
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
}

// Takes over the bitmap and frees it whether or not the write succeeds, so callers must not touch
// it afterwards.
bool save(txBitmap *b, int format, const std::string &path)
{
    int rc = txSave(format, path.c_str(), b);
    if (rc != 0)
        fprintf(stderr, "contentgen: cannot write %s (error %d)\n", path.c_str(), txGetResult());
    txFree(&b);
    return rc == 0;
}

} // namespace

bool savePNG(const Gray &g, const std::string &path)
{
    txBitmap *b = txCreateDummy(3, g.w, g.h);
    if (!b)
        return false;
    b->type = TXBGR; // the encoders read the arrangement from the subtype
    b->subtype = TXLUMINANCE;
    for (size_t i = 0; i < g.px.size(); i++)
        b->image[0][i] = toByte(g.px[i]);
    return save(b, TXPNG, path);
}

bool saveFlareTGA(const Gray &g, const std::string &path)
{
    txBitmap *b = txCreateDummy(2, g.w, g.h);
    if (!b)
        return false;
    b->type = TXRGB; // blue, green, red, alpha in memory, as the file stores it
    b->subtype = TXRGBA;
    for (size_t i = 0; i < g.px.size(); i++) {
        uint8_t v = toByte(g.px[i]);
        // One value fills all four bytes, so alpha equals brightness and black is fully
        // transparent.
        std::memset(b->image[0] + i * 4, v, 4);
    }
    return save(b, TXTGA, path);
}

bool saveRGBPNG(int w, int h, const std::vector<uint8_t> &rgb, const std::string &path)
{
    txBitmap *b = txCreateDummy(1, w, h);
    if (!b)
        return false;
    b->type = TXBGR;
    b->subtype = 1; // red first
    // Expects three bytes per pixel; the smaller size limits the copy, so neither buffer is
    // overrun.
    std::memcpy(b->image[0], rgb.data(), std::min<size_t>(rgb.size(), static_cast<size_t>(b->imagesize[0])));
    return save(b, TXPNG, path);
}

} // namespace cg

namespace cg {

// Each pixel takes the brightest value within a disc of radius r, so soft edges stay soft. For r =
// 2 the offset (2,0) counts, but (2,1) does not, as 5 > 4.
void dilate(Gray &g, int r)
{
    // Results go to a copy while g is read unchanged; writing in place would let grown pixels grow
    // again.
    Gray out = g;
    for (int y = 0; y < g.h; y++)
        for (int x = 0; x < g.w; x++) {
            float m = 0;
            for (int dy = -r; dy <= r; dy++) {
                int yy = y + dy;
                if (yy < 0 || yy >= g.h)
                    continue;
                for (int dx = -r; dx <= r; dx++) {
                    int xx = x + dx;
                    if (xx < 0 || xx >= g.w || dx * dx + dy * dy > r * r)
                        continue;
                    m = std::max(m, g.at(xx, yy));
                }
            }
            out.at(x, y) = m;
        }
    g = out;
}

} // namespace cg
