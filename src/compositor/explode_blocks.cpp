#include "compositor/explode_blocks.h"

#include <algorithm>
#include <cmath>

#include "context/explode_layout.h"
#include "context/shake.h"

namespace {

constexpr int kBlockColumns = 4;
constexpr int kMaxBlockRows = kMaxBlocks / kBlockColumns;

bool InsideUnit(float c) {
    return c >= 0.0f && c <= 1.0f;
}  // false for a value that is not a number

// Rows the layout uses, limited to what the block array holds so a bad count cannot read past it.
int UsedRows(const RenderContext* ctx) {
    return std::min(ctx->blockRows, kMaxBlockRows);
}

// Whether no neighbour of block k is nearer to (x, y) than k itself; the smallest margin goes to gap
// (1 when k has no neighbours to compare with). dist(n) is block n's BlockDistance to (x, y).
template <typename Distance>
bool OwnsPointBy(const RenderContext* ctx, int k, const Distance& dist, float* gap) {
    const ExplodeBlock& self = ctx->blocks[k];
    const float own = dist(k);
    const int col = self.column;
    const int row = self.row;
    const int rows = UsedRows(ctx);
    const int c0 = col == 0 ? 0 : col - 1;
    const int c1 = col + 1 < kBlockColumns ? col + 1 : kBlockColumns - 1;
    const int r0 = row == 0 ? 0 : row - 1;
    const int r1 = row + 1 < rows ? row + 1 : rows - 1;

    float g = 1e9f;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const int n = kBlockColumns * r + c;
            if (n == k) continue;
            const float diff = dist(n) - own;
            if (diff < 0.0f) return false;
            g = std::fmin(diff, g);
        }
    }
    if (g == 1e9f) g = 1.0f;
    *gap = g;
    return true;
}

bool OwnsPoint(const RenderContext* ctx, int k, float x, float y, float* gap) {
    return OwnsPointBy(
        ctx, k, [&](int n) { return BlockDistance(ctx->blocks[n], x, y); }, gap);
}

// The home search; dist(n) as for OwnsPointBy, for the point (x, y) already checked to be inside.
template <typename Distance>
HomeBlock SearchHome(const RenderContext* ctx, float x, float y, const Distance& dist) {
    HomeBlock out{false, 0.0f};
    float gap = 0.0f;
    const BlockCell& cell = ctx->homeGrid[BlockGridCell(y)][BlockGridCell(x)];
    const int count = std::min<int>(cell.count, kMaxBlocks);
    for (int i = 0; i < count; ++i) {
        const int k = cell.ids[i];
        if (k < kMaxBlocks && OwnsPointBy(ctx, k, dist, &gap)) {
            out.found = true;
            out.settle = ctx->blocks[k].settle;
            return out;
        }
    }
    // The home cell may miss a block whose wobbly region reaches past its filed area.
    const int total = kBlockColumns * UsedRows(ctx);
    for (int k = 0; k < total; ++k) {
        if (OwnsPointBy(ctx, k, dist, &gap)) {
            out.found = true;
            out.settle = ctx->blocks[k].settle;
            return out;
        }
    }
    return out;
}

}  // namespace

float BlockDistance(const ExplodeBlock& block, float x, float y) {
    const float s = block.seed;
    const float dx = (x - block.homeX) / std::fmax(block.halfWidth, 0.00001f);
    const float dy = (y - block.homeY) / std::fmax(block.halfHeight, 0.00001f);
    // White-noise wobble of at most 0.1 makes the region boundaries ragged.
    const float ha = SinHash(((s * 0.11f + y * 19.0f) * 78.233f + (s * 0.17f + x * 23.0f) * 12.9898f) +
                             (s + 7.0f) * 37.719f);
    const float hb = SinHash(((s * 0.05f + x * 41.0f) * 12.9898f + (s * 0.09f + y * 37.0f) * 78.233f) +
                             (s + 19.0f) * 37.719f);
    return ((2.0f * hb - 1.0f) * 0.03f + (2.0f * ha - 1.0f) * 0.07f) + (dy * dy + dx * dx);
}

bool ResolveExplodeShardMask(const RenderContext* ctx, int block, float x, float y, float* edge,
                             float* mask) {
    // Compared as unsigned so that a negative index fails too.
    if (ctx == nullptr || static_cast<unsigned>(block) >= static_cast<unsigned>(kMaxBlocks)) return false;
    if (!InsideUnit(x) || !InsideUnit(y)) return false;
    float gap = 1.0f;
    if (!OwnsPoint(ctx, block, x, y, &gap)) return false;

    // The crack widens with the square of how far the block still has to travel.
    const float away = 1.0f - ctx->blocks[block].settle;
    const float F = away * away * 0.2f;
    const float e = Smoothstep(0.35f * F, F, gap);
    // A block that owns the point covers it fully: the mask is always 1, so it always passes.
    if (mask != nullptr) *mask = 1.0f;
    if (edge != nullptr) *edge = e;
    return true;
}

