// Reading the input layer at normalised points, by pixel format and source mode.
#pragma once

#include "common/rgba.h"
#include "context/render_context.h"
#include "pf_host.h"

// Raw readers: stored (premultiplied) values in r, g, b, a order; (0, 0, 0, 0) for an
// absent world or a point outside 0..1 (or not a number). Bilinear clamps every channel
// to 0..1, nearest does not.
RGBA SampleWorldBilinear(const PF_LayerDef* layer, int pixelFormat, float u, float v);
RGBA SampleWorldNearest(const PF_LayerDef* layer, int pixelFormat, float u, float v);

// Straight colour and opacity of the media, keyed in Green Screen mode; every channel 0..1.
RGBA SampleWorldMedia(const RenderContext* ctx, float u, float v);

// The opacity SampleWorldMedia would give, without despill.
float SampleWorldMediaAlpha(const RenderContext* ctx, float u, float v);

// Smallest opacity on the inner ellipse (r1) and largest on the outer one (r2), each
// starting from a0. Both outputs are always written and must not be null.
void SampleKeyedAlphaRange(const RenderContext* ctx, float x, float y, float r1x, float r1y, float r2x,
                           float r2y, float a0, float* minOut, float* maxOut);
