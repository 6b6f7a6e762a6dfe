/*
 * Checks the colour maths of CompositeOver, BlendLayer and BlendChannel against results worked out
 * by hand. The table tests walk an array of rows, pass each row's inputs to the function and
 * compare the result with the row's want, so a new case is normally just a new row. A separate
 * sweep over modes and amounts checks the resulting opacity against a formula. The tests share
 * nothing but constants and a comparison helper, so they can run in any order.
 */
#include "compositor/blending.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "context/render_context.h"

namespace {

// Absolute tolerance per channel. It equals the 0.000001 opacity used in one CompositeOver row, so
// alpha alone could not tell that result from zero; there the colour channels decide, since 1 is
// far from 0.
constexpr float kTol = 1e-6f;
// Used only as an input: EXPECT_NEAR fails whenever either value is not a number, so it cannot
// serve as a wanted result.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// EXPECT rather than ASSERT lets one call report all the channels that differ, each labelled with
// the row's text.
void ExpectRGBA(const RGBA& got, const RGBA& want, float tol, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, tol) << what;
    EXPECT_NEAR(got.g, want.g, tol) << what;
    EXPECT_NEAR(got.b, want.b, tol) << what;
    EXPECT_NEAR(got.a, want.a, tol) << what;
}

struct OverCase {
    const char* what;
    RGBA base;
    RGB layer;
    // The layer's opacity, held apart because RGB carries none.
    float alpha;
    RGBA want;
};

