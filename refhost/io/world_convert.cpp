// Straight images to premultiplied ARGB worlds and back, at the three host depths.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "io/frame_io.h"

namespace pwio {
namespace {

// 0..1, with NaN going to 0 so that no integer conversion below ever sees one.
float Unit(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

template <typename T>
T Quantise(float unit, float fullScale) {
    return static_cast<T>(unit * fullScale + 0.5f);
}

template <typename Channel>
struct Pixel {
    Channel a, r, g, b;
};

template <typename Channel>
void WriteRows(const Image& img, unsigned char* base, ptrdiff_t rowbytes, float fullScale) {
    for (int y = 0; y < img.height; ++y) {
        unsigned char* row = base + static_cast<ptrdiff_t>(y) * rowbytes;
        const float* src = img.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(img.width) * 4u;
        for (int x = 0; x < img.width; ++x, src += 4) {
            const float a = Unit(src[3]);
            Pixel<Channel> p;
            if constexpr (std::is_floating_point_v<Channel>) {
                p = {a, Unit(src[0]) * a, Unit(src[1]) * a, Unit(src[2]) * a};
            } else {
                p = {Quantise<Channel>(a, fullScale), Quantise<Channel>(Unit(src[0]) * a, fullScale),
                     Quantise<Channel>(Unit(src[1]) * a, fullScale),
                     Quantise<Channel>(Unit(src[2]) * a, fullScale)};
            }
            std::memcpy(row + static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(sizeof p), &p, sizeof p);
        }
    }
}

template <typename Channel>
void ReadRows(const WorldView& world, Image& img, float fullScale) {
    const auto* base = static_cast<const unsigned char*>(world.data);
    for (int y = 0; y < world.height; ++y) {
        const unsigned char* row = base + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(world.rowbytes);
        float* dst = img.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(world.width) * 4u;
        for (int x = 0; x < world.width; ++x, dst += 4) {
            Pixel<Channel> p;
            std::memcpy(&p, row + static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(sizeof p), sizeof p);
            const float a = static_cast<float>(p.a);
            const float alpha = Unit(a / fullScale);
            dst[3] = alpha;
            if (!(alpha > 0.0f)) {
                dst[0] = dst[1] = dst[2] = 0.0f;
                continue;
            }
            // Dividing the stored values directly keeps 8 and 16-bit colour exact where
            // the premultiplied value allows it.
            dst[0] = Unit(static_cast<float>(p.r) / a);
            dst[1] = Unit(static_cast<float>(p.g) / a);
            dst[2] = Unit(static_cast<float>(p.b) / a);
        }
    }
}

}  // namespace

void ImageToWorld(const Image& img, int depth, void* data, long rowbytes) {
    if (!data || img.width <= 0 || img.height <= 0 ||
        img.rgba.size() < static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4u)
        return;
    auto* base = static_cast<unsigned char*>(data);
    switch (depth) {
        case 8:
            WriteRows<uint8_t>(img, base, rowbytes, 255.0f);
            break;
        case 16:
            WriteRows<uint16_t>(img, base, rowbytes, 32768.0f);
            break;
        case 32:
            WriteRows<float>(img, base, rowbytes, 1.0f);
            break;
        default:
            break;
    }
}

Image WorldToImage(const WorldView& world) {
    Image img;
    if (!world.data || world.width <= 0 || world.height <= 0) return img;
    if (world.depth != 8 && world.depth != 16 && world.depth != 32) return img;
    img.width = world.width;
    img.height = world.height;
    img.rgba.assign(static_cast<size_t>(world.width) * static_cast<size_t>(world.height) * 4u, 0.0f);
    switch (world.depth) {
        case 8:
            ReadRows<uint8_t>(world, img, 255.0f);
            break;
        case 16:
            ReadRows<uint16_t>(world, img, 32768.0f);
            break;
        default:
            ReadRows<float>(world, img, 1.0f);
            break;
    }
    return img;
}

}  // namespace pwio
