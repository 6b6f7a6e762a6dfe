// Reading one pixel of a host world in any of the three pixel formats: the one reader that
// the layer samplers and the per-frame measurements share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/rgba.h"
#include "pf_host.h"

// True when the world can be read: a world, its data, and a positive size.
inline bool WorldIsUsable(const PF_LayerDef* world) {
    return world != nullptr && world->data != nullptr && world->width > 0 && world->height > 0;
}

inline RGBA ToRGBA(const PF_PixelFloat& p) {
    return RGBA{p.red, p.green, p.blue, p.alpha};
}

inline RGBA ToRGBA(const PF_Pixel16& p) {
    const float k = 1.0f / 32768.0f;  // 2^-15 is exact, so this equals value * 2^-15
    return RGBA{p.red * k, p.green * k, p.blue * k, p.alpha * k};
}

inline RGBA ToRGBA(const PF_Pixel& p) {
    return RGBA{kByteToUnit[p.red], kByteToUnit[p.green], kByteToUnit[p.blue], kByteToUnit[p.alpha]};
}

// Start of row y. Offsets are 64-bit: y * rowbytes overflows 32 bits on large float worlds,
// and rowbytes may be negative.
inline const unsigned char* WorldRow(const PF_LayerDef* world, int y) {
    return static_cast<const unsigned char*>(world->data) + static_cast<std::ptrdiff_t>(y) * world->rowbytes;
}

// Pixel (x, y) as stored (premultiplied), reordered to r, g, b, a and scaled to 0..1 (float
// channels as they are, 16-bit by 2^-15, 8-bit by 1/255). The caller guarantees
// 0 <= x < width and 0 <= y < height. memcpy keeps the read legal whatever alignment the
// host's rows have.
template <typename Pixel>
inline RGBA ReadWorldPixel(const PF_LayerDef* world, int x, int y) {
    Pixel p;
    std::memcpy(
        &p, WorldRow(world, y) + static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(sizeof(Pixel)),
        sizeof p);
    return ToRGBA(p);
}

// The same, with the format chosen by its tag (float, 16-bit, anything else 8-bit).
inline RGBA ReadWorldPixel(const PF_LayerDef* world, int pixelFormat, int x, int y) {
    if (pixelFormat == PF_PixelFormat_ARGB128) return ReadWorldPixel<PF_PixelFloat>(world, x, y);
    if (pixelFormat == PF_PixelFormat_ARGB64) return ReadWorldPixel<PF_Pixel16>(world, x, y);
    return ReadWorldPixel<PF_Pixel>(world, x, y);
}
