#include "paper_texture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fft.h"
#include "noise.h"

namespace picgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Formation mottle: noise whose power falls as k^-2 between wavelengths of about 4 px and
// the sheet's size, as the flocculation of pulp fibres gives, then a camera's softening
// below 3 px. Made by filtering white noise on a power-of-two square in the frequency
// domain; zero mean, unit standard deviation over the picture.
std::vector<float> Mottle(int width, int height, uint32_t seed) {
    int n = 1;
    while (n < std::max(width, height)) n *= 2;
    const size_t size = static_cast<size_t>(n);
    std::vector<Complex> a(size * size);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) a[static_cast<size_t>(y) * size + x] = Signed(Hash(x, y, seed));
    Fft2(&a, n, false);
    const double longest = 1.5 * n;  // wavelengths beyond the square carry no power anyway
    for (int y = 0; y < n; ++y) {
        const double ky = (y <= n / 2 ? y : y - n) / static_cast<double>(n);
        for (int x = 0; x < n; ++x) {
            const double kx = (x <= n / 2 ? x : x - n) / static_cast<double>(n);
            const double k = std::sqrt(kx * kx + ky * ky);  // cycles per pixel
            double gain = 0.0;
            if (k > 0.0) {
                const double blur = std::exp(-0.5 * std::pow(k * 3.0 / 0.8, 2.0));
                gain = std::pow(std::max(k, 1.0 / longest), -1.0) * blur;
            }
            a[static_cast<size_t>(y) * size + x] *= gain;
        }
    }
    Fft2(&a, n, true);
    std::vector<float> out(static_cast<size_t>(width) * height);
    double sum = 0.0, sum2 = 0.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double v = a[static_cast<size_t>(y) * size + x].real();
            out[static_cast<size_t>(y) * width + x] = static_cast<float>(v);
            sum += v;
            sum2 += v * v;
        }
    }
    const double count = static_cast<double>(out.size());
    const double mean = sum / count, spread = std::sqrt(std::max(1e-30, sum2 / count - mean * mean));
    for (float& v : out) v = static_cast<float>((v - mean) / spread);
    return out;
}

// Fibres: gently curving strands 0.5-1.5 px wide and 20-120 px long, most lying within
// 30 degrees of the sheet's grain direction, some darker than the sheet and some
// lighter. Each strand is drawn antialiased by its coverage (the box-filtered distance
// to its centre line) and adds its tone once, however many of its samples touch a pixel.
std::vector<float> Fibres(int width, int height, uint32_t seed) {
    std::vector<float> field(static_cast<size_t>(width) * height, 0.0f);
    std::vector<float> cover(field.size(), 0.0f);
    std::vector<size_t> touched;
    const float grain = 0.17f;  // the grain direction, radians from the rows
    const int count = width * height / 420;
    for (int i = 0; i < count; ++i) {
        const uint32_t h = Hash(i, 11, seed);
        float x = Unit(h) * static_cast<float>(width);
        float y = Unit(Hash1(h)) * static_cast<float>(height);
        // Triangular spread of +-36 degrees around the grain: with the strays, nine in ten
        // lie within 30.
        const bool stray = Unit(Hash(i, 12, seed)) < 0.08f;
        float angle = stray ? Unit(Hash(i, 13, seed)) * 3.1415927f
                            : grain + 0.62f * (Unit(Hash(i, 14, seed)) + Unit(Hash(i, 15, seed)) - 1.0f);
        const float bend = Signed(Hash(i, 16, seed)) * 0.005f;
        const float length = 20.0f + 100.0f * Unit(Hash(i, 17, seed)) * Unit(Hash(i, 18, seed));
        const float halfWidth = 0.25f + 0.5f * Unit(Hash(i, 19, seed));
        const uint32_t tone = Hash(i, 20, seed);
        const float strength = (Unit(tone) < 0.6f ? -1.0f : 0.8f) * (0.010f + 0.020f * Unit(Hash1(tone)));
        for (float t = 0.0f; t < length; t += 0.35f) {
            // Strands thin out towards their ends.
            const float taper = std::min(1.0f, std::min(t, length - t) / 6.0f);
            const float hw = halfWidth * (0.5f + 0.5f * taper);
            const int x0 = FloorToInt(x - hw - 1.0f), x1 = FloorToInt(x + hw + 1.0f);
            const int y0 = FloorToInt(y - hw - 1.0f), y1 = FloorToInt(y + hw + 1.0f);
            for (int py = std::max(0, y0); py <= std::min(height - 1, y1); ++py) {
                for (int px = std::max(0, x0); px <= std::min(width - 1, x1); ++px) {
                    const float dx = static_cast<float>(px) - x, dy = static_cast<float>(py) - y;
                    const float d = std::sqrt(dx * dx + dy * dy);
                    const float c = Clampf(hw + 0.5f - d, 0.0f, 1.0f) * std::min(1.0f, 2.0f * hw + 0.2f);
                    const size_t k = static_cast<size_t>(py) * width + px;
                    if (c <= cover[k]) continue;
                    if (cover[k] == 0.0f) touched.push_back(k);
                    cover[k] = c;
                }
            }
            x += std::cos(angle) * 0.35f;
            y += std::sin(angle) * 0.35f;
            angle += bend * 0.35f;
        }
        for (size_t k : touched) {
            field[k] += strength * cover[k];
            cover[k] = 0.0f;
        }
        touched.clear();
    }
    return field;
}

}  // namespace

Raster RenderPaperTexture(int width, int height, uint32_t seed) {
    const std::vector<float> mottle = Mottle(width, height, seed + 1u);
    const std::vector<float> tint = Mottle(width / 4 + 1, height / 4 + 1, seed + 2u);
    const std::vector<float> fibres = Fibres(width, height, seed + 7u);
    Raster out(width, height, 3);
    const float base[3] = {0.937f, 0.925f, 0.894f};
    const float cx = 0.5f * static_cast<float>(width), cy = 0.5f * static_cast<float>(height);
    const float radius = std::sqrt(cx * cx + cy * cy);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out.Row(y);
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            // The light falls off by 1.5 % from one corner to the other, with a trace of
            // vignetting: a sheet photographed under one lamp.
            const float fx = (static_cast<float>(x) - cx) / radius,
                        fy = (static_cast<float>(y) - cy) / radius;
            const float falloff = 1.0f - 0.005f * (fx + 0.6f * fy) - 0.004f * (fx * fx + fy * fy);
            const float light = falloff * (1.0f + 0.020f * mottle[i] + fibres[i]);
            // Slow, faint drift of warmth, as unevenly sized paper has.
            const float warm = 0.004f * tint[static_cast<size_t>(y / 4) * static_cast<size_t>(width / 4 + 1) +
                                             static_cast<size_t>(x / 4)];
            row[3 * x + 0] = ToByte(base[0] * light + warm);
            row[3 * x + 1] = ToByte(base[1] * light + 0.3f * warm);
            row[3 * x + 2] = ToByte(base[2] * light - warm);
        }
    }
    return out;
}

}  // namespace picgen
