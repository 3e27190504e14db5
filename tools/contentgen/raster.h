// Grey-level drawing for the generated pictures: antialiased shapes built
// from distance functions, text through FreeType, and writers that hand the
// result to the texture loader's PNG/TGA encoders.
//
// Coverage is 0..1 per pixel; shapes are combined with max(), so overlapping
// strokes never add up past white. Coordinates are pixels, y down (row 0 is
// the top row, which is also the first row written to the file).
#ifndef QV_CONTENTGEN_RASTER_H
#define QV_CONTENTGEN_RASTER_H

#include <cstdint>
#include <string>
#include <vector>

namespace cg {

struct Gray {
    int w = 0, h = 0;
    std::vector<float> px; // w * h values, rows top to bottom

    Gray() = default;
    Gray(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0.f) {}
    float &at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
    float at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    // Puts coverage c at (x, y) with max().
    void plot(int x, int y, float c)
    {
        if (x < 0 || y < 0 || x >= w || y >= h || c <= 0.f)
            return;
        float &p = at(x, y);
        if (c > p)
            p = c > 1.f ? 1.f : c;
    }
};

struct Pt {
    float x, y;
};

// Filled disc and annulus (inner radius r0, outer r1).
void fillDisc(Gray &g, float cx, float cy, float r);
void fillRing(Gray &g, float cx, float cy, float r0, float r1);
// Stroke of width `width` along a polyline (round joins and caps).
void strokePolyline(Gray &g, const std::vector<Pt> &pts, float width, bool closed);
// Regular polygon outline: `sides` corners on radius r, first corner at angle
// `phase` (radians, counter-clockwise from +x, y down on screen).
std::vector<Pt> regularPolygon(float cx, float cy, float r, int sides, float phase);
// Arcs of a ring between angles a0 and a1 (radians), square ends.
void fillArc(Gray &g, float cx, float cy, float r0, float r1, float a0, float a1);

// Grows the lit shapes by r pixels (round brush): makes strokes bolder.
void dilate(Gray &g, int r);

// Text in a TrueType face at a pixel height (the font's em size), centred on
// (cx, baseline) horizontally; returns the drawn width in pixels, or -1 when
// the font cannot be used. `tracking` adds pixels between letters.
float drawText(Gray &g, const std::string &fontFile, const std::string &text, float cx, float baseline, float pixelSize,
               float tracking = 0.f);
// Width in pixels the text would take (same rules as drawText).
float textWidth(const std::string &fontFile, const std::string &text, float pixelSize, float tracking = 0.f);

// Writes g as an 8-bit grey PNG. False (and a message on stderr) on failure.
bool savePNG(const Gray &g, const std::string &path);
// Writes a 32-bit TGA: white colour scaled by the coverage and the coverage as
// alpha (a premultiplied white sprite).
bool saveFlareTGA(const Gray &g, const std::string &path);
// Writes an RGB picture (rows top to bottom, red first) as PNG.
bool saveRGBPNG(int w, int h, const std::vector<uint8_t> &rgb, const std::string &path);

} // namespace cg

#endif
