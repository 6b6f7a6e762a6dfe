// A world of the tests' own whose pixel rows lie inside guard bytes: everything the effect
// may not write (the bytes before the first row, the padding after each row, the bytes
// after the last row) starts as the guard pattern, so a stray write shows in GuardsIntact().
// Any size (empty and negative ones too), stride and row order a test needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pf_host.h"

namespace test_support {

class TestWorld {
public:
    // rowbytes 0 means packed rows; a value below width x pixel size is raised to it.
    // bottomUp stores the rows last first and gives the world a negative rowbytes.
    // depth is 8, 16 or 32; a 16-bit world carries the deep flag.
    TestWorld(int width, int height, int depth, long rowbytes = 0, bool bottomUp = false);

    PF_LayerDef* Def() { return &def_; }
    const PF_LayerDef& Def() const { return def_; }
    int Width() const { return def_.width; }
    int Height() const { return def_.height; }
    int Depth() const { return depth_; }
    // The pixel format a host reports for a world of this depth.
    PF_PixelFormat Format() const;

    template <typename Pixel>
    Pixel* At(int x, int y) {
        return reinterpret_cast<Pixel*>(static_cast<uint8_t*>(def_.data) +
                                        std::ptrdiff_t(y) * def_.rowbytes) +
               x;
    }
    template <typename Pixel>
    const Pixel* At(int x, int y) const {
        return reinterpret_cast<const Pixel*>(static_cast<const uint8_t*>(def_.data) +
                                              std::ptrdiff_t(y) * def_.rowbytes) +
               x;
    }

    // Every pixel byte set to value (guards untouched).
    void FillPixels(uint8_t value);
    bool GuardsIntact() const;
    // The pixel bytes of row y, packed.
    std::vector<uint8_t> RowBytes(int y) const;
    // The pixel bytes of every row, top row first, packed.
    std::vector<uint8_t> Pixels() const;

private:
    bool IsPixelByte(size_t offset) const;
    std::vector<uint8_t> storage_;
    size_t guard_ = 0;
    size_t stride_ = 0;
    size_t pixelBytes_ = 0;
    int depth_ = 8;
    PF_LayerDef def_{};
};

// The size in bytes of one pixel of an 8, 16 or 32-bit world.
int PixelSize(int depth);

}  // namespace test_support
