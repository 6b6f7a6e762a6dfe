/*
 * Pins down what BuildPixel returns for single pixels of small synthetic scenes, where the
 * expected colour can be worked out by hand. A test fills the pictures of a TestSequence, builds a
 * RenderContext with MakeContext and then overwrites derived fields such as mixAmount,
 * shadowActive or borderScale directly. BuildPixel takes those fields as given, so a flag and the
 * setting behind it have to be changed together. The context is handed a pointer to the layer,
 * which therefore has to outlive the calls. Later tests cover flying blocks, an unavailable
 * sequence, settings that are not numbers and parallel calls.
 */
#include "compositor/pixel_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "compositor/sheet_mapping.h"
#include "compositor_fixtures.h"

namespace {

using pwtest::MakeContext;
using pwtest::TestSequence;
using pwtest::TestWorld;

constexpr float kByte = 1.0f / 255.0f;

void ExpectRGBA(const RGBA& got, const RGBA& want, float tol, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, tol) << what;
    EXPECT_NEAR(got.g, want.g, tol) << what;
    EXPECT_NEAR(got.b, want.b, tol) << what;
    EXPECT_NEAR(got.a, want.a, tol) << what;
}

// A stored picture channel as the samplers read it.
float Stored(const pwtest::TestImage& img, int channel) {
    // Reads the first pixel only, so it fits uniform pictures. Expectations use the stored byte
    // rather than the value asked for: 0.5 has no exact 8-bit form, and that rounding would exceed
    // the tight tolerances used here.
    return img.bytes[channel] / 255.0f;
}

