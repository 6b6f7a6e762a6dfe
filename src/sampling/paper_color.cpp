// HSV recolouring of the paper photographs and texture.

#include "sampling/paper_color.h"

RGBA ApplyPaperColorControls(const RGBA& colour, const PleatwiseInfo* info) {
    if (info == nullptr || PaperControlsAreNeutral(*info)) {
        return RGBA{Clamp01(colour.r), Clamp01(colour.g), Clamp01(colour.b), Clamp01(colour.a)};
    }
    const RGB tint =
        info->paperTintAmount > 0.0f ? PaperTintColour(info->paperTintAngle) : RGB{0.0f, 0.0f, 0.0f};
    return RecolourPaper(colour, *info, tint);
}

RGBA ApplyStyledTextureSample(const RGBA& sample, const RenderContext* ctx) {
    // Only the texture's brightness pattern is used; its own colour is discarded.
    const float luma = Luma(sample.r, sample.g, sample.b);
    const RGBA grey{luma, luma, luma, sample.a};
    if (ctx->paperColorNeutral) return grey;
    return ApplyPaperColorControls(grey, &ctx->info);
}
