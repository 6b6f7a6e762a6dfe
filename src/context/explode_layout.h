// The Explode Blocks layout: block positions for this frame and the two look-up grids.
#pragma once

#include "context/render_context.h"

// Cell of a normalised coordinate: floor(c * 16) limited to 0..15.
int BlockGridCell(float c);

// Resets the layout, then builds it for Green Screen or Alpha Channel with Explode Blocks.
void BuildExplodeBlocks(RenderContext* ctx, float unfold);
