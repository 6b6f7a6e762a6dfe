// The two stacking operators and the six paper blend modes, in straight colour. Inline: every
// pixel stacks up to eight layers.
#pragma once

#include <cmath>

#include "common/rgba.h"
#include "context/render_context.h"

inline RGBA CompositeOver(const RGBA& base, const RGB& layer, float layerAlpha) {
    const float al = layerAlpha;
    const float outA = (1.0f - al) * base.a + al;
    if (outA <= 0.000001f) return RGBA{0.0f, 0.0f, 0.0f, 0.0f};
    const float rest = 1.0f - al;
    return RGBA{(base.r * base.a * rest + layer.r * al) / outA,
                (base.g * base.a * rest + layer.g * al) / outA,
                (base.b * base.a * rest + layer.b * al) / outA, outA};
}

inline float BlendChannel(float a, float b, int mode) {
    switch (mode) {
        case kBlendMultiply:
            return a * b;
        case kBlendScreen:
            return 1.0f - (1.0f - a) * (1.0f - b);
        case kBlendOverlay:
            // Decided by the base value, so paper photographs lighten or darken what lies below.
            if (a < 0.5f) return (a + a) * b;
            return 1.0f - ((1.0f - a) + (1.0f - a)) * (1.0f - b);
        case kBlendDarken:
            return std::fmin(a, b);
        case kBlendLighten:
            return std::fmax(a, b);
        default:
            return b;
    }
}

inline RGBA BlendLayer(const RGBA& base, const RGBA& layer, int mode, float amount) {
    // Over a transparent base there is nothing to blend with: draw the layer's own colour.
    if (base.a <= 0.0001f) mode = kBlendNormal;
    const float br = BlendChannel(base.r, layer.r, mode);
    const float bg = BlendChannel(base.g, layer.g, mode);
    const float bb = BlendChannel(base.b, layer.b, mode);
    const float g = Clamp01(amount * layer.a);
    const float outA = (1.0f - g) * base.a + g;
    if (outA <= 0.000001f) return RGBA{0.0f, 0.0f, 0.0f, 0.0f};
    return RGBA{(base.r * base.a * (1.0f - g) + br * g) / outA,
                (base.g * base.a * (1.0f - g) + bg * g) / outA,
                (base.b * base.a * (1.0f - g) + bb * g) / outA, outA};
}
