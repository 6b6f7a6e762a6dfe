// The row kernels' reader of a sheet picture, planned once a frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/cached_image.h"
#include "common/rgba.h"
#include "compositor/standard_lanes.h"

// A picture with the per-picture terms of its samplers computed once: the extents as floats
// (exactly float(width - 1) and float(height - 1), as the samplers compute them) and the last
// indices, in 32 bits. Reads give the same values as SampleImageNearest and
// SampleImageBilinear; a picture too large for 32-bit indices is read through those.
struct Grid {
    const CachedImage* image = nullptr;
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t lastX = 0, lastY = 0;
    float spanX = 0.0f, spanY = 0.0f;
    bool usable = false;
    bool direct = false;

    Grid() = default;
    explicit Grid(const CachedImage* im) : image(im) {
        usable = ImageIsUsable(im);
        if (!usable) return;
        direct = im->width <= kMaxImageSide && im->height <= kMaxImageSide;
        pixels = im->pixels;
        width = static_cast<int32_t>(im->width);
        lastX = static_cast<int32_t>(im->width - 1);
        lastY = static_cast<int32_t>(im->height - 1);
        spanX = static_cast<float>(im->width - 1);
        spanY = static_cast<float>(im->height - 1);
    }

    // image::ClampIndex(std::floor(f)) with the float extent given, for f at least 0 (or -0),
    // finite and at most 2^14, as it is inside the unit range. There floor and truncation agree,
    // floor(f) > 0 exactly when f >= 1, and floor(f) >= span exactly when f >= span (a whole
    // number), so no floor is computed: without SSE4.1 it is a dozen instructions.
    static int32_t Index(float f, float span, int32_t last) {
        if (!(f >= 1.0f)) return 0;
        if (f >= span) return last;
        return static_cast<int32_t>(f);
    }
    const uint8_t* At(int32_t x, int32_t y) const {
        return pixels + (static_cast<ptrdiff_t>(y) * width + x) * 4;
    }

    RGBA Nearest(float u, float v) const {
        if (!direct) return SampleImageNearest(image, u, v);
        if (!image::InUnitRange(u, v)) return image::kTransparent;
        const uint8_t* p = At(Index(u * spanX + 0.5f, spanX, lastX), Index(v * spanY + 0.5f, spanY, lastY));
        return RGBA{kByteToUnit[p[0]], kByteToUnit[p[1]], kByteToUnit[p[2]], kByteToUnit[p[3]]};
    }

    struct Corners {
        const uint8_t *p00, *p10, *p01, *p11;
        float tx, ty;
    };
    Corners CornersAt(float u, float v) const {
        const float fx = u * spanX;
        const float fy = v * spanY;
        const int32_t x0 = Index(fx, spanX, lastX);
        const int32_t y0 = Index(fy, spanY, lastY);
        const int32_t x1 = x0 < lastX ? x0 + 1 : x0;
        const int32_t y1 = y0 < lastY ? y0 + 1 : y0;
        return Corners{At(x0, y0),
                       At(x1, y0),
                       At(x0, y1),
                       At(x1, y1),
                       fx - static_cast<float>(x0),
                       fy - static_cast<float>(y0)};
    }

    RGBA Bilinear(float u, float v) const {
        if (!direct) return SampleImageBilinear(image, u, v);
        if (!image::InUnitRange(u, v)) return image::kTransparent;
        const Corners k = CornersAt(u, v);
        float out[4];
        for (int c = 0; c < 4; ++c) {
            const float top = image::Lerp(kByteToUnit[k.p00[c]], kByteToUnit[k.p10[c]], k.tx);
            const float bottom = image::Lerp(kByteToUnit[k.p01[c]], kByteToUnit[k.p11[c]], k.tx);
            out[c] = image::Lerp(top, bottom, k.ty);
        }
        return RGBA{out[0], out[1], out[2], out[3]};
    }

    // Whether every read of BilinearAlpha at a point of [u0, u1] x [v0, v1] (ordered, not NaN)
    // meets alpha bytes of 0 only.
    bool ClearIn(const AlphaTiles& t, float u0, float u1, float v0, float v1) const {
        return direct && AlphaClearIn(Picture(), t, u0, u1, v0, v1);
    }

    // The alpha of Bilinear alone, computed the same way.
    float BilinearAlpha(float u, float v) const {
        if (!direct) return SampleImageBilinear(image, u, v).a;
        if (!image::InUnitRange(u, v)) return 0.0f;
        const Corners k = CornersAt(u, v);
        const float top = image::Lerp(kByteToUnit[k.p00[3]], kByteToUnit[k.p10[3]], k.tx);
        const float bottom = image::Lerp(kByteToUnit[k.p01[3]], kByteToUnit[k.p11[3]], k.tx);
        return image::Lerp(top, bottom, k.ty);
    }

    LanePicture Picture() const { return LanePicture{pixels, width, lastX, lastY, spanX, spanY}; }
};
