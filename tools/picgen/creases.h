// The creases of one crumpled sheet: short straight ridges and valleys that grow into
// branching chains, at several scales. Their sum is a height field whose kinks are the crease
// lines and whose smooth parts between them are the facets.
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

// Half the extent of the paper area the field covers, about the sheet centre.
constexpr float kCreaseFieldHalfWidth = 1300.0f;
constexpr float kCreaseFieldHalfHeight = 800.0f;

}  // namespace picgen
