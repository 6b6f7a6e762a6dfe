#include "host/adapters.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "compositor/host_pixels.h"
#include "compositor/pixel_builder.h"
#include "compositor/row_kernel.h"
#include "context/prepare.h"
#include "context/render_context.h"

namespace {

constexpr int kRunPixels = 128;

// The host pixels of the run this thread computed last. The host calls the adapter one pixel
// at a time; when a call is the first pixel of a row, or the pixel just after the run in hand,
// the next run is computed and converted at once and later calls only copy a pixel out. A call
// in any other order is computed alone, so the result never depends on the order. Plain data,
// so each thread's copy starts zeroed: serial 0 belongs to no frame.
struct RowRun {
    uint64_t serial;
    int y;
    int start;
    int end;
    int pixelBytes;  // the depth the run was converted to
    union {
        PF_Pixel p8[kRunPixels];
        PF_Pixel16 p16[kRunPixels];
        PF_PixelFloat pf[kRunPixels];
    };
};
thread_local RowRun t_run;

template <typename Pixel>
Pixel* HeldPixels(RowRun& run) {
    if constexpr (sizeof(Pixel) == sizeof(PF_PixelFloat)) {
        return run.pf;
    } else if constexpr (sizeof(Pixel) == sizeof(PF_Pixel16)) {
        return run.p16;
    } else {
        return run.p8;
    }
}

// A pixel that is not in the run in hand: the start of the next run, or one computed alone.
// Kept out of line so that the calls answered from the run save and restore no registers.
template <typename Pixel, Pixel (*Convert)(const RGBA&)>
__attribute__((noinline)) Pixel NewRunPixel(const RowKernelPlan* plan, int x, int y) {
    const RenderContext* ctx = plan != nullptr ? plan->ctx : nullptr;
    if (ctx == nullptr || plan->run == nullptr) return Convert(BuildPixel(ctx, x, y));
    RowRun& run = t_run;
    const bool sameRow =
        run.serial == ctx->plan.frameSerial && run.y == y && run.pixelBytes == int{sizeof(Pixel)};
    const int width = ctx->info.outputWidth;
    if ((x == 0 || (sameRow && x == run.end)) && x < width) {
        const int n = std::min(kRunPixels, width - x);
        RGBA colours[kRunPixels];
        BuildPixelRun(*plan, x, y, n, colours);
        Pixel* held = HeldPixels<Pixel>(run);
        if constexpr (std::is_same_v<Pixel, PF_Pixel>) {
            HostPixels8(plan->isa, colours, n, held);
        } else if constexpr (std::is_same_v<Pixel, PF_Pixel16>) {
            HostPixels16(plan->isa, colours, n, held);
        } else {
            HostPixelsFloat(plan->isa, colours, n, held);
        }
        run.serial = ctx->plan.frameSerial;
        run.y = y;
        run.start = x;
        run.end = x + n;
        run.pixelBytes = int{sizeof(Pixel)};
        return held[0];
    }
    RGBA c;
    BuildPixelRun(*plan, x, y, 1, &c);
    return Convert(c);
}

template <typename Pixel, Pixel (*Convert)(const RGBA&)>
PF_Err RenderPixel(void* refcon, A_long x, A_long y, Pixel* out) {
    const RowKernelPlan* plan = static_cast<const RowKernelPlan*>(refcon);
    if (plan != nullptr && plan->ctx != nullptr) {
        RowRun& run = t_run;
        // The frame's serial tells this frame's runs from those of an earlier context at the
        // same address, or of this one before it was prepared again.
        if (run.serial == plan->ctx->plan.frameSerial && run.y == y && x >= run.start && x < run.end &&
            run.pixelBytes == int{sizeof(Pixel)}) {
            *out = HeldPixels<Pixel>(run)[x - run.start];
            return PF_Err_NONE;
        }
    }
    *out = NewRunPixel<Pixel, Convert>(plan, x, y);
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
