// Layer animations as the generator builds them: layers of keyed rectangles,
// written out as ".ife" text and drawn on the CPU the way IFE_RENDER draws
// them (same key search, curves, blend modes and texture orientation), so the
// pictures can be checked and shown without a GL context.
#ifndef QV_CONTENTGEN_ANIM_H
#define QV_CONTENTGEN_ANIM_H

#include <map>
#include <string>
#include <vector>

#include "raster.h"

namespace cg {

// Blend modes of a layer.
enum Blend { OPAQUE = 0, ADD = 1, ALPHA = 2, ERASE = 5 };

// Curves from a key to the next.
enum Curve { LINEAR = 0, EASE_OUT = 1, EASE_IN = 2 };

struct Key {
    int time = 0;
    float x = 640, y = 360; // centre on the 1280x720 canvas, y up
    int curve = LINEAR;
    float angle = 0;    // degrees, counter-clockwise
    float w = 0, h = 0; // full size
    float r = 255, g = 255, b = 255, a = 255;
};

struct Layer {
    std::string texture = "white.tga"; // image file, or "white.tga" for a plain rectangle
    std::string name;
    int blend = ADD;
    std::vector<Key> keys; // ascending time

    // Appends a key that repeats the last one at another time (a hold).
    Layer &hold(int time);
    // Appends a copy of the last key at `time` changed by f.
    template <class F>
    Layer &then(int time, F f)
    {
        Key k = keys.empty() ? Key{} : keys.back();
        k.time = time;
        f(k);
        keys.push_back(k);
        return *this;
    }
};

struct Anim {
    std::string file;          // e.g. "part1.ife"
    int header = 0;            // second header value (kept by the loader, unused)
    std::vector<Layer> layers; // bottom first
};

// The ".ife" text of an animation.
std::string ifeText(const Anim &anim);

// Images by file name, as the renderer samples them.
using TextureSet = std::map<std::string, Gray>;

// A picture of w x h RGB floats (0..1), rows from the bottom up like a GL
// read-back.
struct Frame {
    int w = 0, h = 0;
    std::vector<float> rgb;
    Frame(int width, int height) : w(width), h(height), rgb(static_cast<size_t>(width) * height * 3, 0.f) {}
    // Red as the byte the framebuffer would hold (rounded).
    int redByte(int x, int y) const;
};

// Key values at time t (the interpolation of IFE_RENDER); false for a layer
// without keys.
bool keyAt(const Layer &layer, float t, Key &out);

// Draws the animation at time t over `frame` (which the caller has cleared),
// as IFE_RENDER would with the canvas stretched over the whole frame.
void render(const Anim &anim, const TextureSet &textures, float t, Frame &frame);

// Lit pixels (red byte >= 1) of a frame, as a 0/1 mask of w*h, rows bottom up.
std::vector<uint8_t> litMask(const Frame &frame);

// Pixels lit in `from` with no lit pixel of `to` within `reach` pixels (in x
// and in y): where a particle would be stranded when the picture changes from
// one frame to the next.
long strandedPixels(const std::vector<uint8_t> &from, const std::vector<uint8_t> &to, int w, int h, int reach);

} // namespace cg

#endif
