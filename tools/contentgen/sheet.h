// Review pictures and checks of the generated animations, drawn on the CPU.
#ifndef QV_CONTENTGEN_SHEET_H
#define QV_CONTENTGEN_SHEET_H

#include <cstdio>
#include <string>

#include "scenes.h"

namespace cg {

// Writes "contact-<part>.png" for each part picture (six moments of its
// precomputed frames) and "contact-overlays.png" into dir.
bool writeContactSheets(const Content &content, const Fonts &fonts, const std::string &dir);

// Draws every precomputed frame of every part at 800x450; reports per part on
// `report`. False when a frame has no lit pixel or a lit pixel with no lit
// pixel of the next frame within 3 pixels.
bool checkParts(const Content &content, FILE *report);

} // namespace cg

#endif
