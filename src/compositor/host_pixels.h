// The host's premultiplied pixels of a run of straight colours, in SIMD lanes: each pixel
// what the adapters' scalar conversion (ToPixel8, ToPixel16, ToPixelFloat) gives, its float
// operations in their order. Built like the mapping (row_map.h): one source, a copy per
// instruction set.
#pragma once

#include "common/rgba.h"
#include "pf_host.h"

// out[i] for in[i], i < n (n >= 0), with the instruction set isa (RowIsaAvailable).
void HostPixels8(int isa, const RGBA* in, int n, PF_Pixel* out);
void HostPixels16(int isa, const RGBA* in, int n, PF_Pixel16* out);
void HostPixelsFloat(int isa, const RGBA* in, int n, PF_PixelFloat* out);
