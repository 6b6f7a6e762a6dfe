// The per-pixel functions handed to the host's iteration suites, one per depth, and the
// pure conversion from the compositor's straight colour to the host's pixel.
#pragma once

#include "common/rgba.h"
#include "compositor/row_kernel.h"
#include "context/render_context.h"
#include "pf_host.h"

// [0, 1] for any input: below 0 (and not a number) gives 0, above 1 gives 1. The
// comparisons are arranged so that NaN fails the first one.
inline float ClampUnit(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// v clamped to [0, scale] and truncated toward zero. v is finite whenever the caller
// scales a clamped unit value, but the guard keeps the conversion defined regardless.
template <typename Channel>
inline Channel QuantiseChannel(float v, float scale) {
    if (!(v > 0.0f)) return 0;
    if (!(v < scale)) return static_cast<Channel>(scale);
    return static_cast<Channel>(v);
}

// Straight colour c as a premultiplied host pixel of the given channel type and full
// scale: channels clamped to [0, 1], colour multiplied by alpha, scaled, truncated.
template <typename Pixel, typename Channel>
inline Pixel QuantisePixel(const RGBA& c, float scale) {
    const float r = ClampUnit(c.r);
    const float g = ClampUnit(c.g);
    const float b = ClampUnit(c.b);
    const float a = ClampUnit(c.a);
    Pixel p;
    p.alpha = QuantiseChannel<Channel>(a * scale, scale);
    p.red = QuantiseChannel<Channel>((r * a) * scale, scale);
    p.green = QuantiseChannel<Channel>((g * a) * scale, scale);
    p.blue = QuantiseChannel<Channel>((b * a) * scale, scale);
    return p;
}

// 8 bits per channel, full scale 255.
inline PF_Pixel ToPixel8(const RGBA& c) {
    return QuantisePixel<PF_Pixel, A_u_char>(c, 255.0f);
}

// 16 bits per channel, full scale 32768 (the host's convention, not 65535).
inline PF_Pixel16 ToPixel16(const RGBA& c) {
    return QuantisePixel<PF_Pixel16, A_u_short>(c, 32768.0f);
}

// Float channels, premultiplied and not quantised; a channel that is not a number is 0.
inline PF_PixelFloat ToPixelFloat(const RGBA& c) {
    const float r = ClampUnit(c.r);
    const float g = ClampUnit(c.g);
    const float b = ClampUnit(c.b);
    const float a = ClampUnit(c.a);
    return PF_PixelFloat{a, r * a, g * a, b * a};
}

// Prepares the frame's context (PrepareRenderContext) and plans its row kernels into plan, the
// refcon the adapters take. A context changed afterwards is prepared again through this.
void PrepareFrame(RenderContext* ctx, RowKernelPlan* plan);

// refcon is the frame's const RowKernelPlan (PrepareFrame); the input pixel is not read (the
// compositor samples the input world itself). Each writes only *out and returns PF_Err_NONE.
PF_Err Render8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
PF_Err Render16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
PF_Err RenderFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);
