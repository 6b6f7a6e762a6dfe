// Per-frame Explode Blocks layout: where each block flies, how it turns, and the two
// look-up grids the per-pixel code searches instead of testing every block.
#include "context/explode_layout.h"

#include <climits>
#include <cmath>
#include <type_traits>

#include "context/shake.h"

static_assert(kMaxBlocks == 4 * 8, "four columns by at most eight rows");
static_assert(kMaxBlocks <= UCHAR_MAX, "block ids are stored in one byte");
static_assert(sizeof(BlockCell::ids) == kMaxBlocks, "a cell can list every block once");
static_assert(std::is_trivially_copyable_v<RenderContext> && std::is_standard_layout_v<RenderContext>,
              "the render entry zero-fills the context as plain memory");

namespace {

float Hash(float x) {
    return SinHash(x);
}
float SignedHash(float x) {
    return 2.0f * SinHash(x) - 1.0f;
}

// Whether both of the wobble's sine arguments stay finite for x, y in 0..1. The bound is the
// arguments' largest size, in double; every float operation on the way rounds by less than one
// part in 2^23, far inside the margin to the largest float, so the float arguments are finite.
bool WobbleBounded(const ExplodeBlock& b) {
    const float terms[] = {b.wobbleSeedYa, b.wobbleSeedXa, b.wobbleOffsetA,
                           b.wobbleSeedXb, b.wobbleSeedYb, b.wobbleOffsetB};
    for (float t : terms) {
        if (!std::isfinite(t)) return false;
    }
    auto size = [](float v) { return std::fabs(static_cast<double>(v)); };
    const double a = (size(b.wobbleSeedYa) + 19.0) * 78.233 + (size(b.wobbleSeedXa) + 23.0) * 12.9898 +
                     size(b.wobbleOffsetA);
    const double c = (size(b.wobbleSeedXb) + 41.0) * 12.9898 + (size(b.wobbleSeedYb) + 37.0) * 78.233 +
                     size(b.wobbleOffsetB);
    return a < 1e37 && c < 1e37;
}

// Lower limit first: a value below lo becomes lo, otherwise the smaller of it and hi.
float LimitTo(float v, float lo, float hi) {
    return v < lo ? lo : std::fmin(v, hi);
}

void Append(BlockCell& cell, uint8_t id) {
    if (cell.count < kMaxBlocks) {
        cell.ids[cell.count] = id;
        ++cell.count;
    }
}

// Files id into every cell of grid from (x0, y0) to (x1, y1), rows from the top, cells
// left to right.
void File(BlockCell (&grid)[kBlockGridSize][kBlockGridSize], uint8_t id, float x0, float x1, float y0,
          float y1) {
    const int cx0 = BlockGridCell(x0);
    const int cx1 = BlockGridCell(x1);
    const int cy0 = BlockGridCell(y0);
    const int cy1 = BlockGridCell(y1);
    for (int cy = cy0; cy <= cy1; ++cy) {
        for (int cx = cx0; cx <= cx1; ++cx) Append(grid[cy][cx], id);
    }
}

// The bounded searches' terms of block k of blocks (every block's home, settle, safe half sizes,
// row and column set) in a layout of rows rows. The crack's terms are ResolveExplodeShardMask's,
// computed the same way.
void LayOutSearchTerms(ExplodeBlock* blocks, int k, int rows) {
    ExplodeBlock& b = blocks[k];
    b.inverseHalfWidth = 1.0f / b.safeHalfWidth;
    b.inverseHalfHeight = 1.0f / b.safeHalfHeight;
    const float away = 1.0f - b.settle;
    b.crackEnd = away * away * 0.2f;
    b.crackStart = 0.35f * b.crackEnd;
    b.crackSpan = std::fmax(b.crackEnd - b.crackStart, 0.00001f);
    b.crackSpanBelow = b.crackSpan * (1.0f - 0x1p-20f);
    b.crackTopAtOne = (1.0f - b.crackStart) / b.crackSpan >= 1.0f ? 1 : 0;
    int count = 0;
    for (int r = b.row == 0 ? 0 : b.row - 1; r <= b.row + 1 && r < rows; ++r) {
        for (int c = b.column == 0 ? 0 : b.column - 1; c <= b.column + 1 && c < 4; ++c) {
            if (r == b.row && c == b.column) continue;
            b.neighbours[count] = static_cast<uint8_t>(4 * r + c);
            ++count;
        }
    }
    b.neighbourCount = static_cast<uint8_t>(count);
    for (int i = 0; i < 8; ++i) {
        // The lanes past the last neighbour are never read as a block's.
        const ExplodeBlock* n = i < count ? &blocks[b.neighbours[i]] : nullptr;
        b.neighbourHomeX[i] = n != nullptr ? n->homeX : 0.0f;
        b.neighbourHomeY[i] = n != nullptr ? n->homeY : 0.0f;
        b.neighbourInverseHalfWidth[i] = n != nullptr ? 1.0f / n->safeHalfWidth : 0.0f;
        b.neighbourInverseHalfHeight[i] = n != nullptr ? 1.0f / n->safeHalfHeight : 0.0f;
    }
}

}  // namespace

