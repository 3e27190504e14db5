// The show's pictures: the images and the layer animations of the five
// animated parts, the frame overlay, the fades and the loading screen.
//
// Part pictures decide where the show's particles can be: every particle
// stays on lit pixels (red >= 1) and moves at most a few pixels per frame.
// So the scenes below only ever change continuously: shapes move, grow or
// shrink by at most 4 canvas units per frame (2.5 pixels of the 800x450
// picture), and what disappears is pushed away by a growing eraser or
// shrinks into something that stays lit, never faded out under the particles.
#ifndef QV_CONTENTGEN_SCENES_H
#define QV_CONTENTGEN_SCENES_H

#include <string>
#include <vector>

#include "anim.h"

namespace cg {

struct Fonts {
    std::string bold;    // titles and text the particles fill
    std::string regular; // small print
};

struct Content {
    TextureSet textures;     // every image an animation names, by file name
    std::vector<Anim> anims; // part1..part4, part6, keret, fadein, fadeout, loading
    Gray flare;              // "envflare.tga"
};

// Builds everything; deterministic. Images that need a font stay empty (and
// the result has error set) when the font cannot be read.
Content buildContent(const Fonts &fonts, std::string &error);

// Frames the show precomputes from a part picture (0 for other animations).
int precomputedFrames(const std::string &file);

} // namespace cg

#endif
