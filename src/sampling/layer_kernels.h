// The layer readers and media samplers typed by the stored pixel. The public entries of
// layer_sampling.h pick the type from the frame's format on each call; the row kernels pick
// it once per run and call these directly.
#pragma once

#include <cmath>

#include "common/world_pixels.h"
#include "context/render_context.h"
#include "sampling/keyer.h"

namespace layer {

constexpr RGBA kTransparent{0.0f, 0.0f, 0.0f, 0.0f};

// NaN fails every comparison, so it lands outside with the rest.
inline bool InUnitSquare(float u, float v) {
    return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f;
}

// floor(f) clamped to 0..last. The clamp happens before the conversion: with widths beyond
// 2^24, float(last) can round above last (and near 2^31 above INT_MAX), and converting
// such a value would be undefined.
inline int FloorIndex(float f, int last) {
    const float fl = std::floor(f);
    if (!(fl > 0.0f)) return 0;
    if (fl >= static_cast<float>(last)) return last;
    const int i = static_cast<int>(fl);
    return i < last ? i : last;
}

inline float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// The world is usable and (u, v) inside the unit square: the callers have checked.
template <typename Pixel>
RGBA Bilinear(const PF_LayerDef* layer, float u, float v) {
    const float fx = u * static_cast<float>(layer->width - 1);
    const float fy = v * static_cast<float>(layer->height - 1);
    const int x0 = FloorIndex(fx, layer->width - 1);
    const int y0 = FloorIndex(fy, layer->height - 1);
    const int x1 = x0 + 1 < layer->width ? x0 + 1 : x0;
    const int y1 = y0 + 1 < layer->height ? y0 + 1 : y0;
    const float tx = fx - static_cast<float>(x0);
    const float ty = fy - static_cast<float>(y0);

    const RGBA p00 = ReadWorldPixel<Pixel>(layer, x0, y0);
    const RGBA p10 = ReadWorldPixel<Pixel>(layer, x1, y0);
    const RGBA p01 = ReadWorldPixel<Pixel>(layer, x0, y1);
    const RGBA p11 = ReadWorldPixel<Pixel>(layer, x1, y1);

    const RGBA top{Lerp(p00.r, p10.r, tx), Lerp(p00.g, p10.g, tx), Lerp(p00.b, p10.b, tx),
                   Lerp(p00.a, p10.a, tx)};
    const RGBA bottom{Lerp(p01.r, p11.r, tx), Lerp(p01.g, p11.g, tx), Lerp(p01.b, p11.b, tx),
                      Lerp(p01.a, p11.a, tx)};
    return RGBA{Clamp01(Lerp(top.r, bottom.r, ty)), Clamp01(Lerp(top.g, bottom.g, ty)),
                Clamp01(Lerp(top.b, bottom.b, ty)), Clamp01(Lerp(top.a, bottom.a, ty))};
}

template <typename Pixel>
RGBA Nearest(const PF_LayerDef* layer, float u, float v) {
    const int x = FloorIndex(u * static_cast<float>(layer->width - 1) + 0.5f, layer->width - 1);
    const int y = FloorIndex(v * static_cast<float>(layer->height - 1) + 0.5f, layer->height - 1);
    return ReadWorldPixel<Pixel>(layer, x, y);
}

// SampleWorldMedia for one stored pixel type.
template <typename Pixel>
RGBA Media(const RenderContext* ctx, float u, float v) {
    const bool readable = WorldIsUsable(ctx->input) && InUnitSquare(u, v);
    if (ctx->info.sourceMode == kSourceText) {
        return Unpremultiply(readable ? Bilinear<Pixel>(ctx->input, u, v) : kTransparent);
    }
    const RGBA c = Unpremultiply(readable ? Nearest<Pixel>(ctx->input, u, v) : kTransparent);
    if (ctx->info.sourceMode != kSourceGreenScreen) return c;

    const float k = ComputeKeyAlpha(ctx, c.r, c.g, c.b);
    const RGB d = ApplyDespill(ctx, c.r, c.g, c.b, k);
    return RGBA{Clamp01(d.r), Clamp01(d.g), Clamp01(d.b), Clamp01(c.a * k)};
}

// The Green Screen opacity of a stored pixel: straightened, then keyed.
inline float KeyedOpacity(const RenderContext* ctx, const RGBA& stored) {
    const RGBA c = Unpremultiply(stored);
    return Clamp01(ComputeKeyAlpha(ctx, c.r, c.g, c.b) * c.a);
}

// Opacity of the media at (u, v); the caller has checked that the input is usable.
template <typename Pixel>
float MediaAlpha(const RenderContext* ctx, float u, float v) {
    if (!InUnitSquare(u, v)) return 0.0f;
    switch (ctx->info.sourceMode) {
        case kSourceText:
            return Clamp01(Bilinear<Pixel>(ctx->input, u, v).a);
        case kSourceGreenScreen:
            return KeyedOpacity(ctx, Nearest<Pixel>(ctx->input, u, v));
        default:
            return Clamp01(Nearest<Pixel>(ctx->input, u, v).a);
    }
}

// SampleKeyedAlphaRange for one stored pixel type.
template <typename Pixel>
void KeyedAlphaRange(const RenderContext* ctx, float x, float y, float r1x, float r1y, float r2x, float r2y,
                     float a0, float* minOut, float* maxOut) {
    if (!WorldIsUsable(ctx->input)) {
        // All sixteen reads would be 0.
        *minOut = std::fmin(a0, 0.0f);
        *maxOut = std::fmax(a0, 0.0f);
        return;
    }
    const float k = 0.70710677f;
    // fmin/fmax take the other operand when one is NaN, so a bad sample never wins.
    float mn = a0;
    mn = std::fmin(mn, MediaAlpha<Pixel>(ctx, x - r1x, y));
    mn = std::fmin(mn, MediaAlpha<Pixel>(ctx, x + r1x, y));
    mn = std::fmin(mn, MediaAlpha<Pixel>(ctx, x, y - r1y));
    mn = std::fmin(mn, MediaAlpha<Pixel>(ctx, x, y + r1y));
    mn = std::fmin(mn, MediaAlpha<Pixel>(ctx, x - k * r1x, y - k * r1y));
    mn = std::fmin(mn, MediaAlpha<Pixel>(ctx, x + k * r1x, y - k * r1y));
    mn = std::fmin(mn, MediaAlpha<Pixel>(ctx, x - k * r1x, y + k * r1y));
    mn = std::fmin(mn, MediaAlpha<Pixel>(ctx, x + k * r1x, y + k * r1y));

    float mx = a0;
    mx = std::fmax(mx, MediaAlpha<Pixel>(ctx, x - r2x, y));
    mx = std::fmax(mx, MediaAlpha<Pixel>(ctx, x + r2x, y));
    mx = std::fmax(mx, MediaAlpha<Pixel>(ctx, x, y - r2y));
    mx = std::fmax(mx, MediaAlpha<Pixel>(ctx, x, y + r2y));
    mx = std::fmax(mx, MediaAlpha<Pixel>(ctx, x - k * r2x, y - k * r2y));
    mx = std::fmax(mx, MediaAlpha<Pixel>(ctx, x + k * r2x, y - k * r2y));
    mx = std::fmax(mx, MediaAlpha<Pixel>(ctx, x - k * r2x, y + k * r2y));
    mx = std::fmax(mx, MediaAlpha<Pixel>(ctx, x + k * r2x, y + k * r2y));

    *minOut = mn;
    *maxOut = mx;
}

}  // namespace layer
