#include "creases.h"

#include <algorithm>
#include <cmath>

namespace picgen {

namespace {

constexpr int kCells = 32;
constexpr float kGridMin = -1.2f;
constexpr float kGridMax = 1.2f;
constexpr float kCellSize = (kGridMax - kGridMin) / kCells;
constexpr int kMaxCreases = 240;

int CellIndex(float v) {
    return std::clamp(FloorToInt((v - kGridMin) / kCellSize), 0, kCells - 1);
}

}  // namespace

CreaseField MakeCreaseField(uint32_t seed, float crumple) {
    CreaseField field;
    const float c = Clampf(crumple, 0.0f, 1.0f);
    // Creases form in a fixed order; the count follows the crumple, and the newest ones
    // fade in so that neighbouring frames differ by degrees.
    const float active = 30.0f + 190.0f * c;
    for (int i = 0; i < kMaxCreases; ++i) {
        const float weight = Clampf((active - static_cast<float>(i)) / 20.0f, 0.0f, 1.0f);
        if (weight <= 0.0f) break;
        const uint32_t h = Hash(i, 7, seed);
        Crease k{};
        k.centre = {0.8f * Signed(h), 0.8f * Signed(Hash1(h))};
        const float angle = Unit(Hash(i, 8, seed)) * 3.1415927f;
        k.dir = {std::cos(angle), std::sin(angle)};
        const float u = Unit(Hash(i, 9, seed));
        // Early creases are the long ones; later ones break the facets up.
        const float longest = 0.40f - 0.22f * static_cast<float>(i) / kMaxCreases;
        k.halfLength = 0.08f + longest * u;
        k.halfWidth = std::clamp(k.halfLength * (0.6f + 0.8f * Unit(Hash(i, 10, seed))), 0.05f, 0.30f);
        const uint32_t hs = Hash(i, 11, seed);
        const float magnitude = (0.20f + 0.45f * Unit(hs)) * (0.30f + 0.70f * c);
        k.slope = (Unit(Hash1(hs)) < 0.55f ? -1.0f : 1.0f) * magnitude;
        k.weight = weight;
        field.creases.push_back(k);
    }

    // Bin every crease into the cells its bounding box touches.
    std::vector<std::vector<uint16_t>> bins(static_cast<size_t>(kCells) * kCells);
    for (size_t i = 0; i < field.creases.size(); ++i) {
        const Crease& k = field.creases[i];
        const float ex = std::fabs(k.dir.x) * k.halfLength + std::fabs(k.dir.y) * k.halfWidth;
        const float ey = std::fabs(k.dir.y) * k.halfLength + std::fabs(k.dir.x) * k.halfWidth;
        // Only the cells that the crease's own rectangle reaches, not its whole bounding box.
        const float margin = 0.7072f * kCellSize;
        for (int y = CellIndex(k.centre.y - ey); y <= CellIndex(k.centre.y + ey); ++y) {
            for (int x = CellIndex(k.centre.x - ex); x <= CellIndex(k.centre.x + ex); ++x) {
                const Vec2 cell{kGridMin + (static_cast<float>(x) + 0.5f) * kCellSize,
                                kGridMin + (static_cast<float>(y) + 0.5f) * kCellSize};
                const Vec2 r = cell - k.centre;
                const float along = std::fabs(Dot(r, k.dir));
                const float across = std::fabs(k.dir.x * r.y - k.dir.y * r.x);
                if (along > k.halfLength + margin || across > k.halfWidth + margin) continue;
                bins[static_cast<size_t>(y) * kCells + x].push_back(static_cast<uint16_t>(i));
            }
        }
    }
    field.cellStart.push_back(0);
    for (const auto& b : bins) {
        field.cellCreases.insert(field.cellCreases.end(), b.begin(), b.end());
        field.cellStart.push_back(static_cast<uint32_t>(field.cellCreases.size()));
    }
    return field;
}

CreaseSample SampleCreases(const CreaseField& field, Vec2 q, float lineWidth) {
    CreaseSample s{{0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f};
    if (!(q.x >= kGridMin && q.x < kGridMax && q.y >= kGridMin && q.y < kGridMax)) return s;
    const size_t cell = static_cast<size_t>(CellIndex(q.y)) * kCells + CellIndex(q.x);
    const float invLine = 1.0f / lineWidth;
    float occlusion = 1.0f;
    for (uint32_t i = field.cellStart[cell]; i < field.cellStart[cell + 1]; ++i) {
        const Crease& k = field.creases[field.cellCreases[i]];
        const Vec2 r = q - k.centre;
        const float along = Dot(r, k.dir);
        const float across = k.dir.x * r.y - k.dir.y * r.x;
        const float a = std::fabs(across);
        if (a >= k.halfWidth || std::fabs(along) >= k.halfLength) continue;
        // The fold is sharpest along its middle and dies out towards its ends; the paper it
        // tilts flattens out again away from the line, so only the line itself is sharp.
        const float t = std::fabs(along) / k.halfLength;
        const float env = k.weight * (1.0f - SmoothStep01(0.55f, 1.0f, t)) *
                          (1.0f - SmoothStep01(0.35f, 1.0f, a / k.halfWidth));
        const Vec2 normal{-k.dir.y, k.dir.x};
        const float side = across < 0.0f ? -1.0f : 1.0f;
        // A roof falls away from its line on both sides; a trough rises.
        s.slope = s.slope - normal * (side * k.slope * env);
        const float nearLine = a * invLine;
        if (nearLine < 4.0f) {
            const float line = std::exp(-nearLine * nearLine);
            s.bevel = s.bevel - normal * (side * (k.slope > 0.0f ? 1.0f : -1.0f) * 0.45f * env * line);
        }
        if (k.slope < 0.0f && nearLine < 24.0f) {
            const float depth = std::fabs(k.slope) * env;
            occlusion *= 1.0f - 0.35f * depth * std::exp(-nearLine * 0.25f);
        }
    }
    s.occlusion = 1.0f - occlusion;
    return s;
}

}  // namespace picgen
