// Paper colour controls: hue, saturation, colourise, brightness and tint in HSV.
#pragma once

#include "common/rgba.h"
#include "context/render_context.h"

struct HSV {
    float h, s, v;  // h in degrees, 0 <= h < 360
};

HSV RgbToHsv(float r, float g, float b);
RGB HsvToRgb(float h, float s, float v);

// Recoloured colour, every channel clamped to 0..1; info may be null (only clamps).
RGBA ApplyPaperColorControls(const RGBA& colour, const PleatwiseInfo* info);

// A paper texture sample as its grey luma, recoloured unless ctx->paperColorNeutral.
RGBA ApplyStyledTextureSample(const RGBA& sample, const RenderContext* ctx);
