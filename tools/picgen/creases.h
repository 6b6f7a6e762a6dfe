// The crease field of a crumpled sheet: many straight creases of finite length, each a
// narrow roof (ridge) or trough (valley) in the paper. Where they overlap the paper forms
// flat facets with straight edges, as crumpled paper does.
#pragma once

#include <cstdint>
#include <vector>

#include "noise.h"

namespace picgen {

struct Crease {
    Vec2 centre;
    Vec2 dir;          // unit vector along the crease
    float halfLength;  // the crease fades out towards its ends
    float halfWidth;   // reach of its slopes either side
    float slope;       // rise per unit across; negative for a valley
    float weight;      // 0..1, how far this crease has formed in the current frame
};

// Creases in sheet-local coordinates (the sheet spans roughly -0.8..0.8), with a grid
// that lists the creases reaching each cell.
struct CreaseField {
    std::vector<Crease> creases;
    std::vector<uint32_t> cellStart;  // kCells * kCells + 1 offsets into cellCreases
    std::vector<uint16_t> cellCreases;
};

// Same seed, same creases: frames of a sequence share them, and a higher crumple adds
// creases and deepens them without moving the ones already there.
CreaseField MakeCreaseField(uint32_t seed, float crumple);

struct CreaseSample {
    Vec2 slope;       // surface gradient from the facets (rise per unit)
    Vec2 bevel;       // extra gradient across the narrow rounded top of each crease line
    float occlusion;  // 0..1 darkening in the bottom of valleys
};

// Sums the creases reaching q. lineWidth is the half width of a crease line in the same
// units (about a pixel).
CreaseSample SampleCreases(const CreaseField& field, Vec2 q, float lineWidth);

}  // namespace picgen
