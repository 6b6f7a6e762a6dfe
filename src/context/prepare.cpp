// Once-per-frame preparation: everything the pixel code needs that does not depend on the
// pixel, so the per-pixel functions only read.
#include "context/prepare.h"

#include <cmath>

#include "assets/missing_sequence.h"
#include "common/world_pixels.h"
#include "context/explode_layout.h"
#include "context/kernel_plan.h"
#include "context/shake.h"
#include "context/timeline.h"

// The box around all pixels with alpha above 0.01, as fractions of the last column and row. In a
// layer 101 wide, content in columns 25 to 75 gives 0.25 to 0.75. An unusable or fully transparent
// layer gives the whole unit square.
ContentBounds ComputeContentBounds(const PF_LayerDef* world, int pixelFormat) {
    const ContentBounds all{0.0f, 1.0f, 0.0f, 1.0f};
    if (!WorldIsUsable(world)) return all;
    const int width = world->width;
    const int height = world->height;
    // The limits start reversed, so the first pixel found sets all four, and maxX still at -1
    // afterwards means none was found.
    int minX = width;
    int maxX = -1;
    int minY = height;
    int maxY = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (Clamp01(ReadWorldPixel(world, pixelFormat, x, y).a) > 0.01f) {
                if (x < minX) minX = x;
                if (x > maxX) maxX = x;
                if (y < minY) minY = y;
                if (y > maxY) maxY = y;
            }
        }
    }
    if (maxX < 0) return all;
    // A side of one pixel divides by 1 instead of 0; its bounds are then both 0, a zero span that
    // PrepareRenderContext checks for.
    const float dx = width < 2 ? 1.0f : static_cast<float>(width - 1);
    const float dy = height < 2 ? 1.0f : static_cast<float>(height - 1);
    return ContentBounds{static_cast<float>(minX) / dx, static_cast<float>(maxX) / dx,
                         static_cast<float>(minY) / dy, static_cast<float>(maxY) / dy};
}

// The mean colour of the layer, weighted by opacity and brightness so that faint edges and dark
// pixels count little. A layer with no pixel above the weight limit, such as solid black text,
// gives white.
RGBA ComputeTextColor(const PF_LayerDef* world, int pixelFormat) {
    const RGBA white{1.0f, 1.0f, 1.0f, 1.0f};
    if (!WorldIsUsable(world)) return white;
    const float rampWidth = 0.12f - 0.02f;
    // Each weight is single precision; the sums are double because a float total stops
    // growing past 2^24 and would bias the mean of a large layer towards its first rows.
    double sumW = 0.0;
    double sumR = 0.0;
    double sumG = 0.0;
    double sumB = 0.0;
    for (int y = 0; y < world->height; ++y) {
        for (int x = 0; x < world->width; ++x) {
            const RGBA c = ReadWorldPixel(world, pixelFormat, x, y);
            const float t = Clamp01((c.a - 0.02f) / rampWidth);
            // Smoothstep of alpha from 0.02 to 0.12: an alpha of 0.07 gives t = 0.5 and s = 0.5,
            // and from 0.12 up the weight depends on brightness alone.
            const float s = t * t * (3.0f - 2.0f * t);
            const float bright = std::fmax(std::fmax(std::fmax(c.r, c.g), c.b), Luma(c.r, c.g, c.b));
            float w = s * bright;
            // The negated test also skips weights that are not numbers.
            if (!(w >= 0.0f)) continue;
            // Float layers can hold values above 1. The cap stops such a pixel from weighing more
            // than a white one, though its colour still enters the sums unclamped; the mean is
            // clamped at the end.
            w = std::fmin(w, 1.0f);
            if (w <= 0.05f) continue;
            sumW += w;
            sumR += w * c.r;
            sumG += w * c.g;
            sumB += w * c.b;
        }
    }
    // Each counted weight is above 0.05, so this holds only when no pixel was counted, and it
    // prevents a division by zero.
    if (sumW <= 0.0001) return white;
    return RGBA{Clamp01(static_cast<float>(sumR / sumW)), Clamp01(static_cast<float>(sumG / sumW)),
                Clamp01(static_cast<float>(sumB / sumW)), 1.0f};
}

// Limits the frame to the stored slots: with 12 slots, frame 20 gives 11 and frame -3 gives 0. The
// result is -1 when there are no slots, and the caller must test for it before indexing.
int SelectSequenceSlot(int sequenceFrame, int frameCount) {
    const int slots = frameCount < kMaxSequenceFrames ? frameCount : kMaxSequenceFrames;
    if (slots < 1) return -1;
    if (sequenceFrame < 0) return 0;
    return static_cast<int>(std::fmin(static_cast<float>(slots - 1), static_cast<float>(sequenceFrame)));
}

