/*
 * Stacks one straight-colour layer on another, plainly or through a blend mode. Both stacking
 * functions weight the base by its own alpha and divide by the resulting alpha, so the output is
 * straight again.
 */
#include "compositor/blending.h"

#include <cmath>

RGBA CompositeOver(const RGBA& base, const RGB& layer, float layerAlpha) {
    const float al = layerAlpha;
    const float outA = (1.0f - al) * base.a + al;
    if (outA <= 0.000001f) return RGBA{0.0f, 0.0f, 0.0f, 0.0f};
    const float rest = 1.0f - al;
    // With both alphas 0.5, outA is 0.75, so the base contributes a third and the layer two
    // thirds.
    return RGBA{(base.r * base.a * rest + layer.r * al) / outA,
                (base.g * base.a * rest + layer.g * al) / outA,
                (base.b * base.a * rest + layer.b * al) / outA, outA};
}

// Here a is the base and b the layer; mode 1 and unlisted modes return b.
float BlendChannel(float a, float b, int mode) {
    switch (mode) {
        case 2:
            return a * b;
        case 3:
            return 1.0f - (1.0f - a) * (1.0f - b);
        case 4:
            // Decided by the base value, so paper photographs lighten or darken what lies below.
            if (a < 0.5f) return (a + a) * b;
            // Both overlay branches give b at a = 0.5, so the switch leaves no jump.
            return 1.0f - ((1.0f - a) + (1.0f - a)) * (1.0f - b);
        case 5:
            return std::fmin(a, b);
        case 6:
            return std::fmax(a, b);
        default:
            return b;
    }
}

RGBA BlendLayer(const RGBA& base, const RGBA& layer, int mode, float amount) {
    // Over a transparent base there is nothing to blend with: draw the layer's own colour.
    if (base.a <= 0.0001f) mode = 1;
    const float br = BlendChannel(base.r, layer.r, mode);
    const float bg = BlendChannel(base.g, layer.g, mode);
    const float bb = BlendChannel(base.b, layer.b, mode);
    // Without the clamp, an amount above 1 could make the base's weight negative.
    const float g = Clamp01(amount * layer.a);
    const float outA = (1.0f - g) * base.a + g;
    if (outA <= 0.000001f) return RGBA{0.0f, 0.0f, 0.0f, 0.0f};
    return RGBA{(base.r * base.a * (1.0f - g) + br * g) / outA,
                (base.g * base.a * (1.0f - g) + bg * g) / outA,
                (base.b * base.a * (1.0f - g) + bb * g) / outA, outA};
}