CoveringBlock FindCoveringBlock(const RenderContext* ctx, float x, float y) {
    CoveringBlock out{false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    if (ctx == nullptr || !ctx->blocksReady) return out;
    // No block's extent can contain a point that is not finite; keep it away from the cell index.
    if (!std::isfinite(x) || !std::isfinite(y)) return out;

    const BlockCell& cell = ctx->shardGrid[BlockGridCell(y)][BlockGridCell(x)];
    const int count = std::min<int>(cell.count, kMaxBlocks);
    float best = 0.0f;
    for (int i = 0; i < count; ++i) {
        const int k = cell.ids[i];
        if (k >= kMaxBlocks) continue;
        const ExplodeBlock& b = ctx->blocks[k];
        if (!(b.posX - b.extentX <= x && x <= b.posX + b.extentX)) continue;
        if (!(b.posY - b.extentY <= y && y <= b.posY + b.extentY)) continue;

        const float dx = x - b.posX;
        const float dy = y - b.posY;
        const float lx = b.sinRot * dy + b.cosRot * dx;
        if (std::fabs(lx) > b.halfWidth) continue;
        const float ly = b.cosRot * dy - b.sinRot * dx;
        if (std::fabs(ly) > b.halfHeight) continue;

        const float hx = lx + b.homeX;
        const float hy = ly + b.homeY;
        float e = 0.0f;
        float m = 0.0f;
        if (!ResolveExplodeShardMask(ctx, k, hx, hy, &e, &m)) continue;
        if (best >= m) continue;
        best = m;
        out.homeX = hx;
        out.homeY = hy;
        out.crack = std::fmin(e, m);
        out.mask = m;
        out.settle = b.settle;
        out.shade = 1.0f - (1.0f - b.settle) * 0.25f;
        // The mask of an accepted block is always 1, so no later block can replace it.
        if (best >= 1.0f) break;
    }
    out.found = best > 0.0001f;
    return out;
}

HomeBlock FindHomeBlock(const RenderContext* ctx, float x, float y) {
    if (ctx == nullptr || !ctx->blocksReady) return HomeBlock{false, 0.0f};
    if (!InsideUnit(x) || !InsideUnit(y)) return HomeBlock{false, 0.0f};  // every membership test would fail
    return SearchHome(ctx, x, y, [&](int n) { return BlockDistance(ctx->blocks[n], x, y); });
}

namespace {

// BlockDistance from the block's precomputed terms: the same operations in the same order.
float LaidOutBlockDistance(const ExplodeBlock& block, float x, float y) {
    const float dx = (x - block.homeX) / block.safeHalfWidth;
    const float dy = (y - block.homeY) / block.safeHalfHeight;
    const float ha =
        SinHash(((block.wobbleSeedYa + y * 19.0f) * 78.233f + (block.wobbleSeedXa + x * 23.0f) * 12.9898f) +
                block.wobbleOffsetA);
    const float hb =
        SinHash(((block.wobbleSeedXb + x * 41.0f) * 12.9898f + (block.wobbleSeedYb + y * 37.0f) * 78.233f) +
                block.wobbleOffsetB);
    return ((2.0f * hb - 1.0f) * 0.03f + (2.0f * ha - 1.0f) * 0.07f) + (dy * dy + dx * dx);
}

}  // namespace

HomeBlock FindHomeBlockOnce(const RenderContext* ctx, float x, float y) {
    if (ctx == nullptr || !ctx->blocksReady) return HomeBlock{false, 0.0f};
    if (!InsideUnit(x) || !InsideUnit(y)) return HomeBlock{false, 0.0f};

    // Neighbouring candidates share most of their neighbours, and each distance costs two sines.
    float known[kMaxBlocks];
    uint32_t have = 0;
    static_assert(kMaxBlocks <= 32, "one bit a block");
    return SearchHome(ctx, x, y, [&](int n) {
        const uint32_t bit = 1u << n;
        if ((have & bit) == 0) {
            known[n] = LaidOutBlockDistance(ctx->blocks[n], x, y);
            have |= bit;
        }
        return known[n];
    });
}
