#include "compositor/explode_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "compositor_fixtures.h"
#include "context/explode_layout.h"

namespace {

class ExplodeBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = pwtest::MakeContext(seq, nullptr, 64, 36, kSourceGreenScreen);
        pwtest::LayOutBlocks(ctx.get(), 6, 1.0f);
    }
    const ExplodeBlock& Block(int k) const { return ctx->blocks[k]; }
    pwtest::TestSequence seq;
    std::unique_ptr<RenderContext> ctx;
};

TEST_F(ExplodeBlocks, NotReadyFindsNothing) {
    ctx->blocksReady = false;
    EXPECT_FALSE(FindCoveringBlock(ctx.get(), 0.125f, 0.25f).found);
    EXPECT_FALSE(FindHomeBlock(ctx.get(), 0.125f, 0.25f).found);
    EXPECT_FALSE(FindCoveringBlock(nullptr, 0.125f, 0.25f).found);
    EXPECT_FALSE(FindHomeBlock(nullptr, 0.125f, 0.25f).found);
}

TEST_F(ExplodeBlocks, BadBlockOrPointIsRejectedWithoutWriting) {
    struct Case {
        const char* what;
        int block;
        float x, y;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"block 32", 32, 0.125f, 0.1f},    {"block -1", -1, 0.125f, 0.1f},
        {"block 255", 255, 0.125f, 0.1f},  {"x below 0", 0, -0.001f, 0.1f},
        {"x above 1", 3, 1.001f, 0.1f},    {"y below 0", 0, 0.125f, -0.001f},
        {"y above 1", 20, 0.125f, 1.001f}, {"x not a number", 0, nan, 0.1f},
        {"y not a number", 0, 0.1f, nan},
    };
    for (const Case& c : cases) {
        float edge = 42.0f, mask = 42.0f;
        EXPECT_FALSE(ResolveExplodeShardMask(ctx.get(), c.block, c.x, c.y, &edge, &mask)) << c.what;
        EXPECT_EQ(edge, 42.0f) << c.what;
        EXPECT_EQ(mask, 42.0f) << c.what;
    }
    float edge = 0, mask = 0;
    EXPECT_FALSE(ResolveExplodeShardMask(nullptr, 0, 0.125f, 0.1f, &edge, &mask));
    EXPECT_FALSE(FindHomeBlock(ctx.get(), -0.01f, 0.5f).found);
    EXPECT_FALSE(FindHomeBlock(ctx.get(), 0.5f, 1.01f).found);
}

TEST_F(ExplodeBlocks, PointOnABoundaryBelongsToBothBlocks) {
    // Blocks 0 and 1 share seed and size, so at the midpoint of their homes the distances tie.
    for (float settle : {1.0f, 0.0f}) {
        pwtest::LayOutBlocks(ctx.get(), 6, settle);
        const float x = 0.25f;
        const float y = Block(0).homeY;
        for (int k : {0, 1}) {
            float edge = 9.0f, mask = 9.0f;
            ASSERT_TRUE(ResolveExplodeShardMask(ctx.get(), k, x, y, &edge, &mask)) << "block " << k;
            EXPECT_EQ(mask, 1.0f);
            EXPECT_EQ(edge, 0.0f) << "settle " << settle;
        }
        float edge = 0, mask = 0;
        EXPECT_FALSE(ResolveExplodeShardMask(ctx.get(), 2, x, y, &edge, &mask));
    }
}

TEST_F(ExplodeBlocks, CrackOpensWithDisplacement) {
    // Just inside block 0, 0.03 block widths from its boundary with block 1: the squared
    // distances differ by 4 * 0.03 = 0.12, inside the band 0.07 .. 0.2 of a displaced block.
    const float x = 0.25f - 0.03f * 0.125f;
    const float y = Block(0).homeY;
    float settled = 0, displaced = 0, mask = 0;
    ASSERT_TRUE(ResolveExplodeShardMask(ctx.get(), 0, x, y, &settled, &mask));
    pwtest::LayOutBlocks(ctx.get(), 6, 0.0f);
    ASSERT_TRUE(ResolveExplodeShardMask(ctx.get(), 0, x, y, &displaced, &mask));
    EXPECT_EQ(settled, 1.0f);
    EXPECT_NEAR(displaced, Smoothstep(0.07f, 0.2f, 0.12f), 1e-4f);
    EXPECT_GT(displaced, 0.1f);
    EXPECT_LT(displaced, 0.9f);
    // The block's own centre is far from every boundary.
    float centre = 0;
    ASSERT_TRUE(ResolveExplodeShardMask(ctx.get(), 0, Block(0).homeX, Block(0).homeY, &centre, &mask));
    EXPECT_EQ(centre, 1.0f);
}

