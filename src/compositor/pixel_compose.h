// The composition of one pixel from a loaded sequence, written once for both paths. The
// per-pixel path (BuildPixel) and the row kernels differ only in the sampler set S they pass:
// how a pixel is mapped onto the sheet and into the layer, how the layer, the paper and the
// frame photo are read and styled, and whether source mode and Explode Blocks are known at
// compile time. S provides:
//   isText, isKeyed, isStandard, explode                      the frame's case
//   Frame(u, v) nearest, Mask(u, v) bilinear                  the sheet's pictures
//   Map(x, y) -> SheetAndMedia                                the pixel on the sheet and in the layer
//   FillFade(lx, ly)                                          the paper fill's soft edge (1 - Smoothstep)
//   FillIsClear(fade), optional                               whether the fill's reads can be skipped
//   skipsUnusedReads, optional                                skip the sheet mask where no media is drawn
//   sharesBlockDistances, optional                            compute each block distance once a pixel
//   Media(u, v), AlphaRange(u, v, a0, &mn, &mx)               the layer
//   HidesBorder(alpha, colour, shade), optional                whether media hides the keyed border
//   PaperNearest(p, q), PaperBilinear(p, q)                   styled paper colour
//   FramePhoto(sample), ShadowDensity(frameU, frameV, alpha)  the frame photo and its shadow
#pragma once

#include <cmath>

#include "assets/cached_image.h"
#include "common/rgba.h"
#include "compositor/explode_blocks.h"
#include "compositor/irregular_border.h"
#include "compositor/stacking.h"
#include "context/render_context.h"

struct SheetAndMedia {
    float sheetU, sheetV;  // the pixel on the sheet
    float mediaU, mediaV;  // and in the layer
    float rectX, rectY;    // in the media rectangle, -1..1 inside
    float rectFade;        // 1 inside the media rectangle, falling to 0 over its soft edge
};

// How much media a mask sample lets through: its mean colour times its opacity.
inline float MaskValue(const RGBA& s) {
    return Clamp01((s.r + s.g + s.b) * 0.33333334f * s.a);
}

// The Standard shadow's source: the frame photo's opacity A(p, q) around the point shifted from
// (frameU, frameV), through a 3 x 3 tent kernel (centre 4, edges 2, corners 1, over 16) of
// radius blur (diagonal d = blur / sqrt 2), or the one sample when there is no blur.
template <typename Alpha>
float TentShadow(const Alpha& A, float frameU, float frameV, float blur, float d) {
    const float sx = frameU + 0.004f;
    const float sy = frameV - 0.004f;
    if (blur <= 0.00001f) return A(sx, sy);
    return (2.0f * A(sx - blur, sy) + 4.0f * A(sx, sy) + 2.0f * A(sx + blur, sy) + 2.0f * A(sx, sy - blur) +
            2.0f * A(sx, sy + blur) + A(sx - d, sy - d) + A(sx + d, sy - d) + A(sx - d, sy + d) +
            A(sx + d, sy + d)) *
           0.0625f;
}

