/*
 * Copies whole frames between the tool's packed rows and the host's worlds, row by row because
 * world rows may be padded, changing channel order and alpha form on the way.
 */
#include "frame_pixels.h"

#include <cstddef>

namespace pw_frei0r {

void StraightToWorld(const uint8_t* rgba, refhost::HostWorld& world) {
    const int w = world.Width();
    for (int y = 0; y < world.Height(); ++y) {
        const uint8_t* src = rgba + ptrdiff_t(y) * ptrdiff_t(w) * 4;
        PF_Pixel8* dst = world.PixelAt<PF_Pixel8>(0, y);
        for (int x = 0; x < w; ++x, src += 4) {
            const uint8_t a = src[3];
            // Straight 200 at alpha 128 is stored as 100 and comes out again as 199, which
            // premultiplies back to 100.
            dst[x] = PF_Pixel8{a, Premultiply(src[0], a), Premultiply(src[1], a), Premultiply(src[2], a)};
        }
    }
}

void WorldToStraight(const refhost::HostWorld& world, uint8_t* rgba) {
    const int w = world.Width();
    for (int y = 0; y < world.Height(); ++y) {
        const PF_Pixel8* src = world.PixelAt<PF_Pixel8>(0, y);
        uint8_t* dst = rgba + ptrdiff_t(y) * ptrdiff_t(w) * 4;
        for (int x = 0; x < w; ++x, dst += 4) {
            const PF_Pixel8 p = src[x];
            dst[0] = Unpremultiply(p.red, p.alpha);
            dst[1] = Unpremultiply(p.green, p.alpha);
            dst[2] = Unpremultiply(p.blue, p.alpha);
            dst[3] = p.alpha;
        }
    }
}

}  // namespace pw_frei0r
