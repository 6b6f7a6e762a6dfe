#include "compositor/explode_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

// Whether Smoothstep's t, v / span, reaches 1 for block b's crack, mostly without the division.
// v >= span gives v / span >= 1 before rounding; below span * (1 - 2^-20) (rounded, less than
// span * (1 - 2^-21)) the quotient is below 1 - 2^-21 and rounds to less than 1. A value that is
// not a number fails every comparison and reaches the division.
bool AtCrackTop(const ExplodeBlock& b, float v) {
    if (v >= b.crackSpan) return true;
    if (v < b.crackSpanBelow) return false;
    return v / b.crackSpan >= 1.0f;
}

// Relative slack of the division-free squares. (x - home) * fl(1 / h) is within 3 units in the
// last place (2^-24 each) of (x - home) / h, its square within 8, and the sum of two squares
// within 11: the slack of 2^-19 (32 units) leaves room for the rounding of the bound itself.
constexpr float kSquareBelow = 1.0f - 0x1p-19f;
constexpr float kSquareAbove = 1.0f + 0x1p-19f;

// A block's eight neighbours side by side in two halves (the lanes past its last neighbour
// unused). The helpers are inlined, so no vector crosses a function boundary.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
// Inlined whatever the optimisation level, as the searches' small helpers below.
#define PW_SEARCH_INLINE inline __attribute__((always_inline))
typedef float NeighbourLanes __attribute__((vector_size(16)));
typedef int32_t NeighbourMask __attribute__((vector_size(16)));

// Bit i set where lane i of m is set.
PW_SEARCH_INLINE uint32_t Bits(NeighbourMask m) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
#else
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= (static_cast<uint32_t>(m[i]) & 1u) << i;
    return bits;
#endif
}

// Bounds on the distances of block b's neighbours to (x, y), the same operations as
// PointDistances' LowerBound and UpperBound from division-free squares, each lane as its
// scalar; known has bit i where lane i's are bounds.
struct NeighbourBounds {
    NeighbourLanes lower[2], upper[2];
    uint32_t known;
};
PW_SEARCH_INLINE NeighbourBounds BoundNeighbours(const ExplodeBlock& b, float x, float y);

// The distances of the blocks to one point, each part computed at most once, with the bounds
// that often decide a comparison without the wobble's two sines, and bounds on the squares that
// often decide it without their two divisions.
class PointDistances {
public:
    PointDistances(const RenderContext* ctx, float x, float y) : ctx_(ctx), x_(x), y_(y) {}

    float Square(int n) {
        const uint32_t bit = 1u << n;
        if ((haveSquare_ & bit) == 0) {
            square_[n] = LaidOutSquare(ctx_->blocks[n], x_, y_);
            haveSquare_ |= bit;
            // The exact square is its own tightest bound.
            below_[n] = above_[n] = square_[n];
            haveBounds_ |= bit;
        }
        return square_[n];
    }
    float Lower(int n) { return Square(n) - kWobbleBound; }
    float Upper(int n) { return Square(n) + kWobbleBound; }
    // At most Lower(n) and at least Upper(n): rounding keeps order, so a bound on the square
    // gives one on each sum.
    float LowerBound(int n) {
        Bound(n);
        return below_[n] - kWobbleBound;
    }
    float UpperBound(int n) {
        Bound(n);
        return above_[n] + kWobbleBound;
    }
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
    // Each test is tried on the squares' bounds first, which imply it where they pass.
    // The neighbours' bounds are taken in lanes first: most points are far from every region's
    // edge, and there every neighbour is farther for certain.
    bool Owns(int k) {
        const ExplodeBlock& self = ctx_->blocks[k];
        const NeighbourBounds lanes = BoundNeighbours(self, x_, y_);
        const float upper = UpperBound(k);
        const uint32_t farther =
            lanes.known & (Bits(lanes.lower[0] >= upper) | Bits(lanes.lower[1] >= upper) << 4);
        if (farther == (1u << self.neighbourCount) - 1u) return true;
        const bool bounded = self.wobbleBounded != 0;
        if (bounded) {
            const float lower = LowerBound(k);
            for (uint32_t nearer =
                     lanes.known & (Bits(lanes.upper[0] < lower) | Bits(lanes.upper[1] < lower) << 4);
                 nearer != 0; nearer &= nearer - 1u) {
                if (Bounded(self.neighbours[__builtin_ctz(nearer)])) return false;
            }
        }
        for (int i = 0; i < self.neighbourCount; ++i) {
            if (((farther >> i) & 1u) != 0) continue;
            const int n = self.neighbours[i];
            if (FartherForCertain(n, k)) continue;
            if (bounded && Bounded(n) && NearerForCertain(n, k)) return false;
            if (Distance(n) - Distance(k) < 0.0f) return false;
        }
        return true;
    }