ExplodeDirection ComputeExplodeDirection(float dx, float dy, float seed) {
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < 0.04f) {
        // Too close to the centre for a meaningful outward direction: pick one by hash.
        const float theta = Hash(seed + 31.0f) * 6.2831855f;
        return ExplodeDirection{std::cos(theta), std::sin(theta)};
    }
    return ExplodeDirection{dx / d, dy / d};
}

void BuildExplodeBlocks(RenderContext* ctx, float unfold) {
    if (ctx == nullptr) return;
    ctx->blocksReady = false;
    ctx->blockRows = 0;
    ctx->blockWidth = 1.0f;
    ctx->blockHeight = 1.0f;
    for (int y = 0; y < kBlockGridSize; ++y) {
        for (int x = 0; x < kBlockGridSize; ++x) {
            ctx->shardGrid[y][x].count = 0;
            ctx->homeGrid[y][x].count = 0;
        }
    }

    const PleatwiseInfo& info = ctx->info;
    const bool keyedOrAlpha = info.sourceMode == kSourceGreenScreen || info.sourceMode == kSourceAlphaChannel;
    if (!keyedOrAlpha || info.assembleStyle != kAssembleExplodeBlocks) return;

    const float bw = 0.25f;
    // The lower limit keeps the aspect at 0.35 or more (a value that is not a number becomes
    // 0.35), so r lies in 0..11 before it is converted.
    const float r = std::floor(4.0f / std::fmax(ctx->layerAspect, 0.35f) + 0.5f);
    const int rows = r < 6.0f ? 6 : static_cast<int>(std::fmin(8.0f, r));
    const float bh = 1.0f / static_cast<float>(rows);
    ctx->blockWidth = bw;
    ctx->blockRows = rows;
    ctx->blockHeight = bh;

    const float seedS = static_cast<float>(info.randomSeed);
    const float p = ctx->progress;
    const float jitterStep = std::floor(static_cast<float>(ctx->frameNumber) * 0.25f);

    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < 4; ++col) {
            const int k = row * 4 + col;
            const float i = static_cast<float>(row);
            const float j = static_cast<float>(col);
            ExplodeBlock& b = ctx->blocks[k];

            const float l = seedS * 0.031f + j * 23.0f + i * 47.0f;
            const float m = l * 37.719f;

            const float hx =
                (SignedHash((j + 2.0f) * 12.9898f + (i + 5.0f) * 78.233f + m) * 0.28f + j + 0.5f) * bw;
            b.homeX = LimitTo(hx, 0.2f * bw, 1.0f - 0.2f * bw);
            const float hy =
                (SignedHash((j + 11.0f) * 12.9898f + (i + 3.0f) * 78.233f + (l + 13.0f) * 37.719f) * 0.28f +
                 i + 0.5f) *
                bh;
            b.homeY = LimitTo(hy, 0.2f * bh, 1.0f - 0.2f * bh);

            const float w = seedS * 0.0137f + j * 17.0f + i * 31.0f;
            const float delay = Hash(w + 3.1f);
            const float span = Hash(w + 9.7f) * 0.16f + 0.05f;
            const float a = Clamp01((unfold - 0.9f * delay) / std::fmax(span, 0.00001f));
            b.settle = a * a * (3.0f - 2.0f * a);
            const float q = 1.0f - b.settle;

            const ExplodeDirection dir = ComputeExplodeDirection(b.homeX - 0.5f, b.homeY - 0.5f, l);

            const float radial = Hash(l + 37.0f) * 0.14f + 0.36f;
            const float swirl = SignedHash((j + 29.0f) * 12.9898f + (i + 31.0f) * 78.233f + m) * 0.045f;

            const float jx = SignedHash((5.0f * j + jitterStep) * 12.9898f + (i + 17.0f) * 78.233f +
                                        (l + 101.0f) * 37.719f);
            const float jy = SignedHash((3.0f * j + jitterStep) * 12.9898f + (i + 23.0f) * 78.233f +
                                        (l + 149.0f) * 37.719f);

            b.posX = b.homeX + q * (dir.x * radial - dir.y * swirl) +
                     0.45f * q * (p * info.inOutShakeX + info.shakeX) * jx;
            b.posY = b.homeY + q * (dir.y * radial + dir.x * swirl) +
                     0.45f * q * (p * info.inOutShakeY + info.shakeY) * jy;

            const float rho = (p * info.inOutShakeAngle + info.shakeAngle) * 0.017453292f * 0.35f * q *
                                  SignedHash((9.0f * j + jitterStep) * 12.9898f + (i + 29.0f) * 78.233f +
                                             (l + 211.0f) * 37.719f) +
                              SignedHash((j + 13.0f) * 12.9898f + (i + 17.0f) * 78.233f + m) * 0.22f * q;
            b.cosRot = std::cos(rho);
            b.sinRot = std::sin(rho);

            b.halfWidth = bw * 0.5f;
            b.halfHeight = bh * 0.5f;
            const float ex = std::fabs(b.sinRot) * bh * 0.5f + std::fabs(b.cosRot) * bw * 0.5f;
            const float ey = std::fabs(b.cosRot) * bh * 0.5f + std::fabs(b.sinRot) * bw * 0.5f;
            b.extentX = ex * 1.24f;
            b.extentY = ey * 1.24f;

            b.seed = l;
            b.wobbleSeedYa = l * 0.11f;
            b.wobbleSeedXa = l * 0.17f;
            b.wobbleOffsetA = (l + 7.0f) * 37.719f;
            b.wobbleSeedXb = l * 0.05f;
            b.wobbleSeedYb = l * 0.09f;
            b.wobbleOffsetB = (l + 19.0f) * 37.719f;
            b.safeHalfWidth = std::fmax(b.halfWidth, 0.00001f);
            b.safeHalfHeight = std::fmax(b.halfHeight, 0.00001f);
            b.wobbleBounded = WobbleBounded(b) ? 1 : 0;
            b.column = static_cast<uint8_t>(col);
            b.row = static_cast<uint8_t>(row);

            // The grids use the turned block's true half-extents; the 1.24 margin is for the
            // per-pixel test only.
            const uint8_t id = static_cast<uint8_t>(k);
            File(ctx->shardGrid, id, b.posX - ex, b.posX + ex, b.posY - ey, b.posY + ey);
            File(ctx->homeGrid, id, b.homeX - 0.95f * bw, b.homeX + 0.95f * bw, b.homeY - 0.95f * bh,
                 b.homeY + 0.95f * bh);
        }
    }
    for (int k = 0; k < 4 * rows; ++k) LayOutSearchTerms(ctx->blocks, k, rows);
    ctx->blocksReady = true;
}
