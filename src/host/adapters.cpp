#include "host/adapters.h"

#include <algorithm>
#include <cstdint>

#include "compositor/pixel_builder.h"
#include "compositor/row_kernel.h"
#include "context/prepare.h"
#include "context/render_context.h"

namespace {

constexpr int kRunPixels = 128;

// The colours of the run of pixels this thread computed last. The host calls the adapter one
// pixel at a time; when a call is the first pixel of a row, or the pixel just after the run in
// hand, the next run is computed at once and later calls only read it. A call in any other
// order is computed alone, so the result never depends on the order. Plain data, so each
// thread's copy starts zeroed: serial 0 belongs to no frame.
struct RowRun {
    uint64_t serial;
    int y;
    int start;
    int end;
    RGBA colours[kRunPixels];
};
thread_local RowRun t_run;

RGBA PixelOf(const RowKernelPlan* plan, int x, int y) {
    const RenderContext* ctx = plan != nullptr ? plan->ctx : nullptr;
    if (ctx == nullptr || plan->run == nullptr) return BuildPixel(ctx, x, y);
    RowRun& run = t_run;
    const bool sameRow = run.serial == ctx->plan.frameSerial && run.y == y;
    if (sameRow && x >= run.start && x < run.end) return run.colours[x - run.start];
    const int width = ctx->info.outputWidth;
    if ((x == 0 || (sameRow && x == run.end)) && x < width) {
        const int n = std::min(kRunPixels, width - x);
        BuildPixelRun(*plan, x, y, n, run.colours);
        run.serial = ctx->plan.frameSerial;
        run.y = y;
        run.start = x;
        run.end = x + n;
        return run.colours[0];
    }
    RGBA c;
    BuildPixelRun(*plan, x, y, 1, &c);
    return c;
}

template <typename Pixel, Pixel (*Convert)(const RGBA&)>
PF_Err RenderPixel(void* refcon, A_long x, A_long y, Pixel* out) {
    *out = Convert(PixelOf(static_cast<const RowKernelPlan*>(refcon), x, y));
    return PF_Err_NONE;
}

}  // namespace

void PrepareFrame(RenderContext* ctx, RowKernelPlan* plan) {
    PrepareRenderContext(ctx);
    PlanRowKernel(ctx, plan);
}

PF_Err Render8(void* refcon, A_long x, A_long y, PF_Pixel* /*in*/, PF_Pixel* out) {
    return RenderPixel<PF_Pixel, ToPixel8>(refcon, x, y, out);
}

PF_Err Render16(void* refcon, A_long x, A_long y, PF_Pixel16* /*in*/, PF_Pixel16* out) {
    return RenderPixel<PF_Pixel16, ToPixel16>(refcon, x, y, out);
}

PF_Err RenderFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* /*in*/, PF_PixelFloat* out) {
    return RenderPixel<PF_PixelFloat, ToPixelFloat>(refcon, x, y, out);
}
