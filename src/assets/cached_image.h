// A decoded built-in picture and its two samplers.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Largest picture the decoders accept, per side; larger ones are refused before allocation.
constexpr uint64_t kMaxImageSide = 16384;

// Bytes of a width x height RGBA buffer in bytes. False for a zero side, a side above
// kMaxImageSide or a size that does not fit size_t; decoders ask this before allocating.
bool ImageByteCount(uint64_t width, uint64_t height, size_t* bytes);

// Premultiplies pixelCount straight R, G, B, A pixels in place: c = (c * a + 127) / 255.
void PremultiplyPixels(uint8_t* pixels, size_t pixelCount);

// Decodes one PNG or JPEG held in memory (first frame only). True on success with all
// three fields filled; on failure false, `image` untouched and nothing kept.
bool DecodeCachedImage(const void* data, size_t size, CachedImage* image);

// Reads the whole file and decodes it. 1 on success, 0 on any failure.
int LoadCachedImage(const char* path, CachedImage* image);

// Corner-aligned samples at normalised (u, v): stored channels / 255 in r, g, b, a order,
// all zero for an unusable image or a coordinate outside 0..1 (or not a number).
RGBA SampleImageBilinear(const CachedImage* image, float u, float v);
RGBA SampleImageNearest(const CachedImage* image, float u, float v);
