// A crumpled sheet of paper seen from above: the flat face where the media is printed
// (the mask), surrounded by the crumpled rest of the sheet (the photograph), on
// transparency. Both are drawn from the same sheet, so the mask is exactly the face.
#pragma once

#include <cstdint>
#include <vector>

#include "noise.h"
#include "raster.h"

namespace picgen {

// One frame of a sequence. The frames of one sequence share the seed and so are one
// sheet: its creases keep their places while they form, deepen or relax.
struct SheetPose {
    float maskArea;      // fraction of the frame covered by the flat face
    float paperArea;     // fraction covered by opaque paper around the face
    float crumple;       // 0 a flat sheet, 1 a ball: the outline and the bend of the paper
    float formed;        // 0..1, how many of the sheet's creases exist yet
    float relief;        // depth of the creases in the crumpled paper (0..1)
    float faceRelief;    // share of that depth left in the flat face
    float faceContrast;  // strength of the face's shading against the light it shows
    float centreX;       // face centre, normalised frame coordinates
    float centreY;
    float rotation;    // face rotation, radians
    float drawX;       // how far the sheet's sides have been drawn in towards the middle since
    float drawY;       // the sequence's first frame, and its top and bottom (paper units)
    float faceAspect;  // width / height of the face before its corners fold in
    float grey;        // mean grey of the opaque paper, 0..255
    float keyShare;    // share of the key light in the light; the rest is soft sky light
    float tooth;       // rms slope of the paper's surface grain
    float crinkle;     // depth of the crinkles against that of the creases (0..1)
    float shadedMost;  // a wrinkle's shaded flank against its lit one, at most
    float bounce;      // share of the light that the paper around throws into its shade
    float cavity;      // darkening of the sky and fill per unit of the sine of the horizon around
    float knee;        // grey up to which the tone curve is straight before it rolls off to white
    float contrast;    // most contrast of the tone curve: exponent on the light before it is toned
    uint32_t seed;
};

constexpr int kFaceVertices = 8;

// How the sheet's paper moves from one frame to the next, in paper units about the middle of
// the frame: the paper beyond the face slides by the draw (inwards when positive), its sides
// sideways and its top and bottom up or down, while the middle of the face stays put.
struct SheetStep {
    float drawX, drawY;
    Vec2 centre;  // between the two frames' face centres
    Vec2 half;    // half the width and height of the smaller of the two frames' faces
    Vec2 edge;    // where the motion of the sides hands over to that of the top and bottom
};

// The pose turned into shapes. Lengths in frame-height units (x runs 0..aspect, y 0..1).
struct SheetGeometry {
    SheetPose pose;
    float aspect;  // frame width / height
    Vec2 face[kFaceVertices];
    Vec2 centre;
    float cosRot, sinRot;
    float faceScale;              // the face's size (frame-height units) before its corners fold in
    float bandWidth;              // mean width of the paper around the face
    std::vector<Vec2> outline;    // the sheet's silhouette, a simple polygon around the face
    std::vector<SheetStep> flow;  // from the sequence's first frame to this one
};

// Finds the face size and band width whose areas inside the frame match the pose's. `earlier`
// are the poses of the sequence's frames before this one, first frame first: the paper's flow
// through them places the creases.
SheetGeometry TuneSheet(const SheetPose& pose, float aspect, const std::vector<SheetPose>& earlier = {});

// The mask: opaque white over the face, transparent black elsewhere, antialiased edge;
// grey + alpha (channels 2) or RGBA (4).
Raster RenderSheetMask(const SheetGeometry& g, int width, int height, int channels);

// The photograph: grey + alpha (2) or RGBA (4), straight alpha. Opaque, lit paper around
// the face; over the face only the sheet's crease shading, translucent black or white.
// `paper` is the paper texture, sampled in paper coordinates so its fibres move with the
// sheet.
Raster RenderSheetPhoto(const SheetGeometry& g, const Raster& paper, int width, int height, int channels);

// Area of the face inside the frame, as a fraction of the frame.
float FaceCoverage(const SheetGeometry& g);

}  // namespace picgen
