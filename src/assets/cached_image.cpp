// The platform-free half of the image cache: buffer sizing, premultiplication, reading a
// picture file whole, and the two samplers the compositor calls per pixel.
#include "assets/cached_image.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// No built-in picture comes near this; it keeps a directory or device, whose "size" can be
// huge, from turning into one enormous allocation.
constexpr long kMaxPictureFileBytes = 1L << 30;

constexpr RGBA kTransparent{0.0f, 0.0f, 0.0f, 0.0f};

inline bool InUnitRange(float u, float v) {
    // Written as a positive test so that a coordinate that is not a number fails it.
    return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f;
}

inline uint64_t ClampIndex(float f, uint64_t size) {
    // f is finite here: the coordinate was in 0..1 and the size is finite.
    if (!(f > 0.0f)) return 0;
    const float last = static_cast<float>(size - 1);
    if (f >= last) return size - 1;
    return static_cast<uint64_t>(f);
}

inline RGBA ReadPixel(const CachedImage* image, uint64_t x, uint64_t y) {
    const uint8_t* p = image->pixels + (y * image->width + x) * 4;
    return RGBA{static_cast<float>(p[0]) / 255.0f, static_cast<float>(p[1]) / 255.0f,
                static_cast<float>(p[2]) / 255.0f, static_cast<float>(p[3]) / 255.0f};
}

inline float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

}  // namespace

bool ImageByteCount(uint64_t width, uint64_t height, size_t* bytes) {
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
    // Both sides are at most 2^14, so the product cannot overflow 64 bits.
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

RGBA SampleImageBilinear(const CachedImage* image, float u, float v) {
    if (!ImageIsUsable(image) || !InUnitRange(u, v)) return kTransparent;
    const float fx = u * static_cast<float>(image->width - 1);
    const float fy = v * static_cast<float>(image->height - 1);
    const uint64_t x0 = ClampIndex(std::floor(fx), image->width);
    const uint64_t y0 = ClampIndex(std::floor(fy), image->height);
    const uint64_t x1 = x0 + 1 < image->width ? x0 + 1 : x0;
    const uint64_t y1 = y0 + 1 < image->height ? y0 + 1 : y0;
    const float tx = fx - static_cast<float>(x0);
    const float ty = fy - static_cast<float>(y0);

    const RGBA p00 = ReadPixel(image, x0, y0);
    const RGBA p10 = ReadPixel(image, x1, y0);
    const RGBA p01 = ReadPixel(image, x0, y1);
    const RGBA p11 = ReadPixel(image, x1, y1);
    const RGBA top{Lerp(p00.r, p10.r, tx), Lerp(p00.g, p10.g, tx), Lerp(p00.b, p10.b, tx),
                   Lerp(p00.a, p10.a, tx)};
    const RGBA bottom{Lerp(p01.r, p11.r, tx), Lerp(p01.g, p11.g, tx), Lerp(p01.b, p11.b, tx),
                      Lerp(p01.a, p11.a, tx)};
    return RGBA{Lerp(top.r, bottom.r, ty), Lerp(top.g, bottom.g, ty), Lerp(top.b, bottom.b, ty),
                Lerp(top.a, bottom.a, ty)};
}

RGBA SampleImageNearest(const CachedImage* image, float u, float v) {
    if (!ImageIsUsable(image) || !InUnitRange(u, v)) return kTransparent;
    const uint64_t x = ClampIndex(std::floor(u * static_cast<float>(image->width - 1) + 0.5f), image->width);
    const uint64_t y =
        ClampIndex(std::floor(v * static_cast<float>(image->height - 1) + 0.5f), image->height);
    return ReadPixel(image, x, y);
}
