// Whole frames on small synthetic layers, one per source mode, checked by what must show
// where: the layer where it belongs (so a swapped axis or a wrong sampler shows), the paper
// photo, mask, fill and border each in their own region.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assets/rect_sequence.h"
#include "compositor/pixel_builder.h"
#include "compositor_fixtures.h"
#include "context/prepare.h"

namespace {

using pwtest::TestImage;
using pwtest::TestSequence;
using pwtest::TestWorld;

constexpr int kW = 64;
constexpr int kH = 36;
constexpr float kByte = 1.0f / 255.0f;

std::vector<RGBA> Render(const RenderContext* ctx) {
    std::vector<RGBA> out(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) out[y * kW + x] = BuildPixel(ctx, x, y);
    return out;
}

bool Near(const RGBA& a, const RGBA& b, float tol) {
    return std::fabs(a.r - b.r) <= tol && std::fabs(a.g - b.g) <= tol && std::fabs(a.b - b.b) <= tol &&
           std::fabs(a.a - b.a) <= tol;
}

std::string Show(const RGBA& c) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // "literal" + std::string temporaries.
    std::string text = "(";
    for (const float v : {c.r, c.g, c.b, c.a}) {
        if (text.size() > 1) text += ", ";
        text += std::to_string(v);
    }
    text += ')';
    return text;
}

// The layer: red grows to the right, green downwards, so any mix-up of axes or a shift shows.
RGBA Ramp(int x, int y) {
    return RGBA{x / 63.0f, y / 35.0f, 0.5f, 1.0f};
}

TEST(Frame, StandardShowsLayerPhotoAndMaskEachInPlace) {
    TestSequence seq;
    // Photo 32 x 18: opaque blue in its top-left 8 x 4 texels, clear elsewhere.
    seq.frame.Fill(32, 18, [](int x, int y) { return x < 8 && y < 4 ? RGBA{0, 0, 1, 1} : RGBA{0, 0, 0, 0}; });
    // Mask 16 x 9: the right quarter is closed.
    seq.mask.Fill(16, 9, [](int x, int) { return x < 12 ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 0}; });
    seq.Publish({0, 1, 0, 1});
    TestWorld layer;
    layer.Fill(kW, kH, Ramp);
    auto ctx = pwtest::MakeContext(seq, &layer.world, kW, kH);
    const std::vector<RGBA> f = Render(ctx.get());

    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const RGBA p = f[y * kW + x];
            if (x < 14 && y < 6) {
                ASSERT_TRUE(Near(p, RGBA{0, 0, 1, 1}, kByte))
                    << "photo at " << x << "," << y << " " << Show(p);
            } else if (x >= 52) {
                ASSERT_EQ(p.a, 0.0f) << "masked at " << x << "," << y << " " << Show(p);
            } else if (x >= 18 && x < 46 && y >= 8) {
                // Nearest layer pixel of the same place: within one step of the ramp.
                ASSERT_NEAR(p.r, x / 63.0f, 1.0f / 63.0f + kByte) << x << "," << y;
                ASSERT_NEAR(p.g, y / 35.0f, 1.0f / 35.0f + kByte) << x << "," << y;
                ASSERT_NEAR(p.a, 1.0f, 1e-6f) << x << "," << y;
            }
        }
    }
}

