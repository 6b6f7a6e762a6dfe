// White-noise offset of the point where a keyed or alpha border reads its paper.
#pragma once

#include "context/render_context.h"

// Writes (0, 0) outside Green Screen and Alpha Channel; nothing when dx or dy is null.
void ComputeIrregularBorderOffset(const RenderContext* ctx, float x, float y, float* dx, float* dy);