    // ResolveExplodeShardMask's answer and edge, for a point inside the unit square. Where every
    // neighbour's margin over k is, by the bounds, at least one that takes the edge's Smoothstep
    // to its top (t clamped to 1, so exactly 1; as is the gap of 1 used when no margin counts),
    // no wobble is needed.
    bool Resolve(int k, float* edge) {
        const ExplodeBlock& self = ctx_->blocks[k];
        bool decided = self.crackTopAtOne != 0;
        if (decided) {
            const NeighbourBounds lanes = BoundNeighbours(self, x_, y_);
            const float upper = UpperBound(k);
            const uint32_t top =
                lanes.known & (Bits(lanes.lower[0] - upper - self.crackStart >= self.crackSpan) |
                               Bits(lanes.lower[1] - upper - self.crackStart >= self.crackSpan) << 4);
            for (int i = 0; i < self.neighbourCount && decided; ++i) {
                decided = ((top >> i) & 1u) != 0 || MarginAtTop(self.neighbours[i], k);
            }
        }
        if (decided) {
            *edge = 1.0f;
            return true;
        }
        float gap = 1.0f;
        if (!Bounded(k) || self.crackTopAtOne == 0) {
            if (!ExactGap(k, &gap)) return false;
        } else if (!BoundedGap(k, &gap)) {
            return false;
        }
        *edge = Smoothstep(self.crackStart, self.crackEnd, gap);
        return true;
    }

private:
    void Bound(int n) {
        const uint32_t bit = 1u << n;
        if ((haveBounds_ & bit) != 0) return;
        const ExplodeBlock& b = ctx_->blocks[n];
        const float dx = (x_ - b.homeX) * b.inverseHalfWidth;
        const float dy = (y_ - b.homeY) * b.inverseHalfHeight;
        const float s = dy * dy + dx * dx;
        // The slack is relative, so it holds where no part underflows far or overflows; outside
        // that (and for a value that is not a number) the exact square is taken.
        if (s >= 0x1p-60f && s <= 0x1p100f) {
            below_[n] = s * kSquareBelow;
            above_[n] = s * kSquareAbove;
            haveBounds_ |= bit;
        } else {
            Square(n);
        }
    }

    // Lower(n) >= Upper(k).
    bool FartherForCertain(int n, int k) {
        if (LowerBound(n) >= UpperBound(k)) return true;
        return Lower(n) >= Upper(k);
    }
    // Upper(n) < Lower(k).
    bool NearerForCertain(int n, int k) {
        if (UpperBound(n) < LowerBound(k)) return true;
        return Upper(n) < Lower(k);
    }
    // (Lower(n) - Upper(k) - e0) / span >= 1: the smallest the margin can be is at the top.
    // A bound on the margin is at most the margin, and the test keeps order.
    bool MarginAtTop(int n, int k) {
        const ExplodeBlock& self = ctx_->blocks[k];
        if (AtCrackTop(self, (LowerBound(n) - UpperBound(k)) - self.crackStart)) return true;
        return AtCrackTop(self, (Lower(n) - Upper(k)) - self.crackStart);
    }

    // OwnsPointBy over the distances.
    bool ExactGap(int k, float* gap) {
        const ExplodeBlock& self = ctx_->blocks[k];
        float g = 1e9f;
        for (int i = 0; i < self.neighbourCount; ++i) {
            const int n = self.neighbours[i];
            const float diff = Distance(n) - Distance(k);
            if (diff < 0.0f) return false;
            g = std::fmin(diff, g);
        }
        if (g == 1e9f) g = 1.0f;
        *gap = g;
        return true;
    }