TEST(Frame, StandardBorderIsPaperAroundTheMediaRectangle) {
    TestSequence seq;
    seq.Publish({0.2f, 0.8f, 0.2f, 0.8f});
    TestWorld layer;
    layer.Fill(kW, kH, Ramp);
    auto ctx = pwtest::MakeContext(seq, &layer.world, kW, kH);
    ctx->info.borderEnabled = 1;
    ctx->borderScale = 1.25f;  // the paper reaches 1.25 times the media rectangle
    ctx->borderScaleInverse = 0.8f;
    const std::vector<RGBA> f = Render(ctx.get());
    const float grey = seq.paper.bytes[0] / 255.0f;
    const RGBA paper{grey, grey, grey, 1};

    // Along the middle row: nothing, paper, media, paper, nothing.
    const int y = 18;
    for (int x : {0, 4, 59, 63}) EXPECT_EQ(f[y * kW + x].a, 0.0f) << "outside at " << x;
    for (int x : {9, 10, 11, 52, 53, 54}) EXPECT_TRUE(Near(f[y * kW + x], paper, kByte)) << "paper at " << x;
    for (int x : {14, 32, 48}) {
        // The media rectangle (0.2 .. 0.8 of the layer) fills 0.2 .. 0.8 of the sheet.
        EXPECT_NEAR(f[y * kW + x].r, x / 63.0f, 1.0f / 63.0f + kByte) << "media at " << x;
        EXPECT_NEAR(f[y * kW + x].a, 1.0f, 1e-6f);
    }
    // The same vertically: rows 5 and 6 are paper above the media, row 2 is outside.
    EXPECT_TRUE(Near(f[5 * kW + 32], paper, kByte));
    EXPECT_TRUE(Near(f[6 * kW + 32], paper, kByte));
    EXPECT_EQ(f[2 * kW + 32].a, 0.0f);
    EXPECT_NEAR(f[10 * kW + 32].g, 10 / 35.0f, 1.0f / 35.0f + kByte);
}

TEST(Frame, GreenScreenKeysTheBackgroundAndBordersTheSubject) {
    TestSequence seq;
    TestWorld layer;
    // A red subject 24 x 16 on green.
    layer.Fill(kW, kH, [](int x, int y) {
        return x >= 20 && x < 44 && y >= 10 && y < 26 ? RGBA{1, 0, 0, 1} : RGBA{0, 1, 0, 1};
    });
    auto ctx = pwtest::MakeContext(seq, &layer.world, kW, kH, kSourceGreenScreen);
    ctx->info.borderSize = 1.0f;
    ctx->borderWidthX = ctx->borderWidthY = 0.024f;  // 1.5 columns, 0.84 rows of this layer
    const std::vector<RGBA> f = Render(ctx.get());
    const float grey = seq.paper.bytes[0] / 255.0f;
    const RGBA paper{grey, grey, grey, 1};

    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const RGBA p = f[y * kW + x];
            const bool subject = x >= 21 && x < 43 && y >= 11 && y < 25;
            const bool far = x < 17 || x > 46 || y < 8 || y > 27;
            if (subject) {
                ASSERT_TRUE(Near(p, RGBA{1, 0, 0, 1}, kByte)) << x << "," << y << " " << Show(p);
            }
            if (far) {
                ASSERT_EQ(p.a, 0.0f) << x << "," << y << " " << Show(p);
            }
        }
    }
    // The border is wider across than down, as the layer is: two columns right, one row above.
    EXPECT_TRUE(Near(f[18 * kW + 44], paper, kByte)) << Show(f[18 * kW + 44]);
    EXPECT_TRUE(Near(f[18 * kW + 45], paper, kByte)) << Show(f[18 * kW + 45]);
    EXPECT_EQ(f[18 * kW + 46].a, 0.0f);
    EXPECT_TRUE(Near(f[9 * kW + 30], paper, kByte)) << Show(f[9 * kW + 30]);
    EXPECT_EQ(f[8 * kW + 30].a, 0.0f);
}

