// The Explode Blocks layout: when it exists, its grid, settling, scatter and the filing of
// blocks into the two look-up grids.
#include "context/explode_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "context/shake.h"
#include "context_fixtures.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The result is used as an array index, so infinities and NaN need a valid cell too. With 16
// cells, 0.0624 * 16 = 0.998 falls in cell 0 and 0.0625 * 16 = 1 starts cell 1. NaN of either sign
// goes to cell 0.
TEST(BlockGridCell, LimitsEveryValueToTheGrid) {
    const struct {
        float c;
        int cell;
    } cases[] = {{0.0f, 0},   {0.0624f, 0}, {0.0625f, 1}, {0.5f, 8},  {0.999f, 15}, {1.0f, 15}, {3.0f, 15},
                 {1e30f, 15}, {-0.001f, 0}, {-5.0f, 0},   {kInf, 15}, {-kInf, 0},   {kNaN, 0},  {-kNaN, 0}};
    for (const auto& c : cases) EXPECT_EQ(BlockGridCell(c.c), c.cell) << c.c;
}

TEST(ComputeExplodeDirection, UnitVectorOutwardsOrByHashNearTheCentre) {
    // The offset has length 0.5, so dividing by it gives 0.6 and -0.8.
    const ExplodeDirection away = ComputeExplodeDirection(0.3f, -0.4f, 5.0f);
    EXPECT_FLOAT_EQ(away.x, 0.6f);
    EXPECT_FLOAT_EQ(away.y, -0.8f);
    // A distance of 0.04 is still normalised; the shorter offsets below take their direction from
    // the hash instead.
    const ExplodeDirection edge = ComputeExplodeDirection(0.04f, 0.0f, 5.0f);
    EXPECT_EQ(edge.x, 1.0f);
    EXPECT_EQ(edge.y, 0.0f);
    for (const float seed : {0.0f, 5.0f, 136.71f}) {
        // Exactly at the centre there is no direction to normalise; the hash supplies one.
        for (const float dx : {0.0f, 0.03f, -0.039f}) {
            const ExplodeDirection d = ComputeExplodeDirection(dx, 0.0f, seed);
            // The hash picks an angle in turns of 2 pi. The results are compared for exact
            // equality, so a change to the offset 31 or to the constant in the code under test has
            // to be repeated here.
            const float theta = SinHash(seed + 31.0f) * 6.2831855f;
            EXPECT_EQ(d.x, std::cos(theta)) << seed;
            EXPECT_EQ(d.y, std::sin(theta)) << seed;
            EXPECT_NEAR(d.x * d.x + d.y * d.y, 1.0f, 1e-6f);
        }
    }
    // Block seeds differ by 23 from one column to the next, so this stands for two neighbours in a
    // row: they must not fly the same way.
    const ExplodeDirection a = ComputeExplodeDirection(0.0f, 0.0f, 0.0f);
    const ExplodeDirection b = ComputeExplodeDirection(0.0f, 0.0f, 23.0f);
    EXPECT_TRUE(a.x != b.x || a.y != b.y);
}

class ExplodeLayout : public ::testing::Test {
protected:
    // Meets both conditions for a layout, a keyed source and the Explode Blocks style, so a test
    // can call BuildExplodeBlocks straight away. The 16:9 aspect gives 6 rows, which makes 24
    // blocks.
    void SetUp() override {
        ctx = ZeroContext();
        ctx->info = DefaultInfo();
        ctx->info.sourceMode = kSourceGreenScreen;
        ctx->info.assembleStyle = kAssembleExplodeBlocks;
        ctx->layerAspect = 16.0f / 9.0f;
        ctx->frameNumber = 10;
        ctx->progress = 0.5f;
    }
    // Writes the values straight into the record, bypassing the parameter conversion. The first
    // three are the IN&OUT amounts, the last three the ones that do not depend on progress.
    void SetShake(float inOutX, float inOutY, float inOutAngle, float x, float y, float angle) {
        ctx->info.inOutShakeX = inOutX;
        ctx->info.inOutShakeY = inOutY;
        ctx->info.inOutShakeAngle = inOutAngle;
        ctx->info.shakeX = x;
        ctx->info.shakeY = y;
        ctx->info.shakeAngle = angle;
    }
    // There are 4 columns in each layout. After a rejected build blockRows is 0, so loops over the
    // blocks do nothing.
    int Blocks() const { return ctx->blockRows * 4; }

