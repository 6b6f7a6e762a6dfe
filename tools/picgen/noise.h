// Deterministic noise for the picture generator: integer hashes, value noise, fractal sums. Pure functions of
// their arguments; no global state.
#pragma once

#include <cmath>
#include <cstdint>

namespace picgen {

struct Vec2 {
    float x, y;
};

inline Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, float s) {
    return {a.x * s, a.y * s};
}
inline float Dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
inline float Length(Vec2 a) {
    return std::sqrt(Dot(a, a));
}

inline float Clampf(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;  // also catches NaN
    return v > hi ? hi : v;
}

inline float SmoothStep01(float e0, float e1, float x) {
    const float t = Clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// floor() as an int, safe for any input: NaN gives 0 and huge values saturate.
inline int FloorToInt(float v) {
    if (!(v == v)) return 0;
    const float f = std::floor(v);
    if (f < -1.0e9f) return -1000000000;
    if (f > 1.0e9f) return 1000000000;
    return static_cast<int>(f);
}

// Well-mixed 32-bit hash of a lattice point and a seed.
inline uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B9u;
    h ^= static_cast<uint32_t>(x) * 0x85EBCA77u;
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    h ^= static_cast<uint32_t>(y) * 0xC2B2AE3Du;
    h = (h ^ (h >> 12)) * 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

inline uint32_t Hash1(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

// Uniform in [0, 1) and [-1, 1) from a hash.
inline float Unit(uint32_t h) {
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}
inline float Signed(uint32_t h) {
    return Unit(h) * 2.0f - 1.0f;
}

// Smooth value noise in [-1, 1], one lattice cell per unit.
float ValueNoise(float x, float y, uint32_t seed);

// Sum of `octaves` value-noise layers, each twice the frequency and half the amplitude;
// normalised back into about [-1, 1].
float Fbm(float x, float y, int octaves, uint32_t seed);

}  // namespace picgen