// Frames prepared by the real preparation, from a one-picture-per-slot sequence in the
// process-wide record (already loaded, so nothing is read from disk).
class PreparedFrame : public ::testing::Test {
protected:
    void SetUp() override {
        frame.Uniform(16, 9, RGBA{0, 0, 0, 0});
        lastFrame.Uniform(16, 9, RGBA{0.6f, 0.1f, 0.8f, 1});  // a purple photo in the last slot only
        mask.Uniform(16, 9, RGBA{1, 1, 1, 1});
        paper.Uniform(8, 8, RGBA{0.6f, 0.6f, 0.6f, 1});
        UseMaskRect({0, 1, 0, 1});
    }
    void UseMaskRect(std::array<float, 4> rect) {
        RectSequenceCache& s = g_rect_sequence;
        s.state = 1;
        s.frameCount = 8;
        for (int i = 0; i < 8; ++i) {
            s.frames[i] = i == 7 ? lastFrame.image : frame.image;
            s.masks[i] = mask.image;
            for (int k = 0; k < 4; ++k) s.maskRects[i][k] = rect[k];
        }
        for (int k = 0; k < 4; ++k) s.largestMaskRect[k] = rect[k];
        s.paper = paper.image;
    }
    std::unique_ptr<RenderContext> Prepare(int sourceMode, int assembleStyle, float unfold) {
        auto ctx = std::make_unique<RenderContext>();
        PleatwiseInfo& i = ctx->info;
        i.sourceMode = sourceMode;
        i.size = 1.0f;
        i.mediaSize = 1.0f;
        i.paperBlendMode = kBlendNormal;
        i.paperBlend = 1.0f;
        i.unfoldAmount = unfold;
        i.assembleStyle = assembleStyle;
        i.animationMode = kAnimOff;
        i.frameHold = 3;
        i.zoomAnimation = 1.0f;
        i.borderEnabled = 1;
        i.borderSize = 0.5f;
        i.keyColorG = 1.0f;
        i.threshold = 0.3f;
        i.softness = 0.2f;
        i.paperSaturation = 1.0f;
        i.overallMix = 1.0f;
        i.outputWidth = kW;
        i.outputHeight = kH;
        i.timeStep = 1;
        ctx->input = &layer.world;
        ctx->pixelFormat = PF_PixelFormat_ARGB32;
        PrepareRenderContext(ctx.get());
        return ctx;
    }
    TestImage frame, lastFrame, mask, paper;
    TestWorld layer;
};

TEST_F(PreparedFrame, AlphaChannelFitsItsOpaqueContentToTheMask) {
    // Transparent layer with an opaque blue block off its centre, red in the block's top-left
    // corner and a hole in its middle.
    layer.Fill(kW, kH, [](int x, int y) {
        if (x < 4 || x >= 36 || y < 3 || y >= 21) return RGBA{0, 0, 0, 0};
        if (x >= 16 && x < 24 && y >= 9 && y < 15) return RGBA{0, 0, 0, 0};
        return x < 12 && y < 8 ? RGBA{1, 0, 0, 1} : RGBA{0, 0, 1, 1};
    });
    UseMaskRect({0.25f, 0.75f, 0.25f, 0.75f});
    auto ctx = Prepare(kSourceAlphaChannel, kAssemblePaperUnfold, 0.0f);
    ASSERT_EQ(ctx->mediaRect, &ctx->contentBounds);
    const std::vector<RGBA> f = Render(ctx.get());
    const float grey = paper.bytes[0] / 255.0f;
    const RGBA paperGrey{grey, grey, grey, 1};

    // The content fills the mask rectangle, the middle half of the frame, nearly one to one:
    // red top-left, blue elsewhere, nothing outside the rectangle.
    EXPECT_TRUE(Near(f[11 * kW + 18], RGBA{1, 0, 0, 1}, kByte)) << Show(f[11 * kW + 18]);
    for (int i : {24 * kW + 45, 11 * kW + 45, 24 * kW + 18, 11 * kW + 26}) {
        EXPECT_TRUE(Near(f[i], RGBA{0, 0, 1, 1}, kByte)) << i << " " << Show(f[i]);
    }
    for (int x : {0, 5, 13, 50, 58, 63}) EXPECT_EQ(f[18 * kW + x].a, 0.0f) << x;
    for (int y : {0, 3, 32, 35}) EXPECT_EQ(f[y * kW + 32].a, 0.0f) << y;
    // The hole's rim is bordered with paper (about one layer pixel wide); its middle is clear.
    EXPECT_TRUE(Near(f[18 * kW + 28], paperGrey, kByte)) << Show(f[18 * kW + 28]);
    EXPECT_TRUE(Near(f[18 * kW + 35], paperGrey, kByte)) << Show(f[18 * kW + 35]);
    EXPECT_EQ(f[18 * kW + 32].a, 0.0f) << Show(f[18 * kW + 32]);
}

