// The colour record and the small helpers every stage shares.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

// i / 255 for every byte value, as single-precision division gives it.
inline constexpr std::array<float, 256> kByteToUnit = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<float>(i) / 255.0f;
    return t;
}();

struct RGBA {
    float r, g, b, a;
};

struct RGB {
    float r, g, b;
};

// 0 below 0, 1 above 1; a value that is not a number passes through unchanged.
inline float Clamp01(float v) {
    if (v < 0.0f) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Hermite step from e0 to e1; the span is floored so equal edges do not divide by zero.
inline float Smoothstep(float e0, float e1, float x) {
    const float t = Clamp01((x - e0) / std::fmax(e1 - e0, 0.00001f));
    return (3.0f - (t + t)) * (t * t);
}

inline float Luma(float r, float g, float b) {
    return 0.299f * r + 0.587f * g + 0.114f * b;
}
inline float Luma(const RGBA& c) {
    return Luma(c.r, c.g, c.b);
}

// Straight colour from premultiplied; nearly transparent or opaque pixels are not divided.
inline RGBA Unpremultiply(RGBA c) {
    if (c.a > 0.000001f && c.a < 0.999999f) {
        c.r = c.r / c.a;
        c.g = c.g / c.a;
        c.b = c.b / c.a;
    }
    return RGBA{Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), Clamp01(c.a)};
}
