#include "compositor/pixel_builder.h"

#include <cmath>

#include "assets/cached_image.h"
#include "compositor/blending.h"
#include "compositor/explode_blocks.h"
#include "compositor/irregular_border.h"
#include "compositor/sheet_mapping.h"
#include "sampling/layer_sampling.h"
#include "sampling/paper_color.h"

namespace {

constexpr RGB kBlack{0.0f, 0.0f, 0.0f};

// How much media a mask sample lets through: its mean colour times its opacity.
float MaskValue(const RGBA& s) {
    return Clamp01((s.r + s.g + s.b) * 0.33333334f * s.a);
}

struct PaperPoint {
    float u, v;
};

// A point of 0..1 space in paper picture coordinates, so the paper covers the layer undistorted.
PaperPoint PaperCoord(const RenderContext* ctx, float p, float q) {
    return PaperPoint{(p - 0.5f) * 2.0f * ctx->fitScaleX * 0.5f + 0.5f,
                      (q - 0.5f) * 2.0f * ctx->fitScaleY * 0.5f + 0.5f};
}

RGB StyledPaper(const RenderContext* ctx, const RGBA& sample) {
    const RGBA c = ApplyStyledTextureSample(sample, ctx);
    return RGB{c.r, c.g, c.b};
}

RGB StyledPaperNearest(const RenderContext* ctx, const CachedImage* paper, float p, float q) {
    const PaperPoint pc = PaperCoord(ctx, p, q);
    return StyledPaper(ctx, SampleImageNearest(paper, pc.u, pc.v));
}

RGB StyledPaperBilinear(const RenderContext* ctx, const CachedImage* paper, float p, float q) {
    const PaperPoint pc = PaperCoord(ctx, p, q);
    return StyledPaper(ctx, SampleImageBilinear(paper, pc.u, pc.v));
}

// What a frame shows when its paper pictures are missing.
RGBA MissingSequencePixel(const RenderContext* ctx, int x, int y) {
#if defined(PLEATWISE_PLATFORM_MACOS)
    (void)ctx;
    (void)x;
    (void)y;
    return RGBA{0.0f, 0.0f, 0.0f, 0.0f};
#else
    // The layer passes through untouched, so a broken install still shows the footage.
    const int w = ctx->info.outputWidth;
    const int h = ctx->info.outputHeight;
    if (ctx->input == nullptr || w <= 0 || h <= 0) return RGBA{0.0f, 0.0f, 0.0f, 0.0f};
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
    return Unpremultiply(SampleWorldBilinear(ctx->input, ctx->pixelFormat, u, v));
#endif
}

float ShadowDensityOfFrame(const CachedImage* frame, float frameU, float frameV, float blur) {
    const float sx = frameU + 0.004f;
    const float sy = frameV - 0.004f;
    auto A = [frame](float p, float q) { return SampleImageBilinear(frame, p, q).a; };
    if (blur <= 0.00001f) return A(sx, sy);
    const float d = blur * 0.70710677f;
    // A 3 x 3 tent kernel: centre 4, edges 2, corners 1, over 16.
    return (2.0f * A(sx - blur, sy) + 4.0f * A(sx, sy) + 2.0f * A(sx + blur, sy) + 2.0f * A(sx, sy - blur) +
            2.0f * A(sx, sy + blur) + A(sx - d, sy - d) + A(sx + d, sy - d) + A(sx - d, sy + d) +
            A(sx + d, sy + d)) *
           0.0625f;
}

}  // namespace

