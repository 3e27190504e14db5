// The fourteen instrument voices of musicgen. Each voice adds one note into
// a track's stereo stem; a voice owns all of its state, so notes are
// independent and the order in which they are rendered does not matter.
#pragma once

#include <cstdint>
#include <vector>

#include "score.h"

namespace mg {

struct Stem {
    std::vector<float> l, r;
};

// Adds note `n` of an instrument of kind `k` into `stem`, starting at sample
// `start` and lasting `lenSec` seconds before its release. Samples past the
// end of the stem are dropped.
void mgRenderVoice(Instr k, const Note &n, int64_t start, double lenSec, Stem &stem);

} // namespace mg
