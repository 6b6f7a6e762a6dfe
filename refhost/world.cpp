/*
 * Allocates the pixel memory of a world and describes it in def_. Allocate and AllocateUnfilled
 * both start with Reserve, which checks depth and size, gets the memory and sets the row layout;
 * they differ in the bytes they write afterwards. Both write rows in storage order from the lowest
 * address, which works for either orientation, since only def_.data and the sign of def_.rowbytes
 * depend on bottomUp. Any failure returns null with the reason in error.
 */
#include "world.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace refhost {

namespace {

constexpr size_t kRowPadding = 32;  // spare bytes after every row
// Worlds larger than this are filled by several threads: one core's stores alone take
// most of a millisecond for a 1080p frame, time every other thread of the frame waits.
constexpr size_t kParallelFillBytes = size_t(1) << 20;
constexpr size_t kFillBandBytes = size_t(1) << 20;

}  // namespace

int PixelBytes(int depth) {
    switch (depth) {
        case 8:
            return int(sizeof(PF_Pixel));
        case 16:
            return int(sizeof(PF_Pixel16));
        case 32:
            return int(sizeof(PF_PixelFloat));
        default:
            return 0;
    }
}

PF_PixelFormat PixelFormatOfDepth(int depth) {
    switch (depth) {
        case 16:
            return PF_PixelFormat_ARGB64;
        case 32:
            return PF_PixelFormat_ARGB128;
        default:
            return PF_PixelFormat_ARGB32;
    }
}

std::unique_ptr<HostWorld> HostWorld::Reserve(int width, int height, int depth, bool bottomUp,
                                              std::string& error) {
    const int px = PixelBytes(depth);
    if (px == 0) {
        error = "unknown pixel depth " + std::to_string(depth) + " (8, 16 or 32)";
        return nullptr;
    }
    // Comes before the size_t casts below, where a negative side would turn into a huge number.
    if (width < 1 || height < 1 || width > kMaxWorldSide || height > kMaxWorldSide) {
        error = "world size " + std::to_string(width) + "x" + std::to_string(height) + " outside 1.." +
                std::to_string(kMaxWorldSide);
        return nullptr;
    }
    // The pixels are rounded up to a multiple of 16, then the padding is added: 404 bytes become
    // 416, then 448.
    const size_t rowBytes = ((size_t(width) * size_t(px) + 15) & ~size_t(15)) + kRowPadding;
    const size_t total = rowBytes * size_t(height);
    std::unique_ptr<HostWorld> w(new HostWorld());
    // The row size is a multiple of 16, so the division leaves no remainder. The array is not
    // initialized: the callers must fill what they promise.
    w->storage_.reset(new (std::nothrow) uint64_t[total / sizeof(uint64_t)]);
    if (!w->storage_) {
        error = "out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " world";
        return nullptr;
    }
    uint8_t* base = w->Storage();
    w->depth_ = depth;
    w->def_.width = width;
    w->def_.height = height;
    w->def_.world_flags = depth == 16 ? PF_WorldFlag_DEEP : 0;
    if (bottomUp) {
        w->def_.data = base + rowBytes * size_t(height - 1);
        // The first row is the last one in storage and the negative step walks back to base: with
        // 3 rows of 448 bytes, data is base + 896 and rowbytes -448.
        w->def_.rowbytes = -A_long(rowBytes);
    } else {
        w->def_.data = base;
        w->def_.rowbytes = A_long(rowBytes);
    }
    return w;
}

std::unique_ptr<HostWorld> HostWorld::Allocate(int width, int height, int depth, bool bottomUp, uint8_t fill,
                                               std::string& error, ThreadPool* pool, int threads) {
    std::unique_ptr<HostWorld> w = Reserve(width, height, depth, bottomUp, error);
    if (!w) return nullptr;
    const size_t rowBytes = w->StorageRowBytes();
    const size_t total = rowBytes * size_t(height);
    uint8_t* base = w->Storage();
    if (pool != nullptr && threads > 1 && total > kParallelFillBytes) {
        // A band is as many whole rows as fit in kFillBandBytes, 135 for rows of 7712 bytes, and
        // at least 1 when a single row is larger. RunBands returns only after the last band, so
        // the lambda may capture locals by reference.
        RunBands(pool, threads, height, (long long)std::max<size_t>(1, kFillBandBytes / rowBytes),
                 [&](long long first, long long count) {
                     std::memset(base + size_t(first) * rowBytes, fill, size_t(count) * rowBytes);
                 });
    } else {
        std::memset(base, fill, total);
    }
    return w;
}

std::unique_ptr<HostWorld> HostWorld::AllocateUnfilled(int width, int height, int depth, bool bottomUp,
                                                       std::string& error) {
    std::unique_ptr<HostWorld> w = Reserve(width, height, depth, bottomUp, error);
    if (!w) return nullptr;
    const size_t rowBytes = w->StorageRowBytes();
    const size_t pixelBytes = size_t(width) * size_t(PixelBytes(depth));
    uint8_t* base = w->Storage();
    // Only the bytes after each row's pixels are zeroed; the pixels stay indeterminate, so they
    // must be written before they are read.
    for (int y = 0; y < height; ++y)
        std::memset(base + size_t(y) * rowBytes + pixelBytes, 0, rowBytes - pixelBytes);
    return w;
}

}  // namespace refhost
