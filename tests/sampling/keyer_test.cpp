// Key alpha in the chroma plane, Matte, and the despill channel rules.

#include "sampling/keyer.h"

#include <gtest/gtest.h>

#include "sampling_fixtures.h"

namespace {

// Gives a green-screen context keyed on pure green. Threshold, softness and despill are left to
// the defaults of SetKeyControls, so the literals 0.26098 and 0.35 expected in the tests below
// hold only for those defaults.
std::unique_ptr<RenderContext> KeyerContext() {
    auto ctx = ZeroContext();
    ctx->info.sourceMode = kSourceGreenScreen;
    SetKeyControls(ctx.get(), 0.0f, 1.0f, 0.0f);
    return ctx;
}

TEST(Keyer, DefaultControls) {
    const auto ctx = KeyerContext();
    // For a key of (0, 1, 0) the chroma is simply the green weights of the BT.601 Cb and Cr
    // formulas.
    EXPECT_NEAR(ctx->keyCb, -0.331264f, 1e-7f);
    EXPECT_NEAR(ctx->keyCr, -0.418688f, 1e-7f);

    struct Case {
        const char* name;
        float r, g, b;
        float key;
    };
    // Black, greys and white have chroma (0, 0), which is sqrt(0.331264^2 + 0.418688^2) = 0.534
    // from the key and past the end of the ramp. Dark green has 0.8 of the key's chroma, so it
    // sits 0.2 * 0.534 = 0.107 away, inside the ramp, and is kept only in part.
    const Case cases[] = {
        {"key colour", 0, 1, 0, 0.0f},    {"dark green", 0, 0.8f, 0, 0.26098f},   {"black", 0, 0, 0, 1.0f},
        {"grey", 0.5f, 0.5f, 0.5f, 1.0f}, {"light grey", 0.8f, 0.8f, 0.8f, 1.0f}, {"white", 1, 1, 1, 1.0f},
        {"red", 1, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(ComputeKeyAlpha(ctx.get(), c.r, c.g, c.b), c.key, 2e-5f);
    }
}

TEST(Keyer, OnlyGreenScreenKeys) {
    auto ctx = KeyerContext();
    // The pixel is the key colour itself, which gives 0 in green-screen mode, so a result of
    // exactly 1 shows that keying was skipped.
    for (int mode : {0, int(kSourceStandard), int(kSourceAlphaChannel), int(kSourceText), 5}) {
        ctx->info.sourceMode = mode;
        EXPECT_EQ(ComputeKeyAlpha(ctx.get(), 0, 1, 0), 1.0f) << "mode " << mode;
    }
}

// With Threshold 0 and Softness 0 the ramp runs over d = 0.015 .. 0.035. A grey pixel sits
// at chroma (0, 0), so a key placed at (c, 0) puts it at distance c.
TEST(Keyer, RampAndMatte) {
    auto ctx = KeyerContext();
    SetKeyControls(ctx.get(), 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(ctx->keyThresholdScaled, 0.015f);
    EXPECT_FLOAT_EQ(ctx->keySoftnessScaled, 0.02f);
    struct Case {
        float distance, matte, key;
    };
    // The ramp is a smoothstep: d = 0.020 gives t = (0.020 - 0.015) / 0.02 = 0.25 and s = t * t *
    // (3 - 2t) = 0.15625. Matte then scales s about 0.5 by (1 + matte) and clamps, so d = 0.030 at
    // matte 1 gives 2 * 0.84375 - 0.5 = 1.1875, which becomes 1.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {0.0149f, 0.0f, 0.0f},
        {0.020f, 0.0f, 0.15625f},
        {0.025f, 0.0f, 0.5f},
        {0.030f, 0.0f, 0.84375f},
        {0.035f, 0.0f, 1.0f},
        {0.5f, 0.0f, 1.0f},
        // Matte 100: 2s - 0.5, clamped.
        {0.020f, 1.0f, 0.0f},
        {0.025f, 1.0f, 0.5f},
        {0.0275f, 1.0f, 0.8671875f},
        {0.030f, 1.0f, 1.0f},
        // Matte 50: 1.5s - 0.25.
        {0.020f, 0.5f, 0.0f},
        {0.030f, 0.5f, 1.0f},
        {0.0275f, 0.5f, 0.77539063f},
        // Matte -100: 0.5 whatever the distance.
        {0.0f, -1.0f, 0.5f},
        {0.020f, -1.0f, 0.5f},
        {0.5f, -1.0f, 0.5f},
        // Matte -50: 0.5s + 0.25.
        {0.0f, -0.5f, 0.25f},
        {0.5f, -0.5f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "d " << c.distance << " matte " << c.matte);
        // The key chroma is written straight into the context, since the distances wanted here are
        // easier to set than to reach through a key colour.
        ctx->keyCb = c.distance;
        ctx->keyCr = 0.0f;
        ctx->info.matte = c.matte;
        // The ramp is steep, up to 1.5 / 0.02 = 75 per unit of distance and twice that at matte 1,
        // so tiny rounding in the chroma grows and needs this wider tolerance.
        EXPECT_NEAR(ComputeKeyAlpha(ctx.get(), 0.5f, 0.5f, 0.5f), c.key, 5e-5f);
    }
}

TEST(Keyer, MatteMinus100GivesHalfForEveryColour) {
    auto ctx = KeyerContext();
    ctx->info.matte = -1.0f;
    const float colours[][3] = {{0, 1, 0}, {0, 0.8f, 0}, {1, 1, 1}, {0, 0, 0}, {1, 0, 1}, {0.3f, 0.6f, 0.1f}};
    // At matte -1 the contrast factor is 0, so the distance drops out and even the exact key
    // colour gives 0.5.
    for (const auto& c : colours) EXPECT_FLOAT_EQ(ComputeKeyAlpha(ctx.get(), c[0], c[1], c[2]), 0.5f);
}

TEST(Despill, DarkGreenWithDefaults) {
    const auto ctx = KeyerContext();
    const float k = ComputeKeyAlpha(ctx.get(), 0, 0.8f, 0);
    const RGB d = ApplyDespill(ctx.get(), 0, 0.8f, 0, k);
    // The green channel moves towards max(r, b) = 0 by (1 - key) * despill: 0.8 - 0.8 * 0.73902 *
    // 0.35 = 0.593.
    EXPECT_NEAR(d.g, 0.8f + (0.0f - 0.8f) * (1.0f - 0.26098f) * 0.35f, 2e-5f);
    EXPECT_NEAR(d.g, 0.5931f, 1e-4f);
    EXPECT_EQ(d.r, 0.0f);
    EXPECT_EQ(d.b, 0.0f);
}

TEST(Despill, ChannelChoiceAndDirection) {
    struct Case {
        const char* name;
        float keyR, keyG, keyB;
        float r, g, b, k, despill;
        RGB want;
    };
    // Green is corrected when it is at least as large as the key's red and blue, otherwise red
    // when it is at least blue, otherwise blue. The first row gives 0.9 + (0.4 - 0.9) * 0.5 =
    // 0.65. In the two rows just short of the limits an applied correction would be 2.5e-5 or
    // 5e-5, well above the tolerance, so they do prove a cut-off.
    const Case cases[] = {
        {"green key pulls green down", 0, 1, 0, 0.2f, 0.9f, 0.4f, 0.0f, 0.5f, {0.2f, 0.65f, 0.4f}},
        {"green key raises green from below", 0, 1, 0, 0.6f, 0.2f, 0.4f, 0.0f, 1.0f, {0.6f, 0.6f, 0.4f}},
        {"white key corrects green", 1, 1, 1, 0.2f, 0.9f, 0.4f, 0.0f, 1.0f, {0.2f, 0.4f, 0.4f}},
        {"grey key corrects green", 0.5f, 0.5f, 0.5f, 0.2f, 0.9f, 0.4f, 0.5f, 1.0f, {0.2f, 0.65f, 0.4f}},
        {"yellow key (green = red) corrects green",
         1,
         1,
         0,
         0.1f,
         0.9f,
         0.3f,
         0.0f,
         1.0f,
         {0.1f, 0.3f, 0.3f}},
        {"red key", 1, 0, 0, 0.9f, 0.2f, 0.4f, 0.0f, 1.0f, {0.4f, 0.2f, 0.4f}},
        {"magenta key (red = blue) corrects red", 1, 0, 1, 0.9f, 0.2f, 0.4f, 0.0f, 1.0f, {0.4f, 0.2f, 0.4f}},
        {"blue key", 0, 0.2f, 1, 0.3f, 0.1f, 0.9f, 0.0f, 1.0f, {0.3f, 0.1f, 0.3f}},
        {"kept pixel is untouched", 0, 1, 0, 0.2f, 0.9f, 0.4f, 1.0f, 1.0f, {0.2f, 0.9f, 0.4f}},
        {"nearly kept pixel is untouched", 0, 1, 0, 0.2f, 0.9f, 0.4f, 0.99995f, 1.0f, {0.2f, 0.9f, 0.4f}},
        {"despill off", 0, 1, 0, 0.2f, 0.9f, 0.4f, 0.0f, 0.0f, {0.2f, 0.9f, 0.4f}},
        {"despill at the switch", 0, 1, 0, 0.2f, 0.9f, 0.4f, 0.0f, 0.0001f, {0.2f, 0.9f, 0.4f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = ZeroContext();
        ctx->info.sourceMode = kSourceGreenScreen;
        SetKeyControls(ctx.get(), c.keyR, c.keyG, c.keyB, 0.18f, 0.22f, c.despill);
        // The key alpha comes from the table instead of from ComputeKeyAlpha, so the channel rules
        // are checked apart from the keyer.
        const RGB d = ApplyDespill(ctx.get(), c.r, c.g, c.b, c.k);
        EXPECT_NEAR(d.r, c.want.r, 1e-6f);
        EXPECT_NEAR(d.g, c.want.g, 1e-6f);
        EXPECT_NEAR(d.b, c.want.b, 1e-6f);
    }
}

}  // namespace
