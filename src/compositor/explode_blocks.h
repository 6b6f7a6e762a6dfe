// Per-pixel look-ups into the Explode Blocks layout.
#pragma once

#include "context/render_context.h"

// Squared distance from the block's home in half-block units, plus a hashed wobble of at most 0.1.
float BlockDistance(const ExplodeBlock& block, float x, float y);

// Whether home point (x, y) lies in block k's region; writes edge (the crack, 0..1) and mask (1)
// only when true. A block index outside 0..31 or a point outside 0..1 (or not a number) is false.
bool ResolveExplodeShardMask(const RenderContext* ctx, int block, float x, float y, float* edge, float* mask);

struct CoveringBlock {
    bool found;
    float homeX, homeY;
    float crack, mask, shade, settle;
};
// The first block filed in the point's cell whose displaced, turned rectangle covers (x, y) and
// whose region holds the matching home point. Not found when the layout is not ready.
CoveringBlock FindCoveringBlock(const RenderContext* ctx, float x, float y);
// The same result, computing a block's wobble only where bounds on it cannot decide the region.
CoveringBlock FindCoveringBlockOnce(const RenderContext* ctx, float x, float y);

struct HomeBlock {
    bool found;
    float settle;
};
// The block whose region holds the undisplaced point (x, y); not found outside 0..1.
HomeBlock FindHomeBlock(const RenderContext* ctx, float x, float y);
// The same result, computing each block's distance to (x, y) at most once, and its wobble only
// where bounds on it cannot decide the region.
HomeBlock FindHomeBlockOnce(const RenderContext* ctx, float x, float y);

// FindHomeBlockOnce for the points (x[i], y[i]), i < n: a few neighbouring points at a time
// settled at once where bounds over the box around them decide for all of them.
void FindHomeBlocksOnce(const RenderContext* ctx, const float* x, const float* y, int n, HomeBlock* out);
// FindCoveringBlockOnce for the points with wanted[i] set, in the same way (out[i] is left as
// it is elsewhere).
void FindCoveringBlocksOnce(const RenderContext* ctx, const float* x, const float* y, const bool* wanted,
                            int n, CoveringBlock* out);
