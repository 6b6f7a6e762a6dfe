// The creases of one crumpled sheet. Its folds are flat facets that tile the paper (FacetField);
// the short straight ridges and valleys that grow into branching chains (CreaseField) place
// its crinkles and are the crinkles themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "noise.h"

namespace picgen {

// Lengths are in paper units: pixels of a 1080-line frame, measured on the sheet from its
// centre, so that a crease keeps its place and size from frame to frame.
struct CreaseSegment {
    Vec2 mid;          // centre of the straight run
    Vec2 dir;          // unit vector along it
    float halfLength;  // half the run
    float reach;       // how far across the line the paper it tilts extends
    float rise;        // slope at the line; positive for a ridge, negative for a valley
    float birth;       // 0..1: how far the crumpling has gone when this crease forms
    float ramp;        // length over which a joined end hands over to its neighbour
    bool joinedStart;  // a chain continues from its start
    bool joinedEnd;    // ... and from its end; free ends die out
};

struct CreaseField {
    std::vector<CreaseSegment> segments;
    std::vector<uint32_t> cellStart;  // offsets into cellSegments, one per cell and one more
    std::vector<uint32_t> cellSegments;
};

// The creases a sheet will ever get; the same seed always gives the same creases.
CreaseField MakeCreaseField(uint32_t seed);

// The crinkles of that sheet: short, sharp wrinkles gathered beside its folds, mostly along
// them, and in the hollows between its facets, where crumpled paper wrinkles; the facets
// between stay smooth.
CreaseField MakeCrinkleField(const CreaseField& folds, uint32_t seed);

// Height of the sheet at paper point q (paper units) once the crumpling has reached
// `formed` (0..1): every crease born by then, the newest still forming.
float CreaseHeight(const CreaseField& field, Vec2 q, float formed);

// The sheet's folds as flat facets: at each of a few scales a random triangulation of the
// paper with a random height at every vertex, flat within each triangle. Their sum is still
// flat piecewise, so the facets tile the sheet and every crease runs on into the next one
// instead of dying out as a lone dent in flat paper.
struct FacetLayer {
    float spacing;                  // mean edge, paper units
    float cosA, sinA;               // the grid's turn, so no scale's rows line up with another's
    float birth;                    // how far the crumpling has gone when this scale forms
    int n;                          // vertices per side of its square grid
    std::vector<Vec2> vertex;       // grid units, jittered
    std::vector<float> height;      // paper units
    std::vector<uint8_t> diagonal;  // per quad: 1 splits it from its lower left to its upper right
};

struct FacetField {
    std::vector<FacetLayer> layers;
};

FacetField MakeFacetField(uint32_t seed);

// Height of the faceted sheet at paper point q once the crumpling has reached `formed`.
float FacetHeight(const FacetField& field, Vec2 q, float formed);

// Half the extent of the paper area the field covers, about the sheet centre.
constexpr float kCreaseFieldHalfWidth = 1300.0f;
constexpr float kCreaseFieldHalfHeight = 800.0f;

}  // namespace picgen
