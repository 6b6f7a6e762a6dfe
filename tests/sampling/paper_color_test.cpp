// HSV conversions, the paper colour controls and the styled texture sample.

#include "sampling/paper_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sampling_fixtures.h"

namespace {

// Serves as the missing channel or hue in the NotANumber test. NaN compares unequal even to
// itself, so expectations on it go through std::isnan, not EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every control at its neutral value.
PleatwiseInfo NeutralInfo() {
    // Value-initialisation zeroes hue, tint amount and brightness, which is neutral for them.
    // Saturation is a factor, so its neutral value is 1 and has to be set. The tint angle may stay
    // at 33 because a tint amount of 0 gives it nothing to act on.
    PleatwiseInfo info{};
    info.paperSaturation = 1.0f;
    info.paperTintAngle = 33.0f;
    return info;
}

PleatwiseInfo DefaultInfo() {
    PleatwiseInfo info = NeutralInfo();
    info.paperTintAmount = 0.13f;
    return info;
}

void ExpectRGBA(const RGBA& got, const RGBA& want, float tol) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
    EXPECT_NEAR(got.a, want.a, tol);
}

TEST(Hsv, KnownColours) {
    struct Case {
        float r, g, b;
        HSV hsv;
    };
    // Worked row: (0.2, 0.4, 0.8) has maximum 0.8 and spread 0.6, so v = 0.8, s = 0.6 / 0.8 = 0.75
    // and h = 240 + 60 * (0.2 - 0.4) / 0.6 = 220. The (1, 0, 0.5) row gives -30 before wrapping
    // and must come out as 330. Greys and black have no hue, and the table fixes it at 0.
    const Case cases[] = {
        {1, 0, 0, {0, 1, 1}},
        {1, 1, 0, {60, 1, 1}},
        {0, 1, 0, {120, 1, 1}},
        {0, 1, 1, {180, 1, 1}},
        {0, 0, 1, {240, 1, 1}},
        {1, 0, 1, {300, 1, 1}},
        {1, 0.5f, 0, {30, 1, 1}},
        {1, 0, 0.5f, {330, 1, 1}},
        {0.5f, 0.25f, 0.25f, {0, 0.5f, 0.5f}},
        {0.2f, 0.4f, 0.8f, {220, 0.75f, 0.8f}},
        {0.5f, 0.5f, 0.5f, {0, 0, 0.5f}},
        {0, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        const HSV hsv = RgbToHsv(c.r, c.g, c.b);
        EXPECT_NEAR(hsv.h, c.hsv.h, 1e-4f);
        EXPECT_NEAR(hsv.s, c.hsv.s, 1e-6f);
        EXPECT_NEAR(hsv.v, c.hsv.v, 1e-6f);
        // The tolerance above would let a tiny negative hue pass where 0 is expected, so the lower
        // bound is checked separately.
        EXPECT_GE(hsv.h, 0.0f);
        const RGB back = HsvToRgb(hsv.h, hsv.s, hsv.v);
        EXPECT_NEAR(back.r, c.r, 1e-6f);
        EXPECT_NEAR(back.g, c.g, 1e-6f);
        EXPECT_NEAR(back.b, c.b, 1e-6f);
    }
}

// Neither conversion may trip on a NaN: max and min skip it, and a NaN hue falls through
// to the last sector.
TEST(Hsv, NotANumber) {
    // With red skipped, the maximum is 0.5 and the minimum 0.2, hence s = 0.3 / 0.5 = 0.6.
    const HSV hsv = RgbToHsv(kNaN, 0.5f, 0.2f);
    EXPECT_FLOAT_EQ(hsv.v, 0.5f);
    EXPECT_FLOAT_EQ(hsv.s, 0.6f);
    // The two remaining channels are equal, so the spread is 0 and the colour must count as an
    // exact grey.
    const HSV grey = RgbToHsv(0.4f, kNaN, 0.4f);
    EXPECT_EQ(grey.h, 0.0f);
    EXPECT_EQ(grey.s, 0.0f);
    EXPECT_FLOAT_EQ(grey.v, 0.4f);
    EXPECT_TRUE(std::isnan(RgbToHsv(kNaN, kNaN, kNaN).v));

    // In the last sector red is v and green is v * (1 - s), here 0. Blue depends on the NaN hue,
    // so it is not checked.
    const RGB c = HsvToRgb(kNaN, 1.0f, 0.8f);
    EXPECT_FLOAT_EQ(c.r, 0.8f);
    EXPECT_FLOAT_EQ(c.g, 0.0f);
    const RGB inf = HsvToRgb(std::numeric_limits<float>::infinity(), 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(inf.r, 1.0f);
}

struct ControlCase {
    const char* name;
    RGBA colour;
    float hue, saturation, tintAmount, brightness;
    RGBA want;
};

TEST(PaperColor, Controls) {
    // A grey has no hue to rotate, so the hue control colourises it: the wanted saturation is
    // 0.4333 at 120 degrees and a quarter of that, 0.1083, at -30. Brightness is added to v, not
    // multiplied, or black could not rise to 0.25. Saturation 0 keeps the largest channel, 0.6,
    // rather than the luma.
    const ControlCase cases[] = {
        {"default tint on white", {1, 1, 1, 1}, 0, 1, 0.13f, 0, {1.0f, 0.97117f, 0.92005f, 1}},
        {"grey, hue 120", {0.5f, 0.5f, 0.5f, 1}, 120, 1, 0, 0, {0.28333f, 0.5f, 0.28333f, 1}},
        {"grey, saturation 200", {0.5f, 0.5f, 0.5f, 1}, 0, 2, 0, 0, {0.5f, 0.175f, 0.175f, 1}},
        {"grey, hue -30", {0.5f, 0.5f, 0.5f, 0.6f}, -30, 1, 0, 0, {0.5f, 0.44583f, 0.47292f, 0.6f}},
        {"orange, brightness 10", {1, 0.5f, 0, 1}, 0, 1, 0, 0.1f, {1, 0.5f, 0, 1}},
        {"saturation 0 on a colour", {0.2f, 0.6f, 0.4f, 1}, 0, 0, 0, 0, {0.6f, 0.6f, 0.6f, 1}},
        {"saturation 50 on orange", {1, 0.5f, 0, 1}, 0, 0.5f, 0, 0, {1, 0.75f, 0.5f, 1}},
        {"hue 120 on red", {1, 0, 0, 1}, 120, 1, 0, 0, {0, 1, 0, 1}},
        {"hue 180 on red", {1, 0, 0, 1}, 180, 1, 0, 0, {0, 1, 1, 1}},
        {"brightness -50 on orange", {1, 0.5f, 0, 1}, 0, 1, 0, -0.5f, {0.5f, 0.25f, 0, 1}},
        {"brightness lifts black", {0, 0, 0, 1}, 0, 1, 0, 0.25f, {0.25f, 0.25f, 0.25f, 1}},
        {"alpha above 1 is clamped",
         {0.5f, 0.5f, 0.5f, 1.5f},
         0,
         1,
         0.13f,
         0,
         {0.5065f, 0.485586f, 0.460025f, 1}},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        PleatwiseInfo info = NeutralInfo();
        info.paperHue = c.hue;
        info.paperSaturation = c.saturation;
        info.paperTintAmount = c.tintAmount;
        info.textureBrightness = c.brightness;
        // The wanted values are rounded to about five decimals, which sets this tolerance.
        ExpectRGBA(ApplyPaperColorControls(c.colour, &info), c.want, 2e-5f);
    }
}

TEST(PaperColor, NeutralControlsOnlyClamp) {
    const RGBA colours[] = {{1.5f, -0.2f, 0.5f, 2.0f}, {0.3f, 0.6f, 0.9f, 0.5f}, {-1, 7, 0.25f, -3}};
    // Each control is off neutral by at most 0.0001 and must still count as neutral. The exact
    // comparisons below would show the rounding of an HSV round trip.
    PleatwiseInfo nearlyNeutral = NeutralInfo();
    nearlyNeutral.paperHue = 0.00005f;
    nearlyNeutral.paperSaturation = 1.00005f;
    nearlyNeutral.textureBrightness = -0.00005f;
    nearlyNeutral.paperTintAmount = 0.0001f;
    const PleatwiseInfo neutral = NeutralInfo();
    const PleatwiseInfo* infos[] = {nullptr, &neutral, &nearlyNeutral};
    for (const PleatwiseInfo* info : infos) {
        for (const RGBA& c : colours) {
            const RGBA got = ApplyPaperColorControls(c, info);
            EXPECT_EQ(got.r, Clamp01(c.r));
            EXPECT_EQ(got.g, Clamp01(c.g));
            EXPECT_EQ(got.b, Clamp01(c.b));
            EXPECT_EQ(got.a, Clamp01(c.a));
        }
    }
}

TEST(StyledTexture, NeutralReturnsTheUnclampedGrey) {
    auto ctx = ZeroContext();
    ctx->info = NeutralInfo();
    // The context starts out zeroed, so the flag has to be set by hand to agree with the controls.
    ctx->paperColorNeutral = true;
    const RGBA got = ApplyStyledTextureSample(RGBA{2.0f, 1.5f, 1.0f, 0.4f}, ctx.get());
    // This comes to 0.598 + 0.8805 + 0.114 = 1.5925, above 1 so that a clamped result would fail.
    const float luma = 0.299f * 2.0f + 0.587f * 1.5f + 0.114f * 1.0f;
    EXPECT_FLOAT_EQ(got.r, luma);
    EXPECT_FLOAT_EQ(got.g, luma);
    EXPECT_FLOAT_EQ(got.b, luma);
    EXPECT_FLOAT_EQ(got.a, 0.4f);
    EXPECT_GT(got.r, 1.0f);
}

TEST(StyledTexture, OnlyTheLumaReachesTheControls) {
    auto ctx = ZeroContext();
    ctx->info = DefaultInfo();
    ctx->info.paperHue = 40.0f;
    ctx->paperColorNeutral = false;
    // Three samples of the same luma, 0.5, but very different colour.
    const auto greenFor = [](float r, float b) { return (0.5f - 0.299f * r - 0.114f * b) / 0.587f; };
    // The solved greens are about 0.277 and 0.723.
    const RGBA samples[] = {{0.5f, 0.5f, 0.5f, 0.8f},
                            {0.9f, greenFor(0.9f, 0.6f), 0.6f, 0.8f},
                            {0.1f, greenFor(0.1f, 0.4f), 0.4f, 0.8f}};
    const float luma0 = Luma(samples[0]);
    const RGBA want = ApplyPaperColorControls(RGBA{luma0, luma0, luma0, 0.8f}, &ctx->info);
    // The hue makes the grey colourised, so the result is not just the grey.
    EXPECT_GT(std::fabs(want.r - want.g), 0.01f);
    for (const RGBA& s : samples) {
        // Equal luma is the premise of the comparison, so a sample that misses it ends the test
        // here.
        ASSERT_NEAR(Luma(s), luma0, 1e-6f);
        ExpectRGBA(ApplyStyledTextureSample(s, ctx.get()), want, 1e-5f);
    }
}

}  // namespace
