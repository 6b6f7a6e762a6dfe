// Preparing the render context: the measurements of the input, the sequence and frame
// chosen, the derived amounts and switches, and the fit of the paper.
#include "context/prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "assets/rect_sequence.h"
#include "context/timeline.h"
#include "context_fixtures.h"

namespace {

// Fills both process-wide sequences with small synthetic pictures marked as loaded, so
// the once-only loader leaves them alone and no picture file is ever read.
class SyntheticSequences : public ::testing::Environment {
public:
    // Runs once before the first test. The sizes return in the expectations below: 8 frames with a
    // 4x2 paper give a last slot of 7 and a paper aspect of 2, while 14 frames with a 3x3 paper
    // give 13 and 1.
    void SetUp() override {
        Fill(&g_rect_sequence, 8, 4, 2);
        Fill(&g_rect_sequence_2, 14, 3, 3);
    }
    void TearDown() override {
        Release(&g_rect_sequence);
        Release(&g_rect_sequence_2);
    }

private:
    // The caller owns the returned pixels, four bytes for each. They come from malloc because
    // Release hands them to free.
    static CachedImage Image(uint64_t w, uint64_t h, uint8_t value) {
        CachedImage img{w, h, static_cast<uint8_t*>(std::malloc(w * h * 4))};
        std::memset(img.pixels, value, w * h * 4);
        return img;
    }
    // Gives each frame its own picture value and mask rectangle, so a mix-up between frames is
    // visible. Rectangles hold x min, x max, y min, y max and shrink by 0.01 a side per frame:
    // frame 5 has 0.15, 0.85, 0.25, 0.75.
    static void Fill(RectSequenceCache* seq, int frames, uint64_t paperW, uint64_t paperH) {
        seq->state = 1;
        seq->frameCount = frames;
        for (int i = 0; i < frames; ++i) {
            seq->frames[i] = Image(2, 2, static_cast<uint8_t>(i));
            seq->masks[i] = Image(2, 2, 255);
            const float f = static_cast<float>(i) * 0.01f;
            seq->maskRects[i][0] = 0.1f + f;
            seq->maskRects[i][1] = 0.9f - f;
            seq->maskRects[i][2] = 0.2f + f;
            seq->maskRects[i][3] = 0.8f - f;
        }
        seq->paper = Image(paperW, paperH, 200);
        seq->largestMaskRect[0] = 0.05f;
        seq->largestMaskRect[1] = 0.95f;
        seq->largestMaskRect[2] = 0.1f;
        seq->largestMaskRect[3] = 0.9f;
    }
    static void Release(RectSequenceCache* seq) {
        // This walks every slot, including those beyond frameCount. Their null pointers are
        // harmless because free(nullptr) does nothing.
        for (CachedImage& img : seq->frames) std::free(img.pixels);
        for (CachedImage& img : seq->masks) std::free(img.pixels);
        std::free(seq->paper.pixels);
        // Clearing the record after the frees leaves no dangling pixel pointers behind. The state
        // has to be written after this, or the memset would turn it into 0.
        std::memset(static_cast<void*>(seq), 0, sizeof *seq);
        seq->state = -1;
    }
};

// The variable exists to make the call run during static initialization, ahead of RUN_ALL_TESTS,
// as googletest requires. The framework takes ownership of the environment and deletes it.
const auto* const kSequences = ::testing::AddGlobalTestEnvironment(new SyntheticSequences);

// Each test starts with a zeroed context, default parameters and the sequences as the environment
// built them. The saved copies are shallow: they duplicate the pixel pointers, not the pixels, so
// restoring them frees and leaks nothing.
class Prepare : public ::testing::Test {
protected:
    void SetUp() override {
        saved1_ = std::make_unique<RectSequenceCache>(g_rect_sequence);
        saved2_ = std::make_unique<RectSequenceCache>(g_rect_sequence_2);
        ctx = ZeroContext();
        // A zeroed record is not the same as the defaults, so the parameters are set separately.
        // Tests that replace ctx halfway have to repeat both steps.
        ctx->info = DefaultInfo();
        ctx->pixelFormat = PF_PixelFormat_ARGB32;
    }
    // Tests may change what a sequence claims (frame count, state, paper size); the
    // pictures themselves stay owned by the environment.
    void TearDown() override {
        g_rect_sequence = *saved1_;
        g_rect_sequence_2 = *saved2_;
    }
    // Off mode shows the frame Unfold Amount names, whatever the time.
    void ShowFrame(int style, float unfold) {
        ctx->info.assembleStyle = style;
        ctx->info.animationMode = kAnimOff;
        ctx->info.unfoldAmount = unfold;
    }
    // Prepares the current context and may be called repeatedly on it, which is how several tests
    // look for results left over from an earlier run. The context borrows the layer, so the
    // TestWorld has to outlive any use of ctx->input. Without an input the pixel format stays as
    // it was.
    void Run(const TestWorld* input) {
        ctx->input = input ? input->World() : nullptr;
        if (input) ctx->pixelFormat = input->Format();
        PrepareRenderContext(ctx.get());
    }

