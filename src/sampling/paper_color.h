// Paper colour controls: hue, saturation, colourise, brightness and tint in HSV.
#pragma once

#include <cmath>

#include "common/hsv.h"
#include "common/rgba.h"
#include "context/render_context.h"

// ApplyPaperColorControls past its neutral test, with the frame's tint colour given (read
// only when Paper Tint Amount is above 0).
inline RGBA RecolourPaper(const RGBA& colour, const PleatwiseInfo& info, const RGB& tint) {
    HSV hsv = RgbToHsv(colour.r, colour.g, colour.b);
    hsv.h = std::fmod(info.paperHue + hsv.h + 360.0f, 360.0f);

    float s = info.paperSaturation * hsv.s;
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
            std::fmax(std::fabs(info.paperHue) / 180.0f, std::fmax(info.paperSaturation - 1.0f, 0.0f));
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

    RGB c = HsvToRgb(hsv.h, hsv.s, Clamp01(hsv.v + info.textureBrightness));

    if (info.paperTintAmount > 0.0f) {
        const float amount = info.paperTintAmount;
        c.r = c.r + (Clamp01(c.r * tint.r * 1.1f) - c.r) * amount;
        c.g = c.g + (Clamp01(c.g * tint.g * 1.1f) - c.g) * amount;
        c.b = c.b + (Clamp01(c.b * tint.b * 1.1f) - c.b) * amount;
    }

    return RGBA{Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), Clamp01(colour.a)};
}

// Recoloured colour, every channel clamped to 0..1; info may be null (only clamps).
RGBA ApplyPaperColorControls(const RGBA& colour, const PleatwiseInfo* info);

// A paper texture sample as its grey luma, recoloured unless ctx->paperColorNeutral.
RGBA ApplyStyledTextureSample(const RGBA& sample, const RenderContext* ctx);
