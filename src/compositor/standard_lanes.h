// The Standard composition of a mapped run in SIMD lanes: the sheet's pictures, the paper fill,
// the layer, the texture, the shadow and the stacking of every pixel, each float operation the
// per-pixel composition's, in its order. Built like the mapping (row_map.h): one source, a copy
// per instruction set. The row kernel fills the frame's terms once a row, and composes the few
// pixels the lanes hand back (rare values: a coloured frame photo, a float layer that is not a
// number, a mapping gone infinite) with the per-pixel composition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/rect_sequence.h"
#include "common/rgba.h"
#include "compositor/row_map.h"

// A picture of at most kMaxImageSide a side, as the row kernel's grids read it.
struct LanePicture {
    const uint8_t* pixels;
    int32_t width, lastX, lastY;
    float spanX, spanY;  // float(width - 1), float(height - 1)
};

// How a paper sample's grey is styled: as it is, clamped, or lightened and tinted directly.
enum : int32_t { kLanePaperLuma = 0, kLanePaperClamped = 1, kLanePaperTinted = 2 };
// How the frame photo is coloured before the paper blend: as read, clamped, or by the table
// of recoloured greys (a coloured pixel goes back to the per-pixel composition).
enum : int32_t { kLanePhotoAsRead = 0, kLanePhotoClamped = 1, kLanePhotoGreyTable = 2 };

struct StandardLanes {
    LanePicture frame, mask, paper;
    const AlphaTiles* frameTiles;  // or null
    // The layer; hasLayer false draws no media. depth is 8, 16 or 32.
    bool hasLayer;
    int32_t depth;
    const unsigned char* layerData;
    ptrdiff_t rowbytes;
    int32_t rowbytes32;  // every pixel's byte offset from layerData fits 32 bits
    int32_t layerLastX, layerLastY;
    float layerSpanX, layerSpanY;  // float(width - 1), float(height - 1)
    float borderScaleInverse;
    float fillSpan;
    float fitScaleX, fitScaleY;
    int32_t paperStyle;
    float brightness, tintAmount;
    RGB tint;
    int32_t photo;
    const RGB* greyPhoto;  // 256 entries for kLanePhotoGreyTable
    bool textureActive;
    float textureAmount;
    bool shadowActive;
    float shadowAmount, blur, blurDiagonal;
    bool paperBlendActive;
    int32_t blendMode;  // any mode (a value that names none draws Normal)
    float paperBlendAmount;
    float mixAmount;
    bool blackBackground;
};

// Whether every bilinear alpha read of p at a point of [u0, u1] x [v0, v1] (ordered, not
// NaN) meets alpha bytes of 0 only, by the tiles of the picture: reads outside the unit range
// read nothing, and inside it the corners read lie between the box's clamped ends' indices.
bool AlphaClearIn(const LanePicture& p, const AlphaTiles& t, float u0, float u1, float v0, float v1);

// Composes pixels 0 .. n - 1 of map (1 <= n <= kRunMax, mapped with the same isa) into out;
// redo[i] is set to 1 where pixel i must be composed the per-pixel way instead, 0 elsewhere.
void ComposeStandardLanes(int isa, const StandardLanes& f, const RunMap& map, int n, RGBA* out,
                          uint8_t* redo);
