// One output pixel of one frame.
#pragma once

#include "common/rgba.h"
#include "context/render_context.h"

// Straight colour and opacity, every channel clamped to 0..1. Reads only; never fails.
RGBA BuildPixel(const RenderContext* ctx, int x, int y);