TEST(BuildPixel, OverallMixAndBlackBackground) {
    TestSequence seq;
    TestWorld white;
    white.Uniform(64, 36, RGBA{1, 1, 1, 1});
    struct Case {
        const char* what;
        float mix;
        bool black;
        bool offSheet;
        RGBA want;
    };
    // The mix scales all four channels of the composite, and the black background then only lifts
    // alpha to 1: white at mix 0.5 gives colour 0.5 with alpha 0.5, or with alpha 1 over black.
    const Case cases[] = {
        {"mix 1 shows the opaque white composite", 1.0f, false, false, {1, 1, 1, 1}},
        {"mix 0 is transparent", 0.0f, false, false, {0, 0, 0, 0}},
        {"mix 0 over black is opaque black", 0.0f, true, false, {0, 0, 0, 1}},
        {"mix 0.5 scales colour and opacity", 0.5f, false, false, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"mix 0.5 over black fades to black and stays opaque", 0.5f, true, false, {0.5f, 0.5f, 0.5f, 1}},
        {"nothing at all over black", 1.0f, true, true, {0, 0, 0, 1}},
        {"nothing at all", 1.0f, false, true, {0, 0, 0, 0}},
        {"nothing at all, mix 0 over black", 0.0f, true, true, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        auto ctx = MakeContext(seq, &white.world, 64, 36);
        ctx->mixAmount = c.mix;
        ctx->blackBackgroundOn = c.black;
        // The shadow is on at full strength in each row, so the empty rows also show that none is
        // left behind when the sheet is out of view.
        ctx->shadowActive = true;
        ctx->shadowAmount = 1.0f;
        if (c.offSheet) ctx->info.positionX = 3.0f;  // sheet and media far to the right
        for (int x : {5, 32, 60}) ExpectRGBA(BuildPixel(ctx.get(), x, 18), c.want, 1e-6f, c.what);
    }
}

TEST(BuildPixel, StandardShadowStaysOffWhereThePhotoIsOpaque) {
    // No media and a transparent mask: only the shadow and the frame photo can show.
    struct Case {
        const char* what;
        float photoAlpha;
        float paperBlend;
        bool shadow;
        float blur;
    };
    const Case cases[] = {
        {"opaque photo drawn", 1.0f, 1.0f, true, 0.0f},
        {"opaque photo, paper blend 0: neither photo nor shadow", 1.0f, 0.0f, true, 0.0f},
        {"half photo, paper blend 0: the shadow alone", 0.5f, 0.0f, true, 0.0f},
        {"half photo, blurred shadow", 0.5f, 0.0f, true, 0.4f},
        {"half photo, shadow off", 0.5f, 0.0f, false, 0.0f},
        {"half photo over its shadow", 0.5f, 1.0f, true, 0.4f},
    };
    for (const Case& c : cases) {
        TestSequence seq;
        seq.frame.Uniform(8, 8, RGBA{0.8f, 0.2f, 0.1f, c.photoAlpha});
        seq.mask.Uniform(4, 4, RGBA{0, 0, 0, 0});
        seq.Publish({0, 1, 0, 1});
        auto ctx = MakeContext(seq, nullptr, 64, 36);
        ctx->info.shadowBlur = c.blur;
        ctx->shadowActive = c.shadow;
        ctx->shadowAmount = 1.0f;
        ctx->paperBlendAmount = c.paperBlend;
        ctx->paperBlendActive = c.paperBlend > 0.0001f;

        // A uniform photo: every shadow tap reads the same opacity, so the tent sums to it.
        const float a = Stored(seq.frame, 3);
        // The shadow is the photo's opacity at the shifted point, held back by the photo's opacity
        // here, times 0.65. With a taken as 0.5 that is 0.5 * 0.5 * 0.65 = 0.1625. With a = 1 the
        // first factor is 0, so an opaque photo has no shadow even when paper blend keeps the
        // photo itself from being drawn.
        const float shadow = c.shadow ? Clamp01((1.0f - a) * a * 1.0f) * 0.65f : 0.0f;
        RGBA want{0, 0, 0, shadow};
        if (c.paperBlend > 0.0f) {
            // Photo over black shadow in straight alpha: the shadow adds opacity but no colour, so
            // the photo's share is divided by the combined alpha. With a = 0.5, outA is 0.5 *
            // 0.1625 + 0.5 = 0.58125 and red is 0.8 * 0.5 / 0.58125, about 0.69.
            const float outA = (1.0f - a) * shadow + a;
            want = RGBA{Stored(seq.frame, 0) * a / outA, Stored(seq.frame, 1) * a / outA,
                        Stored(seq.frame, 2) * a / outA, outA};
        }
        if (want.a <= 0.0f) want = RGBA{0, 0, 0, 0};
        ExpectRGBA(BuildPixel(ctx.get(), 30, 20), want, 1e-5f, c.what);
    }
}

TEST(BuildPixel, ShadowBlurReachesPastThePhotoEdge) {
    // A photo opaque on its left half only; pixel 32's shifted shadow point lies about 0.012
    // right of the edge, so only the blurred taps reach back to the opaque half.
    TestSequence seq;
    // One of the 256 texels is about 0.004 of the photo's width, a third of the 0.012 blur radius,
    // so the edge is sharp compared with the blur.
    seq.frame.Fill(256, 4, [](int x, int) { return x < 128 ? RGBA{0.5f, 0.5f, 0.5f, 1} : RGBA{0, 0, 0, 0}; });
    seq.mask.Uniform(4, 4, RGBA{0, 0, 0, 0});
    seq.Publish({0, 1, 0, 1});
    auto ctx = MakeContext(seq, nullptr, 64, 36);
    ctx->shadowActive = true;
    ctx->shadowAmount = 1.0f;
    // With the photo itself not drawn, the returned alpha is the shadow alone.
    ctx->paperBlendAmount = 0.0f;
    ctx->paperBlendActive = false;
    ctx->info.shadowBlur = 0.0f;
    EXPECT_EQ(BuildPixel(ctx.get(), 32, 18).a, 0.0f) << "one sample, past the edge";
    ctx->info.shadowBlur = 0.4f;  // Shadow Blur 40: radius 0.012
    const float blurred = BuildPixel(ctx.get(), 32, 18).a;
    // The photo is clear at this pixel, so alpha is 0.65 times the share of the tap weight that
    // falls on the opaque half. The limits 0.02 and 0.2 accept a share of about 3 to 31 %: some of
    // the weight reaches back, but less than a third.
    EXPECT_GT(blurred, 0.02f);
    EXPECT_LT(blurred, 0.2f);
    // Far from the edge the blur changes nothing.
    EXPECT_EQ(BuildPixel(ctx.get(), 50, 18).a, 0.0f);
}

// Borders at the scale of single pixels need a larger layer than the other cases.
class Borders : public ::testing::Test {
protected:
    // One pixel is 0.0025 of this layer, so a border width of 0.006 covers 2.4 pixels and
    // single-pixel probes can tell inside from outside.
    static constexpr int kSize = 400;
    void MakeSubject(RGBA background, RGBA subject) {
        layer.Fill(kSize, kSize, [=](int x, int y) {
            return (x >= 150 && x < 250 && y >= 150 && y < 250) ? subject : background;
        });
    }
    TestSequence seq;
    TestWorld layer;
};

TEST_F(Borders, KeyedBorderIsDrawnEvenWithBorderOff) {
    MakeSubject(RGBA{0, 1, 0, 1}, RGBA{1, 0, 0, 1});
    auto ctx = MakeContext(seq, &layer.world, kSize, kSize, kSourceGreenScreen);
    // Checkbox and size are both at zero; in green-screen mode the width set below must be enough
    // to draw the paper.
    ctx->info.borderEnabled = 0;
    ctx->info.borderSize = 0.0f;
    ctx->borderWidthX = ctx->borderWidthY = 0.006f;  // 2.4 pixels of this layer
    const float paper = Stored(seq.paper, 0);
    struct Case {
        const char* what;
        int x, y;
        RGBA want;
    };
    // The subject covers 150 to 249 on both axes. Pixels 251 and 148 lie two steps outside it,
    // within the 2.4-pixel border, while 262 is 13 steps out and past it.
    const Case cases[] = {
        {"subject", 200, 200, {1, 0, 0, 1}},
        {"two pixels right of the subject", 251, 200, {paper, paper, paper, 1}},
        {"two pixels above the subject", 200, 148, {paper, paper, paper, 1}},
        {"keyed background away from the subject", 262, 200, {0, 0, 0, 0}},
        {"keyed background far away", 20, 20, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) ExpectRGBA(BuildPixel(ctx.get(), c.x, c.y), c.want, 2 * kByte, c.what);
}

TEST_F(Borders, TextBorderFollowsTheCheckboxAndGrowsTheRectangle) {
    const RGBA clear{0, 0, 0, 0};
    const RGBA white{1, 1, 1, 1};
    const float paper = Stored(seq.paper, 0);
    struct Case {
        const char* what;
        bool solid;  // a layer opaque everywhere instead of a white square
        int border;
        float borderSize;
        int x;
        float wantAlpha;
        float wantGrey;
    };
    const Case cases[] = {
        {"border off: nothing beside the text", false, 0, 0.06f, 251, 0.0f, 0.0f},
        {"border on at size 6: paper beside the text", false, 1, 0.06f, 251, 1.0f, paper},
        {"border on at size 6: nothing further out", false, 1, 0.06f, 256, 0.0f, 0.0f},
        {"border on at size 0: no border", false, 1, 0.0f, 251, 0.0f, 0.0f},
        {"text inside", false, 1, 0.06f, 200, 1.0f, 1.0f},
        // With the sheet's mask rectangle in the middle, pixel 303 lies at rectX 1.035.
        {"border off: the rectangle ends at 1", true, 0, 0.06f, 303, 0.0f, 0.0f},
        {"border on at size 6: the rectangle reaches 1.075", true, 1, 0.06f, 303, 1.0f, 1.0f},
        {"border on at size 6: not beyond it", true, 1, 0.06f, 320, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        if (c.solid) {
            layer.Uniform(kSize, kSize, white);
            seq.Publish({0.25f, 0.75f, 0.25f, 0.75f});
        } else {
            MakeSubject(clear, white);
            seq.Publish({0, 1, 0, 1});
        }
        auto ctx = MakeContext(seq, &layer.world, kSize, kSize, kSourceText);
        ctx->info.borderEnabled = c.border;
        ctx->info.borderSize = c.borderSize;
        // The rectangle grows by 1.25 times the border size: 0.06 gives 1.075. rectX counts from
        // the rectangle's centre in half widths, so pixel 303 lies at (303.5 / 400 - 0.5) / 0.25 =
        // 1.035, outside the plain limit of 1 but inside 1.075, while pixel 320 lies at 1.205.
        ctx->borderScale = c.border != 0 ? 1.0f + 1.25f * c.borderSize : 1.0f;
        ctx->borderScaleInverse = 1.0f / ctx->borderScale;
        // Size 6 gives 0.06 * 0.018 + 0.006 = 0.00708, or 2.8 pixels. Size 0 still leaves 0.006,
        // or 2.4 pixels, so the missing paper in that row has to come from the border size itself
        // and not from a zero width.
        ctx->borderWidthX = ctx->borderWidthY = c.borderSize * 0.018f + 0.006f;
        const RGBA p = BuildPixel(ctx.get(), c.x, 200);
        EXPECT_NEAR(p.a, c.wantAlpha, 0.05f) << c.what;
        if (c.wantAlpha > 0.0f) {
            EXPECT_NEAR(p.r, c.wantGrey, 2 * kByte) << c.what;
            EXPECT_NEAR(p.b, c.wantGrey, 2 * kByte) << c.what;
        }
    }
}

TEST(BuildPixel, NeutralColoursAndSwitchesSkipTheirWork) {
    TestSequence seq;
    seq.paper.Uniform(4, 4, RGBA{1, 0, 0, 1});
    // Refills the photo and publishes again before building a context, so a change to the paper
    // picture has to be made ahead of the call.
    auto base = [&](bool photo) {
        seq.frame.Uniform(4, 4, photo ? RGBA{0.8f, 0.2f, 0.1f, 1} : RGBA{0, 0, 0, 0});
        seq.Publish({0, 1, 0, 1});
        return MakeContext(seq, nullptr, 64, 36);
    };

    // The paper fill is the paper's grey, not its colour.
    auto ctx = base(false);
    const float luma = Luma(1.0f, 0.0f, 0.0f);
    ExpectRGBA(BuildPixel(ctx.get(), 32, 18), RGBA{luma, luma, luma, 1}, 1e-5f, "neutral paper fill");

    // Neutral means the frame photo keeps its own colour, whatever the record says.
    ctx = base(true);
    // The hue changes while paperColorNeutral stays set, so the photo must come through unaltered;
    // clearing that flag alone then brings the hue turn in.
    ctx->info.paperHue = 120.0f;
    const RGBA photo{Stored(seq.frame, 0), Stored(seq.frame, 1), Stored(seq.frame, 2), 1};
    ExpectRGBA(BuildPixel(ctx.get(), 32, 18), photo, 1e-6f, "neutral photo");
    ctx->paperColorNeutral = false;
    const RGBA shifted = BuildPixel(ctx.get(), 32, 18);
    EXPECT_GT(shifted.g, shifted.r) << "a hue turn of 120 degrees makes the reddish photo green";

    // The texture multiplies only when it is active.
    TestWorld white;
    white.Uniform(64, 36, RGBA{1, 1, 1, 1});
    seq.paper.Uniform(4, 4, RGBA{0.6f, 0.6f, 0.6f, 1});
    ctx = base(false);
    ctx->input = &white.world;
    // Switch, setting and strength are all on here, but textureActive is not, and the layer must
    // stay white: the multiplication depends on that one flag.
    ctx->textureOn = true;
    ctx->info.textureEnabled = 1;
    ctx->textureAmount = 1.0f;
    ExpectRGBA(BuildPixel(ctx.get(), 32, 18), RGBA{1, 1, 1, 1}, 1e-6f, "texture off");
    ctx->textureActive = true;
    const float grey = Stored(seq.paper, 0);
    ExpectRGBA(BuildPixel(ctx.get(), 32, 18), RGBA{grey, grey, grey, 1}, 1e-5f, "texture on");
    ctx->textureAmount = 0.5f;
    // The strength blends between no change and the paper's grey: for a paper of 0.6 that is 0.5 +
    // 0.5 * 0.6 = 0.8.
    const float half = 0.5f + 0.5f * grey;
    ExpectRGBA(BuildPixel(ctx.get(), 32, 18), RGBA{half, half, half, 1}, 1e-5f, "texture at half strength");
}

TEST(BuildPixel, ShakeMovesTheSheetExceptInExplodeBlocks) {
    TestSequence seq;
    seq.frame.Fill(16, 9, [](int x, int y) { return RGBA{x / 15.0f, y / 8.0f, 0.5f, 1}; });
    seq.Publish({0, 1, 0, 1});
    TestWorld layer;
    layer.Fill(64, 36, [](int x, int) { return RGBA{0, 0, x / 63.0f, 1}; });

    for (int mode : {kSourceStandard, kSourceAlphaChannel}) {
        auto shaken = MakeContext(seq, &layer.world, 64, 36, mode);
        shaken->shakeOffsetX = 0.25f;
        shaken->shakeOffsetY = -0.1f;
        auto placed = MakeContext(seq, &layer.world, 64, 36, mode);
        placed->info.positionX = 0.25f;
        placed->info.positionY = -0.1f;
        auto still = MakeContext(seq, &layer.world, 64, 36, mode);
        for (int x = 0; x < 64; x += 7) {
            for (int y = 0; y < 36; y += 5) {
                const RGBA a = BuildPixel(shaken.get(), x, y);
                ExpectRGBA(a, BuildPixel(placed.get(), x, y), 1e-6f, "shake adds to the position");
            }
        }
        // Without this check the comparison above would also pass if shake and position were both
        // ignored.
        EXPECT_NE(BuildPixel(shaken.get(), 10, 10).r, BuildPixel(still.get(), 10, 10).r);

        if (mode == kSourceAlphaChannel) {
            // Explode Blocks: the whole-frame shake is not applied.
            pwtest::LayOutBlocks(shaken.get(), 6, 1.0f);
            // Both contexts now hold the same blocks, and only shaken still carries offsets; the
            // tolerance of 0 below demands identical pixels.
            pwtest::LayOutBlocks(still.get(), 6, 1.0f);
            for (int x = 0; x < 64; x += 7) {
                for (int y = 0; y < 36; y += 5) {
                    ExpectRGBA(BuildPixel(shaken.get(), x, y), BuildPixel(still.get(), x, y), 0.0f,
                               "no shake in explode mode");
                }
            }
        }
    }
}

class Explode : public ::testing::Test {
protected:
    void SetUp() override {
        // Red on the left half, blue on the right: where the media comes from shows in its colour.
        layer.Fill(64, 64, [](int x, int) { return x < 32 ? RGBA{1, 0, 0, 1} : RGBA{0, 0, 1, 1}; });
        ctx = MakeContext(seq, &layer.world, 64, 64, kSourceAlphaChannel);
        ctx->info.assembleStyle = kAssembleExplodeBlocks;
        // The bounds are stored as low, high, low, high and here span the whole layer. mediaRect
        // points into the context itself, which works because the context stays at one heap
        // address for the whole test.
        ctx->contentBounds[0] = ctx->contentBounds[2] = 0.0f;
        ctx->contentBounds[1] = ctx->contentBounds[3] = 1.0f;
        ctx->mediaRect = &ctx->contentBounds;
    }
    TestSequence seq;
    TestWorld layer;
    std::unique_ptr<RenderContext> ctx;
};

TEST_F(Explode, SettledHomeBlockShowsOnlyTheMediaAtItsFinalPlace) {
    seq.frame.Uniform(4, 4, RGBA{0.2f, 0.9f, 0.2f, 1});  // would cover everything if it were drawn
    seq.Publish({0, 1, 0, 1});
    ctx->textureActive = true;
    ctx->textureAmount = 1.0f;
    ctx->shadowActive = true;
    ctx->shadowAmount = 1.0f;
    // The last argument sets how far the blocks have settled: at 1 they sit at home in full
    // colour, and the photo, texture and shadow switched on above must leave no trace.
    pwtest::LayOutBlocks(ctx.get(), 6, 1.0f);
    ExpectRGBA(BuildPixel(ctx.get(), 10, 30), RGBA{1, 0, 0, 1}, 1e-6f, "left half");
    ExpectRGBA(BuildPixel(ctx.get(), 50, 30), RGBA{0, 0, 1, 1}, 1e-6f, "right half");
}

TEST_F(Explode, DisplacedBlockCarriesItsHomeMediaShaded) {
    // At 0 the blocks are still at home but shaded to 0.75 of their colour. Block 0 is then moved
    // to (0.7, 0.6) of the 64 x 64 frame, about pixel (44.8, 38.4), which is why (44, 38) is
    // probed.
    pwtest::LayOutBlocks(ctx.get(), 6, 0.0f);
    // Block 0 comes from the red top-left corner and flies to the blue right half.
    pwtest::DisplaceBlock(ctx.get(), 0, 0.7f, 0.6f, 0.0f);
    ExpectRGBA(BuildPixel(ctx.get(), 44, 38), RGBA{0.75f, 0, 0, 1}, 1e-6f, "carried and darkened");
    // Block 6's home lies in the blue half and it stays there, equally unsettled.
    ExpectRGBA(BuildPixel(ctx.get(), 44, 20), RGBA{0, 0, 0.75f, 1}, 1e-6f, "unsettled at home");
    // Where block 0 left a hole nothing covers the point.
    ExpectRGBA(BuildPixel(ctx.get(), 6, 4), RGBA{0, 0, 0, 0}, 1e-6f, "hole");
}

TEST(BuildPixel, MissingSequencePassesTheLayerThrough) {
    TestWorld layer;
    // Premultiplied on the way in; the pass-through divides the colour back out.
    layer.Fill(64, 36, [](int x, int) { return RGBA{(x + 0.5f) / 64.0f, 0.25f, 1.0f, 0.5f}; });
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. It takes both
        // objects since some rows clear a pointer in the context and others set the state of the
        // cache.
        void (*breakIt)(RenderContext*, RectSequenceCache*);
    };
    const Case cases[] = {
        {"no sequence", [](RenderContext* c, RectSequenceCache*) { c->sequence = nullptr; }},
        {"not loaded yet", [](RenderContext*, RectSequenceCache* s) { s->state = 0; }},
        {"failed", [](RenderContext*, RectSequenceCache* s) { s->state = -1; }},
        {"no frame image", [](RenderContext* c, RectSequenceCache*) { c->frameImage = nullptr; }},
        {"no mask image", [](RenderContext* c, RectSequenceCache*) { c->maskImage = nullptr; }},
        {"no frame rectangle", [](RenderContext* c, RectSequenceCache*) { c->frameRect = nullptr; }},
    };
    for (const Case& c : cases) {
        // Sequence and context are new for each row, because the row damages one of them.
        TestSequence seq;
        auto ctx = MakeContext(seq, &layer.world, 64, 36);
        c.breakIt(ctx.get(), seq.cache.get());
        for (int x : {0, 17, 63}) {
            // Pixel centres: the red ramp read back at (x + 0.5) / 64, within the 8-bit steps.
            ExpectRGBA(BuildPixel(ctx.get(), x, 9), RGBA{(x + 0.5f) / 64.0f, 0.25f, 1.0f, 0.5f}, 3 * kByte,
                       c.what);
        }
        ctx->input = nullptr;
        ExpectRGBA(BuildPixel(ctx.get(), 5, 5), RGBA{0, 0, 0, 0}, 0.0f, c.what);
        ctx->input = &layer.world;
        // The platform that draws nothing without its paper (the macOS bundle).
        ctx->missingSequenceShowsLayer = false;
        for (int x : {0, 17, 63}) ExpectRGBA(BuildPixel(ctx.get(), x, 9), RGBA{0, 0, 0, 0}, 0.0f, c.what);
        ctx->missingSequenceShowsLayer = true;
        // The layer is available and the switch is back on, so the empty result comes from the
        // zero width, which leaves no position to sample at.
        ctx->info.outputWidth = 0;
        ExpectRGBA(BuildPixel(ctx.get(), 5, 5), RGBA{0, 0, 0, 0}, 0.0f, c.what);
    }
    EXPECT_EQ(BuildPixel(nullptr, 0, 0).a, 0.0f);
}

TEST(BuildPixel, ValuesThatAreNotNumbersStayContained) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    TestWorld layer;
    // The layer is clear where x + y is a multiple of 3. The probes below step by 3 on both axes,
    // so their own coordinates fall on clear pixels with opaque neighbours, close to alpha edges.
    layer.Fill(32, 18, [](int x, int y) {
        return RGBA{x / 31.0f, y / 17.0f, 0.3f, (x + y) % 3 ? 1.0f : 0.0f};
    });
    struct Case {
        const char* what;
        void (*spoil)(RenderContext*, float);
        float value;
    };
    const Case cases[] = {
        {"size", [](RenderContext* c, float v) { c->info.size = v; }, nan},
        {"layer aspect", [](RenderContext* c, float v) { c->layerAspect = v; }, nan},
        {"position", [](RenderContext* c, float v) { c->info.positionX = v; }, inf},
        {"rotation", [](RenderContext* c, float v) { c->cosBaseAngle = v; }, nan},
        {"media size", [](RenderContext* c, float v) { c->info.mediaSize = v; }, nan},
        {"media position", [](RenderContext* c, float v) { c->info.mediaPositionY = v; }, -inf},
        {"border scale", [](RenderContext* c, float v) { c->borderScaleInverse = v; }, nan},
        {"border width", [](RenderContext* c, float v) { c->borderWidthX = v; }, nan},
        {"mix", [](RenderContext* c, float v) { c->mixAmount = v; }, nan},
        {"block position", [](RenderContext* c, float v) { c->blocks[5].posX = v; }, nan},
        {"block home", [](RenderContext* c, float v) { c->blocks[9].homeY = v; }, inf},
    };
    // 11 rows, 4 source modes and explode on or off make 88 contexts, each probed at 11 x 6
    // pixels.
    for (const Case& c : cases) {
        for (int mode : {kSourceStandard, kSourceGreenScreen, kSourceAlphaChannel, kSourceText}) {
            for (bool explode : {false, true}) {
                TestSequence seq;
                auto ctx = MakeContext(seq, &layer.world, 32, 18, mode);
                ctx->shadowActive = true;
                ctx->shadowAmount = 1.0f;
                ctx->textureActive = true;
                ctx->textureAmount = 1.0f;
                if (explode) pwtest::LayOutBlocks(ctx.get(), 6, 0.3f);
                // The bad value goes in last, so that no setup step can overwrite it.
                c.spoil(ctx.get(), c.value);
                for (int y = 0; y < 18; y += 3) {
                    for (int x = 0; x < 32; x += 3) {
                        const RGBA p = BuildPixel(ctx.get(), x, y);
                        for (float ch : {p.r, p.g, p.b, p.a}) {
                            // NaN may come through, but an infinity or a finite value outside 0 to
                            // 1 fails. NaN needs its own test because range comparisons with it
                            // are false.
                            ASSERT_TRUE(std::isnan(ch) || (ch >= 0.0f && ch <= 1.0f))
                                << c.what << " mode " << mode;
                        }
                    }
                }
            }
        }
    }
}

TEST(BuildPixel, ThreadsSeeTheSameFrame) {
    TestSequence seq;
    seq.frame.Fill(16, 9, [](int x, int y) {
        return RGBA{0.5f, 0.4f, 0.3f, (x + y) % 4 == 0 ? 1.0f : 0.0f};
    });
    seq.Publish({0.1f, 0.9f, 0.1f, 0.9f});
    TestWorld layer;
    layer.Fill(64, 36, [](int x, int y) {
        return RGBA{x / 63.0f, y / 35.0f, 0, x > 10 && x < 50 ? 1.0f : 0.0f};
    });
    auto ctx = MakeContext(seq, &layer.world, 64, 36, kSourceAlphaChannel);
    ctx->shadowActive = true;
    ctx->shadowAmount = 0.8f;
    pwtest::LayOutBlocks(ctx.get(), 6, 0.5f);
    pwtest::DisplaceBlock(ctx.get(), 10, 0.3f, 0.8f, 0.4f);

    std::vector<RGBA> serial(64 * 36), parallel(64 * 36);
    for (int i = 0; i < 64 * 36; ++i) serial[i] = BuildPixel(ctx.get(), i % 64, i / 64);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // Worker t takes pixels t, t + 4, t + 8 and so on, 576 of the 2304. No two workers write
        // the same element, so the vector needs no lock, and neighbouring pixels are built on
        // different threads while all of them read one context.
        workers.emplace_back([&, t] {
            for (int i = t; i < 64 * 36; i += 4) parallel[i] = BuildPixel(ctx.get(), i % 64, i / 64);
        });
    }
    for (std::thread& w : workers) w.join();
    for (int i = 0; i < 64 * 36; ++i) {
        // Bytes are compared, not values: the two runs must agree to the last bit, and a NaN
        // matches an identical NaN, which == would not allow.
        ASSERT_EQ(std::memcmp(&serial[i], &parallel[i], sizeof(RGBA)), 0) << "pixel " << i;
    }
}

}  // namespace