    // Every cell lists exactly the blocks whose extent covers it, in index order.
    void ExpectGridsMatchBlocks() const {
        const float bw = ctx->blockWidth;
        const float bh = ctx->blockHeight;
        for (int cy = 0; cy < kBlockGridSize; ++cy) {
            for (int cx = 0; cx < kBlockGridSize; ++cx) {
                std::vector<int> shard;
                std::vector<int> home;
                for (int k = 0; k < Blocks(); ++k) {
                    const ExplodeBlock& b = ctx->blocks[k];
                    // Half the width of the box around the turned block. Unturned it is bw / 2 =
                    // 0.125; after a quarter turn it becomes bh / 2.
                    const float ex = std::fabs(b.sinRot) * bh * 0.5f + std::fabs(b.cosRot) * bw * 0.5f;
                    const float ey = std::fabs(b.cosRot) * bh * 0.5f + std::fabs(b.sinRot) * bw * 0.5f;
                    // BlockGridCell limits both ends to the grid, so a block lying past the frame
                    // still covers the nearest edge cells.
                    if (BlockGridCell(b.posX - ex) <= cx && cx <= BlockGridCell(b.posX + ex) &&
                        BlockGridCell(b.posY - ey) <= cy && cy <= BlockGridCell(b.posY + ey)) {
                        shard.push_back(k);
                    }
                    // The home grid ignores rotation and reaches 0.95 of a block to each side of
                    // the home point, 0.2375 horizontally. Neighbouring blocks therefore overlap
                    // in it.
                    if (BlockGridCell(b.homeX - 0.95f * bw) <= cx &&
                        cx <= BlockGridCell(b.homeX + 0.95f * bw) &&
                        BlockGridCell(b.homeY - 0.95f * bh) <= cy &&
                        cy <= BlockGridCell(b.homeY + 0.95f * bh)) {
                        home.push_back(k);
                    }
                }
                // Both grids are indexed row first, then column.
                const BlockCell& s = ctx->shardGrid[cy][cx];
                const BlockCell& h = ctx->homeGrid[cy][cx];
                // The counts must stop the check when they differ, or the loops below would
                // compare entries the cell does not hold. A failed ASSERT leaves only this helper,
                // not the test that called it.
                ASSERT_EQ(s.count, shard.size()) << "shard cell " << cx << "," << cy;
                ASSERT_EQ(h.count, home.size()) << "home cell " << cx << "," << cy;
                for (size_t n = 0; n < shard.size(); ++n) ASSERT_EQ(s.ids[n], shard[n]);
                for (size_t n = 0; n < home.size(); ++n) ASSERT_EQ(h.ids[n], home[n]);
            }
        }
    }

    std::unique_ptr<RenderContext> ctx;
};

TEST_F(ExplodeLayout, RowsFollowTheLayerAspect) {
    // The positive finite cases agree with 4 / aspect, rounded and held to 6..8: 0.6 gives 6.67
    // and so 7 rows, 0.35 gives 11.4 and so 8. Zero, negative and NaN aspects take the tallest
    // grid.
    const struct {
        float aspect;
        int rows;
    } cases[] = {{16.0f / 9.0f, 6}, {1.0f, 6}, {0.62f, 6}, {0.6f, 7},  {0.55f, 7}, {0.5f, 8},
                 {0.35f, 8},        {0.2f, 8}, {0.0f, 8},  {-1.0f, 8}, {kNaN, 8},  {kInf, 6}};
    for (const auto& c : cases) {
        ctx->layerAspect = c.aspect;
        BuildExplodeBlocks(ctx.get(), 0.5f);
        ASSERT_TRUE(ctx->blocksReady) << c.aspect;
        EXPECT_EQ(ctx->blockRows, c.rows) << c.aspect;
        EXPECT_EQ(ctx->blockWidth, 0.25f);
        EXPECT_EQ(ctx->blockHeight, 1.0f / static_cast<float>(c.rows));
        for (int k = 0; k < Blocks(); ++k) {
            const ExplodeBlock& b = ctx->blocks[k];
            // Blocks are stored row by row, so index 9 is row 2, column 1.
            EXPECT_EQ(b.row * 4 + b.column, k);
            EXPECT_EQ(b.halfWidth, 0.125f);
            EXPECT_EQ(b.halfHeight, ctx->blockHeight * 0.5f);
            // Homes stay inside their limits.
            EXPECT_GE(b.homeX, 0.2f * 0.25f);
            EXPECT_LE(b.homeX, 1.0f - 0.2f * 0.25f);
            EXPECT_GE(b.homeY, 0.2f * ctx->blockHeight);
            EXPECT_LE(b.homeY, 1.0f - 0.2f * ctx->blockHeight);
        }
    }
}

