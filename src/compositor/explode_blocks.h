// Per-pixel look-ups into the Explode Blocks layout.
#pragma once

#include "context/render_context.h"

float BlockDistance(const ExplodeBlock& block, float x, float y);

// Whether home point (x, y) lies in block k's region; writes edge and mask only when true.
bool ResolveExplodeShardMask(const RenderContext* ctx, int block, float x, float y, float* edge, float* mask);

struct CoveringBlock {
    bool found;
    float homeX, homeY;
    float crack, mask, shade, settle;
};
CoveringBlock FindCoveringBlock(const RenderContext* ctx, float x, float y);

struct HomeBlock {
    bool found;
    float settle;
};
HomeBlock FindHomeBlock(const RenderContext* ctx, float x, float y);
