// Layer readers and the media samplers built on them.
//
// Each public entry rejects absent worlds and outside points first, then branches on the
// pixel format once and runs a kernel typed by the stored pixel, so a bilinear read or a
// sixteen-point border probe never re-tests the format per pixel it touches.

#include "sampling/layer_sampling.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/world_pixels.h"
#include "sampling/keyer.h"

namespace {

constexpr RGBA kTransparent{0.0f, 0.0f, 0.0f, 0.0f};

inline RGBA ToRGBA(const PF_PixelFloat& p) {
    return RGBA{p.red, p.green, p.blue, p.alpha};
}

inline RGBA ToRGBA(const PF_Pixel16& p) {
    const float k = 1.0f / 32768.0f;  // 2^-15 is exact, so this equals value * 2^-15
    return RGBA{p.red * k, p.green * k, p.blue * k, p.alpha * k};
}

inline RGBA ToRGBA(const PF_Pixel& p) {
    return RGBA{p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f, p.alpha / 255.0f};
}

// The caller has checked 0 <= x < width and 0 <= y < height. Offsets are 64-bit: y * rowbytes
// overflows 32 bits on large float worlds, and rowbytes may be negative. memcpy keeps the
// read legal whatever alignment the host's rows have.
template <typename Pixel>
inline RGBA ReadPixel(const PF_LayerDef* world, int x, int y) {
    const unsigned char* row =
        static_cast<const unsigned char*>(world->data) + static_cast<std::ptrdiff_t>(y) * world->rowbytes;
    Pixel p;
    std::memcpy(&p, row + static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(sizeof(Pixel)),
                sizeof p);
    return ToRGBA(p);
}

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

    const RGBA p00 = ReadPixel<Pixel>(layer, x0, y0);
    const RGBA p10 = ReadPixel<Pixel>(layer, x1, y0);
    const RGBA p01 = ReadPixel<Pixel>(layer, x0, y1);
    const RGBA p11 = ReadPixel<Pixel>(layer, x1, y1);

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
    return ReadPixel<Pixel>(layer, x, y);
}

// Opacity of the media at (u, v); the caller has checked that the input is usable.
template <typename Pixel>
float MediaAlpha(const RenderContext* ctx, float u, float v) {
    if (!InUnitSquare(u, v)) return 0.0f;
    switch (ctx->info.sourceMode) {
        case kSourceText:
            return Clamp01(Bilinear<Pixel>(ctx->input, u, v).a);
        case kSourceGreenScreen: {
            const RGBA c = Unpremultiply(Nearest<Pixel>(ctx->input, u, v));
            return Clamp01(ComputeKeyAlpha(ctx, c.r, c.g, c.b) * c.a);
        }
        default:
            return Clamp01(Nearest<Pixel>(ctx->input, u, v).a);
    }
}

template <typename Pixel>
void KeyedAlphaRange(const RenderContext* ctx, float x, float y, float r1x, float r1y, float r2x, float r2y,
                     float a0, float* minOut, float* maxOut) {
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

}  // namespace

RGBA SampleWorldBilinear(const PF_LayerDef* layer, int pixelFormat, float u, float v) {
    if (!WorldIsUsable(layer) || !InUnitSquare(u, v)) return kTransparent;
    switch (pixelFormat) {
        case PF_PixelFormat_ARGB128:
            return Bilinear<PF_PixelFloat>(layer, u, v);
        case PF_PixelFormat_ARGB64:
            return Bilinear<PF_Pixel16>(layer, u, v);
        default:
            return Bilinear<PF_Pixel>(layer, u, v);
    }
}

RGBA SampleWorldNearest(const PF_LayerDef* layer, int pixelFormat, float u, float v) {
    if (!WorldIsUsable(layer) || !InUnitSquare(u, v)) return kTransparent;
    switch (pixelFormat) {
        case PF_PixelFormat_ARGB128:
            return Nearest<PF_PixelFloat>(layer, u, v);
        case PF_PixelFormat_ARGB64:
            return Nearest<PF_Pixel16>(layer, u, v);
        default:
            return Nearest<PF_Pixel>(layer, u, v);
    }
}

RGBA SampleWorldMedia(const RenderContext* ctx, float u, float v) {
    if (ctx->info.sourceMode == kSourceText) {
        return Unpremultiply(SampleWorldBilinear(ctx->input, ctx->pixelFormat, u, v));
    }
    const RGBA c = Unpremultiply(SampleWorldNearest(ctx->input, ctx->pixelFormat, u, v));
    if (ctx->info.sourceMode != kSourceGreenScreen) return c;

    const float k = ComputeKeyAlpha(ctx, c.r, c.g, c.b);
    const RGB d = ApplyDespill(ctx, c.r, c.g, c.b, k);
    return RGBA{Clamp01(d.r), Clamp01(d.g), Clamp01(d.b), Clamp01(c.a * k)};
}

float SampleWorldMediaAlpha(const RenderContext* ctx, float u, float v) {
    // An absent layer reads as transparent black, whose opacity is 0 in every mode.
    if (!WorldIsUsable(ctx->input)) return 0.0f;
    switch (ctx->pixelFormat) {
        case PF_PixelFormat_ARGB128:
            return MediaAlpha<PF_PixelFloat>(ctx, u, v);
        case PF_PixelFormat_ARGB64:
            return MediaAlpha<PF_Pixel16>(ctx, u, v);
        default:
            return MediaAlpha<PF_Pixel>(ctx, u, v);
    }
}

void SampleKeyedAlphaRange(const RenderContext* ctx, float x, float y, float r1x, float r1y, float r2x,
                           float r2y, float a0, float* minOut, float* maxOut) {
    if (!WorldIsUsable(ctx->input)) {
        // All sixteen reads would be 0.
        *minOut = std::fmin(a0, 0.0f);
        *maxOut = std::fmax(a0, 0.0f);
        return;
    }
    switch (ctx->pixelFormat) {
        case PF_PixelFormat_ARGB128:
            KeyedAlphaRange<PF_PixelFloat>(ctx, x, y, r1x, r1y, r2x, r2y, a0, minOut, maxOut);
            break;
        case PF_PixelFormat_ARGB64:
            KeyedAlphaRange<PF_Pixel16>(ctx, x, y, r1x, r1y, r2x, r2y, a0, minOut, maxOut);
            break;
        default:
            KeyedAlphaRange<PF_Pixel>(ctx, x, y, r1x, r1y, r2x, r2y, a0, minOut, maxOut);
            break;
    }
}
