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
// The rows and columns of block k and its neighbours.
struct Neighbourhood {
    int r0, r1, c0, c1;
};
Neighbourhood NeighbourhoodOf(const RenderContext* ctx, int k) {
    const ExplodeBlock& self = ctx->blocks[k];
    const int col = self.column;
    const int row = self.row;
    const int rows = UsedRows(ctx);
    return Neighbourhood{row == 0 ? 0 : row - 1, row + 1 < rows ? row + 1 : rows - 1, col == 0 ? 0 : col - 1,
                         col + 1 < kBlockColumns ? col + 1 : kBlockColumns - 1};
}

template <typename Distance>
bool OwnsPointBy(const RenderContext* ctx, int k, const Distance& dist, float* gap) {
    const float own = dist(k);
    const Neighbourhood h = NeighbourhoodOf(ctx, k);
    float g = 1e9f;
    for (int r = h.r0; r <= h.r1; ++r) {
        for (int c = h.c0; c <= h.c1; ++c) {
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

// The home search for the point (x, y) already checked to be inside; owns(k) tells whether
// block k's region holds it.
template <typename Owns>
HomeBlock SearchHome(const RenderContext* ctx, float x, float y, const Owns& owns) {
    HomeBlock out{false, 0.0f};
    const BlockCell& cell = ctx->homeGrid[BlockGridCell(y)][BlockGridCell(x)];
    const int count = std::min<int>(cell.count, kMaxBlocks);
    for (int i = 0; i < count; ++i) {
        const int k = cell.ids[i];
        if (k < kMaxBlocks && owns(k)) {
            out.found = true;
            out.settle = ctx->blocks[k].settle;
            return out;
        }
    }
    // The home cell may miss a block whose wobbly region reaches past its filed area.
    const int total = kBlockColumns * UsedRows(ctx);
    for (int k = 0; k < total; ++k) {
        if (owns(k)) {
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

namespace {

// The covering search; resolve(k, hx, hy, &edge, &mask) as ResolveExplodeShardMask.
template <typename Resolve>
CoveringBlock SearchCover(const RenderContext* ctx, float x, float y, const Resolve& resolve) {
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
        if (!resolve(k, hx, hy, &e, &m)) continue;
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

}  // namespace

CoveringBlock FindCoveringBlock(const RenderContext* ctx, float x, float y) {
    return SearchCover(ctx, x, y, [&](int k, float hx, float hy, float* e, float* m) {
        return ResolveExplodeShardMask(ctx, k, hx, hy, e, m);
    });
}

HomeBlock FindHomeBlock(const RenderContext* ctx, float x, float y) {
    if (ctx == nullptr || !ctx->blocksReady) return HomeBlock{false, 0.0f};
    if (!InsideUnit(x) || !InsideUnit(y)) return HomeBlock{false, 0.0f};  // every membership test would fail
    float gap = 0.0f;
    return SearchHome(ctx, x, y, [&](int k) {
        return OwnsPointBy(
            ctx, k, [&](int n) { return BlockDistance(ctx->blocks[n], x, y); }, &gap);
    });
}

namespace {

// BlockDistance from the block's precomputed terms, in its two parts: the squared distance
// from the home in half-block units, and the wobble. Their sum is BlockDistance, the same
// operations in the same order.
float LaidOutSquare(const ExplodeBlock& block, float x, float y) {
    const float dx = (x - block.homeX) / block.safeHalfWidth;
    const float dy = (y - block.homeY) / block.safeHalfHeight;
    return dy * dy + dx * dx;
}

float LaidOutWobble(const ExplodeBlock& block, float x, float y) {
    const float ha =
        SinHash(((block.wobbleSeedYa + y * 19.0f) * 78.233f + (block.wobbleSeedXa + x * 23.0f) * 12.9898f) +
                block.wobbleOffsetA);
    const float hb =
        SinHash(((block.wobbleSeedXb + x * 41.0f) * 12.9898f + (block.wobbleSeedYb + y * 37.0f) * 78.233f) +
                block.wobbleOffsetB);
    return (2.0f * hb - 1.0f) * 0.03f + (2.0f * ha - 1.0f) * 0.07f;
}

// SinHash lies in [0, 1] (or is not a number), so each term of a wobble is at most its factor
// in size and the wobble at most their rounded sum, kWobbleBound. A distance is the rounded sum
// of the wobble and the square, so it is at least the rounded square - kWobbleBound and at most
// the rounded square + kWobbleBound (rounding keeps order).
constexpr float kWobbleBound = 0.03f + 0.07f;

// The distances of the blocks to one point, each part computed at most once, with the bounds
// that often decide a comparison without the wobble's two sines.
class PointDistances {
public:
    PointDistances(const RenderContext* ctx, float x, float y) : ctx_(ctx), x_(x), y_(y) {}

    float Square(int n) {
        const uint32_t bit = 1u << n;
        if ((haveSquare_ & bit) == 0) {
            square_[n] = LaidOutSquare(ctx_->blocks[n], x_, y_);
            haveSquare_ |= bit;
        }
        return square_[n];
    }
    float Lower(int n) { return Square(n) - kWobbleBound; }
    float Upper(int n) { return Square(n) + kWobbleBound; }
    float Distance(int n) {
        const uint32_t bit = 1u << n;
        if ((haveDistance_ & bit) == 0) {
            distance_[n] = LaidOutWobble(ctx_->blocks[n], x_, y_) + Square(n);
            haveDistance_ |= bit;
        }
        return distance_[n];
    }

    // Whether block n's wobble is a number within its bounds at this point (see WobbleBounded).
    bool Bounded(int n) const { return ctx_->blocks[n].wobbleBounded != 0; }

    // OwnsPointBy's answer. A neighbour at least as far for certain (Lower(n) >= Upper(k), so
    // dist(n) - dist(k) is not below 0, or not a number) cannot take the point; one nearer for
    // certain (Upper(n) < Lower(k), both wobbles numbers, so dist(n) - dist(k) is below 0) takes it.
    bool Owns(int k) {
        const Neighbourhood h = NeighbourhoodOf(ctx_, k);
        const float upper = Upper(k);
        const bool bounded = Bounded(k);
        for (int r = h.r0; r <= h.r1; ++r) {
            for (int c = h.c0; c <= h.c1; ++c) {
                const int n = kBlockColumns * r + c;
                if (n == k || Lower(n) >= upper) continue;
                if (bounded && Bounded(n) && Upper(n) < Lower(k)) return false;
                if (Distance(n) - Distance(k) < 0.0f) return false;
            }
        }
        return true;
    }

    // ResolveExplodeShardMask's answer and edge, for a point inside the unit square. Where every
    // neighbour's margin over k is, by the bounds, at least one that takes the edge's Smoothstep
    // to its top (t clamped to 1, so exactly 1; as is the gap of 1 used when no margin counts),
    // no wobble is needed.
    bool Resolve(int k, float* edge) {
        const float away = 1.0f - ctx_->blocks[k].settle;
        const float F = away * away * 0.2f;
        const float e0 = 0.35f * F;
        const float span = std::fmax(F - e0, 0.00001f);
        const Neighbourhood h = NeighbourhoodOf(ctx_, k);
        const float upper = Upper(k);
        bool decided = (1.0f - e0) / span >= 1.0f;
        for (int r = h.r0; r <= h.r1 && decided; ++r) {
            for (int c = h.c0; c <= h.c1; ++c) {
                const int n = kBlockColumns * r + c;
                if (n == k) continue;
                if (!((Lower(n) - upper - e0) / span >= 1.0f)) {
                    decided = false;
                    break;
                }
            }
        }
        if (decided) {
            *edge = 1.0f;
            return true;
        }
        float gap = 1.0f;
        if (!Bounded(k) || !((1.0f - e0) / span >= 1.0f)) {
            if (!OwnsPointBy(
                    ctx_, k, [&](int n) { return Distance(n); }, &gap)) {
                return false;
            }
        } else if (!BoundedGap(k, upper, e0, span, &gap)) {
            return false;
        }
        *edge = Smoothstep(e0, F, gap);
        return true;
    }

private:
    // OwnsPointBy's answer for a bounded block k, and a gap with the same Smoothstep(e0, F, gap)
    // where the smallest margin is at the top, given that the gap of 1 is there too. A bounded
    // neighbour whose lowest margin, lo = Lower(n) - upper, is already at the top has a margin
    // that is a number at least lo, so it only matters where it is the smallest, and then lo,
    // also at the top, gives the same edge; one nearer for certain takes the point.
    bool BoundedGap(int k, float upper, float e0, float span, float* gap) {
        const Neighbourhood h = NeighbourhoodOf(ctx_, k);
        float g = 1e9f;
        for (int r = h.r0; r <= h.r1; ++r) {
            for (int c = h.c0; c <= h.c1; ++c) {
                const int n = kBlockColumns * r + c;
                if (n == k) continue;
                if (Bounded(n)) {
                    const float lo = Lower(n) - upper;
                    if ((lo - e0) / span >= 1.0f) {
                        g = std::fmin(lo, g);
                        continue;
                    }
                    if (Upper(n) < Lower(k)) return false;
                }
                const float diff = Distance(n) - Distance(k);
                if (diff < 0.0f) return false;
                g = std::fmin(diff, g);
            }
        }
        if (g == 1e9f) g = 1.0f;
        *gap = g;
        return true;
    }

    static_assert(kMaxBlocks <= 32, "one bit a block");
    const RenderContext* ctx_;
    float x_, y_;
    uint32_t haveSquare_ = 0;
    uint32_t haveDistance_ = 0;
    float square_[kMaxBlocks];
    float distance_[kMaxBlocks];
};

}  // namespace

HomeBlock FindHomeBlockOnce(const RenderContext* ctx, float x, float y) {
    if (ctx == nullptr || !ctx->blocksReady) return HomeBlock{false, 0.0f};
    if (!InsideUnit(x) || !InsideUnit(y)) return HomeBlock{false, 0.0f};
    // Neighbouring candidates share most of their neighbours, and each distance costs two sines.
    PointDistances d(ctx, x, y);
    return SearchHome(ctx, x, y, [&](int k) { return d.Owns(k); });
}

CoveringBlock FindCoveringBlockOnce(const RenderContext* ctx, float x, float y) {
    return SearchCover(ctx, x, y, [&](int k, float hx, float hy, float* e, float* m) {
        // ResolveExplodeShardMask's checks, then its answer from the bounds where they decide it.
        if (!InsideUnit(hx) || !InsideUnit(hy)) return false;
        PointDistances d(ctx, hx, hy);
        if (!d.Resolve(k, e)) return false;
        *m = 1.0f;
        return true;
    });
}
