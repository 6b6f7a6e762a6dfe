// A folded or crumpled sheet of paper seen from above: the flat face where the media is
// printed (the mask), surrounded by folded facets (the photograph), on transparency.
#pragma once

#include <cstdint>

#include "noise.h"
#include "raster.h"

namespace picgen {

// One frame of a sequence. Frames of one sequence share the seed, so their facets and
// outlines move rather than jump from frame to frame.
struct SheetPose {
    float maskArea;   // fraction of the frame covered by the flat face
    float paperArea;  // fraction covered by opaque folded paper around the face
    float crumple;    // 0 a flat sheet, 1 a crumpled ball
    float centreX;    // face centre, normalised frame coordinates
    float centreY;
    float rotation;     // face rotation, radians
    float faceAspect;   // width / height of the face before its corners fold in
    float faceCreases;  // opacity of the faint crease shading left on the face
    float grey;         // mean grey of the opaque paper, 0..255
    float greySpread;   // standard deviation of that grey before highlights roll off
    uint32_t seed;
};

constexpr int kFaceVertices = 8;

// The pose turned into shapes: a face polygon and a band width that meet the pose's areas.
// All lengths are in frame-height units (x runs 0..aspect, y runs 0..1).
struct SheetGeometry {
    SheetPose pose;
    float aspect;  // frame width / height
    Vec2 face[kFaceVertices];
    Vec2 centre;
    float cosRot, sinRot;
    float sheetSize;  // length that facets and outline noise scale with
    float bandWidth;  // mean width of the folded band around the face
};

// Finds the face size and band width whose areas match the pose (face area exactly up to
// the polygon, band area measured on a sample grid), for a frame of the given aspect.
SheetGeometry TuneSheet(const SheetPose& pose, float aspect);

// The photograph: grey + alpha (channels 2) or RGBA (4), straight alpha; opaque folded
// paper, transparent over the face except for faint crease shading, a soft shadow outside.
Raster RenderSheetPhoto(const SheetGeometry& g, int width, int height, int channels);

// The mask: opaque white over the face, transparent black elsewhere, antialiased edge;
// grey + alpha (channels 2) or RGBA (4).
Raster RenderSheetMask(const SheetGeometry& g, int width, int height, int channels);

// Area of the face polygon inside the frame, as a fraction of the frame.
float FaceCoverage(const SheetGeometry& g);

}  // namespace picgen