RGBA BuildPixel(const RenderContext* ctx, int x, int y) {
    if (ctx == nullptr) return RGBA{0.0f, 0.0f, 0.0f, 0.0f};
    const RectSequenceCache* seq = ctx->sequence;
    if (seq == nullptr || seq->state != 1 || ctx->frameImage == nullptr || ctx->maskImage == nullptr ||
        ctx->frameRect == nullptr) {
        return MissingSequencePixel(ctx, x, y);
    }

    const PleatwiseInfo& info = ctx->info;
    const int mode = info.sourceMode;
    const bool isText = mode == kSourceText;
    const bool isKeyed = mode == kSourceGreenScreen || mode == kSourceAlphaChannel;
    const bool isStandard = !isText && !isKeyed;
    const float bwX = ctx->borderWidthX;
    const float bwY = ctx->borderWidthY;
    const CachedImage* paper = &seq->paper;

    // Explode Blocks holds the open first frame still and lets the blocks do the shaking.
    const bool explode = ctx->blocksReady;
    const CachedImage* frameImage = explode ? &seq->frames[0] : ctx->frameImage;
    const CachedImage* maskImage = explode ? &seq->masks[0] : ctx->maskImage;
    const float* sheetRect = explode ? seq->maskRects[0] : *ctx->frameRect;
    const float shakeX = explode ? 0.0f : ctx->shakeOffsetX;
    const float shakeY = explode ? 0.0f : ctx->shakeOffsetY;
    const float shakeAngle = explode ? 0.0f : ctx->shakeRotation;

    // Coordinates.
    const SheetPoint sheet = MapPixelToSheet(ctx, frameImage, x, y, shakeX, shakeY, shakeAngle);
    const float* sourceRect = ctx->mediaRect != nullptr ? *ctx->mediaRect : sheetRect;
    const MediaPoint media = MapSheetToMedia(ctx, sheetRect, sourceRect, sheet.u, sheet.v);
    float mediaU = media.mediaU;
    float mediaV = media.mediaV;
    const float placeU = media.mediaU;
    const float placeV = media.mediaV;
    const float L = ctx->borderScaleInverse;
    const float frameU = (sheet.u - 0.5f) * L + 0.5f;
    const float frameV = (sheet.v - 0.5f) * L + 0.5f;

    // Media rectangle; a bordered text grows its rectangle with the enlarged paper.
    const float grow = (isText && info.borderEnabled != 0) ? ctx->borderScale - 1.0f : 0.0f;
    const float rectFade = 1.0f - Smoothstep(1.0f + grow, 1.0f + grow + ctx->edgeSoftness,
                                             std::fmax(std::fabs(media.rectX), std::fabs(media.rectY)));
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
        const HomeBlock home = FindHomeBlock(ctx, placeU, placeV);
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
            const CoveringBlock cover = FindCoveringBlock(ctx, mediaU, mediaV);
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

    // Frame, mask and paper fill.
    const RGBA frameSample = SampleImageNearest(frameImage, frameU, frameV);
    float frameAlpha = Clamp01(frameSample.a);
    const float sheetMask = explode ? 1.0f : MaskValue(SampleImageBilinear(maskImage, sheet.u, sheet.v));
    float paperFill = 0.0f;
    RGB paperColor = kBlack;
    if (isStandard) {
        // Only Standard media lies on a paper fill; the other modes drop it before stacking.
        const float frameMask = MaskValue(SampleImageBilinear(maskImage, frameU, frameV));
        paperFill =
            Clamp01((1.0f - Smoothstep(1.0f, ctx->edgeOuterScale,
                                       std::fmax(std::fabs(L * media.rectX), std::fabs(L * media.rectY)))) *
                    frameMask);
        paperColor =
            StyledPaperNearest(ctx, paper, L * media.rectX * 0.5f + 0.5f, L * media.rectY * 0.5f + 0.5f);
    }

    // Media at its final place, cross-faded in as the blocks arrive.
    RGB ghostColor = kBlack;
    float ghostAlpha = 0.0f;
    RGB ghostBorderColor = kBlack;
    float ghostBorderAlpha = 0.0f;
    if (explode && homeFound && reveal > 0.0001f) {
        const RGBA g = SampleWorldMedia(ctx, placeU, placeV);
        ghostColor = RGB{g.r, g.g, g.b};
        const float ga = g.a;
        const float amount = Clamp01(rectFade * reveal);
        ghostAlpha = amount * ga;
        float mn = 0.0f;
        float mx = 0.0f;
        SampleKeyedAlphaRange(ctx, placeU, placeV, 0.35f * bwX, 0.35f * bwY, bwX, bwY, ga, &mn, &mx);
        ghostBorderAlpha = Clamp01(std::fmax(Clamp01(mx - 0.18f * mn) * amount, ghostAlpha));
        float dx = 0.0f;
        float dy = 0.0f;
        ComputeIrregularBorderOffset(ctx, placeU, placeV, &dx, &dy);
        ghostBorderColor = StyledPaperBilinear(ctx, paper, placeU + dx, placeV + dy);
    }

    // Media layer and its paper border.
    RGB mediaColor = kBlack;
    float mediaAlpha = 0.0f;
    float haloAlpha = 0.0f;
    RGB borderColor = kBlack;
    float borderAlpha = 0.0f;
    float glow = 0.0f;
    if (mediaOn) {
        const RGBA mc = SampleWorldMedia(ctx, mediaU, mediaV);
        mediaColor = RGB{mc.r, mc.g, mc.b};
        const float ma = mc.a;
        if (isText) {
            float am = ma;
            if (info.borderEnabled != 0 && info.borderSize > 0.0001f) {
                float mn = 0.0f;
                SampleKeyedAlphaRange(ctx, mediaU, mediaV, 0.35f * bwX, 0.35f * bwY, bwX, bwY, ma, &mn, &am);
            }
            mediaAlpha = Clamp01(sheetMask * mediaFade * blockEdge) * ma;
            haloAlpha = Clamp01(am * sheetMask * mediaFade);
            const float b = haloAlpha - mediaAlpha;
            if (b < 0.0f) {
                borderAlpha = 0.0f;
            } else {
                const float E = b > 1.0f ? 1.0f : b;
                borderAlpha = E > 0.0001f ? E : 0.0f;
            }
            if (borderAlpha > 0.0f) borderColor = StyledPaperBilinear(ctx, paper, mediaU, mediaV);
        } else if (isKeyed) {
            // Keyed and alpha media always get a border; its width follows Border Size alone.
            float mn = 0.0f;
            float mx = 0.0f;
            SampleKeyedAlphaRange(ctx, mediaU, mediaV, 0.35f * bwX, 0.35f * bwY, bwX, bwY, ma, &mn, &mx);
            float fade = 1.0f;
            if (explode) {
                glow = mx * blockMask;
                fade = 1.0f - Smoothstep(0.74f, 0.94f, blockSettle);
            }
            const float m = sheetMask * mediaFade;
            mediaAlpha = Clamp01(blockEdge * m * fade) * ma;
            float h = Clamp01(m) * Clamp01(mx - 0.18f * mn);
            if (explode) h = (h * blockMask - mediaAlpha) * (1.0f - blockSettle) * fade + mediaAlpha;
            haloAlpha = std::fmax(h, mediaAlpha);
            borderAlpha = Clamp01(haloAlpha);
            if (borderAlpha > 0.0f) {
                float dx = 0.0f;
                float dy = 0.0f;
                ComputeIrregularBorderOffset(ctx, mediaU, mediaV, &dx, &dy);
                borderColor = StyledPaperBilinear(ctx, paper, mediaU + dx, mediaV + dy);
            }
        } else {
            mediaAlpha = ma * Clamp01(sheetMask * mediaFade * blockEdge);
        }
    }

    // Frame photo.
    if (explode) frameAlpha = frameAlpha * glow;
    RGB framePhoto{frameSample.r, frameSample.g, frameSample.b};
    if (ctx->paperBlendActive && !ctx->paperColorNeutral) {
        const RGBA styled = ApplyPaperColorControls(frameSample, &info);
        framePhoto = RGB{styled.r, styled.g, styled.b};
    }
    if (explode && glow > 0.0f) {
        // Blocks still in flight are drawn a little darker.
        framePhoto = RGB{framePhoto.r * blockShade, framePhoto.g * blockShade, framePhoto.b * blockShade};
        mediaColor = RGB{mediaColor.r * blockShade, mediaColor.g * blockShade, mediaColor.b * blockShade};
    }
    if (isText) {
        paperFill = 0.0f;
        frameAlpha = Clamp01(mediaAlpha * frameAlpha);
    } else if (isKeyed) {
        paperFill = 0.0f;
        frameAlpha = Clamp01(haloAlpha * frameAlpha);
    }

    // Texture layer.
    RGBA textureLayer{0.0f, 0.0f, 0.0f, 0.0f};
    if (ctx->textureActive && mediaOn) {
        const RGB t = StyledPaperNearest(ctx, paper, mediaU, mediaV);
        textureLayer = RGBA{t.r, t.g, t.b, Clamp01(mediaAlpha * ctx->textureAmount)};
    }

    // Shadow, visible only where the frame photo is not opaque.
    float shadowAlpha = 0.0f;
    if (ctx->shadowActive) {
        const float blur = std::fmax(info.shadowBlur, 0.0f) * 0.03f;
        float shadowDensity = isStandard ? ShadowDensityOfFrame(frameImage, frameU, frameV, blur) : haloAlpha;
        if (explode) shadowDensity = shadowDensity * glow;
        shadowAlpha = Clamp01((1.0f - frameAlpha) * shadowDensity * ctx->shadowAmount) * 0.65f;
    }

    // Stacking, bottom to top.
    RGBA c{0.0f, 0.0f, 0.0f, 0.0f};
    c = CompositeOver(c, kBlack, shadowAlpha);
    c = CompositeOver(c, paperColor, paperFill);
    if (explode) {
        c = CompositeOver(c, ghostBorderColor, ghostBorderAlpha);
        c = CompositeOver(c, ghostColor, ghostAlpha);
    }
    if (!isStandard) c = CompositeOver(c, borderColor, borderAlpha);
    c = CompositeOver(c, mediaColor, mediaAlpha);
    if (ctx->textureActive) c = BlendLayer(c, textureLayer, kBlendMultiply, 1.0f);
    if (ctx->paperBlendActive) {
        c = BlendLayer(c, RGBA{framePhoto.r, framePhoto.g, framePhoto.b, frameAlpha}, ctx->blendMode,
                       ctx->paperBlendAmount);
    }

    // Overall Mix and Black BG.
    const float mix = ctx->mixAmount;
    RGBA out;
    if (ctx->blackBackgroundOn) {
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