TEST_F(ExplodeBlocks, OnlyExistingNeighboursAreCompared) {
    // Decoys that would be nearer than the block itself, in slots a six-row layout does not
    // use (24 to 27, a seventh row) and in block 4, which lies in column 0, not beside column 3.
    const float qx21 = Block(21).homeX + 0.01f, qy21 = Block(21).homeY;
    const float qx3 = Block(3).homeX + 0.01f, qy3 = Block(3).homeY;
    for (int k = 24; k < 28; ++k) {
        ctx->blocks[k] = Block(21);
        ctx->blocks[k].homeX = qx21;
        ctx->blocks[k].row = 6;
        ctx->blocks[k].column = static_cast<uint8_t>(k - 24);
    }
    ctx->blocks[4].homeX = qx3;
    ctx->blocks[4].homeY = qy3;
    float edge = 0, mask = 0;
    EXPECT_TRUE(ResolveExplodeShardMask(ctx.get(), 21, qx21, qy21, &edge, &mask));
    EXPECT_TRUE(ResolveExplodeShardMask(ctx.get(), 3, qx3, qy3, &edge, &mask));
    EXPECT_TRUE(ResolveExplodeShardMask(ctx.get(), 0, Block(0).homeX, Block(0).homeY, &edge, &mask));
    // A neighbour that does exist and is nearer takes the point: block 2 moved onto it.
    ctx->blocks[2].homeX = qx3;
    ctx->blocks[2].homeY = qy3;
    EXPECT_FALSE(ResolveExplodeShardMask(ctx.get(), 3, qx3, qy3, &edge, &mask));
}

TEST_F(ExplodeBlocks, SettledBlockAtRestShowsThePointItself) {
    const float x = Block(9).homeX + 0.03f;
    const float y = Block(9).homeY - 0.02f;
    const CoveringBlock c = FindCoveringBlock(ctx.get(), x, y);
    ASSERT_TRUE(c.found);
    EXPECT_FLOAT_EQ(c.homeX, x);
    EXPECT_FLOAT_EQ(c.homeY, y);
    EXPECT_EQ(c.crack, 1.0f);
    EXPECT_EQ(c.mask, 1.0f);
    EXPECT_EQ(c.shade, 1.0f);
    EXPECT_EQ(c.settle, 1.0f);
    const HomeBlock h = FindHomeBlock(ctx.get(), x, y);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.settle, 1.0f);
}

TEST_F(ExplodeBlocks, DisplacedTurnedBlockCarriesItsHomeMedia) {
    pwtest::LayOutBlocks(ctx.get(), 6, 0.0f);
    const float turn = 0.5235988f;  // 30 degrees
    pwtest::DisplaceBlock(ctx.get(), 5, 0.62f, 0.55f, turn);
    // A point (0.02, 0.01) from the displaced centre comes from the home point turned back.
    const CoveringBlock c = FindCoveringBlock(ctx.get(), 0.64f, 0.56f);
    ASSERT_TRUE(c.found);
    const float ct = std::cos(turn), st = std::sin(turn);
    EXPECT_NEAR(c.homeX, Block(5).homeX + (ct * 0.02f + st * 0.01f), 1e-6f);
    EXPECT_NEAR(c.homeY, Block(5).homeY + (ct * 0.01f - st * 0.02f), 1e-6f);
    EXPECT_EQ(c.shade, 0.75f);
    EXPECT_EQ(c.settle, 0.0f);
    EXPECT_EQ(c.crack, 1.0f);
    // The home of block 5 is found by where the point lies, not by where the block flew.
    const HomeBlock h = FindHomeBlock(ctx.get(), Block(5).homeX, Block(5).homeY);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.settle, 0.0f);
}

TEST_F(ExplodeBlocks, OverlappingBlocksShowTheLowerIndex) {
    pwtest::LayOutBlocks(ctx.get(), 6, 0.2f);
    pwtest::DisplaceBlock(ctx.get(), 6, 0.5f, 0.9f, 0.0f);
    pwtest::DisplaceBlock(ctx.get(), 14, 0.5f, 0.9f, 0.0f);
    // Blocks 21 and 22 also cover (0.5, 0.9) at home, but come later in the cell.
    const CoveringBlock c = FindCoveringBlock(ctx.get(), 0.5f, 0.9f);
    ASSERT_TRUE(c.found);
    EXPECT_NEAR(c.homeX, Block(6).homeX, 1e-6f);
    EXPECT_NEAR(c.homeY, Block(6).homeY, 1e-6f);
    // Without block 6 there, block 14 is next in line.
    pwtest::DisplaceBlock(ctx.get(), 6, Block(6).homeX, Block(6).homeY, 0.0f);
    const CoveringBlock d = FindCoveringBlock(ctx.get(), 0.5f, 0.9f);
    ASSERT_TRUE(d.found);
    EXPECT_NEAR(d.homeX, Block(14).homeX, 1e-6f);
    EXPECT_NEAR(d.homeY, Block(14).homeY, 1e-6f);
}

