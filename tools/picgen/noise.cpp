/*
 * Blends hashed values at the corners of a unit lattice cell into a continuous field, then stacks
 * octaves of that field, each one rotated, shifted and seeded apart from the last.
 */
#include "noise.h"

namespace picgen {

namespace {

// Quintic ease from 0 to 1 whose first and second derivatives vanish at both ends, so neighbouring
// cells join without a visible crease.
float Fade(float t) {
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

}  // namespace

float ValueNoise(float x, float y, uint32_t seed) {
    const int ix = FloorToInt(x);
    const int iy = FloorToInt(y);
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    const float a = Signed(Hash(ix, iy, seed));
    const float b = Signed(Hash(ix + 1, iy, seed));
    const float c = Signed(Hash(ix, iy + 1, seed));
    const float d = Signed(Hash(ix + 1, iy + 1, seed));
    const float u = Fade(fx);
    const float v = Fade(fy);
    const float top = a + (b - a) * u;
    const float bottom = c + (d - c) * u;
    return top + (bottom - top) * v;
}

float Fbm(float x, float y, int octaves, uint32_t seed) {
    float sum = 0.0f;
    float amplitude = 1.0f;
    float norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * ValueNoise(x, y, seed + static_cast<uint32_t>(i) * 1013u);
        norm += amplitude;
        // A rotation between octaves hides the lattice's axis alignment.
        const float nx = 1.6f * x - 1.2f * y;
        // The same matrix doubles the frequency: sqrt(1.6^2 + 1.2^2) = 2.
        const float ny = 1.2f * x + 1.6f * y;
        x = nx + 17.3f;
        y = ny - 9.1f;
        amplitude *= 0.5f;
    }
    // Three octaves, for example, divide by 1 + 0.5 + 0.25 = 1.75.
    return sum / norm;
}

}  // namespace picgen
