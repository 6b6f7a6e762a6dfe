/*
 * Checks the small random shift that ComputeIrregularBorderOffset gives a border point: which
 * source modes get one, how large it may grow and which settings change the pattern. The fixture
 * builds a green-screen context without a layer. Tests change its settings between calls, so each
 * call has to work from the current values, and the results come back through two pointers.
 */
#include "compositor/irregular_border.h"

#include <gtest/gtest.h>

#include <cmath>

#include "compositor_fixtures.h"

namespace {

class IrregularBorder : public ::testing::Test {
protected:
    void SetUp() override { ctx = pwtest::MakeContext(seq, nullptr, 64, 36, kSourceGreenScreen); }
    pwtest::TestSequence seq;
    std::unique_ptr<RenderContext> ctx;
};

TEST_F(IrregularBorder, NullOutputsAreLeftAlone) {
    // A lone valid pointer must stay untouched too: 123 lies far outside the jitter's range, so
    // any write would show.
    float d = 123.0f;
    ComputeIrregularBorderOffset(ctx.get(), 0.4f, 0.6f, nullptr, &d);
    EXPECT_EQ(d, 123.0f);
    ComputeIrregularBorderOffset(ctx.get(), 0.4f, 0.6f, &d, nullptr);
    EXPECT_EQ(d, 123.0f);
    ComputeIrregularBorderOffset(ctx.get(), 0.4f, 0.6f, nullptr, nullptr);
}

TEST_F(IrregularBorder, OnlyKeyedAndAlphaMediaAreJittered) {
    struct Case {
        const char* what;
        int mode;
        bool nullContext;
        bool offset;
    };
    const Case cases[] = {
        {"standard", kSourceStandard, false, false},
        {"text", kSourceText, false, false},
        {"no context", kSourceGreenScreen, true, false},
        {"green screen", kSourceGreenScreen, false, true},
        {"alpha channel", kSourceAlphaChannel, false, true},
    };
    for (const Case& c : cases) {
        auto mode = pwtest::MakeContext(seq, nullptr, 64, 36, c.mode);
        float largest = 0.0f;
        for (int i = 0; i < 50; ++i) {
            // Both outputs start at 9, so a zero below proves that the function wrote it, even
            // when the context is null.
            float dx = 9.0f, dy = 9.0f;
            ComputeIrregularBorderOffset(c.nullContext ? nullptr : mode.get(), i * 0.019f, 1.0f - i * 0.017f,
                                         &dx, &dy);
            if (!c.offset) {
                ASSERT_EQ(dx, 0.0f) << c.what;
                ASSERT_EQ(dy, 0.0f) << c.what;
            }
            largest = std::fmax(largest, std::fmax(std::fabs(dx), std::fabs(dy)));
        }
        if (c.offset) {
            EXPECT_GT(largest, 0.0f) << c.what;
        }
    }
}

TEST_F(IrregularBorder, OffsetStaysWithinItsAmplitudeAndReachesIt) {
    struct Case {
        float borderSize, amp;
    };
    // The limits follow 0.0015 + 0.0065 * borderSize: at 0.5 that is 0.0015 + 0.00325 = 0.00475.
    // Size 0 still jitters.
    for (const Case c : {Case{0.0f, 0.0015f}, Case{0.5f, 0.00475f}, Case{1.0f, 0.008f}}) {
        ctx->info.borderSize = c.borderSize;
        float largest = 0.0f;
        double sumX = 0.0;
        int n = 0;
        for (int j = 0; j <= 200; ++j) {
            for (int i = 0; i <= 200; ++i) {
                float dx = 0.0f, dy = 0.0f;
                ComputeIrregularBorderOffset(ctx.get(), i / 200.0f, j / 200.0f, &dx, &dy);
                ASSERT_LE(std::fabs(dx), c.amp) << "size " << c.borderSize << " at " << i << "," << j;
                ASSERT_LE(std::fabs(dy), c.amp) << "size " << c.borderSize << " at " << i << "," << j;
                largest = std::fmax(largest, std::fabs(dx));
                sumX += dx;
                ++n;
            }
        }
        // White noise: it fills its range and is centred on the point.
        EXPECT_GT(largest, 0.9f * c.amp) << "size " << c.borderSize;
        // The 201 x 201 grid gives 40401 samples, so the mean of even noise lands far inside 5 %
        // of the amplitude, while a one-sided shift would not. Only the x offset is checked for
        // reach and mean.
        EXPECT_LT(std::fabs(sumX / n), 0.05 * c.amp) << "size " << c.borderSize;
    }
}

TEST_F(IrregularBorder, FixedBySeedAndBorderSizeNotByTheCheckbox) {
    ctx->info.borderSize = 0.3f;
    ctx->info.randomSeed = 7;
    float ax, ay, bx, by;
    ComputeIrregularBorderOffset(ctx.get(), 0.31f, 0.47f, &ax, &ay);
    ctx->info.borderEnabled = 1;
    ComputeIrregularBorderOffset(ctx.get(), 0.31f, 0.47f, &bx, &by);
    EXPECT_EQ(ax, bx);
    EXPECT_EQ(ay, by);

    // Another seed gives another pattern at most points.
    int differ = 0;
    // Two of the 20 points may coincide. The seed is set before each call because both patterns
    // share one context.
    for (int i = 0; i < 20; ++i) {
        const float x = 0.05f * i;
        ctx->info.randomSeed = 7;
        ComputeIrregularBorderOffset(ctx.get(), x, 0.5f, &ax, &ay);
        ctx->info.randomSeed = 8;
        ComputeIrregularBorderOffset(ctx.get(), x, 0.5f, &bx, &by);
        if (ax != bx || ay != by) ++differ;
    }
    EXPECT_GE(differ, 18);
}

}  // namespace
