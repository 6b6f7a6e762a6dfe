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

// The output pixel (x, y) on the sheet, 0..1 across it; points off the sheet lie outside 0..1.
// ctx must not be null. image (may be null) gives the fallback aspect; offsetAngle only
// matters against 0.000001.
SheetPoint MapPixelToSheet(const RenderContext* ctx, const CachedImage* image, int x, int y, float offsetX,
                           float offsetY, float offsetAngle);

// The sheet point in the layer, the sheet rectangle mapped onto the source rectangle.
// sheetRect and sourceRect are xMin, xMax, yMin, yMax; either may be null (the other stands
// in), and with neither the unit square is used. ctx must not be null.
MediaPoint MapSheetToMedia(const RenderContext* ctx, const float* sheetRect, const float* sourceRect, float u,
                           float v);