    // OwnsPointBy's answer for a bounded block k, and a gap with the same Smoothstep(e0, F, gap)
    // where the smallest margin is at the top, given that the gap of 1 is there too. A bounded
    // neighbour whose lowest margin, Lower(n) - Upper(k), is already at the top has a margin
    // that is a number at least that, so it only matters where it is the smallest, and then any
    // value at the top gives the same edge: a bound below that lowest margin, also at the top,
    // serves as well. A margin not at the top is below every one that is (the test keeps
    // order), so those never change which value is the smallest. One nearer for certain takes
    // the point.
    bool BoundedGap(int k, float* gap) {
        const ExplodeBlock& self = ctx_->blocks[k];
        float g = 1e9f;
        for (int i = 0; i < self.neighbourCount; ++i) {
            const int n = self.neighbours[i];
            if (Bounded(n)) {
                const float bound = LowerBound(n) - UpperBound(k);
                if (AtCrackTop(self, bound - self.crackStart)) {
                    g = std::fmin(bound, g);
                    continue;
                }
                const float lo = Lower(n) - Upper(k);
                if (AtCrackTop(self, lo - self.crackStart)) {
                    g = std::fmin(lo, g);
                    continue;
                }
                if (NearerForCertain(n, k)) return false;
            }
            const float diff = Distance(n) - Distance(k);
            if (diff < 0.0f) return false;
            g = std::fmin(diff, g);
        }
        if (g == 1e9f) g = 1.0f;
        *gap = g;
        return true;
    }

    static_assert(kMaxBlocks <= 32, "one bit a block");
    const RenderContext* ctx_;
    float x_, y_;
    uint32_t haveSquare_ = 0;
    uint32_t haveBounds_ = 0;
    uint32_t haveDistance_ = 0;
    float square_[kMaxBlocks];
    float below_[kMaxBlocks];
    float above_[kMaxBlocks];
    float distance_[kMaxBlocks];
};

PW_SEARCH_INLINE NeighbourBounds BoundNeighbours(const ExplodeBlock& b, float x, float y) {
    NeighbourBounds out;
    uint32_t known = 0;
    for (int h = 0; h < 2; ++h) {
        NeighbourLanes homeX, homeY, inverseWidth, inverseHeight;
        __builtin_memcpy(&homeX, b.neighbourHomeX + 4 * h, sizeof homeX);
        __builtin_memcpy(&homeY, b.neighbourHomeY + 4 * h, sizeof homeY);
        __builtin_memcpy(&inverseWidth, b.neighbourInverseHalfWidth + 4 * h, sizeof inverseWidth);
        __builtin_memcpy(&inverseHeight, b.neighbourInverseHalfHeight + 4 * h, sizeof inverseHeight);
        const NeighbourLanes dx = (x - homeX) * inverseWidth;
        const NeighbourLanes dy = (y - homeY) * inverseHeight;
        const NeighbourLanes square = dy * dy + dx * dx;
        out.lower[h] = square * kSquareBelow - kWobbleBound;
        out.upper[h] = square * kSquareAbove + kWobbleBound;
        // As PointDistances::Bound: the slack holds only in this range.
        known |= Bits((square >= 0x1p-60f) & (square <= 0x1p100f)) << (4 * h);
    }
    out.known = known & ((1u << b.neighbourCount) - 1u);
    return out;
}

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

