// The fast path of the pixel builder: a run of pixels of one row at a time, by a kernel chosen
// once per frame (ctx->plan) and typed by the input's pixel format.
#pragma once

#include "common/rgba.h"
#include "context/render_context.h"

// Pixels x0 .. x0 + n - 1 of row y into out[0 .. n - 1], each bit for bit what BuildPixel(ctx, x, y)
// returns. A context that was never planned (plan.kernel 0) takes the per-pixel path. ctx must not
// be null; n may be 0.
void BuildPixelRun(const RenderContext* ctx, int x0, int y, int n, RGBA* out);

// The same with the mapping's instruction set chosen (one RowIsaAvailable says is there);
// BuildPixelRun takes the widest.
void BuildPixelRunWith(int isa, const RenderContext* ctx, int x0, int y, int n, RGBA* out);

// Whether the frame's pixels are composed in SIMD lanes (a Standard frame whose terms the lanes
// cover); the rest of the row kernels compose a pixel at a time.
bool StandardRunsInLanes(const RenderContext* ctx);
// The same for keyed, alpha and text frames (and keyed and alpha ones with blocks).
bool MediaRunsInLanes(const RenderContext* ctx);