TEST_F(PreparedFrame, TextIsBorderedOnlyWithBorderOn) {
    // Two white bars, 8 pixels apart, on a transparent layer.
    layer.Fill(kW, kH, [](int x, int y) {
        const bool bar = y >= 10 && y < 26 && ((x >= 20 && x < 28) || (x >= 36 && x < 44));
        return bar ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 0};
    });
    UseMaskRect({0.25f, 0.75f, 0.25f, 0.75f});
    auto on = Prepare(kSourceText, kAssemblePaperUnfold, 0.0f);
    const std::vector<RGBA> bordered = Render(on.get());
    auto off = Prepare(kSourceText, kAssemblePaperUnfold, 0.0f);
    off->info.borderEnabled = 0;
    off->borderScale = off->borderScaleInverse = 1.0f;
    const std::vector<RGBA> plain = Render(off.get());

    int white = 0, grown = 0;
    for (int i = 0; i < kW * kH; ++i) {
        const int x = i % kW, y = i / kW;
        if (Near(plain[i], RGBA{1, 1, 1, 1}, kByte)) ++white;
        // Without the border the text is white wherever it shows: no paper anywhere.
        if (plain[i].a > 0.01f) {
            ASSERT_GT(plain[i].r, 1.0f - kByte) << x << "," << y;
        }
        ASSERT_LE(plain[i].a, bordered[i].a + kByte) << x << "," << y;
        if (bordered[i].a > plain[i].a + 0.2f) {
            ++grown;
            // What the border adds is paper, and only next to the bars (which span 16 .. 48 of
            // the frame across and 9 .. 27 down).
            EXPECT_LT(bordered[i].r, 0.99f) << x << "," << y;
            EXPECT_TRUE(x >= 13 && x < 51 && y >= 6 && y < 30) << x << "," << y;
        }
    }
    EXPECT_GT(white, 100);
    EXPECT_GT(grown, 30) << "the border shows around the bars";
    // The bars keep their gap in the middle of the frame.
    EXPECT_EQ(plain[18 * kW + 32].a, 0.0f);
}

TEST_F(PreparedFrame, ExplodeBlocksHoldsTheOpenFrameAndShadesBlocksInFlight) {
    layer.Fill(kW, kH, [](int x, int y) {
        return x >= 12 && x < 52 && y >= 6 && y < 30 ? RGBA{1, 0, 0, 1} : RGBA{0, 1, 0, 1};
    });
    // Unfold Amount 7 shows the last slot (the purple photo) and scatters every block.
    auto paperUnfold = Prepare(kSourceGreenScreen, kAssemblePaperUnfold, 7.0f);
    auto explode = Prepare(kSourceGreenScreen, kAssembleExplodeBlocks, 7.0f);
    ASSERT_FALSE(paperUnfold->blocksReady);
    ASSERT_TRUE(explode->blocksReady);
    const std::vector<RGBA> a = Render(paperUnfold.get());
    const std::vector<RGBA> b = Render(explode.get());

    auto purple = [](const RGBA& p) { return p.a > 0.5f && p.b > 0.6f && p.r > 0.5f; };
    int purpleInUnfold = 0, purpleInExplode = 0, unshadedRed = 0, shadedRed = 0;
    for (int i = 0; i < kW * kH; ++i) {
        if (purple(a[i])) ++purpleInUnfold;
        if (purple(b[i])) ++purpleInExplode;
        if (Near(b[i], RGBA{1, 0, 0, 1}, kByte)) ++unshadedRed;
        if (Near(b[i], RGBA{0.75f, 0, 0, 1}, kByte)) ++shadedRed;
    }
    EXPECT_GT(purpleInUnfold, 100) << "Paper Unfold shows the photo of its current frame";
    EXPECT_EQ(purpleInExplode, 0) << "Explode Blocks holds the first frame";
    EXPECT_EQ(unshadedRed, 0) << "every block is in flight";
    EXPECT_GT(shadedRed, 50) << "the blocks carry the subject, darkened";
}

}  // namespace
