/*
 * Turns a point into a small repeatable displacement: the border size sets reach and frequency,
 * the seed shifts the hash arguments, and each axis mixes two hashes 3 to 1.
 */
#include "compositor/irregular_border.h"

#include "context/shake.h"

void ComputeIrregularBorderOffset(const RenderContext* ctx, float x, float y, float* dx, float* dy) {
    if (dx == nullptr || dy == nullptr) return;
    *dx = 0.0f;
    *dy = 0.0f;
    if (ctx == nullptr || !ctx->isKeyedOrAlpha) return;

    const float b = ctx->info.borderSize;
    // At borderSize 0 this is still 0.0015; at 1 it is 0.008, with freq 28.
    const float amp = b * 0.0065f + 0.0015f;
    const float freq = b * 22.0f + 6.0f;
    const float s = static_cast<float>(ctx->info.randomSeed) * 0.043f;

    const float px = freq * x;
    const float py = freq * y;
    // A coarse lattice and one 1.9 times finer; the same hash arguments for both axes, different seeds.
    const float A = px * 12.9898f + py * 78.233f;
    // Keep the products unfolded: EdgeOffset repeats this order, and other rounding could change
    // the hashes.
    const float B = (px * 1.9f) * 12.9898f + (py * 1.9f) * 78.233f;

    const float h1 = SinHash((s + 3.0f) * 37.719f + A);
    const float h2 = SinHash((s + 17.0f) * 37.719f + B);
    const float h3 = SinHash((s + 29.0f) * 37.719f + A);
    const float h4 = SinHash((s + 41.0f) * 37.719f + B);

    *dx = ((2.0f * h2 - 1.0f) * 0.25f + (2.0f * h1 - 1.0f) * 0.75f) * amp;
    *dy = ((2.0f * h4 - 1.0f) * 0.25f + (2.0f * h3 - 1.0f) * 0.75f) * amp;
}