namespace {

// Points settled at once: few enough that a box around neighbouring pixels stays small
// against the distances' margins.
constexpr int kSpan = 8;

// The smallest box holding points (x[i], y[i]), i < n, all finite, and inside the unit square
// where unit is set (false otherwise, a value that is not a number too).
struct Box {
    float x0, x1, y0, y1;
};
PW_SEARCH_INLINE bool BoxOf(const float* x, const float* y, int n, bool unit, Box* box) {
    Box b{x[0], x[0], y[0], y[0]};
    for (int i = 0; i < n; ++i) {
        if (unit ? !InsideUnit(x[i]) || !InsideUnit(y[i]) : !std::isfinite(x[i]) || !std::isfinite(y[i])) {
            return false;
        }
        // Numbers: plain comparisons give the smaller and the larger.
        b.x0 = x[i] < b.x0 ? x[i] : b.x0;
        b.x1 = x[i] > b.x1 ? x[i] : b.x1;
        b.y0 = y[i] < b.y0 ? y[i] : b.y0;
        b.y1 = y[i] > b.y1 ? y[i] : b.y1;
    }
    *box = b;
    return true;
}

// The smallest and largest square of fl(fl(c - home) * inverse) for c from c0 to c1: the
// operations are rounded, and rounding keeps order, so they are the ends' (or 0 between them).
PW_SEARCH_INLINE void SquareRange(float c0, float c1, float home, float inverse, float* lo, float* hi) {
    const float d0 = (c0 - home) * inverse;
    const float d1 = (c1 - home) * inverse;
    if (!(d0 <= d1)) {
        *lo = *hi = NAN;  // not numbers: no bounds
        return;
    }
    const float s0 = d0 * d0;
    const float s1 = d1 * d1;
    *lo = d0 <= 0.0f && d1 >= 0.0f ? 0.0f : (s0 < s1 ? s0 : s1);
    *hi = s0 < s1 ? s1 : s0;
}

// Bounds on block n's Lower and Upper at every point of box: the division-free squares over the
// box, with PointDistances::Bound's slack. Below 2^-60 that slack does not hold: there the
// square is at least 0, and where the division-free square is below 2^-60 both parts are below
// 2^-30, so the exact square is below 2^-56. False when the bounds are not numbers or too large.
PW_SEARCH_INLINE bool BoxBounds(const ExplodeBlock& b, const Box& box, float* lower, float* upper) {
    float xl, xh, yl, yh;
    SquareRange(box.x0, box.x1, b.homeX, b.inverseHalfWidth, &xl, &xh);
    SquareRange(box.y0, box.y1, b.homeY, b.inverseHalfHeight, &yl, &yh);
    const float lo = yl + xl;
    const float hi = yh + xh;
    if (!(lo >= 0.0f) || !(hi <= 0x1p100f)) return false;
    *lower = (lo >= 0x1p-60f ? lo * kSquareBelow : 0.0f) - kWobbleBound;
    *upper = (hi > 0x1p-56f ? hi : 0x1p-56f) * kSquareAbove + kWobbleBound;
    return true;
}

enum class BoxAnswer { kAll, kNone, kUnknown };

// mask ? a : b, lane by lane.
PW_SEARCH_INLINE NeighbourLanes Choose(NeighbourMask mask, NeighbourLanes a, NeighbourLanes b) {
    return reinterpret_cast<NeighbourLanes>((reinterpret_cast<NeighbourMask>(a) & mask) |
                                            (reinterpret_cast<NeighbourMask>(b) & ~mask));
}

// BoxBounds of block b's neighbours side by side, each lane as its scalar; known has bit i where
// lane i's are bounds.
PW_SEARCH_INLINE NeighbourBounds BoxNeighbours(const ExplodeBlock& b, const Box& box) {
    NeighbourBounds out;
    uint32_t known = 0;
    const NeighbourLanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int h = 0; h < 2; ++h) {
        NeighbourLanes homeX, homeY, inverseWidth, inverseHeight;
        __builtin_memcpy(&homeX, b.neighbourHomeX + 4 * h, sizeof homeX);
        __builtin_memcpy(&homeY, b.neighbourHomeY + 4 * h, sizeof homeY);
        __builtin_memcpy(&inverseWidth, b.neighbourInverseHalfWidth + 4 * h, sizeof inverseWidth);
        __builtin_memcpy(&inverseHeight, b.neighbourInverseHalfHeight + 4 * h, sizeof inverseHeight);
        // SquareRange in each axis.
        const NeighbourLanes dx0 = (box.x0 - homeX) * inverseWidth;
        const NeighbourLanes dx1 = (box.x1 - homeX) * inverseWidth;
        const NeighbourLanes dy0 = (box.y0 - homeY) * inverseHeight;
        const NeighbourLanes dy1 = (box.y1 - homeY) * inverseHeight;
        const NeighbourLanes sx0 = dx0 * dx0, sx1 = dx1 * dx1;
        const NeighbourLanes sy0 = dy0 * dy0, sy1 = dy1 * dy1;
        const NeighbourLanes xl = Choose((dx0 <= 0.0f) & (dx1 >= 0.0f), zero, Choose(sx0 < sx1, sx0, sx1));
        const NeighbourLanes yl = Choose((dy0 <= 0.0f) & (dy1 >= 0.0f), zero, Choose(sy0 < sy1, sy0, sy1));
        const NeighbourLanes xh = Choose(sx0 < sx1, sx1, sx0);
        const NeighbourLanes yh = Choose(sy0 < sy1, sy1, sy0);
        const NeighbourLanes lo = yl + xl;
        const NeighbourLanes hi = yh + xh;
        out.lower[h] = Choose(lo >= 0x1p-60f, lo * kSquareBelow, zero) - kWobbleBound;
        out.upper[h] = Choose(hi > 0x1p-56f, hi, zero + 0x1p-56f) * kSquareAbove + kWobbleBound;
        const NeighbourMask ok = (dx0 <= dx1) & (dy0 <= dy1) & (lo >= 0.0f) & (hi <= 0x1p100f);
        known |= Bits(ok) << (4 * h);
    }
    out.known = known & ((1u << b.neighbourCount) - 1u);
    return out;
}

