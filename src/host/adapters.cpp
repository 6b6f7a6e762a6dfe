#include "host/adapters.h"

#include "compositor/pixel_builder.h"
#include "context/render_context.h"

namespace {

template <typename Pixel, Pixel (*Convert)(const RGBA&)>
PF_Err RenderPixel(void* refcon, A_long x, A_long y, Pixel* out) {
    const auto* ctx = static_cast<const RenderContext*>(refcon);
    *out = Convert(BuildPixel(ctx, x, y));
    return PF_Err_NONE;
}

}  // namespace

PF_Err Render8(void* refcon, A_long x, A_long y, PF_Pixel* /*in*/, PF_Pixel* out) {
    return RenderPixel<PF_Pixel, ToPixel8>(refcon, x, y, out);
}

PF_Err Render16(void* refcon, A_long x, A_long y, PF_Pixel16* /*in*/, PF_Pixel16* out) {
    return RenderPixel<PF_Pixel16, ToPixel16>(refcon, x, y, out);
}

PF_Err RenderFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* /*in*/, PF_PixelFloat* out) {
    return RenderPixel<PF_PixelFloat, ToPixelFloat>(refcon, x, y, out);
}
