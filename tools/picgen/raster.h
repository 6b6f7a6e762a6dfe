// An 8-bit picture in memory, as it will be encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picgen {

// Channels per pixel: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA; alpha is straight.
struct Raster {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;  // rows packed at width * channels bytes, top row first

    Raster() = default;
    Raster(int w, int h, int c)
        : width(w), height(h), channels(c), pixels(static_cast<size_t>(w) * h * c, 0) {}

    uint8_t* Row(int y) { return pixels.data() + static_cast<ptrdiff_t>(y) * width * channels; }
    const uint8_t* Row(int y) const { return pixels.data() + static_cast<ptrdiff_t>(y) * width * channels; }
};

// 0..1 to a byte, rounding to nearest; NaN and out-of-range values are clamped first.
inline uint8_t ToByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace picgen
