/*
 * Searches the pixels of a picture for telling places and copies a square around them into opaque
 * RGB. FrameCrops finds the sheet's corner first, because StrongestCrease needs it as the place to
 * keep away from, then finds the mask's edge. The searches hand over a centre in photo pixels, and
 * Cut turns that into a window shifted to lie inside the picture. No state is kept between calls.
 */
#include "crops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "measure_ops.h"

namespace picgen {

namespace {

constexpr float kGrey = 128.0f;

struct Point {
    int x, y;
};

// Alpha is the last channel of a two or four channel raster; other rasters count as opaque.
uint8_t Alpha(const Raster& r, int x, int y) {
    return r.channels == 2 || r.channels == 4 ? r.Row(y)[x * r.channels + r.channels - 1] : 255;
}

// The mask pixel at the same normalised place as a photo pixel.
uint8_t MaskAlphaAt(const Raster& mask, const Raster& photo, int x, int y) {
    // Scaling by size minus one maps last pixel to last pixel: with a photo 1920 wide and a mask
    // 960 wide, x = 1919 gives 959. The photo must be more than one pixel wide and high.
    const int mx =
        static_cast<int>(std::lround(static_cast<double>(x) * (mask.width - 1) / (photo.width - 1)));
    const int my =
        static_cast<int>(std::lround(static_cast<double>(y) * (mask.height - 1) / (photo.height - 1)));
    return Alpha(mask, mx, my);
}

Crop Cut(const std::string& label, const Raster& picture, Point centre, int size) {
    Crop crop;
    crop.label = label;
    crop.image = Raster(size, size, 3);
    // With a picture 1920 wide and size 400, a centre at 100 starts the window at 0 and one at
    // 1900 starts it at 1520. The inner max keeps the clamp's bounds in order when the picture is
    // smaller than the crop.
    const int x0 = std::clamp(centre.x - size / 2, 0, std::max(0, picture.width - size));
    const int y0 = std::clamp(centre.y - size / 2, 0, std::max(0, picture.height - size));
    const int c = picture.channels;
    for (int y = 0; y < size; ++y) {
        uint8_t* out = crop.image.Row(y);
        for (int x = 0; x < size; ++x) {
            // Reached only when the picture is smaller than the crop; the remainder becomes plain
            // grey.
            if (x0 + x >= picture.width || y0 + y >= picture.height) {
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = static_cast<uint8_t>(kGrey);
                continue;
            }
            const uint8_t* p = picture.Row(y0 + y) + static_cast<ptrdiff_t>(x0 + x) * c;
            const float a = (c == 2 || c == 4) ? p[c - 1] / 255.0f : 1.0f;
            for (int k = 0; k < 3; ++k) {
                const float v = p[c >= 3 ? k : 0];
                // Straight alpha over grey, rounded by the half: a value of 200 at alpha 128 gives
                // 164.
                out[3 * x + k] = static_cast<uint8_t>(v * a + kGrey * (1.0f - a) + 0.5f);
            }
        }
    }
    return crop;
}

// The centre of the window with the most ridge and valley response on the opaque paper,
// at least `apart` pixels each way from `avoid`, so the crease crop shows another place
// than the corner crop.
Point StrongestCrease(const Raster& photo, int window, Point avoid, int apart) {
    const int w = photo.width, h = photo.height, c = photo.channels;
    Field lum(w, h);
    Bits opaque(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = photo.Row(y) + static_cast<ptrdiff_t>(x) * c;
            lum.at(x, y) = c >= 3 ? 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2] : p[0];
            // Only full opacity counts, so soft edge pixels and the translucent shading over the
            // face are left out.
            opaque[static_cast<size_t>(y) * w + x] = Alpha(photo, x, y) == 255;
        }
    }
    const Bits paper = Erode(opaque, w, h, 6);
    Field strength, angle;
    LineResponse(MaskedGaussian(lum, opaque, 2.0f), paper, &strength, &angle);
    // Window sums of |response| by an integral image; the first in reading order wins a tie.
    std::vector<double> sum((static_cast<size_t>(w) + 1) * (h + 1), 0.0);
    // The table has an extra row and column of zeros, so entry (x, y) sums the pixels above and
    // left of it and windows touching the border need no special case.
    auto idx = [w](int x, int y) { return static_cast<size_t>(y) * (w + 1) + x; };
    for (int y = 0; y < h; ++y) {
        double row = 0.0;
        for (int x = 0; x < w; ++x) {
            row += std::fabs(strength.at(x, y));
            sum[idx(x + 1, y + 1)] = sum[idx(x + 1, y)] + row;
        }
    }
    // The middle of the picture stands when no window fits or all lie too near `avoid`.
    Point best{w / 2, h / 2};
    double bestSum = -1.0;
    for (int y = 0; y + window <= h; y += 4) {
        for (int x = 0; x + window <= w; x += 4) {
            const double s = sum[idx(x + window, y + window)] - sum[idx(x, y + window)] -
                             sum[idx(x + window, y)] + sum[idx(x, y)];
            const int cx = x + window / 2, cy = y + window / 2;
            // Rejected only when near in both directions: with `apart` 400, a centre 500 to the
            // right on the same row is allowed.
            if (std::abs(cx - avoid.x) < apart && std::abs(cy - avoid.y) < apart) continue;
            if (s > bestSum) {
                bestSum = s;
                best = {cx, cy};
            }
        }
    }
    return best;
}

}  // namespace

std::vector<Crop> FrameCrops(const std::string& name, const Raster& photo, const Raster& mask, int size) {
    Point corner{0, 0};
    // The score x + y is lowest towards the top left. It starts above any reachable value, so the
    // first hit counts, and each hit shortens later rows: after (300, 10), row 50 is scanned only
    // to x = 259.
    int cornerScore = photo.width + photo.height;
    for (int y = 0; y < photo.height; ++y) {
        for (int x = 0; x < photo.width && x + y < cornerScore; ++x) {
            // The mask counts as sheet too, since the photo is largely transparent over the face.
            if (Alpha(photo, x, y) >= 128 || MaskAlphaAt(mask, photo, x, y) >= 128) {
                cornerScore = x + y;
                corner = {x, y};
            }
        }
    }
    // The mask's middle row: the middle of the rows it covers.
    int top = -1, bottom = -1;
    for (int y = 0; y < photo.height; ++y) {
        for (int x = 0; x < photo.width; x += 2) {
            if (MaskAlphaAt(mask, photo, x, y) < 128) continue;
            if (top < 0) top = y;
            bottom = y;
            break;
        }
    }
    Point edge{photo.width / 2, photo.height / 2};
    if (top >= 0) {
        const int y = (top + bottom) / 2;
        for (int x = 0; x < photo.width; ++x) {
            if (MaskAlphaAt(mask, photo, x, y) >= 128) {
                edge = {x, y};
                break;
            }
        }
    }
    // The search window is a quarter of the crop's side, so a compact group of creases lands near
    // the middle of the crop.
    return {Cut(name + " crease", photo, StrongestCrease(photo, size / 4, corner, size), size),
            Cut(name + " corner", photo, corner, size), Cut(name + " face edge", photo, edge, size)};
}

Crop CentreCrop(const std::string& label, const Raster& picture, int size) {
    return Cut(label, picture, {picture.width / 2, picture.height / 2}, size);
}

}  // namespace picgen
