#include "creases.h"

#include <algorithm>
#include <cmath>

namespace picgen {

namespace {

constexpr float kCell = 32.0f;
constexpr int kCellsX = static_cast<int>(2.0f * kCreaseFieldHalfWidth / kCell);
constexpr int kCellsY = static_cast<int>(2.0f * kCreaseFieldHalfHeight / kCell);
constexpr float kFormingSpan = 0.12f;  // a crease grows from nothing to full over this much crumpling

// Crinkles: short, sharp wrinkles only a few units across, long and low enough to read as
// lines rather than grit.
constexpr float kCrinkleLength = 30.0f;  // mean run of one of its two straight parts
// How far its slopes extend across: narrow enough that its lit and shaded flanks read as one
// crease line; wider, the shaded flank stood apart as a dark stroke.
constexpr float kCrinkleReach = 2.5f;
constexpr float kCrinkleRise = 1.20f;          // mean slope at its line
constexpr float kCrinklesPerFoldUnit = 0.10f;  // per unit of fold line and unit of its slope
constexpr float kCrinkleBand = 14.0f;          // most distance from its fold's line
constexpr int kHollowCandidates = 8000;        // places tried for a crinkle in a hollow
constexpr float kHollowDepth = 8.0f;           // a hollow this deep takes every one tried

struct Scale {
    int chains;        // number of chains over the whole field
    float length;      // mean run of one straight segment
    float reach;       // how far its slopes extend across
    float rise;        // mean slope at the line
    float firstBirth;  // when the first chains of this scale form
    int maxDepth;      // segments along a chain
};

// Long, deep creases form first; finer ones break the facets up as the crumpling goes on,
// the finest into small flat facets whose edges carry the paper's fine detail.
constexpr Scale kScales[] = {
    {170, 95.0f, 46.0f, 0.45f, 0.00f, 4},
    {900, 46.0f, 18.0f, 0.30f, 0.05f, 3},
    {2000, 26.0f, 6.0f, 0.16f, 0.15f, 2},
    {4000, 16.0f, 5.5f, 0.20f, 0.25f, 2},
};

int CellX(float x) {
    return std::clamp(FloorToInt((x + kCreaseFieldHalfWidth) / kCell), 0, kCellsX - 1);
}
int CellY(float y) {
    return std::clamp(FloorToInt((y + kCreaseFieldHalfHeight) / kCell), 0, kCellsY - 1);
}

struct Growing {
    Vec2 start;
    float angle;
    float sign;
    float birth;
    int depth;
    size_t parent;  // index of the segment this one continues, or SIZE_MAX
};

// Files every segment under the cells its reach touches.
void FileSegments(CreaseField* out) {
    CreaseField& field = *out;
    std::vector<std::vector<uint32_t>> bins(static_cast<size_t>(kCellsX) * kCellsY);
    const float margin = 0.7072f * kCell;
    for (size_t i = 0; i < field.segments.size(); ++i) {
        const CreaseSegment& s = field.segments[i];
        const float along = s.halfLength + s.ramp;
        const float ex = std::fabs(s.dir.x) * along + std::fabs(s.dir.y) * s.reach;
        const float ey = std::fabs(s.dir.y) * along + std::fabs(s.dir.x) * s.reach;
        for (int y = CellY(s.mid.y - ey); y <= CellY(s.mid.y + ey); ++y) {
            for (int x = CellX(s.mid.x - ex); x <= CellX(s.mid.x + ex); ++x) {
                const Vec2 centre{-kCreaseFieldHalfWidth + (static_cast<float>(x) + 0.5f) * kCell,
                                  -kCreaseFieldHalfHeight + (static_cast<float>(y) + 0.5f) * kCell};
                const Vec2 r = centre - s.mid;
                if (std::fabs(Dot(r, s.dir)) > along + margin) continue;
                if (std::fabs(s.dir.x * r.y - s.dir.y * r.x) > s.reach + margin) continue;
                bins[static_cast<size_t>(y) * kCellsX + x].push_back(static_cast<uint32_t>(i));
            }
        }
    }
    field.cellStart.push_back(0);
    for (const auto& b : bins) {
        field.cellSegments.insert(field.cellSegments.end(), b.begin(), b.end());
        field.cellStart.push_back(static_cast<uint32_t>(field.cellSegments.size()));
    }
}

}  // namespace

CreaseField MakeCreaseField(uint32_t seed) {
    CreaseField field;
    int chainId = 0;
    std::vector<Growing> stack;
    for (const Scale& scale : kScales) {
        for (int c = 0; c < scale.chains; ++c, ++chainId) {
            const uint32_t h = Hash(chainId, 1, seed);
            Growing g{};
            g.start = {Signed(h) * (kCreaseFieldHalfWidth - 20.0f),
                       Signed(Hash1(h)) * (kCreaseFieldHalfHeight - 20.0f)};
            g.angle = Unit(Hash(chainId, 2, seed)) * 6.2831853f;
            g.sign = Unit(Hash(chainId, 3, seed)) < 0.55f ? -1.0f : 1.0f;
            g.birth =
                scale.firstBirth + (1.0f - scale.firstBirth - kFormingSpan) * Unit(Hash(chainId, 4, seed));
            g.depth = 0;
            g.parent = SIZE_MAX;
            stack.push_back(g);
            int step = 0;
            while (!stack.empty()) {
                const Growing cur = stack.back();
                stack.pop_back();
                const uint32_t r = Hash(chainId, 100 + step++, seed);
                CreaseSegment s{};
                const float length = scale.length * (0.55f + 0.9f * Unit(r));
                s.dir = {std::cos(cur.angle), std::sin(cur.angle)};
                s.halfLength = 0.5f * length;
                s.mid = cur.start + s.dir * s.halfLength;
                s.reach = scale.reach * (0.7f + 0.6f * Unit(Hash1(r)));
                s.rise = cur.sign * scale.rise * (0.6f + 0.8f * Unit(Hash1(r + 1u)));
                s.birth = cur.birth;
                s.ramp = 0.6f * std::min(s.reach, s.halfLength);
                s.joinedStart = cur.parent != SIZE_MAX;
                const size_t index = field.segments.size();
                field.segments.push_back(s);
                if (cur.parent != SIZE_MAX) field.segments[cur.parent].joinedEnd = true;
                if (cur.depth + 1 >= scale.maxDepth) continue;

                // The chain goes on with a kink; now and then it forks. No more than three
                // runs ever meet at one point.
                const Vec2 end = cur.start + s.dir * length;
                const uint32_t k = Hash(chainId, 1000 + step, seed);
                if (Unit(k) < 0.85f) {
                    Growing next = cur;
                    next.start = end;
                    // Never straight on: a chain is a run of short straight creases.
                    const float turn = 0.30f + 0.45f * Unit(Hash1(k + 11u));
                    next.angle = cur.angle + (Unit(Hash1(k)) < 0.5f ? -turn : turn);
                    next.sign = Unit(Hash1(k + 7u)) < 0.8f ? cur.sign : -cur.sign;
                    next.birth = std::min(cur.birth + 0.03f, 1.0f - kFormingSpan);
                    next.depth = cur.depth + 1;
                    next.parent = index;
                    stack.push_back(next);
                    if (Unit(Hash1(k + 3u)) < 0.35f) {
                        Growing fork = next;
                        const float side = next.angle > cur.angle ? -1.0f : 1.0f;
                        fork.angle = cur.angle + side * (0.6f + 0.7f * Unit(Hash1(k + 5u)));
                        fork.sign = Unit(Hash1(k + 9u)) < 0.5f ? cur.sign : -cur.sign;
                        fork.depth = cur.depth + 2;
                        stack.push_back(fork);
                    }
                }
            }
        }
    }

    FileSegments(&field);
    return field;
}

float CreaseHeight(const CreaseField& field, Vec2 q, float formed) {
    if (!(std::fabs(q.x) < kCreaseFieldHalfWidth && std::fabs(q.y) < kCreaseFieldHalfHeight)) return 0.0f;
    const size_t cell = static_cast<size_t>(CellY(q.y)) * kCellsX + CellX(q.x);
    float height = 0.0f;
    for (uint32_t i = field.cellStart[cell]; i < field.cellStart[cell + 1]; ++i) {
        const CreaseSegment& s = field.segments[field.cellSegments[i]];
        if (s.birth >= formed) continue;
        const Vec2 r = q - s.mid;
        const float across = std::fabs(s.dir.x * r.y - s.dir.y * r.x);
        if (across >= s.reach) continue;
        const float along = Dot(r, s.dir);
        const float beyond = std::fabs(along) - s.halfLength;  // past the nearer end when > 0
        if (beyond >= s.ramp) continue;
        float w;
        const bool joined = along > 0.0f ? s.joinedEnd : s.joinedStart;
        if (joined) {
            // Falls as the neighbour's rises, so a chain keeps one height through its kinks.
            w = Clampf(0.5f - beyond / (2.0f * s.ramp), 0.0f, 1.0f);
        } else {
            if (beyond >= 0.0f) continue;
            w = 1.0f - SmoothStep01(-0.65f * s.halfLength, 0.0f, beyond);
        }
        const float grown = Clampf((formed - s.birth) / kFormingSpan, 0.0f, 1.0f);
        const float t = 1.0f - across / s.reach;
        // Flanks of even slope, so that the creases bound flat facets of one tone each: where
        // the slope grew towards the line, the dark flank's darkest strip hugged the line as
        // a hairline rather than a tone step.
        height += s.rise * s.reach * t * w * grown;
    }
    return height;
}

namespace {

// One crinkle: two short straight runs joined at a slight kink.
void AddCrinkle(CreaseField* field, Vec2 start, float angle, float sign, float birth, uint32_t h) {
    float rise = sign * kCrinkleRise * (0.7f + 0.6f * Unit(Hash1(h + 1u)));
    // Never much narrower than the mean: the dark flank of a narrower one is a pencil stroke.
    const float reach = kCrinkleReach * (0.85f + 0.3f * Unit(Hash1(h + 2u)));
    for (int k = 0; k < 2; ++k) {
        const float length = kCrinkleLength * (0.6f + 0.8f * Unit(Hash1(h + 3u + static_cast<uint32_t>(k))));
        CreaseSegment s{};
        s.dir = {std::cos(angle), std::sin(angle)};
        s.halfLength = 0.5f * length;
        s.mid = start + s.dir * s.halfLength;
        s.reach = reach;
        s.rise = rise;
        s.birth = birth;
        s.ramp = 0.6f * std::min(s.reach, s.halfLength);
        s.joinedStart = k == 1;
        s.joinedEnd = k == 0;
        field->segments.push_back(s);
        start = start + s.dir * length;
        angle += 0.5f * Signed(Hash1(h + 5u));
        rise *= 0.8f;
    }
}

}  // namespace

CreaseField MakeCrinkleField(const CreaseField& folds, uint32_t seed) {
    CreaseField field;
    // Beside every fold, more of them along the deeper folds, packed towards its line and
    // mostly running with it: the paper gathers where it was bent hardest.
    for (size_t i = 0; i < folds.segments.size(); ++i) {
        const CreaseSegment& f = folds.segments[i];
        const float wanted = 2.0f * f.halfLength * std::fabs(f.rise) * kCrinklesPerFoldUnit;
        const uint32_t h = Hash(static_cast<int32_t>(i), 7001, seed);
        const int n = static_cast<int>(wanted + Unit(h));
        const Vec2 across{-f.dir.y, f.dir.x};
        const float foldAngle = std::atan2(f.dir.y, f.dir.x);
        for (int k = 0; k < n; ++k) {
            const uint32_t r = Hash(static_cast<int32_t>(i), 7100 + k, seed);
            const float u = Unit(Hash1(r + 1u));
            const float offset = Signed(r) * f.halfLength;
            const float side = Unit(Hash1(r + 2u)) < 0.5f ? -1.0f : 1.0f;
            const float off = side * std::min(f.reach, kCrinkleBand) * u * u;
            const Vec2 start = f.mid + f.dir * offset + across * off;
            // Most follow the fold; some fan out from it.
            const bool fans = Unit(Hash1(r + 3u)) < 0.25f;
            const float angle = foldAngle + (fans ? 1.2f * side : 0.0f) + 0.35f * Signed(Hash1(r + 4u));
            const float sign = Unit(Hash1(r + 6u)) < 0.5f ? -1.0f : 1.0f;
            AddCrinkle(&field, start, angle, sign, std::min(f.birth + 0.04f, 1.0f - kFormingSpan),
                       Hash1(r + 7u));
        }
    }
    // And in the hollows between the facets, following the hollow's contour.
    constexpr float kProbe = 24.0f;
    for (int k = 0; k < kHollowCandidates; ++k) {
        const uint32_t h = Hash(k, 7500, seed);
        const Vec2 q{Signed(h) * (kCreaseFieldHalfWidth - 20.0f),
                     Signed(Hash1(h)) * (kCreaseFieldHalfHeight - 20.0f)};
        const float here = CreaseHeight(folds, q, 1.0f);
        const float e = CreaseHeight(folds, q + Vec2{kProbe, 0.0f}, 1.0f);
        const float w = CreaseHeight(folds, q - Vec2{kProbe, 0.0f}, 1.0f);
        const float s = CreaseHeight(folds, q + Vec2{0.0f, kProbe}, 1.0f);
        const float n = CreaseHeight(folds, q - Vec2{0.0f, kProbe}, 1.0f);
        const float hollow = 0.25f * (e + w + s + n) - here;
        if (Unit(Hash1(h + 1u)) >= Clampf(hollow / kHollowDepth, 0.0f, 1.0f)) continue;
        const float angle = std::atan2(s - n, e - w) + 1.5707963f + 0.5f * Signed(Hash1(h + 2u));
        const float sign = Unit(Hash1(h + 3u)) < 0.5f ? -1.0f : 1.0f;
        AddCrinkle(&field, q, angle, sign, 0.10f + 0.5f * Unit(Hash1(h + 4u)), Hash1(h + 5u));
    }
    FileSegments(&field);
    return field;
}

namespace {

struct FacetScale {
    float spacing;  // mean edge, paper units
    float slope;    // typical slope of one of its facets
    float birth;
};

// Broad facets first; finer ones break them up as the crumpling goes on. The slopes fall
// with the scale so the small facets tilt less than the broad ones they break; steeper broad
// facets threw their shade as hairlines along the finest creases.
constexpr FacetScale kFacetScales[] = {
    {110.0f, 0.40f, 0.00f},
    {45.0f, 0.25f, 0.05f},
    {18.0f, 0.18f, 0.15f},
};

// Within this radius (grid units) a vertex's jitter keeps every quad convex, so either
// diagonal splits it into two proper triangles and the quads still tile.
constexpr float kFacetJitter = 0.25f;

float Cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}

float LayerHalfExtent(float spacing) {
    return std::sqrt(kCreaseFieldHalfWidth * kCreaseFieldHalfWidth +
                     kCreaseFieldHalfHeight * kCreaseFieldHalfHeight) +
           2.0f * spacing;
}

// Height of one layer at p (grid units) in the quad (i, j), or false when p is not in it.
bool QuadHeight(const FacetLayer& layer, int i, int j, Vec2 p, float* out) {
    if (i < 0 || j < 0 || i + 1 >= layer.n || j + 1 >= layer.n) return false;
    const size_t k00 = static_cast<size_t>(j) * layer.n + i;
    const size_t k10 = k00 + 1, k01 = k00 + layer.n, k11 = k01 + 1;
    size_t tri[2][3];
    if (layer.diagonal[static_cast<size_t>(j) * (layer.n - 1) + i]) {
        tri[0][0] = k00, tri[0][1] = k10, tri[0][2] = k11;
        tri[1][0] = k00, tri[1][1] = k11, tri[1][2] = k01;
    } else {
        tri[0][0] = k00, tri[0][1] = k10, tri[0][2] = k01;
        tri[1][0] = k10, tri[1][1] = k11, tri[1][2] = k01;
    }
    constexpr float kEdge = -1e-4f;  // a point on a shared edge belongs to either side
    for (const auto& t : tri) {
        const Vec2 a = layer.vertex[t[0]], b = layer.vertex[t[1]], c = layer.vertex[t[2]];
        const float d = Cross(b - a, c - a);
        const float lb = Cross(p - a, c - a) / d;
        const float lc = Cross(b - a, p - a) / d;
        const float la = 1.0f - lb - lc;
        if (la < kEdge || lb < kEdge || lc < kEdge) continue;
        *out = la * layer.height[t[0]] + lb * layer.height[t[1]] + lc * layer.height[t[2]];
        return true;
    }
    return false;
}

}  // namespace