// Whether a neighbour of block k is nearer for certain (bounds of its own, both wobbles bounded)
// at every point; nearer has the lanes whose upper bound is below k's lower one.
PW_SEARCH_INLINE bool NeighbourNearer(const RenderContext* ctx, const ExplodeBlock& self, uint32_t nearer) {
    if (self.wobbleBounded == 0) return false;
    for (; nearer != 0; nearer &= nearer - 1u) {
        if (ctx->blocks[self.neighbours[__builtin_ctz(nearer)]].wobbleBounded != 0) return true;
    }
    return false;
}

// Whether block k owns every point of box (kAll: every neighbour farther for certain), none of
// them (kNone: a neighbour nearer for certain, both wobbles bounded), or either way.
// Block k's bounds over a box and its neighbours' beside them, as both box tests start.
struct BlockOverBox {
    float lowerK, upperK;
    NeighbourBounds lanes;
};

// kNone where a neighbour of k is nearer for certain at every point of box, kUnknown where k's
// own bounds are not known, else kAll with *over filled for the rest of the test.
PW_SEARCH_INLINE BoxAnswer BoundOverBox(const RenderContext* ctx, const ExplodeBlock& self, const Box& box,
                                        BlockOverBox* over) {
    if (!BoxBounds(self, box, &over->lowerK, &over->upperK)) return BoxAnswer::kUnknown;
    over->lanes = BoxNeighbours(self, box);
    const NeighbourBounds& lanes = over->lanes;
    const uint32_t nearer =
        lanes.known & (Bits(lanes.upper[0] < over->lowerK) | Bits(lanes.upper[1] < over->lowerK) << 4);
    return NeighbourNearer(ctx, self, nearer) ? BoxAnswer::kNone : BoxAnswer::kAll;
}

BoxAnswer OwnsBox(const RenderContext* ctx, int k, const Box& box) {
    const ExplodeBlock& self = ctx->blocks[k];
    BlockOverBox over;
    const BoxAnswer start = BoundOverBox(ctx, self, box, &over);
    if (start != BoxAnswer::kAll) return start;
    const NeighbourBounds& lanes = over.lanes;
    const uint32_t farther =
        lanes.known & (Bits(lanes.lower[0] >= over.upperK) | Bits(lanes.lower[1] >= over.upperK) << 4);
    return farther == (1u << self.neighbourCount) - 1u ? BoxAnswer::kAll : BoxAnswer::kUnknown;
}

