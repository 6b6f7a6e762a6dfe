// Deciding once per frame how the pixels are drawn.
#pragma once

#include "context/render_context.h"

// Fills ctx->plan from the rest of the context, which must be complete (PrepareRenderContext
// calls it last; tests that build a context by hand call it themselves). Null is ignored.
void PlanPixelKernels(RenderContext* ctx);