template <typename S>
RGBA ComposePixel(const RenderContext* ctx, const S& s, int x, int y) {
    const PleatwiseInfo& info = ctx->info;
    const bool explode = s.explode;

    // Coordinates.
    const SheetAndMedia mp = s.Map(x, y);
    float mediaU = mp.mediaU;
    float mediaV = mp.mediaV;
    const float placeU = mp.mediaU;
    const float placeV = mp.mediaV;
    const float L = ctx->borderScaleInverse;
    const float frameU = (mp.sheetU - 0.5f) * L + 0.5f;
    const float frameV = (mp.sheetV - 0.5f) * L + 0.5f;

    // Media rectangle.
    const float rectFade = mp.rectFade;
    float mediaFade = explode ? 1.0f : rectFade;
    bool mediaOn = ctx->input != nullptr && (explode || mediaFade > 0.0f);

    // Explode Blocks look-ups.
    float blockEdge = 1.0f;
    float blockMask = 1.0f;
    float blockShade = 1.0f;
    float blockSettle = 1.0f;
    float reveal = 0.0f;
    bool homeFound = false;
    if (explode) {
        HomeBlock home;
        if constexpr (requires { S::sharesBlockDistances; })
            home = FindHomeBlockOnce(ctx, placeU, placeV);
        else
            home = FindHomeBlock(ctx, placeU, placeV);
        if (home.found) {
            homeFound = true;
            reveal = (ctx->hasMatte && rectFade > 0.0f) ? Smoothstep(0.74f, 0.94f, home.settle) : 0.0f;
        }
        const bool assembled = reveal >= 0.999f;
        if (mediaOn && assembled) {
            // The settled media is drawn at its final place alone.
            mediaOn = false;
            mediaFade = blockEdge = blockMask = 0.0f;
        }
        if (mediaOn && !assembled) {
            CoveringBlock cover;
            if constexpr (requires { S::sharesBlockDistances; })
                cover = FindCoveringBlockOnce(ctx, mediaU, mediaV);
            else
                cover = FindCoveringBlock(ctx, mediaU, mediaV);
            if (cover.found) {
                mediaU = cover.homeX;
                mediaV = cover.homeY;
                blockEdge = cover.crack;
                blockMask = cover.mask;
                blockShade = cover.shade;
                blockSettle = cover.settle;
            } else {
                blockSettle = 0.0f;
                mediaOn = false;
                mediaFade = blockEdge = blockMask = 0.0f;
            }
        }
    }

    PixelLayers l;
    // Frame, mask and paper fill.
    const RGBA frameSample = s.Frame(frameU, frameV);
    l.frameAlpha = Clamp01(frameSample.a);
    // The sheet's mask acts on the media alone; samplers that say so skip it where no media is drawn.
    bool sheetMaskUsed = true;
    if constexpr (requires { S::skipsUnusedReads; }) sheetMaskUsed = mediaOn;
    const float sheetMask = (explode || !sheetMaskUsed) ? 1.0f : MaskValue(s.Mask(mp.sheetU, mp.sheetV));
    if (s.isStandard) {
        // Only Standard media lies on a paper fill; the other modes drop it before stacking.
        const float fillFade = s.FillFade(L * mp.rectX, L * mp.rectY);
        bool fillClear = false;
        if constexpr (requires { s.FillIsClear(fillFade); }) fillClear = s.FillIsClear(fillFade);
        if (!fillClear) {
            const float frameMask = MaskValue(s.Mask(frameU, frameV));
            l.paperFill = Clamp01(fillFade * frameMask);
            l.paperColor = s.PaperNearest(L * mp.rectX * 0.5f + 0.5f, L * mp.rectY * 0.5f + 0.5f);
        }
    }

    // Media at its final place, cross-faded in as the blocks arrive.
    if (explode && homeFound && reveal > 0.0001f) {
        const RGBA g = s.Media(placeU, placeV);
        l.ghostColor = RGB{g.r, g.g, g.b};
        const float ga = g.a;
        const float amount = Clamp01(rectFade * reveal);
        l.ghostAlpha = amount * ga;
        float mn = 0.0f;
        float mx = 0.0f;
        s.AlphaRange(placeU, placeV, ga, &mn, &mx);
        l.ghostBorderAlpha = Clamp01(std::fmax(Clamp01(mx - 0.18f * mn) * amount, l.ghostAlpha));
        float dx = 0.0f;
        float dy = 0.0f;
        ComputeIrregularBorderOffset(ctx, placeU, placeV, &dx, &dy);
        l.ghostBorderColor = s.PaperBilinear(placeU + dx, placeV + dy);
    }

    // Media layer and its paper border.
    float haloAlpha = 0.0f;
    float glow = 0.0f;
    if (mediaOn) {
        const RGBA mc = s.Media(mediaU, mediaV);
        l.mediaColor = RGB{mc.r, mc.g, mc.b};
        const float ma = mc.a;
        if (s.isText) {
            float am = ma;
            if (info.borderEnabled != 0 && info.borderSize > 0.0001f) {
                float mn = 0.0f;
                s.AlphaRange(mediaU, mediaV, ma, &mn, &am);
            }
            l.mediaAlpha = Clamp01(sheetMask * mediaFade * blockEdge) * ma;
            haloAlpha = Clamp01(am * sheetMask * mediaFade);
            const float b = haloAlpha - l.mediaAlpha;
            if (b < 0.0f) {
                l.borderAlpha = 0.0f;
            } else {
                const float E = b > 1.0f ? 1.0f : b;
                l.borderAlpha = E > 0.0001f ? E : 0.0f;
            }
            if (l.borderAlpha > 0.0f) l.borderColor = s.PaperBilinear(mediaU, mediaV);
        } else if (s.isKeyed) {
            // Keyed and alpha media always get a border; its width follows Border Size alone.
            float mn = 0.0f;
            float mx = 0.0f;
            s.AlphaRange(mediaU, mediaV, ma, &mn, &mx);
            float fade = 1.0f;
            if (explode) {
                glow = mx * blockMask;
                fade = 1.0f - Smoothstep(0.74f, 0.94f, blockSettle);
            }
            const float m = sheetMask * mediaFade;
            l.mediaAlpha = Clamp01(blockEdge * m * fade) * ma;
            float h = Clamp01(m) * Clamp01(mx - 0.18f * mn);
            if (explode) h = (h * blockMask - l.mediaAlpha) * (1.0f - blockSettle) * fade + l.mediaAlpha;
            haloAlpha = std::fmax(h, l.mediaAlpha);
            l.borderAlpha = Clamp01(haloAlpha);
            // Samplers that say so skip a border that the media above it hides exactly.
            bool borderHidden = false;
            if constexpr (requires { s.HidesBorder(l.mediaAlpha, l.mediaColor, blockShade); })
                borderHidden = s.HidesBorder(l.mediaAlpha, l.mediaColor, blockShade);
            if (l.borderAlpha > 0.0f && !borderHidden) {
                float dx = 0.0f;
                float dy = 0.0f;
                ComputeIrregularBorderOffset(ctx, mediaU, mediaV, &dx, &dy);
                l.borderColor = s.PaperBilinear(mediaU + dx, mediaV + dy);
            }
        } else {
            l.mediaAlpha = ma * Clamp01(sheetMask * mediaFade * blockEdge);
        }
    }

    // Frame photo.
    if (explode) l.frameAlpha = l.frameAlpha * glow;
    l.framePhoto = RGB{frameSample.r, frameSample.g, frameSample.b};
    if (ctx->paperBlendActive && !ctx->paperColorNeutral) l.framePhoto = s.FramePhoto(frameSample);
    if (explode && glow > 0.0f) {
        // Blocks still in flight are drawn a little darker.
        const RGB& f = l.framePhoto;
        l.framePhoto = RGB{f.r * blockShade, f.g * blockShade, f.b * blockShade};
        const RGB& mc = l.mediaColor;
        l.mediaColor = RGB{mc.r * blockShade, mc.g * blockShade, mc.b * blockShade};
    }
    if (s.isText) {
        l.frameAlpha = Clamp01(l.mediaAlpha * l.frameAlpha);
    } else if (s.isKeyed) {
        l.frameAlpha = Clamp01(haloAlpha * l.frameAlpha);
    }

    // Texture layer.
    if (ctx->textureActive && mediaOn) {
        const RGB t = s.PaperNearest(mediaU, mediaV);
        l.textureLayer = RGBA{t.r, t.g, t.b, Clamp01(l.mediaAlpha * ctx->textureAmount)};
    }

    // Shadow, visible only where the frame photo is not opaque.
    if (ctx->shadowActive) {
        float shadowDensity = s.isStandard ? s.ShadowDensity(frameU, frameV, l.frameAlpha) : haloAlpha;
        if (explode) shadowDensity = shadowDensity * glow;
        l.shadowAlpha = Clamp01((1.0f - l.frameAlpha) * shadowDensity * ctx->shadowAmount) * 0.65f;
    }
    return MixOutput(ctx, StackLayers(ctx, l, explode, s.isStandard));
}