// Whether block k's region holds every home point of box with the crack at its top (kAll: the
// edge is 1 at each), none of them (kNone), or either way; as PointDistances::Resolve decides.
BoxAnswer ResolvesBox(const RenderContext* ctx, int k, const Box& box) {
    const ExplodeBlock& self = ctx->blocks[k];
    BlockOverBox over;
    const BoxAnswer start = BoundOverBox(ctx, self, box, &over);
    if (start != BoxAnswer::kAll) return start;
    const NeighbourBounds& lanes = over.lanes;
    const float upperK = over.upperK;
    if (self.crackTopAtOne == 0) return BoxAnswer::kUnknown;
    const uint32_t all = (1u << self.neighbourCount) - 1u;
    if (lanes.known != all) return BoxAnswer::kUnknown;
    // AtCrackTop of the smallest margin, mostly by the comparison with the span.
    uint32_t top = 0;
    NeighbourLanes margin[2];
    for (int h = 0; h < 2; ++h) {
        margin[h] = (lanes.lower[h] - upperK) - self.crackStart;
        top |= Bits(margin[h] >= self.crackSpan) << (4 * h);
    }
    for (uint32_t rest = all & ~top; rest != 0; rest &= rest - 1u) {
        const int i = __builtin_ctz(rest);
        if (!AtCrackTop(self, margin[i / 4][i % 4])) return BoxAnswer::kUnknown;
    }
    return BoxAnswer::kAll;
}

// The cell of grid that holds every point of box, or null where the box spans cells. The cell
// is a rounded, ordered function of the coordinate: equal at both ends, equal between.
const BlockCell* CellOfBox(const BlockCell (&grid)[kBlockGridSize][kBlockGridSize], const Box& box) {
    const int cx = BlockGridCell(box.x0);
    const int cy = BlockGridCell(box.y0);
    if (BlockGridCell(box.x1) != cx || BlockGridCell(box.y1) != cy) return nullptr;
    return &grid[cy][cx];
}

// FindHomeBlockOnce's answer for every point of box, where the bounds decide it.
bool HomeOfBox(const RenderContext* ctx, const Box& box, HomeBlock* home) {
    const BlockCell* cell = CellOfBox(ctx->homeGrid, box);
    if (cell == nullptr) return false;
    const int count = std::min<int>(cell->count, kMaxBlocks);
    for (int i = 0; i < count; ++i) {
        const int k = cell->ids[i];
        if (k >= kMaxBlocks) continue;
        const BoxAnswer a = OwnsBox(ctx, k, box);
        if (a == BoxAnswer::kNone) continue;
        if (a == BoxAnswer::kUnknown) return false;
        *home = HomeBlock{true, ctx->blocks[k].settle};
        return true;
    }
    return false;  // the search goes on past the cell for some point
}

// The smallest and largest of fl(a * p) for p from p0 to p1 (rounding keeps order either way).
// Where a product is not a number, one of the two is not either.
PW_SEARCH_INLINE void ProductRange(float a, float p0, float p1, float* lo, float* hi) {
    const float e0 = a * p0;
    const float e1 = a * p1;
    *lo = e0 < e1 ? e0 : e1;
    *hi = e0 < e1 ? e1 : e0;
}

