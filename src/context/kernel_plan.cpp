// The per-frame half of the row kernels: which kernel draws the frame, and every term of the
// sheet mapping, the media rectangle and the paper colours that does not depend on the pixel.
// Each is computed with the operations and in the order the per-pixel path uses.
#include "context/kernel_plan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "common/hsv.h"
#include "sampling/paper_color.h"

namespace {

// Tells the frames apart in the per-thread row buffers: a context's address may be reused by
// the next frame, its serial never is.
std::atomic<uint64_t> g_frame_serial{0};

// Every kernel but the plain one needs a loaded sequence with its frame, mask and rectangle,
// because PlanPixelKernels follows those pointers without testing them again.
int32_t ChooseKernel(const RenderContext& ctx) {
    const RectSequenceCache* seq = ctx.sequence;
    if (seq == nullptr || seq->state != kSequenceLoaded || ctx.frameImage == nullptr ||
        ctx.maskImage == nullptr || ctx.frameRect == nullptr) {
        return kKernelPlain;
    }
    const int mode = ctx.info.sourceMode;
    const bool keyed = mode == kSourceGreenScreen || mode == kSourceAlphaChannel;
    // The layout is only ever built for keyed and alpha media; any other pairing keeps the
    // per-pixel path.
    if (ctx.blocksReady) return keyed ? kKernelExplode : kKernelPlain;
    switch (mode) {
        case kSourceText:
            return kKernelText;
        case kSourceGreenScreen:
        case kSourceAlphaChannel:
            return kKernelKeyed;
        default:
            return kKernelStandard;
    }
}

// p.frame must be set before this runs, because the aspect fallback reads it. The shake comes in
// as arguments so that Explode Blocks can pass zeros while the context keeps the frame's real
// shake.
void PlanSheet(const RenderContext& ctx, KernelPlan& p, float offsetX, float offsetY, float offsetAngle) {
    const PleatwiseInfo& info = ctx.info;
    p.width = static_cast<float>(std::max(info.outputWidth, 1));
    p.height = static_cast<float>(std::max(info.outputHeight, 1));
    p.outAspect = p.width / p.height;
    float sheetAspect = std::fmax(ctx.layerAspect, 0.00001f);
    // True only when layerAspect is at or below the floor or not a number, since fmax drops a NaN.
    // The frame picture's own aspect then stands in, or 1 if it has no size.
    if (sheetAspect <= 0.00001f) {
        float imageAspect = 1.0f;
        if (p.frame != nullptr && p.frame->width != 0 && p.frame->height != 0) {
            imageAspect = static_cast<float>(p.frame->width) / static_cast<float>(p.frame->height);
        }
        sheetAspect = std::fmax(imageAspect, 0.00001f);
    }
    // Lengths are in output heights: y spans 1 and x spans outAspect. A position of 1 therefore
    // moves the sheet half the output's width or height.
    p.pivotX = info.zoomPivotX * 0.5f * p.outAspect;
    p.shiftX = (info.positionX + offsetX) * 0.5f * p.outAspect;
    p.pivotY = info.zoomPivotY * 0.5f;
    p.shiftY = (info.positionY + offsetY) * 0.5f;
    // Without shake the base pair is used. Explode Blocks passes 0 and so turns by the base angle
    // even when cosAngle and sinAngle include a shake.
    const bool shaken = std::fabs(offsetAngle) > 0.000001f;
    p.cosA = shaken ? ctx.cosAngle : ctx.cosBaseAngle;
    p.sinA = shaken ? ctx.sinAngle : ctx.sinBaseAngle;
    const float zoom = info.zoomAnimation;
    // Zoom runs from zoomAnimation at progress 0 to 1 at progress 1, times size. With zoom 0.5,
    // size 1 and progress 0.5 the scale is 0.75. The floor keeps it positive.
    p.scale = std::fmax(((1.0f - zoom) * ctx.progress + zoom) * info.size, 0.00001f);
    p.flipH = info.flipHorizontal != 0;
    p.flipV = info.flipVertical != 0;
    float halfW;
    float halfH;
    // Fits the sheet inside the output with its aspect kept. For an output aspect of 1.6, a sheet
    // of 2.0 gets half sizes 0.8 and 0.4, and a sheet of 1.0 gets 0.5 and 0.5.
    if (sheetAspect >= p.outAspect) {
        halfW = p.outAspect * 0.5f;
        halfH = p.outAspect * 0.5f / sheetAspect;
    } else {
        halfW = sheetAspect * 0.5f;
        halfH = 0.5f;
    }
    p.halfW = std::fmax(halfW, 0.00001f);
    p.halfH = std::fmax(halfH, 0.00001f);
}

// R is the rectangle on the sheet and S the one in the source, both ordered x min, x max, y min, y
// max. The floors keep the sizes positive for an empty or reversed rectangle.
void PlanMedia(const RenderContext& ctx, KernelPlan& p, const float* R, const float* S) {
    p.rectHalfW = std::fmax(R[1] - R[0], 0.00001f) * 0.5f;
    p.rectHalfH = std::fmax(R[3] - R[2], 0.00001f) * 0.5f;
    p.rectCx = (R[1] + R[0]) * 0.5f;
    p.rectCy = (R[2] + R[3]) * 0.5f;
    p.mediaShiftX = 2.0f * ctx.info.mediaPositionX;
    p.mediaShiftY = 2.0f * ctx.info.mediaPositionY;
    p.mediaSize = std::fmax(ctx.info.mediaSize, 0.00001f);
    p.srcW = std::fmax(S[1] - S[0], 0.00001f);
    p.srcH = std::fmax(S[3] - S[2], 0.00001f);
    p.srcCx = (S[1] + S[0]) * 0.5f;
    p.srcCy = (S[2] + S[3]) * 0.5f;
}

bool Finite(float v) {
    return std::isfinite(v);
}

}  // namespace

