// frei0r frames are straight RGBA8888 (bytes R, G, B, A in memory, rows packed, top row
// first); the host's 8-bit worlds are premultiplied A, R, G, B with padded rows. These
// convert between the two with correct rounding, so that a premultiplied value survives
// the trip out to straight colour and back unchanged.
#pragma once

#include <cstdint>

#include "world.h"

namespace pw_frei0r {

// round(c x a / 255)
inline uint8_t Premultiply(uint8_t c, uint8_t a) {
    return uint8_t((unsigned(c) * unsigned(a) + 127u) / 255u);
}

// round(pc x 255 / a), at most 255; 0 where a is 0 (no colour is left to recover).
inline uint8_t Unpremultiply(uint8_t pc, uint8_t a) {
    if (a == 0) return 0;
    const unsigned v = (unsigned(pc) * 510u + unsigned(a)) / (2u * unsigned(a));
    return uint8_t(v > 255u ? 255u : v);
}

// The frame into an 8-bit world of the same size.
void StraightToWorld(const uint8_t* rgba, refhost::HostWorld& world);

// An 8-bit world out into a frame of the same size.
void WorldToStraight(const refhost::HostWorld& world, uint8_t* rgba);

}  // namespace pw_frei0r
