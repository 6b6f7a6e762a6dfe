// The vector types and the basic helpers of the files compiled once per instruction set
// (row_map_lanes.cpp, standard_lanes.cpp). Each copy gets its own, inside the namespace that
// PW_ROW_MAP_NS names and an anonymous one, so nothing built here with wider instructions can
// stand in for another copy's. GCC and clang vector types compute each lane as the scalar
// operation would.
#pragma once

#include <cstdint>

// The helpers are internal to each copy and inlined, so no vector crosses a function boundary
// that another file (or another copy) would have to agree on.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#ifndef PW_ROW_MAP_NS
#define PW_ROW_MAP_NS rowmap_baseline
#endif
#ifndef PW_ROW_MAP_LANES
#define PW_ROW_MAP_LANES 8
#endif

// Inlined into the one exported loop of each file, whatever the optimisation level.
#define PW_LANE inline __attribute__((always_inline))

namespace PW_ROW_MAP_NS {
namespace {

constexpr int kLanes = PW_ROW_MAP_LANES;
typedef float Vf __attribute__((vector_size(4 * kLanes)));
typedef int32_t Vi __attribute__((vector_size(4 * kLanes)));

PW_LANE Vf Splat(float v) {
    Vf r;
    for (int i = 0; i < kLanes; ++i) r[i] = v;
    return r;
}

// mask ? a : b, lane by lane (mask lanes all ones or all zeros).
PW_LANE Vf Select(Vi mask, Vf a, Vf b) {
    return reinterpret_cast<Vf>((reinterpret_cast<Vi>(a) & mask) | (reinterpret_cast<Vi>(b) & ~mask));
}

PW_LANE Vf Abs(Vf v) {
    return reinterpret_cast<Vf>(reinterpret_cast<Vi>(v) & 0x7fffffff);
}

// std::fmax of two magnitudes (never -0): the larger, or the one that is a number.
PW_LANE Vf MaxMagnitude(Vf a, Vf b) {
    return Select((a > b) | (b != b), a, b);
}

// Clamp01: 0 below 0, 1 above 1, anything else (-0 and not-a-number too) passes.
PW_LANE Vf Clamp01(Vf v) {
    return Select(v < 0.0f, Splat(0.0f), Select(v > 1.0f, Splat(1.0f), v));
}

}  // namespace
}  // namespace PW_ROW_MAP_NS
