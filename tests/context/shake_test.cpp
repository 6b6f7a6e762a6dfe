// The hash and the two-layer shake: which part moves when, and how its terms are formed.
#include "context/shake.h"

#include <gtest/gtest.h>

#include <cmath>

#include "context_fixtures.h"

namespace {

TEST(SinHash, StaysInUnitRangeAndFollowsTheSine) {
    EXPECT_EQ(SinHash(0.0f), 0.0f);
    // The upper bound is strict because x - floor(x) rounds to exactly 1.0f when x is a tiny
    // negative number. ASSERT ends the sweep at the first bad x instead of reporting thousands.
    for (float x = -300000.0f; x < 300000.0f; x += 37.719f) {
        const float h = SinHash(x);
        ASSERT_GE(h, 0.0f) << x;
        ASSERT_LT(h, 1.0f) << x;
    }
    // sin(pi/2) is 1 in single precision, so the value is the fraction of the constant.
    EXPECT_FLOAT_EQ(SinHash(1.5707964f), 43758.547f - 43758.0f);
    // A negative sine still gives a fraction in [0, 1): fract(-x) = 1 - fract(x).
    EXPECT_NEAR(SinHash(-1.5707964f), 1.0f - (43758.547f - 43758.0f), 1e-3f);
}

// The six floats share one type, so the compiler can't catch swapped arguments: the IN&OUT amounts
// come first, the global ones last.
PleatwiseInfo ShakeInfo(float inOutX, float inOutY, float inOutAngle, float x, float y, float angle) {
    PleatwiseInfo info = DefaultInfo();
    info.inOutShakeX = inOutX;
    info.inOutShakeY = inOutY;
    info.inOutShakeAngle = inOutAngle;
    info.shakeX = x;
    info.shakeY = y;
    info.shakeAngle = angle;
    return info;
}

// Exact comparison works here since a held shake is recomputed from the same inputs and must give
// the same bits.
bool Same(const ShakeResult& a, const ShakeResult& b) {
    return a.offsetX == b.offsetX && a.offsetY == b.offsetY && a.rotation == b.rotation;
}

TEST(ComputeShake, AllAmountsZeroGiveNoShake) {
    const PleatwiseInfo info = ShakeInfo(0, 0, 0, 0, 0, 0);
    for (const int mode : {kAnimInOut, kAnimInOnly, kAnimOutOnly, kAnimOff}) {
        PleatwiseInfo m = info;
        m.animationMode = mode;
        for (int frame = 0; frame < 20; ++frame) {
            const ShakeResult r = ComputeShake(m, frame, 0.7f);
            EXPECT_EQ(r.offsetX, 0.0f);
            EXPECT_EQ(r.offsetY, 0.0f);
            EXPECT_EQ(r.rotation, 0.0f);
        }
    }
}

TEST(ComputeShake, OffModeKeepsOnlyTheGlobalPart) {
    PleatwiseInfo inOutOnly = ShakeInfo(0.05f, 0.05f, 20.0f, 0, 0, 0);
    inOutOnly.animationMode = kAnimOff;
    PleatwiseInfo both = ShakeInfo(0.05f, 0.05f, 20.0f, 0.01f, 0.01f, 2.0f);
    both.animationMode = kAnimOff;
    PleatwiseInfo globalOnly = ShakeInfo(0, 0, 0, 0.01f, 0.01f, 2.0f);
    globalOnly.animationMode = kAnimInOnly;
    for (int frame = 0; frame < 30; ++frame) {
        const ShakeResult off = ComputeShake(inOutOnly, frame, 1.0f);
        EXPECT_EQ(off.offsetX, 0.0f);
        EXPECT_EQ(off.offsetY, 0.0f);
        EXPECT_EQ(off.rotation, 0.0f);
        EXPECT_TRUE(Same(ComputeShake(both, frame, 1.0f), ComputeShake(globalOnly, frame, 1.0f))) << frame;
    }
    // Outside Off the IN&OUT part is there at full progress.
    inOutOnly.animationMode = kAnimInOnly;
    // Without this check, a ComputeShake that dropped the IN&OUT part in every mode would pass the
    // loop above.
    EXPECT_NE(ComputeShake(inOutOnly, 0, 1.0f).offsetX, 0.0f);
}

TEST(ComputeShake, InOutPartScalesWithProgress) {
    const PleatwiseInfo info = ShakeInfo(0.05f, 0.07f, 20.0f, 0, 0, 0);
    for (int frame = 0; frame < 12; ++frame) {
        const ShakeResult full = ComputeShake(info, frame, 1.0f);
        const ShakeResult half = ComputeShake(info, frame, 0.5f);
        const ShakeResult none = ComputeShake(info, frame, 0.0f);
        // Halving is exact for floats of this size, so equality holds wherever the progress factor
        // stands in the product. The global amounts are zero because an added global term would
        // not shrink with progress.
        EXPECT_EQ(half.offsetX, full.offsetX * 0.5f);
        EXPECT_EQ(half.offsetY, full.offsetY * 0.5f);
        EXPECT_EQ(half.rotation, full.rotation * 0.5f);
        EXPECT_EQ(none.offsetX, 0.0f);
        EXPECT_EQ(none.rotation, 0.0f);
    }
}

struct HoldCase {
    const char* name;
    bool global;  // which part carries the amounts
    int hold;     // posterize value set
    int effectiveHold;
};

const HoldCase kHoldCases[] = {
    {"global posterize 6", true, 6, 6},          {"in&out posterize 3", false, 3, 3},
    {"global posterize 1", true, 1, 1},          {"global posterize 0 acts as 1", true, 0, 1},
    {"in&out negative acts as 1", false, -5, 1},
};

TEST(ComputeShake, EachPartHoldsForItsPosterizeLength) {
    for (const HoldCase& c : kHoldCases) {
        PleatwiseInfo info =
            c.global ? ShakeInfo(0, 0, 0, 0.01f, 0.02f, 2.0f) : ShakeInfo(0.05f, 0.06f, 20.0f, 0, 0, 0);
        // The other part gets a different length, so reading the wrong posterize field would move
        // the hold boundaries and fail.
        info.globalPosterize = c.global ? c.hold : 6;
        info.inOutPosterize = c.global ? 3 : c.hold;
        for (int frame = 0; frame < 4 * c.effectiveHold; ++frame) {
            // Neighbouring frames share a hold unless the second starts a new one: at length 6,
            // frames 4 and 5 match while 5 and 6 differ. At length 1 the remainder is zero for
            // every frame, so every step must change the shake.
            const bool sameHold = (frame + 1) % c.effectiveHold != 0;
            const bool same = Same(ComputeShake(info, frame, 1.0f), ComputeShake(info, frame + 1, 1.0f));
            EXPECT_EQ(same, sameHold) << c.name << " frames " << frame << "," << frame + 1;
        }
    }
}

TEST(ComputeShake, TermsGroupSeedAndTimeAsWritten) {
    // One frame worked by hand: seed 4410, frame 13, Global Posterize 6, IN&OUT Posterize 3.
    PleatwiseInfo info = ShakeInfo(0.05f, 0.05f, 20.0f, 0.01f, 0.01f, 2.0f);
    info.randomSeed = 4410;
    info.globalPosterize = 6;
    info.inOutPosterize = 3;
    const float g = 2.0f * 12.9898f;  // floor(13 / 6)
    const float i = 4.0f * 12.9898f;  // floor(13 / 3)
    const float s = 4410.0f;
    // The two sums are formed apart and added last, since float addition depends on grouping. For
    // k = 13, a is about 166831, where neighbouring floats lie 1/64 apart; a slip of one such step
    // can move the sine by up to 0.0156, which times 43758 is far more than a whole period of the
    // fraction.
    const auto term = [&](float k, float c, float base) {
        const float a = (s + k) * 37.719f;
        const float b = base + c;
        // Stretches the hash from [0, 1) to [-1, 1), so a shake can go either way.
        return 2.0f * SinHash(a + b) - 1.0f;
    };
    const float p = 0.25f;
    const ShakeResult r = ComputeShake(info, 13, p);
    EXPECT_EQ(r.offsetX, term(13, 1486.427f, i) * 0.05f * p + term(0, 860.563f, g) * 0.01f);
    EXPECT_EQ(r.offsetY, term(47, 2425.2231f, i) * 0.05f * p + term(29, 1799.359f, g) * 0.01f);
    EXPECT_EQ(r.rotation, term(71, 4146.349f, i) * 20.0f * p + term(59, 3207.553f, g) * 2.0f);
    // The shake of a real frame is small and bounded by its amounts.
    EXPECT_LE(std::fabs(r.offsetX), 0.05f * p + 0.01f);
    EXPECT_LE(std::fabs(r.rotation), 20.0f * p + 2.0f);
}

}  // namespace