TEST_F(ExplodeLayout, NoLayoutOutsideKeyedOrAlphaExplodeBlocks) {
    const struct {
        // Entries with style 3 vary the source mode, and the green screen and alpha entries vary
        // the style, so either condition alone has to prevent the layout.
        int mode, style;
    } cases[] = {{kSourceStandard, 3},     {kSourceText, 3}, {kSourceGreenScreen, 1},
                 {kSourceAlphaChannel, 2}, {0, 3},           {kSourceGreenScreen, 0}};
    for (const auto& c : cases) {
        // A previous layout in the context must not survive.
        BuildExplodeBlocks(ctx.get(), 0.3f);
        ASSERT_TRUE(ctx->blocksReady);
        ctx->info.sourceMode = c.mode;
        ctx->info.assembleStyle = c.style;
        BuildExplodeBlocks(ctx.get(), 0.3f);
        EXPECT_FALSE(ctx->blocksReady) << c.mode << "/" << c.style;
        EXPECT_EQ(ctx->blockRows, 0);
        // The block size falls back to 1, not 0, when there is no layout.
        EXPECT_EQ(ctx->blockWidth, 1.0f);
        EXPECT_EQ(ctx->blockHeight, 1.0f);
        for (int y = 0; y < kBlockGridSize; ++y) {
            for (int x = 0; x < kBlockGridSize; ++x) {
                ASSERT_EQ(ctx->shardGrid[y][x].count, 0);
                ASSERT_EQ(ctx->homeGrid[y][x].count, 0);
            }
        }
        // Puts the valid settings back, because the next round begins by building a layout that
        // must succeed.
        ctx->info.sourceMode = kSourceGreenScreen;
        ctx->info.assembleStyle = kAssembleExplodeBlocks;
    }
    // Alpha Channel builds it too.
    ctx->info.sourceMode = kSourceAlphaChannel;
    BuildExplodeBlocks(ctx.get(), 0.3f);
    EXPECT_TRUE(ctx->blocksReady);
    // A null context must be accepted; the check is simply that the call returns.
    BuildExplodeBlocks(nullptr, 0.3f);
}

TEST_F(ExplodeLayout, UnfoldZeroLeavesEveryBlockDisplaced) {
    BuildExplodeBlocks(ctx.get(), 0.0f);
    for (int k = 0; k < Blocks(); ++k) {
        const ExplodeBlock& b = ctx->blocks[k];
        EXPECT_EQ(b.settle, 0.0f) << k;
        // Scattered by at least the smallest radial amount minus the swirl.
        const float dist = std::hypot(b.posX - b.homeX, b.posY - b.homeY);
        // The distance is in sheet units, so 0.3 is more than one block width of 0.25.
        EXPECT_GT(dist, 0.3f) << k;
    }
}

