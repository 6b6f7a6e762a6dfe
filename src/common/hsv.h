// HSV conversions of the paper colour controls, shared by the per-pixel code and the
// per-frame plan that hoists the tint colour.
#pragma once

#include <cmath>

#include "common/rgba.h"

struct HSV {
    float h, s, v;  // h in degrees, 0 <= h < 360
};

inline HSV RgbToHsv(float r, float g, float b) {
    // fmax/fmin skip a NaN channel; the results below then stay NaN-free or NaN without
    // ever reaching an integer conversion.
    const float mx = std::fmax(std::fmax(r, g), b);
    const float mn = std::fmin(std::fmin(r, g), b);
    const float v = mx;
    const float delta = mx - mn;
    const float s = mx <= 0.000001f ? 0.0f : delta / mx;
    if (delta <= 0.000001f) return HSV{0.0f, s, v};

    float h;
    if (mx == r) {
        float x = (g - b) / delta;
        x = x - 6.0f * std::floor(x / 6.0f);
        h = 60.0f * x;
    } else if (mx == g) {
        h = 60.0f * ((b - r) / delta + 2.0f);
    } else {
        h = 60.0f * ((r - g) / delta + 4.0f);
    }
    if (h < 0.0f) h += 360.0f;
    return HSV{h, s, v};
}

inline RGB HsvToRgb(float h, float s, float v) {
    const float c = v * s;
    const float a = h / 120.0f;
    const float frac = a - std::floor(a);
    const float x = c * (1.0f - std::fabs(2.0f * frac - 1.0f));
    const float m = v - c;

    RGB out;
    if (h < 60.0f) {
        out = RGB{c, x, 0.0f};
    } else if (h < 120.0f) {
        out = RGB{x, c, 0.0f};
    } else if (h < 180.0f) {
        out = RGB{0.0f, c, x};
    } else if (h < 240.0f) {
        out = RGB{0.0f, x, c};
    } else if (h < 300.0f) {
        out = RGB{x, 0.0f, c};
    } else {
        out = RGB{c, 0.0f, x};
    }
    return RGB{out.r + m, out.g + m, out.b + m};
}

// The light tint colour of Paper Tint Angle (degrees); it depends on the frame only.
inline RGB PaperTintColour(float tintAngle) {
    return HsvToRgb(std::fmod(tintAngle + 360.0f, 360.0f), 0.65f, 1.0f);
}