TEST_F(ExplodeBlocks, BlockFlownPastTheEdgeIsStillFound) {
    pwtest::LayOutBlocks(ctx.get(), 6, 0.0f);
    pwtest::DisplaceBlock(ctx.get(), 7, 1.06f, 0.2f, 0.0f);
    const CoveringBlock c = FindCoveringBlock(ctx.get(), 1.03f, 0.2f);
    ASSERT_TRUE(c.found);
    EXPECT_NEAR(c.homeX, Block(7).homeX - 0.03f, 1e-6f);
    EXPECT_GE(c.homeX, 0.0f);
    EXPECT_LE(c.homeX, 1.0f);
    // Nothing covers the far outside, and a point that is not a number finds nothing.
    EXPECT_FALSE(FindCoveringBlock(ctx.get(), 1.5f, 0.2f).found);
    EXPECT_FALSE(FindCoveringBlock(ctx.get(), std::nanf(""), 0.2f).found);
    EXPECT_FALSE(FindCoveringBlock(ctx.get(), INFINITY, 0.2f).found);
}

TEST_F(ExplodeBlocks, HomeBlockFallsBackToAllBlocksWhenTheCellMissesIt) {
    const float x = Block(13).homeX;
    const float y = Block(13).homeY;
    const int cy = static_cast<int>(y * 16.0f);
    const int cx = static_cast<int>(x * 16.0f);
    ctx->blocks[13].settle = 0.4f;
    ctx->homeGrid[cy][cx].count = 0;
    const HomeBlock h = FindHomeBlock(ctx.get(), x, y);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.settle, 0.4f);
    // A cell listing only a block that does not own the point also falls back.
    ctx->homeGrid[cy][cx].count = 1;
    ctx->homeGrid[cy][cx].ids[0] = 0;
    EXPECT_EQ(FindHomeBlock(ctx.get(), x, y).settle, 0.4f);
}

TEST_F(ExplodeBlocks, DistanceIsSquaredBlockUnitsPlusASmallWobble) {
    const ExplodeBlock& b = Block(10);
    for (int i = 0; i < 100; ++i) {
        const float x = b.homeX + (i % 10 - 5) * 0.02f;
        const float y = b.homeY + (i / 10 - 5) * 0.02f;
        const float dx = (x - b.homeX) / b.halfWidth;
        const float dy = (y - b.homeY) / b.halfHeight;
        const float d = BlockDistance(b, x, y);
        EXPECT_LE(std::fabs(d - (dx * dx + dy * dy)), 0.1f + 1e-5f);
    }
    // A zero size is floored rather than divided by.
    ExplodeBlock flat = b;
    flat.halfWidth = 0.0f;
    EXPECT_TRUE(std::isfinite(BlockDistance(flat, b.homeX + 0.1f, b.homeY)));
}

// The row kernels' searches skip a block's wobble (two sines) where bounds decide without it;
// on a grid fine enough to cross every region boundary and crack, they must find the same
// blocks and values as the reference searches. Returns how many covered points are cracked.
int CompareSearches(const RenderContext* ctx, int step) {
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int cracked = 0;
    for (int i = 0; i <= 160; ++i) {
        for (int j = 0; j <= 160; ++j) {
            const float x = static_cast<float>(i) / 150.0f - 0.03f;
            const float y = static_cast<float>(j) / 150.0f - 0.03f;
            const HomeBlock h = FindHomeBlock(ctx, x, y);
            const HomeBlock ho = FindHomeBlockOnce(ctx, x, y);
            EXPECT_EQ(h.found, ho.found) << x << "," << y << " step " << step;
            EXPECT_TRUE(same(h.settle, ho.settle)) << x << "," << y << " step " << step;
            const CoveringBlock c = FindCoveringBlock(ctx, x, y);
            const CoveringBlock co = FindCoveringBlockOnce(ctx, x, y);
            EXPECT_EQ(c.found, co.found) << x << "," << y << " step " << step;
            const float a[] = {c.homeX, c.homeY, c.crack, c.mask, c.shade, c.settle};
            const float b[] = {co.homeX, co.homeY, co.crack, co.mask, co.shade, co.settle};
            for (int f = 0; f < 6; ++f)
                EXPECT_TRUE(same(a[f], b[f])) << "field " << f << " at " << x << "," << y << " step " << step;
            if (::testing::Test::HasFailure()) return cracked;  // the first differing point is enough
            if (c.found && c.crack < 1.0f) ++cracked;
        }
    }
    return cracked;
}

