// Mapping an output pixel onto the paper sheet and from the sheet into the layer.
#pragma once

#include "assets/cached_image.h"
#include "context/render_context.h"

struct SheetPoint {
    float u, v;
};

struct MediaPoint {
    float mediaU, mediaV;  // layer coordinates, 0..1 across the layer
    float rectX, rectY;    // -1..1 inside the media rectangle
};

// image (may be null) gives the fallback aspect; offsetAngle only matters against 0.000001.
SheetPoint MapPixelToSheet(const RenderContext* ctx, const CachedImage* image, int x, int y, float offsetX,
                           float offsetY, float offsetAngle);

// sheetRect and sourceRect are xMin, xMax, yMin, yMax; either may be null.
MediaPoint MapSheetToMedia(const RenderContext* ctx, const float* sheetRect, const float* sourceRect, float u,
                           float v);
