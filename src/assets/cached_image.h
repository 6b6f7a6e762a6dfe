// A decoded built-in picture and its two samplers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "assets/picture_inventory.h"
#include "common/rgba.h"

// 8-bit R, G, B, A, premultiplied, rows packed at width * 4 bytes, row 0 first.
// The buffer comes from malloc and belongs to the record. Usable only when pixels is
// non-null and both sizes are non-zero; all-zero is the empty record.
struct CachedImage {
    uint64_t width;
    uint64_t height;
    uint8_t* pixels;
};

inline bool ImageIsUsable(const CachedImage* image) {
    return image != nullptr && image->pixels != nullptr && image->width != 0 && image->height != 0;
}

// Largest picture the decoders accept, per side and in pixels; larger ones are refused
// before allocation. The effect decodes only its own pictures, so the pixel cap is twice
// the largest of them: a few hundred hostile bytes may declare a picture of any size, and
// would otherwise cost its full decode.
constexpr uint64_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = 2 * kLargestPicturePixels;

// Bytes of a width x height RGBA buffer in bytes. False for a zero side, a side above
// kMaxImageSide, more than kMaxImagePixels pixels or a size that does not fit size_t;
// decoders ask this before allocating.
bool ImageByteCount(uint64_t width, uint64_t height, size_t* bytes);

// Premultiplies pixelCount straight R, G, B, A pixels in place: c = (c * a + 127) / 255.
void PremultiplyPixels(uint8_t* pixels, size_t pixelCount);

// Decodes one PNG or JPEG held in memory (first frame only). True on success with all
// three fields filled; on failure false, `image` untouched and nothing kept.
bool DecodeCachedImage(const void* data, size_t size, CachedImage* image);

// Reads the whole file and decodes it. 1 on success, 0 on any failure.
int LoadCachedImage(const char* path, CachedImage* image);

namespace image {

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

inline const uint8_t* PixelAt(const CachedImage* im, uint64_t x, uint64_t y) {
    return im->pixels + (y * im->width + x) * 4;
}

inline RGBA ReadPixel(const CachedImage* im, uint64_t x, uint64_t y) {
    const uint8_t* p = PixelAt(im, x, y);
    return RGBA{kByteToUnit[p[0]], kByteToUnit[p[1]], kByteToUnit[p[2]], kByteToUnit[p[3]]};
}

inline float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// The four corners and weights of a bilinear read at (u, v), inside the unit square.
struct Footprint {
    uint64_t x0, y0, x1, y1;
    float tx, ty;
};

inline Footprint FootprintAt(const CachedImage* im, float u, float v) {
    const float fx = u * static_cast<float>(im->width - 1);
    const float fy = v * static_cast<float>(im->height - 1);
    Footprint f;
    f.x0 = ClampIndex(std::floor(fx), im->width);
    f.y0 = ClampIndex(std::floor(fy), im->height);
    f.x1 = f.x0 + 1 < im->width ? f.x0 + 1 : f.x0;
    f.y1 = f.y0 + 1 < im->height ? f.y0 + 1 : f.y0;
    f.tx = fx - static_cast<float>(f.x0);
    f.ty = fy - static_cast<float>(f.y0);
    return f;
}

}  // namespace image

// Corner-aligned samples at normalised (u, v): stored channels / 255 in r, g, b, a order,
// all zero for an unusable image or a coordinate outside 0..1 (or not a number).
inline RGBA SampleImageBilinear(const CachedImage* im, float u, float v) {
    using namespace image;
    if (!ImageIsUsable(im) || !InUnitRange(u, v)) return kTransparent;
    const Footprint f = FootprintAt(im, u, v);
    const RGBA p00 = ReadPixel(im, f.x0, f.y0);
    const RGBA p10 = ReadPixel(im, f.x1, f.y0);
    const RGBA p01 = ReadPixel(im, f.x0, f.y1);
    const RGBA p11 = ReadPixel(im, f.x1, f.y1);
    const RGBA top{Lerp(p00.r, p10.r, f.tx), Lerp(p00.g, p10.g, f.tx), Lerp(p00.b, p10.b, f.tx),
                   Lerp(p00.a, p10.a, f.tx)};
    const RGBA bottom{Lerp(p01.r, p11.r, f.tx), Lerp(p01.g, p11.g, f.tx), Lerp(p01.b, p11.b, f.tx),
                      Lerp(p01.a, p11.a, f.tx)};
    return RGBA{Lerp(top.r, bottom.r, f.ty), Lerp(top.g, bottom.g, f.ty), Lerp(top.b, bottom.b, f.ty),
                Lerp(top.a, bottom.a, f.ty)};
}

inline RGBA SampleImageNearest(const CachedImage* im, float u, float v) {
    using namespace image;
    if (!ImageIsUsable(im) || !InUnitRange(u, v)) return kTransparent;
    const uint64_t x = ClampIndex(std::floor(u * static_cast<float>(im->width - 1) + 0.5f), im->width);
    const uint64_t y = ClampIndex(std::floor(v * static_cast<float>(im->height - 1) + 0.5f), im->height);
    return ReadPixel(im, x, y);
}
