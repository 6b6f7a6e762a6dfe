// DecodeCachedImage on arbitrary bytes: a failure leaves the record untouched; a success
// gives a usable record within the side limit whose every pixel is premultiplied, and
// whose buffer the samplers can read at its corners, its centre and off its edges.
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "assets/cached_image.h"
#include "fuzz_targets.h"

namespace pwfuzz {

namespace {

void SampleEverywhere(const CachedImage& image) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float coords[] = {0.0f, 1.0f, 0.5f, 0.999999f, 1e-7f, -0.0f, 1.0001f, -1.0f, nan};
    for (float u : coords) {
        for (float v : coords) {
            const RGBA b = SampleImageBilinear(&image, u, v);
            const RGBA n = SampleImageNearest(&image, u, v);
            const bool inside = u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f;
            for (float c : {b.r, b.g, b.b, b.a, n.r, n.g, n.b, n.a}) {
                FUZZ_CHECK(c >= 0.0f && c <= 1.0f);
                if (!inside) FUZZ_CHECK(c == 0.0f);
            }
        }
    }
}

}  // namespace

int FuzzDecodeCachedImage(const uint8_t* data, size_t size) {
    if (size > kMaxInputBytes) return 0;
    // A record that is not empty, so that any write on failure shows.
    uint8_t sentinel = 0;
    CachedImage image{3, 5, &sentinel};
    if (!DecodeCachedImage(data, size, &image)) {
        FUZZ_CHECK(image.width == 3 && image.height == 5 && image.pixels == &sentinel);
        return 0;
    }
    FUZZ_CHECK(ImageIsUsable(&image));
    FUZZ_CHECK(image.width <= kMaxImageSide && image.height <= kMaxImageSide);
    FUZZ_CHECK(image.width * image.height <= kMaxImagePixels);
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = image.pixels + i * 4;
        FUZZ_CHECK(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]);
    }
    SampleEverywhere(image);
    std::free(image.pixels);
    return 0;
}

}  // namespace pwfuzz

PLEATWISE_FUZZ_ENTRY(pwfuzz::FuzzDecodeCachedImage)
