// The green-screen keyer: key alpha in the chroma plane and despill. Inline: the media
// samplers call it for every opacity they read.
#pragma once

#include <cmath>

#include "context/render_context.h"

// 0 where the straight colour matches the key, 1 where it stays; 1 outside Green Screen.
inline float ComputeKeyAlpha(const RenderContext* ctx, float r, float g, float b) {
    if (ctx->info.sourceMode != kSourceGreenScreen) return 1.0f;

    // Full-range YCbCr colour differences without the 0.5 offset; brightness plays no part.
    const float cb = -0.168736f * r - 0.331264f * g + 0.5f * b;
    const float cr = 0.5f * r - 0.418688f * g - 0.081312f * b;
    const float dcb = cb - ctx->keyCb;
    const float dcr = cr - ctx->keyCr;
    const float d = std::sqrt(dcb * dcb + dcr * dcr);

    const float e0 = ctx->keyThresholdScaled;
    const float e1 = e0 + ctx->keySoftnessScaled;
    const float s = Smoothstep(e0, e1, d);

    // Matte scales the distance from the midpoint: +1 doubles the slope, -1 flattens to 0.5.
    const float k = (s - 0.5f) * ctx->info.matte + s;
    return Clamp01(k);
}

// The colour with the key's dominant channel pulled towards the other two by (1 - k) * despill.
inline RGB ApplyDespill(const RenderContext* ctx, float r, float g, float b, float k) {
    const PleatwiseInfo& info = ctx->info;
    if (1.0f - k <= 0.0001f || info.despill <= 0.0001f) return RGB{r, g, b};

    const float amount = (1.0f - k) * info.despill;
    // The key's dominant channel is corrected; ties go to green, then to red.
    if (info.keyColorG >= info.keyColorR && info.keyColorG >= info.keyColorB) {
        g = g + (std::fmax(r, b) - g) * amount;
    } else if (info.keyColorR >= info.keyColorB) {
        r = r + (std::fmax(g, b) - r) * amount;
    } else {
        b = b + (std::fmax(r, g) - b) * amount;
    }
    return RGB{r, g, b};
}
