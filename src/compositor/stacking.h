// The last two steps of a pixel, shared by the per-pixel path and the row kernels: the layers
// stacked bottom to top, then Overall Mix and Black BG.
#pragma once

#include "common/rgba.h"
#include "compositor/blending.h"
#include "context/render_context.h"

// One pixel's layers, each a straight colour and an opacity.
struct PixelLayers {
    float shadowAlpha = 0.0f;
    RGB paperColor{0.0f, 0.0f, 0.0f};
    float paperFill = 0.0f;
    RGB ghostBorderColor{0.0f, 0.0f, 0.0f};
    float ghostBorderAlpha = 0.0f;
    RGB ghostColor{0.0f, 0.0f, 0.0f};
    float ghostAlpha = 0.0f;
    RGB borderColor{0.0f, 0.0f, 0.0f};
    float borderAlpha = 0.0f;
    RGB mediaColor{0.0f, 0.0f, 0.0f};
    float mediaAlpha = 0.0f;
    RGBA textureLayer{0.0f, 0.0f, 0.0f, 0.0f};
    RGB framePhoto{0.0f, 0.0f, 0.0f};
    float frameAlpha = 0.0f;
};

// Stacks the layers over transparent black: the ghost pair only in Explode Blocks, the border
// for every source but Standard.
inline RGBA StackLayers(const RenderContext* ctx, const PixelLayers& l, bool explode, bool standard) {
    constexpr RGB kBlack{0.0f, 0.0f, 0.0f};
    RGBA c{0.0f, 0.0f, 0.0f, 0.0f};
    c = CompositeOver(c, kBlack, l.shadowAlpha);
    c = CompositeOver(c, l.paperColor, l.paperFill);
    if (explode) {
        c = CompositeOver(c, l.ghostBorderColor, l.ghostBorderAlpha);
        c = CompositeOver(c, l.ghostColor, l.ghostAlpha);
    }
    if (!standard) c = CompositeOver(c, l.borderColor, l.borderAlpha);
    c = CompositeOver(c, l.mediaColor, l.mediaAlpha);
    if (ctx->textureActive) c = BlendLayer(c, l.textureLayer, kBlendMultiply, 1.0f);
    if (ctx->paperBlendActive) {
        c = BlendLayer(c, RGBA{l.framePhoto.r, l.framePhoto.g, l.framePhoto.b, l.frameAlpha}, ctx->blendMode,
                       ctx->paperBlendAmount);
    }
    return c;
}

// Overall Mix and Black BG, then every channel clamped to 0..1.
inline RGBA MixOutput(const RenderContext* ctx, const RGBA& c) {
    const float mix = ctx->mixAmount;
    RGBA out;
    if (ctx->blackBackgroundOn) {
        // Over opaque black. c.a + (1 - c.a) is not always exactly 1 in single precision;
        // the sum is kept as written, and so is the black layer's zero term.
        float o = c.a + (1.0f - c.a);
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
        if (o <= 0.000001f) {
            o = 0.0f;
        } else {
            r = (c.r * c.a + (1.0f - c.a) * 0.0f) / o;
            g = (c.g * c.a + (1.0f - c.a) * 0.0f) / o;
            b = (c.b * c.a + (1.0f - c.a) * 0.0f) / o;
        }
        out = RGBA{r * mix, g * mix, b * mix, (o - 1.0f) * mix + 1.0f};
    } else {
        out = RGBA{c.r * mix, c.g * mix, c.b * mix, c.a * mix};
    }
    return RGBA{Clamp01(out.r), Clamp01(out.g), Clamp01(out.b), Clamp01(out.a)};
}
