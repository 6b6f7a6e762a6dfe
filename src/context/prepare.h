// Completing the render context once per frame, before the pixel iteration.
#pragma once

#include "context/render_context.h"

struct ContentBounds {
    float xMin, xMax, yMin, yMax;
};

// Opaque bounds of a world (alpha > 0.01), normalised; (0, 1, 0, 1) when none or no world.
ContentBounds ComputeContentBounds(const PF_LayerDef* world, int pixelFormat);

// Weighted mean colour of a text layer; (1, 1, 1, 1) when nothing bright enough or no world.
RGBA ComputeTextColor(const PF_LayerDef* world, int pixelFormat);

// Slot of the sequence to show for sequenceFrame: 0 below 0, else at most the last of
// frameCount slots (never past the record's kMaxSequenceFrames); -1 when there is none.
int SelectSequenceSlot(int sequenceFrame, int frameCount);

// Caller has zero-filled ctx, filled ctx->info and set input and pixelFormat. Null is ignored.
void PrepareRenderContext(RenderContext* ctx);
