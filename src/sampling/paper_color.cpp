// HSV recolouring of the paper photographs and texture.

#include "sampling/paper_color.h"

#include <cmath>

namespace {

inline RGBA Clamped(const RGBA& c) {
    return RGBA{Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), Clamp01(c.a)};
}

inline bool ControlsAreNeutral(const PleatwiseInfo& info) {
    return std::fabs(info.paperHue) <= 0.0001f && std::fabs(info.paperSaturation - 1.0f) <= 0.0001f &&
           std::fabs(info.textureBrightness) <= 0.0001f && info.paperTintAmount <= 0.0001f;
}

}  // namespace

HSV RgbToHsv(float r, float g, float b) {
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

RGB HsvToRgb(float h, float s, float v) {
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

RGBA ApplyPaperColorControls(const RGBA& colour, const PleatwiseInfo* info) {
    if (info == nullptr || ControlsAreNeutral(*info)) return Clamped(colour);

    HSV hsv = RgbToHsv(colour.r, colour.g, colour.b);
    hsv.h = std::fmod(info->paperHue + hsv.h + 360.0f, 360.0f);

    float s = info->paperSaturation * hsv.s;
    if (s < 0.0f) {
        s = 0.0f;
    } else {
        s = std::fmin(s, 1.0f);
    }
    hsv.s = s;

    if (hsv.s <= 0.001f) {
        // A colourless photograph has no hue to rotate or saturate: tint it towards the
        // rotated hue instead, as strongly as the hue or saturation control asks.
        const float boost =
            std::fmax(std::fabs(info->paperHue) / 180.0f, std::fmax(info->paperSaturation - 1.0f, 0.0f));
        if (boost > 0.001f) {
            const float luma = Luma(colour.r, colour.g, colour.b);
            const RGB full = HsvToRgb(hsv.h, 1.0f, Clamp01(luma));
            const float t = std::fmin(boost * 0.65f, 1.0f);
            const float mr = luma + (full.r - luma) * t;
            const float mg = luma + (full.g - luma) * t;
            const float mb = luma + (full.b - luma) * t;
            hsv = RgbToHsv(mr, mg, mb);
        }
    }

    RGB c = HsvToRgb(hsv.h, hsv.s, Clamp01(hsv.v + info->textureBrightness));

    if (info->paperTintAmount > 0.0f) {
        const RGB q = HsvToRgb(std::fmod(info->paperTintAngle + 360.0f, 360.0f), 0.65f, 1.0f);
        const float amount = info->paperTintAmount;
        c.r = c.r + (Clamp01(c.r * q.r * 1.1f) - c.r) * amount;
        c.g = c.g + (Clamp01(c.g * q.g * 1.1f) - c.g) * amount;
        c.b = c.b + (Clamp01(c.b * q.b * 1.1f) - c.b) * amount;
    }

    return Clamped(RGBA{c.r, c.g, c.b, colour.a});
}

RGBA ApplyStyledTextureSample(const RGBA& sample, const RenderContext* ctx) {
    // Only the texture's brightness pattern is used; its own colour is discarded.
    const float luma = Luma(sample.r, sample.g, sample.b);
    const RGBA grey{luma, luma, luma, sample.a};
    if (ctx->paperColorNeutral) return grey;
    return ApplyPaperColorControls(grey, &ctx->info);
}
