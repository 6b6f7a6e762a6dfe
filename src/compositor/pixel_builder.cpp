// The per-pixel path: every stage read through the general entry points, which decide the
// pixel format, the source mode and the paper colour controls on each call. It is the
// reference the row kernels are held to.
#include "compositor/pixel_builder.h"

#include <cmath>

#include "assets/cached_image.h"
#include "compositor/pixel_compose.h"
#include "compositor/sheet_mapping.h"
#include "sampling/layer_sampling.h"
#include "sampling/paper_color.h"

namespace {

// What a frame shows when its paper pictures are missing: the untouched layer, so that a
// broken install still shows the footage, or transparent black, as the platform chose.
RGBA MissingSequencePixel(const RenderContext* ctx, int x, int y) {
    const int w = ctx->info.outputWidth;
    const int h = ctx->info.outputHeight;
    if (!ctx->missingSequenceShowsLayer || ctx->input == nullptr || w <= 0 || h <= 0) {
        return RGBA{0.0f, 0.0f, 0.0f, 0.0f};
    }
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
    return Unpremultiply(SampleWorldBilinear(ctx->input, ctx->pixelFormat, u, v));
}

struct PlainSamplers {
    const RenderContext* ctx;
    bool isText, isKeyed, isStandard, explode;
    const CachedImage* frame;
    const CachedImage* mask;
    const CachedImage* paper;
    const float* sheetRect;
    float shakeX, shakeY, shakeAngle;

    explicit PlainSamplers(const RenderContext* c) : ctx(c) {
        const int mode = c->info.sourceMode;
        isText = mode == kSourceText;
        isKeyed = mode == kSourceGreenScreen || mode == kSourceAlphaChannel;
        isStandard = !isText && !isKeyed;
        // Explode Blocks holds the open first frame still and lets the blocks do the shaking.
        explode = c->blocksReady;
        const RectSequenceCache* seq = c->sequence;
        frame = explode ? &seq->frames[0] : c->frameImage;
        mask = explode ? &seq->masks[0] : c->maskImage;
        paper = &seq->paper;
        sheetRect = explode ? seq->maskRects[0] : *c->frameRect;
        shakeX = explode ? 0.0f : c->shakeOffsetX;
        shakeY = explode ? 0.0f : c->shakeOffsetY;
        shakeAngle = explode ? 0.0f : c->shakeRotation;
    }

    SheetAndMedia Map(int x, int y) const {
        const SheetPoint sheet = MapPixelToSheet(ctx, frame, x, y, shakeX, shakeY, shakeAngle);
        const float* sourceRect = ctx->mediaRect != nullptr ? *ctx->mediaRect : sheetRect;
        const MediaPoint m = MapSheetToMedia(ctx, sheetRect, sourceRect, sheet.u, sheet.v);
        return SheetAndMedia{
            sheet.u, sheet.v, m.mediaU, m.mediaV, m.rectX, m.rectY, RectFade(m.rectX, m.rectY)};
    }

    // A bordered text grows its rectangle with the enlarged paper.
    float RectFade(float rectX, float rectY) const {
        const float grow = (isText && ctx->info.borderEnabled != 0) ? ctx->borderScale - 1.0f : 0.0f;
        return 1.0f - Smoothstep(1.0f + grow, 1.0f + grow + ctx->edgeSoftness,
                                 std::fmax(std::fabs(rectX), std::fabs(rectY)));
    }

    float FillFade(float lx, float ly) const {
        return 1.0f - Smoothstep(1.0f, ctx->edgeOuterScale, std::fmax(std::fabs(lx), std::fabs(ly)));
    }

    RGBA Frame(float u, float v) const { return SampleImageNearest(frame, u, v); }
    RGBA Mask(float u, float v) const { return SampleImageBilinear(mask, u, v); }
    RGBA Media(float u, float v) const { return SampleWorldMedia(ctx, u, v); }

    void AlphaRange(float u, float v, float a0, float* mn, float* mx) const {
        const float bwX = ctx->borderWidthX;
        const float bwY = ctx->borderWidthY;
        SampleKeyedAlphaRange(ctx, u, v, 0.35f * bwX, 0.35f * bwY, bwX, bwY, a0, mn, mx);
    }

    // A point of 0..1 space in paper picture coordinates, so the paper covers the layer undistorted.
    float PaperU(float p) const { return (p - 0.5f) * 2.0f * ctx->fitScaleX * 0.5f + 0.5f; }
    float PaperV(float q) const { return (q - 0.5f) * 2.0f * ctx->fitScaleY * 0.5f + 0.5f; }

    RGB Styled(const RGBA& sample) const {
        const RGBA c = ApplyStyledTextureSample(sample, ctx);
        return RGB{c.r, c.g, c.b};
    }
    RGB PaperNearest(float p, float q) const {
        return Styled(SampleImageNearest(paper, PaperU(p), PaperV(q)));
    }
    RGB PaperBilinear(float p, float q) const {
        return Styled(SampleImageBilinear(paper, PaperU(p), PaperV(q)));
    }

    RGB FramePhoto(const RGBA& sample) const {
        const RGBA c = ApplyPaperColorControls(sample, &ctx->info);
        return RGB{c.r, c.g, c.b};
    }

    float ShadowDensity(float frameU, float frameV, float /*frameAlpha*/) const {
        const float blur = std::fmax(ctx->info.shadowBlur, 0.0f) * 0.03f;
        auto A = [this](float p, float q) { return SampleImageBilinear(frame, p, q).a; };
        return TentShadow(A, frameU, frameV, blur, blur * 0.70710677f);
    }
};

}  // namespace

RGBA BuildPixel(const RenderContext* ctx, int x, int y) {
    if (ctx == nullptr) return RGBA{0.0f, 0.0f, 0.0f, 0.0f};
    const RectSequenceCache* seq = ctx->sequence;
    if (seq == nullptr || seq->state != kSequenceLoaded || ctx->frameImage == nullptr ||
        ctx->maskImage == nullptr || ctx->frameRect == nullptr) {
        return MissingSequencePixel(ctx, x, y);
    }
    return ComposePixel(ctx, PlainSamplers(ctx), x, y);
}
