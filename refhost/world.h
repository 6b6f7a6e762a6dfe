// Worlds the host allocates: the output of a render and the input layer handed out at
// each checkout. Rows are padded beyond width x pixel size, so an effect that assumes
// packed rows shows it; a bottom-up world has its rows stored last row first and a
// negative rowbytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pf_host.h"
#include "thread_pool.h"

namespace refhost {

// The largest width and height of a world, in pixels.
constexpr int kMaxWorldSide = 16384;

// Bytes per pixel for depth 8, 16 or 32; 0 for any other depth.
int PixelBytes(int depth);

// The pixel format tag of a depth (ARGB32, ARGB64, ARGB128).
PF_PixelFormat PixelFormatOfDepth(int depth);

class HostWorld {
public:
    // False with error for sizes outside 1..kMaxWorldSide or an unknown depth. Pixels start as
    // fill bytes, written by up to threads threads of pool when one is given.
    static std::unique_ptr<HostWorld> Allocate(int width, int height, int depth, bool bottomUp, uint8_t fill,
                                               std::string& error, ThreadPool* pool = nullptr,
                                               int threads = 1);
    // The same for a caller that writes every pixel itself: only the row padding is filled (with
    // zeros), so the pixels are written once rather than twice.
    static std::unique_ptr<HostWorld> AllocateUnfilled(int width, int height, int depth, bool bottomUp,
                                                       std::string& error);

    PF_LayerDef* Def() { return &def_; }
    const PF_LayerDef& Def() const { return def_; }
    int Width() const { return def_.width; }
    int Height() const { return def_.height; }
    int Depth() const { return depth_; }
    PF_PixelFormat Format() const { return PixelFormatOfDepth(depth_); }
    A_long RowBytes() const { return def_.rowbytes; }

    // Start of row y (0 is the top row).
    uint8_t* Row(int y) { return static_cast<uint8_t*>(def_.data) + ptrdiff_t(y) * def_.rowbytes; }
    const uint8_t* Row(int y) const {
        return static_cast<const uint8_t*>(def_.data) + ptrdiff_t(y) * def_.rowbytes;
    }
    template <typename Pixel>
    Pixel* PixelAt(int x, int y) {
        return reinterpret_cast<Pixel*>(Row(y)) + x;
    }
    template <typename Pixel>
    const Pixel* PixelAt(int x, int y) const {
        return reinterpret_cast<const Pixel*>(Row(y)) + x;
    }

private:
    HostWorld() = default;
    // The storage and the layer record, pixels not yet written; null with error as Allocate.
    static std::unique_ptr<HostWorld> Reserve(int width, int height, int depth, bool bottomUp,
                                              std::string& error);
    size_t StorageRowBytes() const { return size_t(def_.rowbytes < 0 ? -def_.rowbytes : def_.rowbytes); }
    uint8_t* Storage() { return reinterpret_cast<uint8_t*>(storage_.get()); }
    // 8-byte aligned; rows are multiples of 16 bytes. Left uninitialised by the
    // allocation, so the fill is the one pass over the pixels.
    std::unique_ptr<uint64_t[]> storage_;
    PF_LayerDef def_{};
    int depth_ = 8;
};

}  // namespace refhost