void PlanPixelKernels(RenderContext* ctx) {
    if (ctx == nullptr) return;
    KernelPlan& p = ctx->plan;
    // Clears what an earlier frame left, so a plain frame returns below with only its serial and
    // kernel set.
    p = KernelPlan{};
    // fetch_add returns the old value, so the first serial is 1. Relaxed order is enough because
    // the counter only has to give distinct numbers and guards no other data.
    p.frameSerial = g_frame_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    p.kernel = ChooseKernel(*ctx);
    if (p.kernel == kKernelPlain) return;

    const PleatwiseInfo& info = ctx->info;
    const RectSequenceCache* seq = ctx->sequence;
    const bool explode = p.kernel == kKernelExplode;
    // Explode Blocks holds the open first frame still, without shake.
    p.frame = explode ? &seq->frames[0] : ctx->frameImage;
    p.mask = explode ? &seq->masks[0] : ctx->maskImage;
    p.paper = &seq->paper;
    // The frame's index in the sequence finds its tiles. A frame whose tileW is 0 leaves
    // frameTiles at its default.
    const ptrdiff_t slot = p.frame - seq->frames;
    if (slot >= 0 && slot < kMaxSequenceFrames && seq->frameTiles[slot].tileW != 0) {
        p.frameTiles = &seq->frameTiles[slot];
    }
    const float* sheetRect = explode ? seq->maskRects[0] : *ctx->frameRect;
    const float* sourceRect = ctx->mediaRect != nullptr ? *ctx->mediaRect : sheetRect;
    if (explode) {
        PlanSheet(*ctx, p, 0.0f, 0.0f, 0.0f);
    } else {
        PlanSheet(*ctx, p, ctx->shakeOffsetX, ctx->shakeOffsetY, ctx->shakeRotation);
    }
    PlanMedia(*ctx, p, sheetRect, sourceRect);

    // Only bordered text moves the fade outwards. A border scale of 1.5 starts the fade at 1.5 and
    // ends it at 1.5 plus edgeSoftness; otherwise it starts at 1.
    const float grow = (p.kernel == kKernelText && info.borderEnabled != 0) ? ctx->borderScale - 1.0f : 0.0f;
    p.fadeStart = 1.0f + grow;
    const float fadeEnd = 1.0f + grow + ctx->edgeSoftness;
    p.fadeSpan = std::fmax(fadeEnd - p.fadeStart, 0.00001f);
    p.fillSpan = std::fmax(ctx->edgeOuterScale - 1.0f, 0.00001f);

    p.controlsNeutral = PaperControlsAreNeutral(info);
    p.tint = PaperTintColour(info.paperTintAngle);
    // The larger of the hue's share of 180 degrees and the saturation above 1. A hue of 90 with
    // saturation 1.2 gives 0.5; saturation below 1 adds nothing.
    const float boost =
        std::fmax(std::fabs(info.paperHue) / 180.0f, std::fmax(info.paperSaturation - 1.0f, 0.0f));
    // The finite tests are needed because fmax drops a NaN, so a hue that is not a number could
    // otherwise pass as a boost of 0.
    p.greyDirect = Finite(info.paperHue) && Finite(info.paperSaturation) && Finite(info.textureBrightness) &&
                   Finite(info.paperTintAmount) && Finite(info.paperTintAngle) && !(boost > 0.001f);

    p.greyPhotoReady = ctx->paperBlendActive && !ctx->paperColorNeutral && !p.controlsNeutral;
    if (p.greyPhotoReady) {
        // A grey pixel has only 256 possible byte values, so each is recoloured once here instead
        // of once per pixel. The table is left unfilled when the flag is off.
        for (int k = 0; k < 256; ++k) {
            const float u = kByteToUnit[static_cast<size_t>(k)];
            const RGBA c = RecolourPaper(RGBA{u, u, u, 1.0f}, info, p.tint);
            p.greyPhoto[k] = RGB{c.r, c.g, c.b};
        }
    }

    p.blur = std::fmax(info.shadowBlur, 0.0f) * 0.03f;
    // 0.70710677 is 1 / sqrt(2), so a step of this size along both axes is as long as one straight
    // step of blur.
    p.blurDiagonal = p.blur * 0.70710677f;
    p.textBorder = info.borderEnabled != 0 && info.borderSize > 0.0001f;
}
