/*
 * Lays out one block of bytes as guard, rows and guard, and points a layer definition at the rows,
 * so the effect sees an ordinary world. The constructor fills the whole block with the guard value
 * and then clears the pixel bytes through the same row arithmetic that At uses. From then on
 * IsPixelByte alone decides which offsets are pixels, and GuardsIntact holds the rest to the
 * pattern. Reading goes by rowbytes, so top-down and bottom-up worlds give the same packed bytes.
 */
#include "shared/test_world.h"

#include <cstring>

namespace test_support {

namespace {

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xC3;

}  // namespace

int PixelSize(int depth) {
    return depth == 32   ? int(sizeof(PF_PixelFloat))
           : depth == 16 ? int(sizeof(PF_Pixel16))
                         : int(sizeof(PF_Pixel));
}

TestWorld::TestWorld(int width, int height, int depth, long rowbytes, bool bottomUp) : depth_(depth) {
    // A negative size counts as zero for the storage, while def_ keeps the value as given.
    const size_t w = width > 0 ? size_t(width) : 0;
    const size_t h = height > 0 ? size_t(height) : 0;
    pixelBytes_ = w * size_t(PixelSize(depth));
    // For 3 pixels of 4 bytes, rowbytes 20 leaves 8 guard bytes after each row, and rowbytes 5
    // becomes 12.
    stride_ = rowbytes > 0 && size_t(rowbytes) > pixelBytes_ ? size_t(rowbytes) : pixelBytes_;
    guard_ = kGuardBytes;
    storage_.assign(guard_ * 2 + stride_ * h, kGuard);
    uint8_t* first = storage_.data() + guard_;
    def_.width = width;
    def_.height = height;
    def_.world_flags = depth == 16 ? PF_WorldFlag_DEEP : 0;
    // Row 0 is then the last one in storage, and the negative rowbytes steps back towards the
    // first guard.
    if (bottomUp && h > 0) {
        def_.data = first + stride_ * (h - 1);
        def_.rowbytes = -A_long(stride_);
    } else {
        def_.data = first;
        def_.rowbytes = A_long(stride_);
    }
    FillPixels(0);
}

PF_PixelFormat TestWorld::Format() const {
    return depth_ == 32   ? PF_PixelFormat_ARGB128
           : depth_ == 16 ? PF_PixelFormat_ARGB64
                          : PF_PixelFormat_ARGB32;
}

bool TestWorld::IsPixelByte(size_t offset) const {
    if (offset < guard_ || offset >= storage_.size() - guard_ || stride_ == 0) return false;
    // The remainder is the position within a row, and from pixelBytes_ on it is padding.
    return (offset - guard_) % stride_ < pixelBytes_;
}

void TestWorld::FillPixels(uint8_t value) {
    for (int y = 0; y < def_.height; ++y) {
        if (pixelBytes_ > 0) std::memset(At<uint8_t>(0, y), value, pixelBytes_);
    }
}

bool TestWorld::GuardsIntact() const {
    for (size_t i = 0; i < storage_.size(); ++i) {
        if (!IsPixelByte(i) && storage_[i] != kGuard) return false;
    }
    return true;
}

std::vector<uint8_t> TestWorld::RowBytes(int y) const {
    const uint8_t* row = static_cast<const uint8_t*>(def_.data) + std::ptrdiff_t(y) * def_.rowbytes;
    return std::vector<uint8_t>(row, row + pixelBytes_);
}

std::vector<uint8_t> TestWorld::Pixels() const {
    std::vector<uint8_t> all;
    for (int y = 0; y < def_.height; ++y) {
        const std::vector<uint8_t> row = RowBytes(y);
        all.insert(all.end(), row.begin(), row.end());
    }
    return all;
}

}  // namespace test_support
