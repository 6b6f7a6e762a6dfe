// The green-screen keyer: key alpha in the chroma plane and despill.
#pragma once

#include "context/render_context.h"

// 0 where the straight colour matches the key, 1 where it stays; 1 outside Green Screen.
float ComputeKeyAlpha(const RenderContext* ctx, float r, float g, float b);

// The colour with the key's dominant channel pulled towards the other two by (1 - k) * despill.
RGB ApplyDespill(const RenderContext* ctx, float r, float g, float b, float k);
