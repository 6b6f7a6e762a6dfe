// The Explode Blocks layout: block positions for this frame and the two look-up grids.
#pragma once

#include <cmath>

#include "context/render_context.h"

// Cell of a normalised coordinate: floor(c * 16) limited to 0..15 (0 for a value that is
// not a number). Inline: the block searches take it for every point they look up.
inline int BlockGridCell(float c) {
    const float v = std::floor(c * 16.0f);
    // The negated test also catches a value that is not a number; the limits come before
    // the conversion so it never sees an out-of-range value.
    if (!(v >= 0.0f)) return 0;
    if (v > 15.0f) return 15;
    return static_cast<int>(v);
}

struct ExplodeDirection {
    float x, y;
};

// Unit direction in which a block whose home is (dx, dy) from the layer centre flies out;
// within 0.04 of the centre the direction is chosen by hash from seed.
ExplodeDirection ComputeExplodeDirection(float dx, float dy, float seed);

// Resets the layout, then builds it for Green Screen or Alpha Channel with Explode Blocks.
// Reads the parameters, layerAspect, frameNumber and progress; null is ignored.
void BuildExplodeBlocks(RenderContext* ctx, float unfold);
