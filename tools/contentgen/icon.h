// The program's icon: a glowing ring, the show's closing logo, with a trail of
// particles drifting into it, on a dark rounded square. Drawn at any pixel
// size as an RGBA PNG (through the texture loader's writer) and written as an
// SVG of the same shapes.
#ifndef QV_CONTENTGEN_ICON_H
#define QV_CONTENTGEN_ICON_H

#include <string>

namespace cg {

// Writes the icon of SIZE x SIZE pixels to PATH. False (and a message on
// stderr) on failure.
bool saveIconPNG(int size, const std::string &path);
// Writes the scalable icon to PATH.
bool saveIconSVG(const std::string &path);

} // namespace cg

#endif
