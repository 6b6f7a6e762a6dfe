/*
 * Carries an output pixel back to the paper sheet and then from the sheet into the layer, undoing
 * position, rotation, zoom and flips on the way. MapPixelToSheet yields the u and v that
 * MapSheetToMedia takes; both only read the context, whose sines, cosines and progress must be set
 * beforehand. MapRun repeats this arithmetic in lanes and must agree bit for bit, so a reordered
 * operation here has to be matched there.
 */
#include "compositor/sheet_mapping.h"

#include <algorithm>
#include <cmath>

SheetPoint MapPixelToSheet(const RenderContext* ctx, const CachedImage* image, int x, int y, float offsetX,
                           float offsetY, float offsetAngle) {
    const float W = static_cast<float>(std::max(ctx->info.outputWidth, 1));
    const float H = static_cast<float>(std::max(ctx->info.outputHeight, 1));
    const float outAspect = W / H;

    // The sheet keeps the layer's aspect; the frame picture's own aspect is only a fallback.
    float sheetAspect = std::fmax(ctx->layerAspect, 0.00001f);
    // True for a zero, negative or NaN layer aspect, since fmax has already turned each of these
    // into the floor value.
    if (sheetAspect <= 0.00001f) {
        float imageAspect = 1.0f;
        if (image != nullptr && image->width != 0 && image->height != 0) {
            imageAspect = static_cast<float>(image->width) / static_cast<float>(image->height);
        }
        sheetAspect = std::fmax(imageAspect, 0.00001f);
    }

    // Horizontal quantities are measured in units of the output height.
    const float px = ((static_cast<float>(x) + 0.5f) / W - 0.5f) * outAspect -
                     ctx->info.zoomPivotX * 0.5f * outAspect -
                     (ctx->info.positionX + offsetX) * 0.5f * outAspect;
    // Half a pixel is added to sample at the pixel's centre. Height spans -0.5 to 0.5, so no
    // aspect factor is needed here.
    const float py = (static_cast<float>(y) + 0.5f) / H - 0.5f - ctx->info.zoomPivotY * 0.5f -
                     (ctx->info.positionY + offsetY) * 0.5f;

    // offsetAngle only selects a pair; its size never enters the rotation.
    const bool shaken = std::fabs(offsetAngle) > 0.000001f;
    const float c = shaken ? ctx->cosAngle : ctx->cosBaseAngle;
    const float s = shaken ? ctx->sinAngle : ctx->sinBaseAngle;

    const float zoom = ctx->info.zoomAnimation;
    // Runs from zoom at progress 0 to 1 at progress 1, times size: zoom 0.5 at progress 0.5 and
    // size 1 gives 0.75.
    const float scale = std::fmax(((1.0f - zoom) * ctx->progress + zoom) * ctx->info.size, 0.00001f);

    // The inverse transform, so a scale of 2 halves distances.
    float qx = (c * px + s * py) / scale;
    float qy = (c * py - s * px) / scale;
    if (ctx->info.flipHorizontal != 0) qx = -qx;
    if (ctx->info.flipVertical != 0) qy = -qy;
    // The pivot is restored, the position is not: position moves the sheet, the pivot only centres the zoom.
    qx = qx + ctx->info.zoomPivotX * 0.5f * outAspect;
    qy = qy + ctx->info.zoomPivotY * 0.5f;

    float halfW;
    float halfH;
    // Fits the sheet inside the output: aspect 2 in an output of aspect 1 gives halves of 0.5 and
    // 0.25.
    if (sheetAspect >= outAspect) {
        halfW = outAspect * 0.5f;
        halfH = outAspect * 0.5f / sheetAspect;
    } else {
        halfW = sheetAspect * 0.5f;
        halfH = 0.5f;
    }
    return SheetPoint{qx / std::fmax(halfW, 0.00001f) * 0.5f + 0.5f,
                      qy / std::fmax(halfH, 0.00001f) * 0.5f + 0.5f};
}

MediaPoint MapSheetToMedia(const RenderContext* ctx, const float* sheetRect, const float* sourceRect, float u,
                           float v) {
    const float* R = sheetRect != nullptr ? sheetRect : sourceRect;
    float rw = 1.0f;
    float rh = 1.0f;
    float cx = 0.5f;
    float cy = 0.5f;
    if (R != nullptr) {
        rw = std::fmax(R[1] - R[0], 0.00001f);
        rh = std::fmax(R[3] - R[2], 0.00001f);
        cx = (R[1] + R[0]) * 0.5f;
        cy = (R[2] + R[3]) * 0.5f;
    }
    const float* S = sourceRect != nullptr ? sourceRect : R;

    // The rectangle becomes -1 to 1, so a media position of 0.5 shifts by half its width.
    const float gx = (u - cx) / (rw * 0.5f) - 2.0f * ctx->info.mediaPositionX;
    const float gy = (v - cy) / (rh * 0.5f) - 2.0f * ctx->info.mediaPositionY;

    const float m = std::fmax(ctx->info.mediaSize, 0.00001f);
    MediaPoint out;
    out.rectX = (gy * ctx->sinMediaRotation + gx * ctx->cosMediaRotation) / m;
    out.rectY = (gy * ctx->cosMediaRotation - gx * ctx->sinMediaRotation) / m;

    // Without any rectangle the media spans the whole layer.
    float sx0 = 0.0f, sx1 = 1.0f, sy0 = 0.0f, sy1 = 1.0f;
    if (S != nullptr) {
        sx0 = S[0];
        sx1 = S[1];
        sy0 = S[2];
        sy1 = S[3];
    }
    const float sw = std::fmax(sx1 - sx0, 0.00001f);
    const float sh = std::fmax(sy1 - sy0, 0.00001f);
    // With a source from 0.2 to 0.6, rectX 1 lands on 0.4 + 0.4 * 0.5 = 0.6, its right edge.
    out.mediaU = (sx1 + sx0) * 0.5f + out.rectX * sw * 0.5f;
    out.mediaV = (sy0 + sy1) * 0.5f + out.rectY * sh * 0.5f;
    return out;
}