// The caller sets info, input and pixelFormat first. The steps depend on their order: the shake
// needs the frame state, the rotations need the shake, and the paper fit and block layout need the
// measured layerAspect.
void PrepareRenderContext(RenderContext* ctx) {
    if (ctx == nullptr) return;
    const PleatwiseInfo& info = ctx->info;

    // 1. Animation state.
    const FrameState frame = ComputeFrameState(info);
    ctx->sequenceFrame = frame.sequenceFrame;
    ctx->frameNumber = frame.frameNumber;
    ctx->progress = frame.progress;

    // 2. Paper sequence; the first render that needs it loads it, others wait.
    const RectSequenceCache* seq = EnsureRectSequence(info.assembleStyle == kAssemblePaperUnfold2);
    ctx->sequence = seq;

    // 3. Whole-frame shake.
    const ShakeResult shake = ComputeShake(info, ctx->frameNumber, ctx->progress);
    ctx->shakeOffsetX = shake.offsetX;
    ctx->shakeOffsetY = shake.offsetY;
    ctx->shakeRotation = shake.rotation;

    // 4. Defaults that stand when the input or the sequence is missing.
    ctx->frameImage = nullptr;
    ctx->maskImage = nullptr;
    ctx->frameRect = nullptr;
    ctx->mediaRect = nullptr;
    // Ordered x min, x max, y min, y max, as PlanMedia reads a rectangle; the default covers the
    // whole layer.
    ctx->contentBounds[0] = 0.0f;
    ctx->contentBounds[1] = 1.0f;
    ctx->contentBounds[2] = 0.0f;
    ctx->contentBounds[3] = 1.0f;
    ctx->textColor = RGBA{1.0f, 1.0f, 1.0f, 1.0f};
    ctx->keyCb = 0.0f;
    ctx->keyCr = 0.0f;
    // These two equal what step 11 computes for a threshold and softness of 0.
    ctx->keyThresholdScaled = 0.015f;
    ctx->keySoftnessScaled = 0.02f;
    ctx->layerAspect = 1.0f;
    ctx->paperAspect = 1.0f;

    // 5. Source switches.
    const int mode = info.sourceMode;
    ctx->hasMatte = mode == kSourceGreenScreen || mode == kSourceAlphaChannel || mode == kSourceText;
    // Green Screen has a matte but is not cropped to its content, so it is absent here and takes
    // the sequence's largest mask rectangle in step 13.
    ctx->useContentBounds = mode == kSourceAlphaChannel || mode == kSourceText;
    ctx->textureOn = info.textureEnabled != 0;
    ctx->blackBackgroundOn = info.blackBackground != 0;
    ctx->cosAngle = 1.0f;
    ctx->sinAngle = 0.0f;
    ctx->cosBaseAngle = 1.0f;
    ctx->sinBaseAngle = 0.0f;
    ctx->cosMediaRotation = 1.0f;
    ctx->sinMediaRotation = 0.0f;

    // 6. Border; its width follows Border Size even with the border off.
    ctx->borderScale = info.borderEnabled != 0 ? 1.0f + 1.25f * std::fmax(info.borderSize, 0.0f) : 1.0f;
    ctx->borderScaleInverse = 1.0f / std::fmax(ctx->borderScale, 0.00001f);
    ctx->edgeSoftness = 0.0075f;
    ctx->edgeOuterScale = 1.0075f;
    // A Border Size of 0 still gives 0.006, and 1 gives 0.024.
    ctx->borderWidthX = info.borderSize * 0.018f + 0.006f;
    ctx->borderWidthY = ctx->borderWidthX;
    ctx->fitScaleX = 1.0f;
    ctx->fitScaleY = 1.0f;

    // 7. Amounts.
    ctx->shadowAmount = Clamp01(info.shadowStrength);
    ctx->textureAmount = Clamp01(info.textureStrength);
    ctx->mixAmount = Clamp01(info.overallMix);
    ctx->paperBlendAmount = Clamp01(info.paperBlend);
    ctx->blendMode = info.paperBlendMode;

    // 8. Switches from amounts.
    ctx->isKeyedOrAlpha = ctx->hasMatte && mode != kSourceText;
    // An amount of 0.0001 or less counts as off; texture also needs its own checkbox.
    ctx->shadowActive = ctx->shadowAmount > 0.0001f;
    ctx->textureActive = ctx->textureOn && ctx->textureAmount > 0.0001f;

    // 9. Whether the paper colour controls can be skipped per pixel.
    ctx->paperColorNeutral = PaperControlsAreNeutral(info);
    ctx->paperBlendActive = ctx->paperBlendAmount > 0.0001f;

    // 10. No block layout until step 15 builds one.
    ctx->blocksReady = false;
    ctx->blockRows = 0;
    ctx->blockWidth = 1.0f;
    ctx->blockHeight = 1.0f;

    // 11. Measurements of the input layer.
    const PF_LayerDef* input = ctx->input;
    // The height test guards the division. Without a usable input the defaults of step 4 stand,
    // including an aspect of 1.
    if (input != nullptr && input->height > 0) {
        ctx->layerAspect = static_cast<float>(input->width) / static_cast<float>(input->height);

        const float kr = info.keyColorR;
        const float kg = info.keyColorG;
        const float kb = info.keyColorB;
        // The key colour's Cb and Cr with BT.601 weights and no 0.5 offset, so any grey key lands
        // at about 0, 0. Pure green gives -0.331264 and -0.418688.
        ctx->keyCb = -0.168736f * kr - 0.331264f * kg + 0.5f * kb;
        ctx->keyCr = 0.5f * kr - 0.418688f * kg - 0.081312f * kb;
        ctx->keyThresholdScaled = info.threshold * 0.35f + 0.015f;
        ctx->keySoftnessScaled = info.softness * 0.3f + 0.02f;

        // This reads every pixel of the layer, so it runs only for the mode that needs the colour.
        if (mode == kSourceText) ctx->textColor = ComputeTextColor(input, ctx->pixelFormat);

        if (ctx->useContentBounds) {
            const ContentBounds cb = ComputeContentBounds(input, ctx->pixelFormat);
            ctx->contentBounds[0] = cb.xMin;
            ctx->contentBounds[1] = cb.xMax;
            ctx->contentBounds[2] = cb.yMin;
            ctx->contentBounds[3] = cb.yMax;
            const float spanX = std::fmax(cb.xMax - cb.xMin, 0.0f);
            const float spanY = std::fmax(cb.yMax - cb.yMin, 0.0f);
            // The aspect becomes that of the content box: a layer of aspect 1.6 with content half
            // its width and its full height gives 0.8. A box with no width or height keeps the
            // layer's own aspect.
            if (spanX > 0.00001f && spanY > 0.00001f) {
                ctx->layerAspect = std::fmax(ctx->layerAspect, 0.00001f) * spanX / spanY;
            }
            ctx->layerAspect = std::fmax(ctx->layerAspect, 0.00001f);
        }
    }

    // 12. Rotations, once per frame.
    const float base = info.angle + info.rotation;
    // Degrees to radians, once with the shake and once without, because PlanSheet chooses between
    // the two pairs.
    const float frameRadians = (base + ctx->shakeRotation) * 0.017453292f;
    const float baseRadians = base * 0.017453292f;
    const float mediaRadians = info.mediaRotation * 0.017453292f;
    ctx->cosAngle = std::cos(frameRadians);
    ctx->sinAngle = std::sin(frameRadians);
    ctx->cosBaseAngle = std::cos(baseRadians);
    ctx->sinBaseAngle = std::sin(baseRadians);
    ctx->cosMediaRotation = std::cos(mediaRadians);
    ctx->sinMediaRotation = std::sin(mediaRadians);

    // 13. Frame, mask and rectangles of the loaded sequence.
    if (seq->state == kSequenceLoaded) {
        const int k = SelectSequenceSlot(ctx->sequenceFrame, seq->frameCount);
        if (k >= 0) {
            ctx->frameImage = &seq->frames[k];
            ctx->maskImage = &seq->masks[k];
            ctx->frameRect = &seq->maskRects[k];
            // For cropped modes this points into the context itself, so a copied context would
            // still refer to the original's bounds.
            ctx->mediaRect = ctx->useContentBounds ? &ctx->contentBounds : &seq->largestMaskRect;
            ctx->paperAspect =
                static_cast<float>(seq->paper.width) / std::fmax(static_cast<float>(seq->paper.height), 1.0f);
        }
    }

    // 14. Fit the paper image to the layer's aspect.
    const float a = std::fmax(ctx->paperAspect, 0.00001f);
    const float b = std::fmax(ctx->layerAspect, 0.00001f);
    // The longer direction is scaled down and the other stays 1, so neither scale exceeds 1. Paper
    // of aspect 2 on a layer of aspect 1 gives 0.5 and 1.
    if (a > b) {
        ctx->fitScaleX = b / a;
        ctx->fitScaleY = 1.0f;
    } else {
        ctx->fitScaleX = 1.0f;
        ctx->fitScaleY = a / b;
    }

    // 15. Explode Blocks layout; it always clears the grids first.
    const float n = static_cast<float>(LastSequenceFrame(info.assembleStyle));
    // The unfold value is 1 on sequence frame 0 and falls to 0 at the last frame, where every
    // block has fully left its home. Frame 3 with a last frame of 12 gives 0.75.
    BuildExplodeBlocks(ctx, 1.0f - Clamp01(static_cast<float>(ctx->sequenceFrame) / n));

    // What a missing sequence draws is the platform's choice; then the row kernels' plan.
    ctx->missingSequenceShowsLayer = MissingSequenceShowsLayer();
    // Must stay last: the choice of kernel reads blocksReady from step 15, and the plan copies the
    // rotations, border and paper switches set above.
    PlanPixelKernels(ctx);
}
