// The fast path of the pixel builder: a run of pixels of one row at a time, by a kernel chosen
// once per frame and typed by the input's pixel format.
#pragma once

#include <cstdint>

#include "common/rgba.h"
#include "compositor/media_lanes.h"
#include "compositor/picture_grid.h"
#include "compositor/row_map.h"
#include "compositor/standard_lanes.h"
#include "context/render_context.h"

// The input layer's terms of the keyed, alpha and text modes' border reads: the tap offsets
// and the extents as floats. direct is false for a layer that is unusable or too large for
// exact float extents, which is read the per-pixel way.
struct LayerTapTerms {
    int32_t lastX = 0, lastY = 0;
    float spanX = 0.0f, spanY = 0.0f;
    float r1x = 0.0f, r1y = 0.0f, r2x = 0.0f, r2y = 0.0f;
    float k1x = 0.0f, k1y = 0.0f, k2x = 0.0f, k2y = 0.0f;  // the diagonal taps', 0.70710677 times the others
    float keySpan = 0.0f;                                  // the keyer's floored Smoothstep span
    int mode = 0;
    bool direct = false;
};

struct RowKernelPlan;
using RowKernelRun = void (*)(const RowKernelPlan& plan, int x0, int y, int n, RGBA* out);

// What the row kernels need of a frame beyond its context, worked out once a frame by
// PlanRowKernel after the context is prepared: every run only reads it. It points at the
// context and holds terms taken from it, so a context changed after planning must be planned
// again; one prepared again since (a new frame serial) is drawn the per-pixel way until then.
struct RowKernelPlan {
    const RenderContext* ctx = nullptr;
    uint64_t frameSerial = 0;  // ctx->plan.frameSerial when planned
    int isa = kRowIsaBaseline;
    // The kernel of the frame's case and pixel format; null draws each pixel with BuildPixel.
    RowKernelRun run = nullptr;
    Grid frame, mask, paper;
    LayerTapTerms taps;
    // Whether a Standard frame is composed in SIMD lanes, and the lanes' terms if so.
    bool standardInLanes = false;
    StandardLanes standard{};
    // The same for keyed, alpha and text frames (and keyed and alpha ones with blocks).
    bool mediaInLanes = false;
    MediaLanes media{};
};

// Plans ctx's frame for the mapping's instruction set isa (one RowIsaAvailable says is there),
// or the widest one. ctx must be prepared and stay unchanged while the plan is used; a context
// that was never planned (plan.kernel 0) or null gets the per-pixel path.
void PlanRowKernel(const RenderContext* ctx, int isa, RowKernelPlan* plan);
void PlanRowKernel(const RenderContext* ctx, RowKernelPlan* plan);

// Pixels x0 .. x0 + n - 1 of row y into out[0 .. n - 1], each bit for bit what
// BuildPixel(plan.ctx, x, y) returns. n may be 0.
void BuildPixelRun(const RowKernelPlan& plan, int x0, int y, int n, RGBA* out);