// SearchCover's covering block for every point of box where the bounds decide it, with the
// crack at its top: *covering gets the block (-1 where no block covers any point).
bool CoverOfBox(const RenderContext* ctx, const Box& box, int* covering) {
    const BlockCell* cell = CellOfBox(ctx->shardGrid, box);
    if (cell == nullptr) return false;
    const int count = std::min<int>(cell->count, kMaxBlocks);
    for (int i = 0; i < count; ++i) {
        const int k = cell->ids[i];
        if (k >= kMaxBlocks) continue;
        const ExplodeBlock& b = ctx->blocks[k];
        // SearchCover's tests, each passed by every point or failed by every point (by
        // whichever test), or else undecided.
        const float left = b.posX - b.extentX, right = b.posX + b.extentX;
        const float top = b.posY - b.extentY, bottom = b.posY + b.extentY;
        if (box.x1 < left || box.x0 > right || box.y1 < top || box.y0 > bottom) continue;
        if (!(left <= box.x0 && box.x1 <= right && top <= box.y0 && box.y1 <= bottom)) return false;
        const float dx0 = box.x0 - b.posX, dx1 = box.x1 - b.posX;
        const float dy0 = box.y0 - b.posY, dy1 = box.y1 - b.posY;
        float sy0, sy1, cx0, cx1, cy0, cy1, sx0, sx1;
        ProductRange(b.sinRot, dy0, dy1, &sy0, &sy1);
        ProductRange(b.cosRot, dx0, dx1, &cx0, &cx1);
        ProductRange(b.cosRot, dy0, dy1, &cy0, &cy1);
        ProductRange(b.sinRot, dx0, dx1, &sx0, &sx1);
        // lx = sin * dy + cos * dx and ly = cos * dy - sin * dx, each rounded term in its range.
        const float lx0 = sy0 + cx0, lx1 = sy1 + cx1;
        const float ly0 = cy0 - sx1, ly1 = cy1 - sx0;
        if (!(lx0 <= lx1 && ly0 <= ly1)) return false;  // not numbers
        if (lx0 > b.halfWidth || lx1 < -b.halfWidth || ly0 > b.halfHeight || ly1 < -b.halfHeight) continue;
        if (!(std::fabs(lx0) <= b.halfWidth && std::fabs(lx1) <= b.halfWidth &&
              std::fabs(ly0) <= b.halfHeight && std::fabs(ly1) <= b.halfHeight)) {
            return false;
        }
        const Box home{lx0 + b.homeX, lx1 + b.homeX, ly0 + b.homeY, ly1 + b.homeY};
        const bool inside =
            InsideUnit(home.x0) && InsideUnit(home.x1) && InsideUnit(home.y0) && InsideUnit(home.y1);
        BoxAnswer a = BoxAnswer::kUnknown;
        if (home.x1 < 0.0f || home.x0 > 1.0f || home.y1 < 0.0f || home.y0 > 1.0f) {
            a = BoxAnswer::kNone;
        } else if (inside) {
            a = ResolvesBox(ctx, k, home);
        }
        if (a == BoxAnswer::kNone) continue;
        if (a == BoxAnswer::kUnknown) return false;
        *covering = k;
        return true;
    }
    *covering = -1;
    return true;
}

}  // namespace

void FindHomeBlocksOnce(const RenderContext* ctx, const float* x, const float* y, int n, HomeBlock* out) {
    for (int i = 0; i < n; i += kSpan) {
        const int m = std::min(kSpan, n - i);
        Box box;
        HomeBlock home;
        if (ctx != nullptr && ctx->blocksReady && BoxOf(x + i, y + i, m, true, &box) &&
            HomeOfBox(ctx, box, &home)) {
            for (int j = 0; j < m; ++j) out[i + j] = home;
            continue;
        }
        for (int j = 0; j < m; ++j) out[i + j] = FindHomeBlockOnce(ctx, x[i + j], y[i + j]);
    }
}

void FindCoveringBlocksOnce(const RenderContext* ctx, const float* x, const float* y, const bool* wanted,
                            int n, CoveringBlock* out) {
    for (int i = 0; i < n;) {
        if (!wanted[i]) {
            ++i;
            continue;
        }
        int m = 1;
        while (m < kSpan && i + m < n && wanted[i + m]) ++m;
        Box box;
        int k = -1;
        if (ctx != nullptr && ctx->blocksReady && BoxOf(x + i, y + i, m, false, &box) &&
            CoverOfBox(ctx, box, &k)) {
            for (int j = i; j < i + m; ++j) {
                CoveringBlock c{false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
                if (k >= 0) {
                    // SearchCover's values for an accepted block with its crack at the top.
                    const ExplodeBlock& b = ctx->blocks[k];
                    const float dx = x[j] - b.posX;
                    const float dy = y[j] - b.posY;
                    const float lx = b.sinRot * dy + b.cosRot * dx;
                    const float ly = b.cosRot * dy - b.sinRot * dx;
                    c.found = true;
                    c.homeX = lx + b.homeX;
                    c.homeY = ly + b.homeY;
                    c.crack = 1.0f;  // the smaller of the edge and the mask, both 1
                    c.mask = 1.0f;
                    c.settle = b.settle;
                    c.shade = 1.0f - (1.0f - b.settle) * 0.25f;
                }
                out[j] = c;
            }
        } else {
            for (int j = i; j < i + m; ++j) out[j] = FindCoveringBlockOnce(ctx, x[j], y[j]);
        }
        i += m;
    }
}
