/*
 * Checks the two steps that carry an output pixel to a point on the sheet, and a sheet point to a
 * point in the media. The sheet tests start from a fresh 1920x1080 context, change a few fields
 * and compare the mapped pixel centre with a value worked out by hand. The media test runs a table
 * of rectangle pairs, setting position, size and rotation in the context before each call. Sheet
 * coordinates run from 0 to 1, and a result outside that range means the pixel misses the sheet.
 */
#include "compositor/sheet_mapping.h"

#include <gtest/gtest.h>

#include <cmath>

#include "compositor_fixtures.h"

namespace {

// Google Test builds a new fixture object for each test, so fields changed on ctx do not leak into
// the next one.
class SheetMapping : public ::testing::Test {
protected:
    void SetUp() override { ctx = pwtest::MakeContext(seq, nullptr, 1920, 1080); }
    SheetPoint Map(int x, int y, float ox = 0, float oy = 0, float oa = 0) const {
        return MapPixelToSheet(ctx.get(), nullptr, x, y, ox, oy, oa);
    }
    pwtest::TestSequence seq;
    std::unique_ptr<RenderContext> ctx;
};

TEST_F(SheetMapping, MatchingAspectFillsTheFrameExactly) {
    for (int x = 0; x < 1920; ++x) {
        const SheetPoint p = Map(x, 0);
        // Sampling is at pixel centres, so column 0 gives 0.5 / 1920 and not 0. The tolerance of
        // 2e-6 is about 0.004 of a pixel at this width.
        ASSERT_NEAR(p.u, (x + 0.5f) / 1920.0f, 2e-6f) << "x " << x;
        ASSERT_NEAR(p.v, 0.5f / 1080.0f, 2e-6f);
    }
    for (int y = 0; y < 1080; ++y) {
        const SheetPoint p = Map(1919, y);
        ASSERT_NEAR(p.v, (y + 0.5f) / 1080.0f, 2e-6f) << "y " << y;
        ASSERT_NEAR(p.u, 1919.5f / 1920.0f, 2e-6f);
    }
}

TEST_F(SheetMapping, SquareLayerIsPillarBoxed) {
    // A square sheet is 1080 pixels wide here, which leaves (1920 - 1080) / 2 = 420 empty columns
    // on each side. Column 419 then maps to -0.5 / 1080 and column 1499 to 1079.5 / 1080.
    ctx->layerAspect = 1.0f;
    // Column centres 420 and 1500 are the sheet's left and right edges.
    EXPECT_NEAR(Map(419, 540).u + 0.5f / 1080.0f, 0.0f, 2e-6f);
    EXPECT_NEAR(Map(1499, 540).u + 0.5f / 1080.0f, 1.0f, 2e-6f);
    EXPECT_LT(Map(419, 540).u, 0.0f);
    EXPECT_LT(Map(0, 540).u, 0.0f);
    EXPECT_GT(Map(1500, 540).u, 1.0f);
    EXPECT_GE(Map(420, 540).u, 0.0f);
    EXPECT_LE(Map(1499, 540).u, 1.0f);
    for (int y : {0, 539, 1079}) EXPECT_NEAR(Map(960, y).v, (y + 0.5f) / 1080.0f, 2e-6f) << "y " << y;
}

TEST_F(SheetMapping, ImageAspectIsOnlyAFallback) {
    pwtest::TestImage square;
    square.Uniform(6, 6, RGBA{1, 1, 1, 1});
    ctx->layerAspect = 1.0f;
    const SheetPoint want = Map(100, 200);
    // A layer aspect of 0 counts as unusable. The 6x6 image then supplies 6 / 6 = 1, which must
    // give the same point as the explicit aspect of 1.
    ctx->layerAspect = 0.0f;
    const SheetPoint got = MapPixelToSheet(ctx.get(), &square.image, 100, 200, 0, 0, 0);
    EXPECT_NEAR(got.u, want.u, 1e-6f);
    EXPECT_NEAR(got.v, want.v, 1e-6f);
    // Without an image the fallback aspect is 1 as well.
    const SheetPoint none = MapPixelToSheet(ctx.get(), nullptr, 100, 200, 0, 0, 0);
    EXPECT_NEAR(none.u, want.u, 1e-6f);
    // With a usable layer aspect the image does not matter.
    ctx->layerAspect = 1920.0f / 1080.0f;
    EXPECT_NEAR(MapPixelToSheet(ctx.get(), &square.image, 100, 200, 0, 0, 0).u, 100.5f / 1920.0f, 2e-6f);
}

TEST_F(SheetMapping, ZoomAnimationFollowsProgress) {
    ctx->info.zoomAnimation = 0.75f;
    struct Case {
        float progress, scale;
    };
    // The scale runs from the zoom amount to 1 with progress: halfway it is 0.75 + 0.25 * 0.5 =
    // 0.875. Dividing by it shrinks the sheet, so at 0.75 the frame's left edge lands near u =
    // -0.167.
    for (const Case c : {Case{0.0f, 0.75f}, Case{1.0f, 1.0f}, Case{0.5f, 0.875f}}) {
        ctx->progress = c.progress;
        for (int x : {0, 480, 1700}) {
            const float want = ((x + 0.5f) / 1920.0f - 0.5f) / c.scale + 0.5f;
            EXPECT_NEAR(Map(x, 540).u, want, 4e-6f) << "progress " << c.progress << " x " << x;
        }
        EXPECT_NEAR(Map(960, 100).v, ((100.5f / 1080.0f) - 0.5f) / c.scale + 0.5f, 4e-6f);
    }
}

TEST_F(SheetMapping, ShakeAngleAtOrBelowOneMillionthUsesTheBaseRotation) {
    ctx->cosAngle = 0.0f;  // a quarter turn, only when the shake angle counts
    ctx->sinAngle = 1.0f;
    // The limit is on the magnitude and includes 0.000001 itself, so the quarter turn above must
    // have no effect here.
    for (float angle : {0.0f, 0.000001f, -0.000001f}) {
        EXPECT_NEAR(Map(100, 200, 0, 0, angle).u, 100.5f / 1920.0f, 2e-6f) << angle;
    }
    const SheetPoint turned = Map(100, 200, 0, 0, 0.01f);
    EXPECT_GT(std::fabs(turned.u - 100.5f / 1920.0f), 0.1f);
}

TEST_F(SheetMapping, PositionAndShakeMoveTheSheet) {
    // Position X 1 moves the sheet right by half the output width.
    ctx->info.positionX = 1.0f;
    // Column 1440 now shows what column 480 showed before the move, 960 pixels to its left.
    EXPECT_NEAR(Map(960 + 480, 540).u, 480.5f / 1920.0f, 2e-6f);
    // The shake offset adds to the position.
    ctx->info.positionX = 0.5f;
    EXPECT_NEAR(Map(960 + 480, 540, 0.5f, 0.0f).u, 480.5f / 1920.0f, 2e-6f);
    ctx->info.positionX = 0.0f;
    ctx->info.positionY = 1.0f;
    EXPECT_NEAR(Map(960, 540 + 270).v, 270.5f / 1080.0f, 2e-6f);
}

TEST_F(SheetMapping, BothFlipsTurnTheSheetHalfwayAboutThePivot) {
    ctx->info.zoomPivotX = 0.3f;
    ctx->info.zoomPivotY = -0.2f;
    ctx->info.size = 0.8f;
    ctx->info.flipHorizontal = 1;
    ctx->info.flipVertical = 1;
    // The copy keeps both flips, while ctx goes on to become the unflipped, rotated counterpart.
    auto flipped = *ctx;
    ctx->info.flipHorizontal = 0;
    ctx->info.flipVertical = 0;
    ctx->cosBaseAngle = -1.0f;  // 180 degrees
    ctx->sinBaseAngle = 0.0f;
    for (int x : {0, 333, 1919}) {
        for (int y : {0, 700, 1079}) {
            const SheetPoint a = MapPixelToSheet(&flipped, nullptr, x, y, 0, 0, 0);
            const SheetPoint b = Map(x, y);
            EXPECT_NEAR(a.u, b.u, 1e-5f);
            EXPECT_NEAR(a.v, b.v, 1e-5f);
        }
    }
    // One flip mirrors the sheet about the pivot column.
    const int px = 700;
    flipped.info.flipVertical = 0;
    // Takes the half turn back, so ctx is the plain reference for the copy's single horizontal
    // flip.
    ctx->cosBaseAngle = 1.0f;
    const SheetPoint a = MapPixelToSheet(&flipped, nullptr, px, 300, 0, 0, 0);
    const SheetPoint b = Map(px, 300);
    // A pivot X of 0.3 lies at u = 0.5 + 0.3 * 0.5 = 0.65, so a point and its mirror image add up
    // to 1.3.
    EXPECT_NEAR(a.u + b.u, 2.0f * (0.5f + 0.3f * 0.5f), 1e-5f);  // mirrored about the pivot column
    EXPECT_NEAR(a.v, b.v, 1e-6f);
}

TEST(MediaMapping, Table) {
    pwtest::TestSequence seq;
    auto ctx = pwtest::MakeContext(seq, nullptr, 64, 36);
    // Rectangles are stored as left, right, top, bottom.
    const float full[4] = {0, 1, 0, 1};
    const float half[4] = {0.25f, 0.75f, 0.25f, 0.75f};
    const float top[4] = {0.0f, 1.0f, 0.0f, 0.5f};
    const float flat[4] = {0.5f, 0.5f, 0.0f, 1.0f};
    struct Case {
        const char* what;
        const float* sheet;
        const float* source;
        float u, v;
        float mediaPosX, mediaSize, rotationDeg;
        MediaPoint want;
    };
    // In the wanted values rectX and rectY run from -1 to 1 across the sheet rectangle: 0.3 on the
    // unit square is (0.3 - 0.5) / 0.5 = -0.4. The media point is that same relative position
    // inside the source rectangle, so 1, -1 in the mask case lands on the source corner 1.0, 0.0.
    const Case cases[] = {
        {"identity", full, full, 0.3f, 0.8f, 0, 1, 0, {0.3f, 0.8f, -0.4f, 0.6f}},
        {"no rectangles at all is the unit square",
         nullptr,
         nullptr,
         0.3f,
         0.8f,
         0,
         1,
         0,
         {0.3f, 0.8f, -0.4f, 0.6f}},
        {"the sheet rectangle stands in for a missing source",
         half,
         nullptr,
         0.75f,
         0.25f,
         0,
         1,
         0,
         {0.75f, 0.25f, 1, -1}},
        {"the source stands in for a missing sheet rectangle",
         nullptr,
         half,
         0.75f,
         0.5f,
         0,
         1,
         0,
         {0.75f, 0.5f, 1, 0}},
        {"the mask rectangle shows the whole source", half, top, 0.75f, 0.25f, 0, 1, 0, {1.0f, 0.0f, 1, -1}},
        {"media size 2 shows it twice as large", full, full, 0.75f, 0.5f, 0, 2, 0, {0.625f, 0.5f, 0.25f, 0}},
        {"media position 1 moves right by one rectangle",
         half,
         full,
         1.0f,
         0.5f,
         1,
         1,
         0,
         {0.5f, 0.5f, 0, 0}},
        {"a quarter turn exchanges the axes", full, full, 0.5f, 0.75f, 0, 1, 90, {0.75f, 0.5f, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        ctx->info.mediaPositionX = c.mediaPosX;
        ctx->info.mediaSize = c.mediaSize;
        // The mapping reads the rotation as a cosine and sine held in the context, so both must be
        // set for each case.
        ctx->cosMediaRotation = std::cos(c.rotationDeg * 0.017453292f);
        ctx->sinMediaRotation = std::sin(c.rotationDeg * 0.017453292f);
        const MediaPoint m = MapSheetToMedia(ctx.get(), c.sheet, c.source, c.u, c.v);
        EXPECT_NEAR(m.mediaU, c.want.mediaU, 1e-5f) << c.what;
        EXPECT_NEAR(m.mediaV, c.want.mediaV, 1e-5f) << c.what;
        EXPECT_NEAR(m.rectX, c.want.rectX, 1e-5f) << c.what;
        EXPECT_NEAR(m.rectY, c.want.rectY, 1e-5f) << c.what;
    }

    // Degenerate rectangles are 0.00001 wide, not a division by zero.
    ctx->info.mediaPositionX = 0;
    ctx->info.mediaSize = 1;
    ctx->cosMediaRotation = 1;
    ctx->sinMediaRotation = 0;
    // Half of the 0.00001 width is 0.000005, so this point sits at rectX 1. The tolerance is wide
    // because floats just above 0.5 are about 6e-8 apart, a noticeable share of so small an
    // offset.
    const MediaPoint d = MapSheetToMedia(ctx.get(), flat, flat, 0.5f + 0.000005f, 0.5f);
    EXPECT_TRUE(std::isfinite(d.rectX));
    EXPECT_NEAR(d.rectX, 1.0f, 0.01f);
    EXPECT_NEAR(d.mediaU, 0.5f + 0.000005f, 1e-6f);

    // Media Size 0 pushes every point far outside the media rectangle.
    ctx->info.mediaSize = 0.0f;
    const MediaPoint z = MapSheetToMedia(ctx.get(), full, full, 0.75f, 0.5f);
    EXPECT_TRUE(std::isfinite(z.rectX));
    // A size of 0 acts as a divisor of 0.00001: u 0.75 is 0.5 in rectangle units, and 0.5 /
    // 0.00001 is 50000.
    EXPECT_NEAR(z.rectX, 0.5f / 0.00001f, 1.0f);
    EXPECT_GT(z.mediaU, 1000.0f);
}

}  // namespace
