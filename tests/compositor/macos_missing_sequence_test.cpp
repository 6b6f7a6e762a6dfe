// The pixel builder compiled with the macOS switch: a missing sequence draws transparent black.
#include <gtest/gtest.h>

#include "compositor/pixel_builder.h"
#include "compositor_fixtures.h"

namespace {

TEST(BuildPixelMacos, MissingSequenceIsTransparentBlack) {
    pwtest::TestWorld layer;
    layer.Uniform(16, 9, RGBA{0.5f, 0.25f, 1.0f, 1.0f});
    pwtest::TestSequence seq;
    auto ctx = pwtest::MakeContext(seq, &layer.world, 16, 9);
    seq.cache->state = -1;
    for (int x : {0, 8, 15}) {
        const RGBA p = BuildPixel(ctx.get(), x, 4);
        EXPECT_EQ(p.r, 0.0f);
        EXPECT_EQ(p.g, 0.0f);
        EXPECT_EQ(p.b, 0.0f);
        EXPECT_EQ(p.a, 0.0f);
    }
    // Loaded, the same layer does show.
    seq.cache->state = 1;
    EXPECT_GT(BuildPixel(ctx.get(), 8, 4).a, 0.9f);
}

}  // namespace