FacetField MakeFacetField(uint32_t seed) {
    FacetField field;
    int id = 0;
    for (const FacetScale& scale : kFacetScales) {
        FacetLayer layer{};
        ++id;
        layer.spacing = scale.spacing;
        const float turn = Unit(Hash(id, 9001, seed)) * 3.1415927f;
        layer.cosA = std::cos(turn);
        layer.sinA = std::sin(turn);
        layer.birth = scale.birth;
        layer.n = static_cast<int>(std::ceil(2.0f * LayerHalfExtent(scale.spacing) / scale.spacing)) + 2;
        const size_t count = static_cast<size_t>(layer.n) * layer.n;
        layer.vertex.resize(count);
        layer.height.resize(count);
        const float amplitude = scale.slope * scale.spacing;
        for (int j = 0; j < layer.n; ++j) {
            for (int i = 0; i < layer.n; ++i) {
                const uint32_t h = Hash(i + 4096 * id, j, seed ^ 0x5EED0F00u);
                const float r = kFacetJitter * std::sqrt(Unit(h));
                const float a = 6.2831853f * Unit(Hash1(h));
                const size_t k = static_cast<size_t>(j) * layer.n + i;
                layer.vertex[k] = {static_cast<float>(i) + r * std::cos(a),
                                   static_cast<float>(j) + r * std::sin(a)};
                layer.height[k] = amplitude * Signed(Hash1(h + 1u));
            }
        }
        layer.diagonal.resize(static_cast<size_t>(layer.n - 1) * (layer.n - 1));
        for (size_t k = 0; k < layer.diagonal.size(); ++k)
            layer.diagonal[k] = Unit(Hash(static_cast<int32_t>(k), 9100 + id, seed)) < 0.5f ? 1 : 0;
        field.layers.push_back(std::move(layer));
    }
    return field;
}

float FacetHeight(const FacetField& field, Vec2 q, float formed) {
    float height = 0.0f;
    for (const FacetLayer& layer : field.layers) {
        if (layer.birth >= formed) continue;
        const float half = LayerHalfExtent(layer.spacing);
        const Vec2 p{(layer.cosA * q.x + layer.sinA * q.y + half) / layer.spacing,
                     (-layer.sinA * q.x + layer.cosA * q.y + half) / layer.spacing};
        const int i = FloorToInt(p.x), j = FloorToInt(p.y);
        float h = 0.0f;
        // The jitter moves a vertex less than half a cell, so p lies in its own cell's quad or
        // in one of the eight around it.
        bool found = QuadHeight(layer, i, j, p, &h);
        for (int dj = -1; dj <= 1 && !found; ++dj)
            for (int di = -1; di <= 1 && !found; ++di)
                if (di != 0 || dj != 0) found = QuadHeight(layer, i + di, j + dj, p, &h);
        const float grown = Clampf((formed - layer.birth) / kFormingSpan, 0.0f, 1.0f);
        height += h * grown;
    }
    return height;
}

}  // namespace picgen
