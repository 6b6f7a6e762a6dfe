// Layer readers and the media samplers built on them.
//
// Each public entry rejects absent worlds and outside points first, then branches on the
// pixel format once and runs a kernel typed by the stored pixel (layer_kernels.h), so a
// bilinear read or a sixteen-point border probe never re-tests the format per pixel it touches.

#include "sampling/layer_sampling.h"

#include "sampling/layer_kernels.h"

RGBA SampleWorldBilinear(const PF_LayerDef* layer, int pixelFormat, float u, float v) {
    if (!WorldIsUsable(layer) || !layer::InUnitSquare(u, v)) return layer::kTransparent;
    switch (pixelFormat) {
        case PF_PixelFormat_ARGB128:
            return layer::Bilinear<PF_PixelFloat>(layer, u, v);
        case PF_PixelFormat_ARGB64:
            return layer::Bilinear<PF_Pixel16>(layer, u, v);
        default:
            return layer::Bilinear<PF_Pixel>(layer, u, v);
    }
}

RGBA SampleWorldNearest(const PF_LayerDef* layer, int pixelFormat, float u, float v) {
    if (!WorldIsUsable(layer) || !layer::InUnitSquare(u, v)) return layer::kTransparent;
    switch (pixelFormat) {
        case PF_PixelFormat_ARGB128:
            return layer::Nearest<PF_PixelFloat>(layer, u, v);
        case PF_PixelFormat_ARGB64:
            return layer::Nearest<PF_Pixel16>(layer, u, v);
        default:
            return layer::Nearest<PF_Pixel>(layer, u, v);
    }
}

RGBA SampleWorldMedia(const RenderContext* ctx, float u, float v) {
    switch (ctx->pixelFormat) {
        case PF_PixelFormat_ARGB128:
            return layer::Media<PF_PixelFloat>(ctx, u, v);
        case PF_PixelFormat_ARGB64:
            return layer::Media<PF_Pixel16>(ctx, u, v);
        default:
            return layer::Media<PF_Pixel>(ctx, u, v);
    }
}

float SampleWorldMediaAlpha(const RenderContext* ctx, float u, float v) {
    // An absent layer reads as transparent black, whose opacity is 0 in every mode.
    if (!WorldIsUsable(ctx->input)) return 0.0f;
    switch (ctx->pixelFormat) {
        case PF_PixelFormat_ARGB128:
            return layer::MediaAlpha<PF_PixelFloat>(ctx, u, v);
        case PF_PixelFormat_ARGB64:
            return layer::MediaAlpha<PF_Pixel16>(ctx, u, v);
        default:
            return layer::MediaAlpha<PF_Pixel>(ctx, u, v);
    }
}

void SampleKeyedAlphaRange(const RenderContext* ctx, float x, float y, float r1x, float r1y, float r2x,
                           float r2y, float a0, float* minOut, float* maxOut) {
    switch (ctx->pixelFormat) {
        case PF_PixelFormat_ARGB128:
            layer::KeyedAlphaRange<PF_PixelFloat>(ctx, x, y, r1x, r1y, r2x, r2y, a0, minOut, maxOut);
            break;
        case PF_PixelFormat_ARGB64:
            layer::KeyedAlphaRange<PF_Pixel16>(ctx, x, y, r1x, r1y, r2x, r2y, a0, minOut, maxOut);
            break;
        default:
            layer::KeyedAlphaRange<PF_Pixel>(ctx, x, y, r1x, r1y, r2x, r2y, a0, minOut, maxOut);
            break;
    }
}