    std::unique_ptr<RenderContext> ctx;

private:
    std::unique_ptr<RectSequenceCache> saved1_;
    std::unique_ptr<RectSequenceCache> saved2_;
};

// The values expected when no pixels could be measured: a square layer, whole-layer bounds and
// white text. Zero chroma shows that the key colour was not converted, since pure green would give
// -0.331264 and -0.418688.
void ExpectDefaultMeasurements(const RenderContext& c) {
    EXPECT_EQ(c.layerAspect, 1.0f);
    EXPECT_EQ(c.contentBounds[0], 0.0f);
    EXPECT_EQ(c.contentBounds[1], 1.0f);
    EXPECT_EQ(c.contentBounds[2], 0.0f);
    EXPECT_EQ(c.contentBounds[3], 1.0f);
    EXPECT_EQ(c.textColor.r, 1.0f);
    EXPECT_EQ(c.textColor.g, 1.0f);
    EXPECT_EQ(c.textColor.b, 1.0f);
    EXPECT_EQ(c.textColor.a, 1.0f);
    EXPECT_EQ(c.keyCb, 0.0f);
    EXPECT_EQ(c.keyCr, 0.0f);
    EXPECT_EQ(c.keyThresholdScaled, 0.015f);
    EXPECT_EQ(c.keySoftnessScaled, 0.02f);
}

TEST_F(Prepare, NullContextIsIgnored) {
    PrepareRenderContext(nullptr);
}

TEST_F(Prepare, WithoutAnInputTheMeasurementsKeepTheirDefaults) {
    // Text mode would normally scan the pixels for bounds and colour, so it shows that the missing
    // input stops that scan.
    ctx->info.sourceMode = kSourceText;
    Run(nullptr);
    ExpectDefaultMeasurements(*ctx);
    // An input of height 0 is treated the same.
    ctx = ZeroContext();
    ctx->info = DefaultInfo();
    ctx->info.sourceMode = kSourceAlphaChannel;
    // A height of 0 would leave the width-to-height ratio without a value, so it has to be caught
    // before the aspect is computed.
    TestWorld empty(4, 0, PF_PixelFormat_ARGB32);
    Run(&empty);
    ExpectDefaultMeasurements(*ctx);
    // Choosing the sequence does not depend on the input; it still happens when there is nothing
    // to measure.
    EXPECT_EQ(ctx->sequence, &g_rect_sequence);
}

// Style kAssemblePaperUnfold2 takes the second sequence; the others tried here, including the
// unknown 0 and 99, take the first. An unfold of 13 is therefore held at 7 in the first sequence
// but stays 13 in the second.
TEST_F(Prepare, SequenceAndFrameFollowTheStyle) {
    const struct {
        int style;
        float unfold;
        const RectSequenceCache* sequence;
        int slot;
        float paperAspect;
    } cases[] = {
        {kAssemblePaperUnfold, 5, &g_rect_sequence, 5, 2.0f},
        {kAssemblePaperUnfold, 13, &g_rect_sequence, 7, 2.0f},
        {kAssemblePaperUnfold2, 13, &g_rect_sequence_2, 13, 1.0f},
        {kAssemblePaperUnfold2, 0, &g_rect_sequence_2, 0, 1.0f},
        {kAssembleExplodeBlocks, 9, &g_rect_sequence, 7, 2.0f},
        {0, 3, &g_rect_sequence, 3, 2.0f},
        {99, 3, &g_rect_sequence, 3, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " unfold " << c.unfold);
        ctx = ZeroContext();
        ctx->info = DefaultInfo();
        ShowFrame(c.style, c.unfold);
        Run(nullptr);
        ASSERT_EQ(ctx->sequence, c.sequence);
        EXPECT_EQ(ctx->sequenceFrame, c.slot);
        // The addresses are compared, not the pictures: the context points into the shared
        // sequence and owns no copy, so the sequence has to stay in place while the context is
        // used.
        EXPECT_EQ(ctx->frameImage, &c.sequence->frames[c.slot]);
        EXPECT_EQ(ctx->maskImage, &c.sequence->masks[c.slot]);
        EXPECT_EQ(ctx->frameRect, &c.sequence->maskRects[c.slot]);
        EXPECT_EQ(ctx->mediaRect, &c.sequence->largestMaskRect);
        EXPECT_EQ(ctx->paperAspect, c.paperAspect);
    }
}

// The slot is the frame limited to 0 up to the smaller of count and kMaxSequenceFrames, less one.
// Frame 4 of 3 gives 2, and a count of 0 or below gives -1 for no slot. The INT_MIN and INT_MAX
// rows catch arithmetic that overflows before the limit is applied.
TEST(SelectSequenceSlot, StaysInsideTheFramesThereAre) {
    const struct {
        int frame, count, slot;
    } cases[] = {{0, 8, 0},       {5, 8, 5},       {7, 8, 7},    {8, 8, 7}, {-1, 8, 0},
                 {INT_MIN, 8, 0}, {INT_MAX, 8, 7}, {13, 14, 13}, {4, 3, 2}, {20, 99, kMaxSequenceFrames - 1},
                 {0, 0, -1},      {3, -2, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(SelectSequenceSlot(c.frame, c.count), c.slot) << c.frame << "/" << c.count;
}

// Two limits are at work. The frame number keeps the 7 chosen by the timeline, while the slot is
// cut to the frames present, here 4 of 0 to 4. Code that indexes the arrays with sequenceFrame
// directly would miss the second limit.
TEST_F(Prepare, AFrameBeyondTheSequenceShowsItsLastFrame) {
    g_rect_sequence.frameCount = 5;
    ShowFrame(kAssemblePaperUnfold, 7);
    Run(nullptr);
    EXPECT_EQ(ctx->sequenceFrame, 7);
    EXPECT_EQ(ctx->frameImage, &g_rect_sequence.frames[4]);
    EXPECT_EQ(ctx->frameRect, &g_rect_sequence.maskRects[4]);
}

TEST_F(Prepare, ACorruptFrameCountNeverIndexesPastTheRecord) {
    g_rect_sequence_2.frameCount = 1000;
    ShowFrame(kAssemblePaperUnfold2, 13);
    Run(nullptr);
    EXPECT_EQ(ctx->frameImage, &g_rect_sequence_2.frames[13]);
    // The context still holds pointers from the run above. With no frames the slot is -1, and the
    // second run has to reset them to null instead of leaving the old picture in place.
    g_rect_sequence_2.frameCount = 0;
    Run(nullptr);
    EXPECT_EQ(ctx->frameImage, nullptr);
    EXPECT_EQ(ctx->mediaRect, nullptr);
}

TEST_F(Prepare, AnUnloadedSequenceLeavesTheFramePointersNull) {
    g_rect_sequence.state = -1;
    // Alpha mode would otherwise point mediaRect at the content bounds. It has to be null here as
    // well, so a missing sequence takes priority over the source mode.
    ctx->info.sourceMode = kSourceAlphaChannel;
    TestWorld input(8, 4, PF_PixelFormat_ARGB32);
    // An opaque layer has whole-layer bounds, so its aspect stays 8 / 4 = 2.
    input.Fill(1, 1, 1, 1);
    Run(&input);
    EXPECT_EQ(ctx->sequence, &g_rect_sequence);
    EXPECT_EQ(ctx->frameImage, nullptr);
    EXPECT_EQ(ctx->maskImage, nullptr);
    EXPECT_EQ(ctx->frameRect, nullptr);
    EXPECT_EQ(ctx->mediaRect, nullptr);
    EXPECT_EQ(ctx->paperAspect, 1.0f);
    // The fit compares 1 with the layer's 2.
    EXPECT_EQ(ctx->fitScaleX, 1.0f);
    EXPECT_EQ(ctx->fitScaleY, 0.5f);
}

TEST_F(Prepare, MediaRectIsTheContentBoundsForAlphaAndText) {
    for (const int mode : {kSourceStandard, kSourceGreenScreen, kSourceAlphaChannel, kSourceText}) {
        ctx = ZeroContext();
        ctx->info = DefaultInfo();
        ctx->info.sourceMode = mode;
        TestWorld input(4, 4, PF_PixelFormat_ARGB32);
        // A single opaque pixel at column 1 of 4 gives bounds of 1 / (4 - 1) = 1/3, which cannot
        // be confused with the untouched default of 0.
        input.Set(1, 1, 1, 1, 1, 1);
        Run(&input);
        const bool bounds = mode == kSourceAlphaChannel || mode == kSourceText;
        EXPECT_EQ(ctx->useContentBounds, bounds) << mode;
        EXPECT_EQ(ctx->hasMatte, mode != kSourceStandard) << mode;
        EXPECT_EQ(ctx->isKeyedOrAlpha, mode == kSourceGreenScreen || mode == kSourceAlphaChannel) << mode;
        // In the bounds modes the pointer leads into the context itself, so a context copied byte
        // for byte would still refer to the original's bounds.
        EXPECT_EQ(ctx->mediaRect, bounds ? &ctx->contentBounds : &g_rect_sequence.largestMaskRect) << mode;
        EXPECT_EQ(ctx->contentBounds[0], bounds ? 1.0f / 3.0f : 0.0f) << mode;
    }
}

// Edges are pixel indices divided by the size less one, so the last column is exactly 1. The
// expected aspect is the layer's own aspect times the width of the bounds over their height.
struct BoundsCase {
    const char* name;
    int width, height;
    int x0, x1, y0, y1;  // opaque block, inclusive; x0 < 0 for none
    float xMin, xMax, yMin, yMax;
    float layerAspect;
};

// In "a block", columns 2 to 5 of 8 span 3/7 and rows 1 to 2 of 4 span 1/3, so the aspect is 2 *
// (3/7) / (1/3), about 2.57. A single row or column has no span to divide by, so the layer's plain
// aspect is kept. A width of 1 puts both x edges at 0 instead of dividing by 0.
const BoundsCase kBoundsCases[] = {
    {"fully transparent", 8, 4, -1, 0, 0, 0, 0, 1, 0, 1, 2.0f},
    {"a block", 8, 4, 2, 5, 1, 2, 2.0f / 7, 5.0f / 7, 1.0f / 3, 2.0f / 3, 2.0f * (3.0f / 7) / (1.0f / 3)},
    {"one column", 8, 4, 3, 3, 0, 3, 3.0f / 7, 3.0f / 7, 0, 1, 2.0f},
    {"one row", 8, 4, 0, 7, 2, 2, 0, 1, 2.0f / 3, 2.0f / 3, 2.0f},
    {"width 1", 1, 4, 0, 0, 1, 3, 0, 0, 1.0f / 3, 1, 0.25f},
    {"one pixel", 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f},
    {"everything", 5, 5, 0, 4, 0, 4, 0, 1, 0, 1, 1.0f},
};

TEST_F(Prepare, AlphaContentBoundsSetTheLayerAspect) {
    for (const BoundsCase& c : kBoundsCases) {
        SCOPED_TRACE(c.name);
        ctx = ZeroContext();
        ctx->info = DefaultInfo();
        ctx->info.sourceMode = kSourceAlphaChannel;
        TestWorld input(c.width, c.height, PF_PixelFormat_ARGB32);
        // The transparent case draws nothing and expects the whole layer back, not an empty
        // rectangle.
        if (c.x0 >= 0) {
            for (int y = c.y0; y <= c.y1; ++y)
                for (int x = c.x0; x <= c.x1; ++x) input.Set(x, y, 1, 0.5f, 0.5f, 0.5f);
        }
        Run(&input);
        EXPECT_FLOAT_EQ(ctx->contentBounds[0], c.xMin);
        EXPECT_FLOAT_EQ(ctx->contentBounds[1], c.xMax);
        EXPECT_FLOAT_EQ(ctx->contentBounds[2], c.yMin);
        EXPECT_FLOAT_EQ(ctx->contentBounds[3], c.yMax);
        EXPECT_FLOAT_EQ(ctx->layerAspect, c.layerAspect);
    }
    // Standard mode measures no bounds, even of a transparent layer.
    ctx = ZeroContext();
    ctx->info = DefaultInfo();
    TestWorld input(8, 4, PF_PixelFormat_ARGB32);
    input.Set(2, 2, 1, 1, 1, 1);
    Run(&input);
    EXPECT_EQ(ctx->contentBounds[0], 0.0f);
    EXPECT_EQ(ctx->contentBounds[1], 1.0f);
    EXPECT_EQ(ctx->layerAspect, 2.0f);
}

TEST(ComputeContentBounds, ReadsEveryFormatAndRowOrder) {
    for (const int format : kAllFormats) {
        for (const bool bottomUp : {false, true}) {
            // Padding makes a row longer than its pixels, so a reader that works out the stride
            // from the width instead of rowbytes would land on the wrong columns.
            for (const int pad : {0, 12}) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << format << std::dec << " bottomUp " << bottomUp << " pad " << pad);
                TestWorld w(7, 5, format, bottomUp, pad);
                // The left edge comes from this pixel and the right edge from the next, so one hit
                // is not enough to finish the scan. The second pixel is black, which shows that
                // coverage looks at alpha and not at colour.
                w.Set(1, 3, 0.5f, 0.2f, 0.2f, 0.2f);
                w.Set(4, 1, 1.0f, 0.0f, 0.0f, 0.0f);
                const ContentBounds b = ComputeContentBounds(w.World(), format);
                EXPECT_FLOAT_EQ(b.xMin, 1.0f / 6);
                EXPECT_FLOAT_EQ(b.xMax, 4.0f / 6);
                EXPECT_FLOAT_EQ(b.yMin, 1.0f / 4);
                EXPECT_FLOAT_EQ(b.yMax, 3.0f / 4);
            }
        }
    }
}

// The limit is strict, and these rows sit right beside it: 3/255 is 0.0118 and 2/255 is 0.0078,
// while 328/32768 is just above 0.01 and 327/32768 just below. Exactly 0.01 is not covered. NaN
// fails the comparison and so counts as uncovered, while infinity passes.
TEST(ComputeContentBounds, CoveredMeansAlphaAboveOnePercent) {
    const struct {
        int format;
        float alpha;
        bool covered;
    } cases[] = {
        {PF_PixelFormat_ARGB32, 3.0f / 255, true},
        {PF_PixelFormat_ARGB32, 2.0f / 255, false},
        {PF_PixelFormat_ARGB64, 328.0f / 32768, true},
        {PF_PixelFormat_ARGB64, 327.0f / 32768, false},
        {PF_PixelFormat_ARGB128, 0.0101f, true},
        {PF_PixelFormat_ARGB128, 0.01f, false},
        {PF_PixelFormat_ARGB128, 4.0f, true},
        {PF_PixelFormat_ARGB128, -1.0f, false},
        {PF_PixelFormat_ARGB128, std::numeric_limits<float>::quiet_NaN(), false},
        {PF_PixelFormat_ARGB128, std::numeric_limits<float>::infinity(), true},
    };
    for (const auto& c : cases) {
        TestWorld w(3, 3, c.format);
        // At column 2 and row 1 of 3x3 a covered pixel gives xMin 1 and yMax 0.5. The whole-layer
        // answer is 0 and 1, so the two outcomes cannot be mixed up.
        w.Set(2, 1, c.alpha, 0, 0, 0);
        const ContentBounds b = ComputeContentBounds(w.World(), c.format);
        EXPECT_EQ(b.xMin, c.covered ? 1.0f : 0.0f) << c.alpha;
        EXPECT_EQ(b.yMax, c.covered ? 0.5f : 1.0f) << c.alpha;
    }
}

// Each copied layer header spoils one property and still refers to the pixels of w, which have to
// outlive it. The opaque pixel would change the bounds if a spoiled header were read after all.
TEST(ComputeContentBounds, UnusableWorldsGiveTheWholeLayer) {
    TestWorld w(3, 3, PF_PixelFormat_ARGB32);
    w.Set(1, 1, 1, 1, 1, 1);
    PF_LayerDef noData = *w.World();
    noData.data = nullptr;
    PF_LayerDef noWidth = *w.World();
    noWidth.width = 0;
    PF_LayerDef negative = *w.World();
    negative.height = -3;
    const PF_LayerDef* const worlds[] = {nullptr, &noData, &noWidth, &negative};
    for (const PF_LayerDef* world : worlds) {
        const ContentBounds b = ComputeContentBounds(world, PF_PixelFormat_ARGB32);
        EXPECT_EQ(b.xMin, 0.0f);
        EXPECT_EQ(b.xMax, 1.0f);
        EXPECT_EQ(b.yMin, 0.0f);
        EXPECT_EQ(b.yMax, 1.0f);
        const RGBA t = ComputeTextColor(world, PF_PixelFormat_ARGB32);
        EXPECT_EQ(t.r, 1.0f);
        EXPECT_EQ(t.g, 1.0f);
        EXPECT_EQ(t.b, 1.0f);
        EXPECT_EQ(t.a, 1.0f);
    }
}

// Alpha comes first, in the order TestWorld::Set takes its arguments. The expected RGBA in
// TextCase puts alpha last, so the two brace lists read differently.
struct Px {
    float a, r, g, b;
};

struct TextCase {
    const char* name;
    int format;
    std::vector<Px> pixels;  // one row
    RGBA expected;
};

// The result is a weighted mean in which the largest channel, up to 1, sets a pixel's weight,
// reduced for low alpha. Red at 1 and blue at 0.5 weigh 1 and 0.5, so blue comes to 0.5 * 0.5 /
// 1.5. An alpha of 0.07 counts half. If no pixel has any weight the answer is white, which avoids
// dividing by zero.
TEST(ComputeTextColor, WeightsBrightOpaquePixels) {
    // 128/255 is an exact 8-bit level, so storing it in the layer adds no rounding of its own.
    constexpr float k8 = 128.0f / 255.0f;
    const TextCase cases[] = {
        {"all transparent", PF_PixelFormat_ARGB32, {{0, 0, 0, 0}, {0, 0, 0, 0}}, {1, 1, 1, 1}},
        {"nearly black",
         PF_PixelFormat_ARGB128,
         {{1, 0.03f, 0.03f, 0.03f}, {1, 0.04f, 0.0f, 0.01f}},
         {1, 1, 1, 1}},
        {"nearly transparent", PF_PixelFormat_ARGB128, {{0.02f, 1, 1, 0}, {0.01f, 0, 1, 1}}, {1, 1, 1, 1}},
        {"uniform red 8-bit", PF_PixelFormat_ARGB32, {{1, 1, 0, 0}, {1, 1, 0, 0}}, {1, 0, 0, 1}},
        {"uniform 16-bit", PF_PixelFormat_ARGB64, {{1, 0.5f, 1, 0.25f}}, {0.5f, 1, 0.25f, 1}},
        {"grey 8-bit", PF_PixelFormat_ARGB32, {{1, k8, k8, k8}, {0, 1, 0, 0}}, {k8, k8, k8, 1}},
        {"brighter pixel weighs more",
         PF_PixelFormat_ARGB128,
         {{1, 1, 0, 0}, {1, 0, 0, 0.5f}},
         {1.0f / 1.5f, 0, 0.25f / 1.5f, 1}},
        {"weight capped at 1", PF_PixelFormat_ARGB128, {{1, 4, 0, 0}, {1, 0, 1, 0}}, {1, 0.5f, 0, 1}},
        {"half-covered edge",
         PF_PixelFormat_ARGB128,
         {{0.07f, 0, 0, 1}, {1, 0, 1, 0}},
         {0, 1.0f / 1.5f, 0.5f / 1.5f, 1}},
        {"a pixel that is not a number is skipped",
         PF_PixelFormat_ARGB128,
         {{std::numeric_limits<float>::quiet_NaN(), 1, 1, 1}, {1, 0, 0, 1}},
         {0, 0, 1, 1}},
    };
    for (const TextCase& c : cases) {
        TestWorld w(static_cast<int>(c.pixels.size()), 1, c.format);
        for (size_t i = 0; i < c.pixels.size(); ++i) {
            const Px& p = c.pixels[i];
            w.Set(static_cast<int>(i), 0, p.a, p.r, p.g, p.b);
        }
        const RGBA t = ComputeTextColor(w.World(), c.format);
        EXPECT_NEAR(t.r, c.expected.r, 1e-6f) << c.name;
        EXPECT_NEAR(t.g, c.expected.g, 1e-6f) << c.name;
        EXPECT_NEAR(t.b, c.expected.b, 1e-6f) << c.name;
        // The result is opaque whatever the alpha of the pixels, so this compares with 1 and not
        // with the table.
        EXPECT_EQ(t.a, 1.0f) << c.name;
    }
}

TEST(ComputeTextColor, LargeLayerMeanIsNotBiased) {
    // 4096 x 4200 pixels of one colour (every row the same memory): more weight than a
    // single-precision sum can still grow by.
    TestWorld row(4096, 1, PF_PixelFormat_ARGB32);
    // Full green makes each pixel weigh 1, so the total reaches 4096 * 4200 = 17,203,200. A float
    // stops growing by ones at 2^24 = 16,777,216.
    row.Fill(1, 128.0f / 255, 1, 64.0f / 255);
    PF_LayerDef big = *row.World();
    // A stride of 0 makes each row read the same memory, so the tall layer needs storage for just
    // one row.
    big.rowbytes = 0;
    big.height = 4200;
    const RGBA t = ComputeTextColor(&big, PF_PixelFormat_ARGB32);
    EXPECT_NEAR(t.r, 128.0f / 255, 1e-5f);
    EXPECT_NEAR(t.g, 1.0f, 1e-5f);
    EXPECT_NEAR(t.b, 64.0f / 255, 1e-5f);
}

TEST_F(Prepare, TextModeMeasuresTheTextColor) {
    ctx->info.sourceMode = kSourceText;
    TestWorld input(6, 3, PF_PixelFormat_ARGB64, true);
    // This is the sole pixel with any coverage, so the weighted mean has to return its colour
    // unchanged.
    input.Set(2, 1, 1, 0.25f, 0.5f, 1.0f);
    Run(&input);
    EXPECT_FLOAT_EQ(ctx->textColor.r, 0.25f);
    EXPECT_FLOAT_EQ(ctx->textColor.g, 0.5f);
    EXPECT_FLOAT_EQ(ctx->textColor.b, 1.0f);
    // Other modes keep white.
    ctx = ZeroContext();
    ctx->info = DefaultInfo();
    ctx->info.sourceMode = kSourceAlphaChannel;
    Run(&input);
    EXPECT_EQ(ctx->textColor.r, 1.0f);
    EXPECT_EQ(ctx->textColor.b, 1.0f);
}

// The expected chroma follow the BT.601 full-range weights: green contributes -0.331264 to Cb and
// -0.418688 to Cr, blue 0.5 and -0.081312. The second run reuses the context, so values kept from
// the green key would show.
TEST_F(Prepare, KeyChromaAndTolerancesForEveryMode) {
    ctx->info.keyColorR = 0.0f;
    ctx->info.keyColorG = 1.0f;
    ctx->info.keyColorB = 0.0f;
    ctx->info.threshold = 0.5f;
    ctx->info.softness = 0.5f;
    TestWorld input(2, 2, PF_PixelFormat_ARGB32);
    Run(&input);
    EXPECT_FLOAT_EQ(ctx->keyCb, -0.331264f);
    EXPECT_FLOAT_EQ(ctx->keyCr, -0.418688f);
    EXPECT_FLOAT_EQ(ctx->keyThresholdScaled, 0.19f);
    EXPECT_FLOAT_EQ(ctx->keySoftnessScaled, 0.17f);
    ctx->info.keyColorR = 0.0f;
    ctx->info.keyColorG = 0.0f;
    ctx->info.keyColorB = 1.0f;
    Run(&input);
    EXPECT_FLOAT_EQ(ctx->keyCb, 0.5f);
    EXPECT_FLOAT_EQ(ctx->keyCr, -0.081312f);
}

TEST_F(Prepare, BorderFollowsItsSizeOnOrOff) {
    const struct {
        int enabled;
        float size;
        float scale;
    } cases[] = {{0, 0.5f, 1.0f}, {1, 0.4f, 1.5f}, {1, 0.0f, 1.0f}, {1, -0.3f, 1.0f}, {1, 0.06f, 1.075f}};
    for (const auto& c : cases) {
        ctx->info.borderEnabled = c.enabled;
        ctx->info.borderSize = c.size;
        Run(nullptr);
        EXPECT_FLOAT_EQ(ctx->borderScale, c.scale) << c.enabled << "/" << c.size;
        EXPECT_FLOAT_EQ(ctx->borderScaleInverse, 1.0f / c.scale);
        EXPECT_FLOAT_EQ(ctx->borderWidthX, c.size * 0.018f + 0.006f);
        EXPECT_EQ(ctx->borderWidthY, ctx->borderWidthX);
        EXPECT_EQ(ctx->edgeSoftness, 0.0075f);
        EXPECT_EQ(ctx->edgeOuterScale, 1.0075f);
    }
}

// Neutral means hue 0, saturation 1, brightness 0 and no tint. Each later row moves one of them,
// so a condition dropped from the test for neutral is caught by its own row. A hue of -0.00005 is
// close enough to 0 to count as unchanged.
TEST_F(Prepare, PaperColorNeutralOnlyWhenNothingChanges) {
    const struct {
        const char* name;
        float hue, saturation, brightness, tint;
        bool neutral;
    } cases[] = {
        {"neutral", 0, 1, 0, 0, true},
        {"texture brightness", 0, 1, 0.01f, 0, false},
        {"negative texture brightness", 0, 1, -0.01f, 0, false},
        {"hue", 1, 1, 0, 0, false},
        {"tiny hue", -0.00005f, 1, 0, 0, true},
        {"saturation", 0, 0.99f, 0, 0, false},
        {"tint", 0, 1, 0, 0.13f, false},
        {"negative tint counts as none", 0, 1, 0, -0.5f, true},
    };
    for (const auto& c : cases) {
        ctx->info.paperHue = c.hue;
        ctx->info.paperSaturation = c.saturation;
        ctx->info.textureBrightness = c.brightness;
        ctx->info.paperTintAmount = c.tint;
        Run(nullptr);
        EXPECT_EQ(ctx->paperColorNeutral, c.neutral) << c.name;
    }
    // The parameter defaults carry a tint, so the default paper is not neutral.
    ctx->info = DefaultInfo();
    Run(nullptr);
    EXPECT_FALSE(ctx->paperColorNeutral);
}

TEST_F(Prepare, AmountsAreClampedAndSwitchesFollowThem) {
    ctx->info.shadowStrength = 1.5f;
    // Too small to see, but not zero: the amount is kept as given and the switch stays on, while
    // the active flag is off. Code that skips work should therefore look at textureActive, not
    // textureOn.
    ctx->info.textureStrength = 0.00005f;
    ctx->info.overallMix = -0.2f;
    ctx->info.paperBlend = 0.3f;
    ctx->info.paperBlendMode = kBlendOverlay;
    ctx->info.blackBackground = 1;
    Run(nullptr);
    EXPECT_EQ(ctx->shadowAmount, 1.0f);
    EXPECT_TRUE(ctx->shadowActive);
    EXPECT_EQ(ctx->textureAmount, 0.00005f);
    EXPECT_TRUE(ctx->textureOn);
    EXPECT_FALSE(ctx->textureActive);
    EXPECT_EQ(ctx->mixAmount, 0.0f);
    EXPECT_EQ(ctx->paperBlendAmount, 0.3f);
    EXPECT_TRUE(ctx->paperBlendActive);
    EXPECT_EQ(ctx->blendMode, kBlendOverlay);
    EXPECT_TRUE(ctx->blackBackgroundOn);

    ctx->info.shadowStrength = 0.0f;
    // The strength below is full, so the switch alone has to turn the texture off. The active flag
    // needs both the switch and a visible amount.
    ctx->info.textureEnabled = 0;
    ctx->info.textureStrength = 1.0f;
    ctx->info.paperBlend = 0.0f;
    ctx->info.blackBackground = 0;
    Run(nullptr);
    EXPECT_FALSE(ctx->shadowActive);
    EXPECT_FALSE(ctx->textureOn);
    EXPECT_FALSE(ctx->textureActive);
    EXPECT_FALSE(ctx->paperBlendActive);
    EXPECT_FALSE(ctx->blackBackgroundOn);
}

// The base angle is the sum 30 + 15 = 45 degrees, whose sine and cosine are both the root of 0.5.
// With both shake angles at 0 the shaken pair has to match the base pair exactly.
TEST_F(Prepare, RotationsAreComputedOnce) {
    ctx->info.angle = 30.0f;
    ctx->info.rotation = 15.0f;
    ctx->info.mediaRotation = 90.0f;
    ctx->info.shakeAngle = 0.0f;
    ctx->info.inOutShakeAngle = 0.0f;
    Run(nullptr);
    EXPECT_FLOAT_EQ(ctx->cosBaseAngle, std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(ctx->sinBaseAngle, std::sqrt(0.5f));
    EXPECT_EQ(ctx->cosAngle, ctx->cosBaseAngle);
    EXPECT_EQ(ctx->sinAngle, ctx->sinBaseAngle);
    // The float nearest to a quarter turn is not exact, so its cosine is a tiny number instead of
    // 0.
    EXPECT_NEAR(ctx->cosMediaRotation, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(ctx->sinMediaRotation, 1.0f);

    // The frame's shake turns only the shaken pair.
    ctx->info.shakeAngle = 10.0f;
    Run(nullptr);
    // If this frame happened to have no shake, the checks below would pass without proving
    // anything, so the test stops here.
    ASSERT_NE(ctx->shakeRotation, 0.0f);
    const float radians = (45.0f + ctx->shakeRotation) * 0.017453292f;
    EXPECT_EQ(ctx->cosAngle, std::cos(radians));
    EXPECT_EQ(ctx->sinAngle, std::sin(radians));
    EXPECT_FLOAT_EQ(ctx->cosBaseAngle, std::sqrt(0.5f));
}

// The axis that does not fit is scaled by the ratio of the two aspects and the other stays at 1.
// Paper 2 on layer 1 gives x 0.5; paper 1 on layer 2 gives y 0.5. Only the claimed paper size
// changes, and TearDown puts it back.
TEST_F(Prepare, PaperIsFittedToTheLayerEitherWay) {
    const struct {
        uint64_t paperW, paperH;
        int layerW, layerH;
        float fitX, fitY;
    } cases[] = {
        {4, 2, 4, 4, 0.5f, 1.0f},  // paper wider than the layer
        {2, 2, 8, 4, 1.0f, 0.5f},  // paper narrower
        {8, 4, 8, 4, 1.0f, 1.0f},  // equal
        {5, 0, 5, 1, 1.0f, 1.0f},  // height 0 counts as 1: aspect 5 against 5
    };
    for (const auto& c : cases) {
        g_rect_sequence.paper.width = c.paperW;
        g_rect_sequence.paper.height = c.paperH;
        TestWorld input(c.layerW, c.layerH, PF_PixelFormat_ARGB32);
        Run(&input);
        EXPECT_FLOAT_EQ(ctx->fitScaleX, c.fitX) << c.paperW << "x" << c.paperH;
        EXPECT_FLOAT_EQ(ctx->fitScaleY, c.fitY) << c.paperW << "x" << c.paperH;
    }
}

// Time 400 at step 100 is frame 4, which shows sequence frame 6. Progress runs from 0 at frame 7
// to 1 at frame 0, so frame 6 gives 1 - 6/7 = 1/7.
TEST_F(Prepare, FrameStateAndShakeComeFromTheTime) {
    ctx->info.currentTime = 400;
    ctx->info.timeStep = 100;
    Run(nullptr);
    EXPECT_EQ(ctx->frameNumber, 4);
    EXPECT_EQ(ctx->sequenceFrame, 6);
    EXPECT_FLOAT_EQ(ctx->progress, 1.0f / 7.0f);
    EXPECT_NE(ctx->shakeOffsetX, 0.0f);
    // A zero time step is frame 0.
    ctx->info.timeStep = 0;
    Run(nullptr);
    EXPECT_EQ(ctx->frameNumber, 0);
    EXPECT_EQ(ctx->sequenceFrame, 7);
}

TEST_F(Prepare, ExplodeBlocksAreLaidOutFromTheSequenceFrame) {
    ctx->info.sourceMode = kSourceGreenScreen;
    TestWorld input(16, 9, PF_PixelFormat_ARGB32);
    // Frame 0 is unfold 1, the last frame unfold 0.
    ShowFrame(kAssembleExplodeBlocks, 7);
    Run(&input);
    // The block array is read below, so a layout that was not made ends the test here.
    ASSERT_TRUE(ctx->blocksReady);
    EXPECT_EQ(ctx->blockRows, 6);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(ctx->blocks[k].settle, 0.0f);
    ShowFrame(kAssembleExplodeBlocks, 0);
    Run(&input);
    int settled = 0;
    for (int k = 0; k < 24; ++k) settled += ctx->blocks[k].settle == 1.0f;
    // At full unfold at least one block must have arrived; the exact number depends on the layout
    // and is left open.
    EXPECT_GT(settled, 0);
    // Text never gets blocks; a stale layout is cleared.
    ctx->info.sourceMode = kSourceText;
    Run(&input);
    EXPECT_FALSE(ctx->blocksReady);
    EXPECT_EQ(ctx->blockRows, 0);
    EXPECT_EQ(ctx->blockWidth, 1.0f);
    EXPECT_EQ(ctx->shardGrid[8][8].count, 0);
}

// The run on this thread is the reference. The workers share the input layer and the sequences and
// write to nothing but their own contexts, so a difference points to hidden shared state in the
// preparation.
TEST_F(Prepare, ConcurrentRendersPrepareIdenticalContexts) {
    ctx->info.sourceMode = kSourceAlphaChannel;
    ctx->info.assembleStyle = kAssembleExplodeBlocks;
    ctx->info.currentTime = 1700;
    TestWorld input(32, 18, PF_PixelFormat_ARGB128);
    input.Set(3, 4, 1, 1, 0, 0);
    input.Set(20, 11, 1, 0, 1, 0);
    Run(&input);
    constexpr int kThreads = 8;
    // Sized before the threads start, so each writes to its own element and the vector does not
    // reallocate under them.
    std::vector<std::unique_ptr<RenderContext>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while earlier threads may
        // still be running.
        threads.emplace_back([&, t] {
            results[t] = ZeroContext();
            results[t]->info = ctx->info;
            results[t]->input = input.World();
            results[t]->pixelFormat = input.Format();
            PrepareRenderContext(results[t].get());
        });
    }
    // Joining comes before any result is read; it also makes the workers' writes visible here.
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        // mediaRect points into each context's own bounds and every frame has its own
        // serial; everything else is equal.
        EXPECT_EQ(results[t]->mediaRect, &results[t]->contentBounds);
        // Repointed after being checked, so that the byte comparison below does not fail on an
        // address that has to differ. That comparison covers padding too, so it relies on the
        // contexts starting from the same bytes.
        results[t]->mediaRect = ctx->mediaRect;
        EXPECT_NE(results[t]->plan.frameSerial, ctx->plan.frameSerial);
        results[t]->plan.frameSerial = ctx->plan.frameSerial;
        EXPECT_EQ(std::memcmp(results[t].get(), ctx.get(), sizeof(RenderContext)), 0) << t;
    }
}

}  // namespace