// Resulting opacity is alpha + base.a * (1 - alpha), and the colour is divided by it. An opaque
// layer over a base at 0.8 gives 1 + 0.8 * 0 = 1, so the base drops out. Where the resulting
// opacity is tiny, the rows want all zeros instead of a colour recovered by that division.
TEST(CompositeOver, Table) {
    const OverCase cases[] = {
        {"opaque layer replaces any base",
         {0.2f, 0.4f, 0.6f, 0.8f},
         {0.9f, 0.1f, 0.3f},
         1.0f,
         {0.9f, 0.1f, 0.3f, 1}},
        {"opaque layer over nothing", {0, 0, 0, 0}, {0.25f, 0.5f, 0.75f}, 1.0f, {0.25f, 0.5f, 0.75f, 1}},
        {"straight colour is not darkened by a transparent base",
         {0, 0, 0, 0},
         {1, 1, 1},
         0.5f,
         {1, 1, 1, 0.5f}},
        {"black at 0.3 over nothing", {0, 0, 0, 0}, {0, 0, 0}, 0.3f, {0, 0, 0, 0.3f}},
        {"opacity at the 0.000001 floor over nothing is zero",
         {0, 0, 0, 0},
         {1, 1, 1},
         0.000001f,
         {0, 0, 0, 0}},
        {"opacity 0 keeps a visible base",
         {0.3f, 0.6f, 0.9f, 0.4f},
         {1, 0, 1},
         0.0f,
         {0.3f, 0.6f, 0.9f, 0.4f}},
        {"opacity 0 turns a nearly transparent base into zero",
         {0.3f, 0.6f, 0.9f, 0.0000005f},
         {1, 0, 1},
         0.0f,
         {0, 0, 0, 0}},
        // (0.8 * 0.5 * 0.5 + 0.2 * 0.5) / 0.75 = 0.4
        {"half over half", {0.8f, 0.8f, 0.8f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.5f, {0.4f, 0.4f, 0.4f, 0.75f}},
    };
    for (const OverCase& c : cases) ExpectRGBA(CompositeOver(c.base, c.layer, c.alpha), c.want, kTol, c.what);
}

struct BlendCase {
    const char* what;
    RGBA base;
    RGBA layer;
    int mode;
    // Scales the layer's opacity, and the product is what gets clamped: 2 * 0.7 = 1.4 becomes 1.
    // Clamping amount first would leave 0.7 and a final opacity of 0.85 over the half-opaque base.
    float amount;
    RGBA want;
};

TEST(BlendLayer, Table) {
    // Channels lie on both sides of the grey's 0.5, so darken and lighten must each take some
    // channels from the base and some from the layer.
    const RGBA opaque{0.8f, 0.6f, 0.4f, 1};
    const RGBA grey{0.5f, 0.5f, 0.5f, 1};
    const BlendCase cases[] = {
        {"multiply over an opaque base", opaque, grey, kBlendMultiply, 1.0f, {0.4f, 0.3f, 0.2f, 1}},
        // Mode falls back to Normal: the grey shows through, not the multiplied 0.4, 0.3, 0.2.
        {"multiply over a base at 0.0001 draws as normal",
         {0.8f, 0.6f, 0.4f, 0.0001f},
         grey,
         kBlendMultiply,
         1.0f,
         {0.5f, 0.5f, 0.5f, 1}},
        {"multiply over a transparent base draws as normal",
         {0, 0, 0, 0},
         {0.3f, 0.6f, 0.9f, 0.5f},
         kBlendMultiply,
         1.0f,
         {0.3f, 0.6f, 0.9f, 0.5f}},
        // Screen of (0.8, 0.6, 0.4) with 0.5 is (0.9, 0.8, 0.7); half of it over the base.
        {"amount 0.5 averages base and blended colour",
         opaque,
         grey,
         kBlendScreen,
         0.5f,
         {0.85f, 0.7f, 0.55f, 1}},
        {"amount 2 at opacity 0.7 is clamped to full",
         {0.8f, 0.6f, 0.4f, 0.5f},
         {0.1f, 0.2f, 0.3f, 0.7f},
         kBlendNormal,
         2.0f,
         {0.1f, 0.2f, 0.3f, 1}},
        {"amount 0 leaves the base", opaque, grey, kBlendLighten, 0.0f, opaque},
        {"nothing over nothing is zero", {0, 0, 0, 0}, {1, 1, 1, 0}, kBlendScreen, 1.0f, {0, 0, 0, 0}},
        {"darken an opaque base", opaque, grey, kBlendDarken, 1.0f, {0.5f, 0.5f, 0.4f, 1}},
        {"lighten an opaque base", opaque, grey, kBlendLighten, 1.0f, {0.8f, 0.6f, 0.5f, 1}},
        // Overlay by the base: 0.8 and 0.6 take the screen-like branch, 0.4 the multiply one.
        {"overlay an opaque base",
         opaque,
         {0.25f, 0.25f, 0.25f, 1},
         kBlendOverlay,
         1.0f,
         {1 - 0.4f * 0.75f, 1 - 0.8f * 0.75f, 0.8f * 0.25f, 1}},
    };
    for (const BlendCase& c : cases)
        ExpectRGBA(BlendLayer(c.base, c.layer, c.mode, c.amount), c.want, kTol, c.what);
}

TEST(BlendLayer, NoModeLowersTheBaseOpacity) {
    const RGBA base{0.7f, 0.2f, 0.9f, 0.6f};
    // Runs past the named modes on purpose: 0 and 7 are expected to act as Normal in the
    // BlendChannel table.
    for (int mode = 0; mode <= 7; ++mode) {
        for (float amount : {0.0f, 0.3f, 1.0f}) {
            const RGBA out = BlendLayer(base, RGBA{0.1f, 0.9f, 0.4f, 0.5f}, mode, amount);
            // The slack matters at amount 0, where the opacity should equal the base's and
            // rounding may land just under it.
            EXPECT_GE(out.a, base.a - kTol) << "mode " << mode << " amount " << amount;
            // Mode is absent from this formula, so a mode that affected opacity would fail. At
            // amount 0.3 it gives 0.85 * 0.6 + 0.15 = 0.66.
            EXPECT_NEAR(out.a, (1.0f - 0.5f * amount) * base.a + 0.5f * amount, kTol);
        }
    }
}

struct ChannelCase {
    const char* what;
    // a is the base channel and b the layer's. The order matters for overlay: base 0.2 with layer
    // 0.9 gives 2 * 0.2 * 0.9 = 0.36, while choosing the branch by the layer would give 0.84.
    float a, b;
    int mode;
    float want;
};

// The not-a-number rows put it on either side because a plain a < b ? a : b returns b whenever the
// comparison fails, which would pass with a bad base but not with a bad layer.
TEST(BlendChannel, Table) {
    const ChannelCase cases[] = {
        {"normal", 0.3f, 0.7f, kBlendNormal, 0.7f},
        {"multiply", 0.5f, 0.4f, kBlendMultiply, 0.2f},
        {"screen", 0.5f, 0.4f, kBlendScreen, 0.7f},
        {"overlay below half doubles the product", 0.25f, 0.6f, kBlendOverlay, 0.3f},
        {"overlay at exactly half takes the second branch", 0.5f, 0.3f, kBlendOverlay, 0.3f},
        {"overlay above half", 0.75f, 0.6f, kBlendOverlay, 0.8f},
        {"overlay is decided by the base, not the layer", 0.2f, 0.9f, kBlendOverlay, 0.36f},
        {"darken", 0.3f, 0.7f, kBlendDarken, 0.3f},
        {"lighten", 0.3f, 0.7f, kBlendLighten, 0.7f},
        {"darken ignores a base that is not a number", kNaN, 0.4f, kBlendDarken, 0.4f},
        {"darken ignores a layer that is not a number", 0.4f, kNaN, kBlendDarken, 0.4f},
        {"lighten ignores a base that is not a number", kNaN, 0.6f, kBlendLighten, 0.6f},
        {"lighten ignores a layer that is not a number", 0.6f, kNaN, kBlendLighten, 0.6f},
        {"mode 0 is normal", 0.3f, 0.7f, 0, 0.7f},
        {"mode 7 is normal", 0.3f, 0.7f, 7, 0.7f},
        {"a negative mode is normal", 0.3f, 0.7f, -1, 0.7f},
    };
    for (const ChannelCase& c : cases) EXPECT_NEAR(BlendChannel(c.a, c.b, c.mode), c.want, kTol) << c.what;
}

}  // namespace