TEST_F(ExplodeLayout, SettledBlocksSitAtHomeUnturned) {
    int partial = 0;
    ctx->layerAspect = 0.5f;  // all 32 blocks; the default seed has a late one in the last row
    for (const int seed : {0, 4410, 9999}) {
        ctx->info.randomSeed = seed;
        // Starts again at zero for each seed, since the order of settling is compared only within
        // one seed.
        float previous[kMaxBlocks] = {};
        for (int step = 0; step <= 20; ++step) {
            const float unfold = static_cast<float>(step) / 20.0f;
            BuildExplodeBlocks(ctx.get(), unfold);
            for (int k = 0; k < Blocks(); ++k) {
                const ExplodeBlock& b = ctx->blocks[k];
                ASSERT_GE(b.settle, 0.0f);
                ASSERT_LE(b.settle, 1.0f);
                ASSERT_GE(b.settle, previous[k]) << "settling never goes back, block " << k;
                previous[k] = b.settle;
                // Equality is exact, so scatter, spin and jitter must vanish completely once
                // settle reaches 1, not just become small.
                if (b.settle == 1.0f) {
                    EXPECT_EQ(b.posX, b.homeX);
                    EXPECT_EQ(b.posY, b.homeY);
                    EXPECT_EQ(b.cosRot, 1.0f);
                    EXPECT_EQ(b.sinRot, 0.0f);
                } else if (step == 20) {
                    ++partial;
                    EXPECT_TRUE(b.posX != b.homeX || b.posY != b.homeY);
                }
            }
        }
    }
    // Late delays keep some blocks on their way even at the end of the IN phase.
    EXPECT_GT(partial, 0);
}

TEST_F(ExplodeLayout, WithoutShakeBlocksScatterAndSpinButDoNotJitter) {
    SetShake(0, 0, 0, 0, 0, 0);
    ctx->frameNumber = 0;
    BuildExplodeBlocks(ctx.get(), 0.2f);
    // Keeps the whole layout of frame 0 as the reference, because the later builds overwrite ctx.
    const auto first = std::make_unique<RenderContext>(*ctx);
    int turned = 0;
    // Guards against a trivial pass: with no block turned, the comparison of sinRot below would
    // prove nothing.
    for (int k = 0; k < Blocks(); ++k) turned += first->blocks[k].sinRot != 0.0f;
    EXPECT_GT(turned, 0);
    // These frames fall into other four-frame steps than frame 0, and progress 1 would bring in
    // the full IN&OUT amounts. With all amounts zero, neither may move a block.
    for (const int frame : {4, 9, 123}) {
        ctx->frameNumber = frame;
        ctx->progress = 1.0f;
        BuildExplodeBlocks(ctx.get(), 0.2f);
        for (int k = 0; k < Blocks(); ++k) {
            EXPECT_EQ(ctx->blocks[k].posX, first->blocks[k].posX);
            EXPECT_EQ(ctx->blocks[k].posY, first->blocks[k].posY);
            EXPECT_EQ(ctx->blocks[k].sinRot, first->blocks[k].sinRot);
        }
    }
}

TEST_F(ExplodeLayout, JitterStepsEveryFourFramesAndFollowsProgress) {
    // Rebuilds the layout and returns three numbers per block, so whole layouts can be compared at
    // once. Unfold 0.2 keeps blocks unsettled, as settled ones would hide the jitter.
    const auto positions = [&](int frame, float progress) {
        ctx->frameNumber = frame;
        ctx->progress = progress;
        BuildExplodeBlocks(ctx.get(), 0.2f);
        std::vector<float> v;
        for (int k = 0; k < Blocks(); ++k) {
            v.push_back(ctx->blocks[k].posX);
            v.push_back(ctx->blocks[k].posY);
            v.push_back(ctx->blocks[k].sinRot);
        }
        return v;
    };
    SetShake(0, 0, 0, 0.01f, 0.01f, 2.0f);
    // Frames 4 and 7 share step 1, as 4 / 4 and 7 / 4 both give 1 in whole numbers, while frame 3
    // is still in step 0.
    EXPECT_EQ(positions(4, 0.5f), positions(7, 0.5f));
    EXPECT_NE(positions(3, 0.5f), positions(4, 0.5f));
    // The IN&OUT amounts enter through progress: nothing at progress 0, full at 1 (Off).
    SetShake(0.05f, 0.05f, 20.0f, 0, 0, 0);
    const std::vector<float> still = positions(0, 0.0f);
    EXPECT_EQ(still, positions(4, 0.0f));
    EXPECT_NE(positions(0, 1.0f), positions(4, 1.0f));
    SetShake(0, 0, 0, 0, 0, 0);
    // Without shake amounts, full progress gives the same layout as before, which shows that
    // progress 0 had removed the jitter entirely.
    EXPECT_EQ(still, positions(0, 1.0f));
}

