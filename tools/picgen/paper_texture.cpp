#include "paper_texture.h"

#include <cmath>
#include <vector>

#include "noise.h"

namespace picgen {

namespace {

// Adds a soft dot of the given strength at a fractional position, spread over the four
// nearest pixels so that fibres are antialiased.
void Splat(std::vector<float>* field, int width, int height, float x, float y, float strength) {
    const int ix = FloorToInt(x);
    const int iy = FloorToInt(y);
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    const int px[4] = {ix, ix + 1, ix, ix + 1};
    const int py[4] = {iy, iy, iy + 1, iy + 1};
    for (int k = 0; k < 4; ++k) {
        if (px[k] < 0 || py[k] < 0 || px[k] >= width || py[k] >= height) continue;
        (*field)[static_cast<size_t>(py[k]) * width + px[k]] += strength * w[k];
    }
}

// Short, gently curving fibres, most a little darker than the sheet, some lighter.
std::vector<float> FibreField(int width, int height, uint32_t seed) {
    std::vector<float> field(static_cast<size_t>(width) * height, 0.0f);
    const int count = width * height / 90;
    for (int i = 0; i < count; ++i) {
        const uint32_t h = Hash(i, 0, seed);
        float x = Unit(h) * static_cast<float>(width);
        float y = Unit(Hash1(h)) * static_cast<float>(height);
        float angle = Unit(Hash(i, 1, seed)) * 6.2831853f;
        const float bend = Signed(Hash(i, 2, seed)) * 0.018f;
        const float length = 10.0f + 70.0f * Unit(Hash(i, 3, seed)) * Unit(Hash(i, 4, seed));
        const uint32_t tone = Hash(i, 5, seed);
        const float strength = (Unit(tone) < 0.75f ? -1.0f : 0.7f) * (0.006f + 0.016f * Unit(Hash1(tone)));
        for (float t = 0.0f; t < length; t += 0.5f) {
            Splat(&field, width, height, x, y, strength * 0.5f);
            x += std::cos(angle) * 0.5f;
            y += std::sin(angle) * 0.5f;
            angle += bend * 0.5f;
        }
    }
    return field;
}

}  // namespace

Raster RenderPaperTexture(int width, int height, uint32_t seed) {
    const std::vector<float> fibres = FibreField(width, height, seed + 7u);
    Raster out(width, height, 3);
    const float base[3] = {0.937f, 0.925f, 0.894f};
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out.Row(y);
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            const float blotch = 0.022f * Fbm(fx / 420.0f, fy / 420.0f, 4, seed + 1u);
            const float cloud = 0.016f * Fbm(fx / 45.0f, fy / 45.0f, 3, seed + 2u);
            const float grain =
                0.010f * Signed(Hash(x, y, seed + 3u)) + 0.008f * ValueNoise(fx * 0.5f, fy * 0.5f, seed + 4u);
            const float fibre = fibres[static_cast<size_t>(y) * width + x];
            const float light = 1.0f + blotch + cloud + grain + fibre;
            // Blotches carry a trace of warmth, as aged or unevenly sized paper does.
            const float warm = 0.012f * Fbm(fx / 300.0f, fy / 300.0f, 3, seed + 5u);
            row[3 * x + 0] = ToByte(base[0] * light + warm);
            row[3 * x + 1] = ToByte(base[1] * light + 0.3f * warm);
            row[3 * x + 2] = ToByte(base[2] * light - warm);
        }
    }
    return out;
}

}  // namespace picgen