// The row kernels search a run's neighbouring points together where bounds over the box around
// them decide for all of them: runs of points at a pixel's spacing along slanted lines across
// the frame (some out of the unit square, some not numbers, some not wanted) must find what the
// reference finds at each point, and leave the points not wanted as they are.
void CompareRunSearches(const RenderContext* ctx, int step) {
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    constexpr int n = 128;
    for (int line = 0; line < 60; ++line) {
        const float slope = static_cast<float>(line % 7 - 3) * 0.05f;
        const float spacing = line % 2 == 0 ? 1.0f / 1920.0f : 1.0f / 700.0f;
        for (float start = -0.04f; start < 1.04f; start += n * spacing) {
            float x[n], y[n];
            bool wanted[n];
            for (int i = 0; i < n; ++i) {
                x[i] = start + static_cast<float>(i) * spacing;
                y[i] = static_cast<float>(line) / 59.0f * 1.06f - 0.03f + slope * (x[i] - 0.5f);
                wanted[i] = (i + line) % 37 != 0;
            }
            if (line % 5 == 0) {
                x[line % n] = NAN;
                y[(line * 3) % n] = INFINITY;
            }
            HomeBlock homes[n];
            CoveringBlock covers[n];
            for (CoveringBlock& c : covers) c = CoveringBlock{true, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
            FindHomeBlocksOnce(ctx, x, y, n, homes);
            FindCoveringBlocksOnce(ctx, x, y, wanted, n, covers);
            for (int i = 0; i < n; ++i) {
                const HomeBlock h = FindHomeBlock(ctx, x[i], y[i]);
                EXPECT_EQ(h.found, homes[i].found) << x[i] << "," << y[i] << " step " << step;
                EXPECT_TRUE(same(h.settle, homes[i].settle)) << x[i] << "," << y[i] << " step " << step;
                const CoveringBlock c = wanted[i]
                                            ? FindCoveringBlock(ctx, x[i], y[i])
                                            : CoveringBlock{true, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
                EXPECT_EQ(c.found, covers[i].found) << x[i] << "," << y[i] << " step " << step;
                const float a[] = {c.homeX, c.homeY, c.crack, c.mask, c.shade, c.settle};
                const float b[] = {covers[i].homeX, covers[i].homeY, covers[i].crack,
                                   covers[i].mask,  covers[i].shade, covers[i].settle};
                for (int f = 0; f < 6; ++f)
                    EXPECT_TRUE(same(a[f], b[f]))
                        << "field " << f << " at " << x[i] << "," << y[i] << " step " << step;
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// Over laid-out frames from scattered to assembled.
TEST_F(ExplodeBlocks, BoundedSearchesFindWhatTheReferenceFinds) {
    ctx->info.assembleStyle = kAssembleExplodeBlocks;
    int cracked = 0;
    for (int seed : {0, 7, 913}) {
        ctx->info.randomSeed = seed;
        for (int step = 0; step <= 10; ++step) {
            ctx->progress = static_cast<float>(step) * 0.1f;
            ctx->frameNumber = step * 3;
            BuildExplodeBlocks(ctx.get(), ctx->progress);
            ASSERT_TRUE(ctx->blocksReady);
            cracked += CompareSearches(ctx.get(), step);
            ASSERT_FALSE(HasFailure()) << "seed " << seed;
            CompareRunSearches(ctx.get(), step);
            ASSERT_FALSE(HasFailure()) << "seed " << seed;
        }
    }
    // The grid reaches the cracks, where the bounds cannot decide.
    EXPECT_GT(cracked, 1000);
}

// A block whose wobble is not a number (a seed out of range) is nearer or farther than no
// neighbour, and owns wherever it is asked; the bounds must not decide against it.
TEST_F(ExplodeBlocks, BoundedSearchesKeepAWobbleThatIsNotANumber) {
    ctx->info.assembleStyle = kAssembleExplodeBlocks;
    for (int step : {2, 6}) {
        ctx->progress = static_cast<float>(step) * 0.1f;
        BuildExplodeBlocks(ctx.get(), ctx->progress);
        ASSERT_TRUE(ctx->blocksReady);
        for (int k : {5, 6}) {
            ExplodeBlock& b = ctx->blocks[k];
            // As the layout derives the wobble's terms from the seed.
            b.seed = INFINITY;
            b.wobbleSeedYa = b.wobbleSeedXa = b.wobbleSeedXb = b.wobbleSeedYb = INFINITY;
            b.wobbleOffsetA = b.wobbleOffsetB = INFINITY;
            b.wobbleBounded = 0;
        }
        CompareSearches(ctx.get(), step);
        ASSERT_FALSE(HasFailure());
        CompareRunSearches(ctx.get(), step);
        ASSERT_FALSE(HasFailure());
    }
}

}  // namespace