TEST_F(ExplodeLayout, GridsListExactlyTheCoveringBlocks) {
    SetShake(0.25f, 0.25f, 45.0f, 0.25f, 0.25f, 45.0f);
    // The aspects lead to 6, 7 and 8 rows, so each grid height is filed at several stages of
    // unfolding.
    for (const float aspect : {16.0f / 9.0f, 0.57f, 0.3f}) {
        for (const float unfold : {0.0f, 0.4f, 0.8f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "aspect " << aspect << " unfold " << unfold);
            ctx->layerAspect = aspect;
            BuildExplodeBlocks(ctx.get(), unfold);
            ExpectGridsMatchBlocks();
            for (int k = 0; k < Blocks(); ++k) {
                const ExplodeBlock& b = ctx->blocks[k];
                const float ex = std::fabs(b.sinRot) * ctx->blockHeight * 0.5f +
                                 std::fabs(b.cosRot) * ctx->blockWidth * 0.5f;
                // The stored extent is 1.24 times the half width used for filing, so 0.125 becomes
                // 0.155 for an unturned block. Widening one does not widen the other.
                EXPECT_EQ(b.extentX, ex * 1.24f);
                // With seed 4410, the block in column 1, row 2 gets 136.71 + 23 + 94 = 253.71.
                EXPECT_EQ(b.seed, static_cast<float>(ctx->info.randomSeed) * 0.031f + b.column * 23.0f +
                                      b.row * 47.0f);
            }
        }
    }
}

TEST_F(ExplodeLayout, BlocksPastTheEdgeAreFiledIntoEdgeCells) {
    BuildExplodeBlocks(ctx.get(), 0.0f);
    int outside = 0;
    for (int k = 0; k < Blocks(); ++k) {
        const ExplodeBlock& b = ctx->blocks[k];
        // Takes the column first, although the grid itself is indexed by row first.
        const auto listed = [&](int cx, int cy) {
            const BlockCell& c = ctx->shardGrid[cy][cx];
            for (int n = 0; n < c.count; ++n)
                if (c.ids[n] == k) return true;
            return false;
        };
        // The block's own centre row is always within the range of rows it covers, so one look-up
        // is enough.
        const int cy = BlockGridCell(b.posY);
        if (b.posX < 0.0f) {
            ++outside;
            EXPECT_TRUE(listed(0, cy)) << k;
        }
        if (b.posX > 1.0f) {
            ++outside;
            EXPECT_TRUE(listed(15, cy)) << k;
        }
    }
    // The checks in the loop apply only to blocks past the left or right edge, so at least one has
    // to exist for the test to mean anything.
    EXPECT_GT(outside, 0);
    ExpectGridsMatchBlocks();
}

TEST_F(ExplodeLayout, NonFiniteShakeFilesEveryBlockIntoOneCellUpToCapacity) {
    for (const float bad : {kNaN, kInf}) {
        SCOPED_TRACE(bad);
        ctx->layerAspect = 0.5f;  // 8 rows: all 32 blocks
        // Only the position amounts are non-finite; the angle stays 0 so that the rotation, and
        // with it the extents, remain usable.
        SetShake(0, 0, 0, bad, bad, 0);
        BuildExplodeBlocks(ctx.get(), 0.0f);
        ASSERT_EQ(Blocks(), kMaxBlocks);
        int filed = 0;
        for (int y = 0; y < kBlockGridSize; ++y)
            for (int x = 0; x < kBlockGridSize; ++x) filed += ctx->shardGrid[y][x].count;
        // A total of 32 over the whole grid means one cell per block, because both ends of a
        // non-finite range land in the same cell.
        EXPECT_EQ(filed, kMaxBlocks);
        // NaN always goes to cell 0, which puts the full 32 blocks into one corner and fills that
        // cell to capacity. Infinity may go to either end depending on its sign, so only the total
        // is checked for it.
        if (std::isnan(bad)) {
            const BlockCell& corner = ctx->shardGrid[0][0];
            ASSERT_EQ(corner.count, kMaxBlocks);
            for (int n = 0; n < kMaxBlocks; ++n) EXPECT_EQ(corner.ids[n], n);
        }
        // The home grid does not depend on the shake.
        ExpectGridsMatchBlocks();
    }
}

}  // namespace
