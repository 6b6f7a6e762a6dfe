#include "poses.h"

#include <cstddef>

namespace picgen {

namespace {

// The sum of the first n steps.
template <size_t N>
float Drawn(const float (&steps)[N], int n) {
    float sum = 0.0f;
    for (int i = 0; i < n && i < static_cast<int>(N); ++i) sum += steps[i];
    return sum;
}

// How far the sheet's sides (X) and its top and bottom (Y) are drawn in between one frame and
// the next, paper units. While the band is narrow its paper must move with the face's edge or
// that edge sweeps over every crease it carries; the top and bottom bands widen in place, and
// only the last steps, whose faces shrink or grow fastest, draw them too.
constexpr float kFoldingDrawX[] = {18.0f, 18.0f, 16.0f, 12.0f, 12.0f, 18.0f};
constexpr float kFoldingDrawY[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 6.0f};
// Opening, the ball's wide band needs no draw; the sides are let out as it narrows.
constexpr float kOpeningDrawX[] = {0.0f,  0.0f,  0.0f,  0.0f,  4.0f,  8.0f,
                                   12.0f, 16.0f, 18.0f, 18.0f, 18.0f, 18.0f};
constexpr float kOpeningDrawY[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8.0f, 12.0f};

}  // namespace

// The face shrinks from 80 % to 20 % of the frame while the crumpled paper around it grows
// from 9 % to 31 %; creases form as the crumpling goes on and deepen as the ball tightens.
SheetPose FoldingPose(int frame) {
    const float k = static_cast<float>(frame - 1) / 6.0f;
    SheetPose p{};
    p.maskArea = 0.80f - 0.60f * k;
    p.paperArea = 0.09f + 0.22f * k;
    p.crumple = 0.12f + 0.88f * k;
    p.formed = 1.0f;
    p.relief = 0.55f + 0.45f * k;
    p.faceRelief = 0.30f;
    p.faceContrast = 1.1f;
    p.centreX = 0.5f + 0.02f * k;
    p.centreY = 0.5f - 0.015f * k;
    p.rotation = -0.014f * k;
    p.drawX = Drawn(kFoldingDrawX, frame - 1);
    p.drawY = Drawn(kFoldingDrawY, frame - 1);
    p.faceAspect = 16.0f / 9.0f - 0.40f * k;
    p.grey = 185.0f;
    p.keyShare = 0.65f;
    // Few, low crinkles on the nearly flat sheet, more as the ball tightens and its shade
    // grows; the tooth only a trace beside them, or the band reads as stucco.
    p.crinkle = 0.65f + 0.15f * k;
    p.shadedMost = 2.0f;
    p.tooth = (0.038f + 0.02f * k) * (1.0f + 0.8f * k);
    p.cavity = 0.5f;
    p.bounce = 0.1f;
    p.contrast = 1.8f;
    p.knee = 185.0f;
    p.seed = 0x51A7E001u;
    return p;
}

// The face grows from 5 % towards the 81 % of the open frame 14 and the paper around it
// recedes. Every crease is there from the first frame; as the sheet opens they relax but
// never vanish.
SheetPose OpeningPose(int frame) {
    const float k = static_cast<float>(frame - 1) / 13.0f;
    const float c = 1.0f - k;
    SheetPose p{};
    p.maskArea = 0.05f + 0.76f * k;
    p.paperArea = 0.24f - 0.16f * static_cast<float>(frame - 1) / 12.0f;
    p.crumple = c;
    p.formed = 1.0f;
    p.relief = 0.40f + 0.70f * c;
    p.faceRelief = 0.35f;
    p.faceContrast = 1.1f;
    p.centreX = 0.5f - 0.03f * c;
    p.centreY = 0.5f + 0.02f * c;
    p.rotation = 0.028f * c;
    p.drawX = -Drawn(kOpeningDrawX, frame - 1);
    p.drawY = -Drawn(kOpeningDrawY, frame - 1);
    p.faceAspect = 16.0f / 9.0f - 0.45f * c;
    p.grey = 225.0f;
    p.keyShare = 0.45f;
    // The ball's crinkles strongest: its pale paper needs deep, broad shade to keep a dark
    // tail, and near white the tone curve flattens what fine detail it has. The ball throws
    // no light into its own shade, the opening sheet more as it flattens; the tone stays
    // straight further up on the open sheet, whose lit facets would otherwise all be one white.
    p.crinkle = 1.0f + 2.0f * c * c;
    // Pale paper leaves a crinkle's lit flank little room, so its shaded one is held closer.
    p.shadedMost = 1.5f;
    p.tooth = (0.0595f + 0.16f * c) * (1.0f + 0.6f * c);
    p.cavity = 1.0f + 0.35f * c;
    p.bounce = 0.12f * k;
    p.contrast = 2.6f;
    p.knee = 195.0f - 9.0f * c;
    p.seed = 0x51A7E002u;
    return p;
}

}  // namespace picgen
