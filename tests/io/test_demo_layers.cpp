/*
 * Renders the built-in demo layers and checks the properties that make each one useful, not exact
 * pictures. Every test gets a frame from MakeDemoFrame, then either counts pixels by alpha or
 * samples them at fractional positions, so the checks tolerate small drawing changes. The last
 * tests cover repeatability, movement over time and extreme sizes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "io/demo_layers.h"

using pwio::DemoKind;
using pwio::Image;
using pwio::MakeDemoFrame;

namespace {

constexpr int kW = 320, kH = 180;

struct Counts {
    int transparent = 0, opaque = 0, partial = 0, total = 0;
};

// The comparisons with 0 and 1 are exact, so an alpha of 0.999 counts as partial, not opaque.
Counts CountAlpha(const Image& img) {
    Counts c;
    for (size_t i = 3; i < img.rgba.size(); i += 4) {
        const float a = img.rgba[i];
        ++c.total;
        if (a == 0.0f)
            ++c.transparent;
        else if (a == 1.0f)
            ++c.opaque;
        else
            ++c.partial;
    }
    return c;
}

// u and v run from 0 to 1 across the picture, and the clamp keeps 1.0 on the last pixel. At 320 x
// 180, (0.98, 0.02) is column 313 of row 3, so its floats start at (3 * 320 + 313) * 4 = 5092.
const float* At(const Image& img, float u, float v) {
    const int x = std::min(img.width - 1, static_cast<int>(u * static_cast<float>(img.width)));
    const int y = std::min(img.height - 1, static_cast<int>(v * static_cast<float>(img.height)));
    return img.rgba.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4u;
}

// Green must be bright and also outweigh both other channels: (0.2, 0.8, 0.2) passes, but (0.4,
// 0.8, 0.2) fails because 2.5 * 0.4 is 1.0.
bool GreenDominant(const float* p) {
    return p[1] > 0.5f && p[1] > 2.5f * p[0] && p[1] > 2.5f * p[2];
}

// The tolerance is about 7 levels of 255 per channel; alpha is not looked at.
bool Near(const float* p, float r, float g, float b) {
    return std::fabs(p[0] - r) < 0.03f && std::fabs(p[1] - g) < 0.03f && std::fabs(p[2] - b) < 0.03f;
}

class DemoLayerTest : public testing::Test {
protected:
    static Image Frame(DemoKind kind, int frame = 0) { return MakeDemoFrame(kind, kW, kH, frame); }
};

}  // namespace

TEST_F(DemoLayerTest, StandardIsOpaqueAndCarriesPrimaryAndGreyLevels) {
    const Image img = Frame(DemoKind::Standard);
    ASSERT_EQ(img.rgba.size(), static_cast<size_t>(kW * kH * 4));
    const Counts c = CountAlpha(img);
    EXPECT_EQ(c.opaque, c.total);
    // Each flag stays set once any pixel matches, so the position of the colours in the chart is
    // free.
    bool red = false, green = false, blue = false, black = false, white = false;
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        const float* p = &img.rgba[i];
        red |= Near(p, 1, 0, 0);
        green |= Near(p, 0, 1, 0);
        blue |= Near(p, 0, 0, 1);
        black |= Near(p, 0, 0, 0);
        white |= Near(p, 1, 1, 1);
    }
    EXPECT_TRUE(red && green && blue && black && white) << red << green << blue << black << white;
}

TEST_F(DemoLayerTest, GreenScreenHasGreenBackdropAndANonGreenSubject) {
    const Image img = Frame(DemoKind::GreenScreen);
    const Counts c = CountAlpha(img);
    EXPECT_EQ(c.opaque, c.total);
    for (auto uv : {std::pair{0.02f, 0.02f}, {0.98f, 0.02f}, {0.02f, 0.98f}, {0.98f, 0.5f}})
        EXPECT_TRUE(GreenDominant(At(img, uv.first, uv.second))) << uv.first << "," << uv.second;
    // The head and the torso are in the middle column.
    for (float v : {0.38f, 0.8f}) {
        const float* p = At(img, 0.5f, v);
        EXPECT_FALSE(GreenDominant(p)) << v;
        EXPECT_GT(p[0], p[1]) << v;
    }
    int backdrop = 0;
    for (size_t i = 0; i < img.rgba.size(); i += 4) backdrop += GreenDominant(&img.rgba[i]) ? 1 : 0;
    // Of 57600 pixels, more than 28800 and fewer than 51840 must be backdrop, which catches both
    // an oversized subject and a missing one.
    EXPECT_GT(backdrop, c.total / 2);
    EXPECT_LT(backdrop, c.total * 9 / 10);
}

// Light from the backdrop: along the middle of the torso the subject is greener near its
// outline than at its centre.
TEST_F(DemoLayerTest, GreenScreenSubjectCarriesSpillNearItsEdge) {
    const Image img = Frame(DemoKind::GreenScreen);
    const float v = 0.9f;
    int edge = -1;
    // Walks in from the left to the first pixel that is not backdrop. The added 0.5 aims at the
    // pixel centre, so that the truncation in At lands on column x and not on its neighbour.
    for (int x = 0; x < kW / 2; ++x)
        if (!GreenDominant(At(img, (static_cast<float>(x) + 0.5f) / kW, v))) {
            edge = x;
            break;
        }
    // -1 would mean that no subject was found, and 0 that the row has no backdrop on its left.
    ASSERT_GT(edge, 0);
    // Dividing by the sum of the channels compares hue, so that shading on the torso does not
    // count as spill.
    auto greenShare = [&](int x) {
        const float* p = At(img, (static_cast<float>(x) + 0.5f) / kW, v);
        return p[1] / (p[0] + p[1] + p[2]);
    };
    // Compares a point 3 pixels inside the outline with column 140, a little left of the centre.
    EXPECT_GT(greenShare(edge + 3), greenShare(kW / 2 - 20) + 0.05f);
}

TEST_F(DemoLayerTest, AlphaHasClearSolidAndPartialPixels) {
    const Image img = Frame(DemoKind::AlphaChannel);
    const Counts c = CountAlpha(img);
    EXPECT_GT(c.transparent, c.total / 5);
    EXPECT_GT(c.opaque, c.total / 10);
    EXPECT_GT(c.partial, c.total / 50);
    EXPECT_EQ(At(img, 0.01f, 0.01f)[3], 0.0f);
    const float centre = At(img, 0.5f, 0.48f)[3];
    EXPECT_GT(centre, 0.2f);
    EXPECT_LT(centre, 0.8f);
}

TEST_F(DemoLayerTest, TextIsLettersOnTransparency) {
    const Image img = Frame(DemoKind::Text);
    const Counts c = CountAlpha(img);
    EXPECT_GT(c.transparent, c.total / 2);
    EXPECT_GT(c.opaque, 200);
    EXPECT_GT(c.partial, 200);
    EXPECT_EQ(At(img, 0.01f, 0.01f)[3], 0.0f);
    // Letters are white, the counter amber: red is always full where anything is drawn.
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        // The colour of fully transparent pixels is left unchecked.
        if (img.rgba[i + 3] > 0.0f) {
            ASSERT_EQ(img.rgba[i], 1.0f) << i / 4;
        }
    }
}

TEST_F(DemoLayerTest, DeterministicAndMovingWithTime) {
    for (DemoKind kind :
         {DemoKind::Standard, DemoKind::GreenScreen, DemoKind::AlphaChannel, DemoKind::Text}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Frame 5 is rendered twice to expose hidden state, and frame 17 must differ from it.
        const Image a = Frame(kind, 5), b = Frame(kind, 5), later = Frame(kind, 17);
        EXPECT_EQ(a.rgba, b.rgba);
        EXPECT_NE(a.rgba, later.rgba);
    }
}

TEST_F(DemoLayerTest, TinyAndOddSizesRender) {
    for (DemoKind kind : {DemoKind::Standard, DemoKind::GreenScreen, DemoKind::AlphaChannel, DemoKind::Text})
        for (auto size : {std::pair{1, 1}, {3, 2}, {2, 97}, {101, 3}}) {
            // The negative frame number checks that the animation also holds before time zero.
            const Image img = MakeDemoFrame(kind, size.first, size.second, -3);
            ASSERT_EQ(img.rgba.size(), static_cast<size_t>(size.first * size.second * 4));
            // Written as two comparisons that must both hold, so that NaN fails as well.
            for (float v : img.rgba) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
        }
}
