// Reading one pixel of a host world in any of the three pixel formats.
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

// Pixel (x, y) as stored (premultiplied), reordered to r, g, b, a and scaled to 0..1
// (float channels as they are, 16-bit by 2^-15, 8-bit by 1/255). The caller guarantees
// 0 <= x < width and 0 <= y < height. The row address is computed in 64 bits and honours
// a negative rowbytes.
inline RGBA ReadWorldPixel(const PF_LayerDef* world, int pixelFormat, int x, int y) {
    const unsigned char* row =
        static_cast<const unsigned char*>(world->data) + static_cast<std::ptrdiff_t>(y) * world->rowbytes;
    if (pixelFormat == PF_PixelFormat_ARGB128) {
        PF_PixelFloat p;
        std::memcpy(&p, row + static_cast<std::ptrdiff_t>(x) * sizeof(PF_PixelFloat), sizeof p);
        return RGBA{p.red, p.green, p.blue, p.alpha};
    }
    if (pixelFormat == PF_PixelFormat_ARGB64) {
        PF_Pixel16 p;
        std::memcpy(&p, row + static_cast<std::ptrdiff_t>(x) * sizeof(PF_Pixel16), sizeof p);
        const float k = 1.0f / 32768.0f;
        return RGBA{p.red * k, p.green * k, p.blue * k, p.alpha * k};
    }
    const PF_Pixel* p = reinterpret_cast<const PF_Pixel*>(row) + x;
    return RGBA{p->red / 255.0f, p->green / 255.0f, p->blue / 255.0f, p->alpha / 255.0f};
}
