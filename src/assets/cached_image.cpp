// The platform-free half of the image cache: buffer sizing, premultiplication and reading a
// picture file whole. The samplers are inline in the header: the compositor calls them per pixel.
#include "assets/cached_image.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// No built-in picture comes near this; it keeps a directory or device, whose "size" can be
// huge, from turning into one enormous allocation.
constexpr long kMaxPictureFileBytes = 1L << 30;

}  // namespace

bool ImageByteCount(uint64_t width, uint64_t height, size_t* bytes) {
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
    // Both sides are at most 2^14, so the product cannot overflow 64 bits.
    if (width * height > kMaxImagePixels) return false;
    const uint64_t count = width * height * 4;
    if (count > SIZE_MAX) return false;
    if (bytes != nullptr) *bytes = static_cast<size_t>(count);
    return true;
}

void PremultiplyPixels(uint8_t* pixels, size_t pixelCount) {
    for (size_t i = 0; i < pixelCount; ++i) {
        uint8_t* p = pixels + i * 4;
        const unsigned a = p[3];
        if (a == 255) continue;  // (c * 255 + 127) / 255 == c
        p[0] = static_cast<uint8_t>((p[0] * a + 127u) / 255u);
        p[1] = static_cast<uint8_t>((p[1] * a + 127u) / 255u);
        p[2] = static_cast<uint8_t>((p[2] * a + 127u) / 255u);
    }
}

int LoadCachedImage(const char* path, CachedImage* image) {
    if (path == nullptr || image == nullptr) return 0;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return 0;
    }
    const long size = std::ftell(file);
    if (size <= 0 || size > kMaxPictureFileBytes || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return 0;
    }
    void* bytes = std::malloc(static_cast<size_t>(size));
    if (bytes == nullptr) {
        std::fclose(file);
        return 0;
    }
    const size_t got = std::fread(bytes, 1, static_cast<size_t>(size), file);
    std::fclose(file);
    const bool ok = got == static_cast<size_t>(size) && DecodeCachedImage(bytes, got, image);
    std::free(bytes);
    return ok ? 1 : 0;
}
