#include "folded_sheet.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "creases.h"
#include "fft.h"

namespace picgen {

namespace {

// Paper units per frame height: sizes on the sheet are pixels of a 1080-line frame, so
// the larger frames of the second sequence show the same paper, not finer paper.
constexpr float kPaperUnits = 1080.0f;

struct Vec3 {
    float x, y, z;
};

float Dot3(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The key light comes from the upper right, the side the compositor's shadow falls away
// from (it is cast down and to the left). x runs right, y down, z towards the camera.
constexpr Vec3 kKey{0.7548f, -0.4246f, 0.5000f};
constexpr Vec3 kFill{-0.5603f, 0.3152f, 0.7660f};
constexpr Vec3 kHalf{0.4358f, -0.2451f, 0.8660f};  // between the key and the camera
constexpr Vec2 kTowardsKey{0.8716f, -0.4903f};
constexpr float kKeyRise = 0.5774f;  // tangent of the key light's elevation
constexpr Vec3 kSky{0.2611f, -0.1469f, 0.9540f};
constexpr float kFillStrength = 0.10f;
constexpr float kSheen = 0.07f;
constexpr double kToothFinest = 3.0;     // paper units: the softening of the finest grain
constexpr double kToothCoarsest = 16.0;  // ... and the longest wavelength it keeps
constexpr uint32_t kToothSeed = 0x7007u;
constexpr float kPressBlur = 2.0f;        // paper units
constexpr float kGatherBlur = 6.0f;       // paper units: the reach of the crinkles' wrinkling
constexpr float kGathered = 0.8f;         // mean crinkle height (paper units) where the tooth is full
constexpr float kToothOpen = 0.0f;        // share of the tooth left on the open facets
constexpr float kFaceShadowLevel = 4.0f;  // paper units
constexpr float kEdgeHold = 4.0f;         // paper units
constexpr float kMottleGain = 1.5f;       // the paper texture's broad mottle on the lit sheet
constexpr float kFibreGain = 6.0f;        // ... and its fibres and fine grain
constexpr float kEdgeSwing = 0.03f;       // most change of light left over those units

// A polygon with what every distance query needs precomputed.
struct Polygon {
    std::vector<Vec2> v;
    std::vector<Vec2> e;  // from vertex i to the one before it
    std::vector<float> invLen2;
};

Polygon MakePolygon(const Vec2* v, size_t n) {
    Polygon p;
    p.v.assign(v, v + n);
    p.e.resize(n);
    p.invLen2.resize(n);
    for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
        p.e[i] = v[j] - v[i];
        p.invLen2[i] = 1.0f / std::max(Dot(p.e[i], p.e[i]), 1.0e-12f);
    }
    return p;
}

struct EdgeDistance {
    float d;       // signed distance to the outline, negative inside
    Vec2 outward;  // unit direction away from the polygon at the nearest outline point
};

EdgeDistance DistanceToPolygon(const Polygon& f, Vec2 p) {
    Vec2 bestVec = p - f.v[0];
    float best = Dot(bestVec, bestVec);
    float sign = 1.0f;
    const size_t n = f.v.size();
    for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
        const Vec2 e = f.e[i];
        const Vec2 w = p - f.v[i];
        const float t = Clampf(Dot(w, e) * f.invLen2[i], 0.0f, 1.0f);
        const Vec2 b = w - e * t;
        const float dd = Dot(b, b);
        if (dd < best) {
            best = dd;
            bestVec = b;
        }
        const bool c1 = p.y >= f.v[i].y;
        const bool c2 = p.y < f.v[j].y;
        const bool c3 = e.x * w.y > e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) sign = -sign;
    }
    const float d = std::sqrt(best);
    const Vec2 outward = d > 1.0e-9f ? bestVec * (sign / d) : Vec2{0.0f, 0.0f};
    return {sign * d, outward};
}

bool InsidePolygon(const Polygon& f, Vec2 p) {
    bool inside = false;
    const size_t n = f.v.size();
    for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
        const Vec2 a = f.v[i];
        const Vec2 b = f.v[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

// Frame point p turned with the face about the middle of the frame, in paper units.
Vec2 Turned(const SheetGeometry& g, Vec2 p) {
    const Vec2 r = p - Vec2{0.5f * g.aspect, 0.5f};
    return {(g.cosRot * r.x + g.sinRot * r.y) * kPaperUnits,
            (-g.sinRot * r.x + g.cosRot * r.y) * kPaperUnits};
}

// How far the paper at q moves in one step. The band beside the face moves as one piece, so
// the creases it carries keep their shape; the change of the draw is taken up inside the face
// and, where a side meets the top or bottom, in the corner.
constexpr float kFlowHandOver = 30.0f;  // paper units: a shorter one shears the corner into streaks
Vec2 StepMotion(const SheetStep& s, Vec2 q) {
    const Vec2 r = q - s.centre;
    const float ax = std::fabs(r.x), ay = std::fabs(r.y);
    Vec2 m{0.0f, 0.0f};
    if (s.drawX != 0.0f) {
        const float across = SmoothStep01(0.2f * s.half.x, std::max(s.half.x - 60.0f, 0.55f * s.half.x), ax);
        const float side = 1.0f - SmoothStep01(s.edge.y - kFlowHandOver, s.edge.y, ay);
        m.x = -s.drawX * std::copysign(across * side, r.x);
    }
    if (s.drawY != 0.0f) {
        const float across = SmoothStep01(0.2f * s.half.y, std::max(s.half.y - 60.0f, 0.55f * s.half.y), ay);
        const float side = 1.0f - SmoothStep01(s.edge.x - kFlowHandOver, s.edge.x, ax);
        m.y = -s.drawY * std::copysign(across * side, r.y);
    }
    return m;
}

// Frame point p to paper coordinates: traced back through the sheet's flow to where that
// paper lay in the sequence's first frame. A crease so moves with the paper around it from
// one frame to the next rather than staying where the frame is while the face's edge sweeps
// over it.
Vec2 ToPaper(const SheetGeometry& g, Vec2 p) {
    Vec2 q = Turned(g, p);
    for (size_t k = g.flow.size(); k-- > 0;) {
        // The point that one step carries to q: q = b + motion(b).
        const SheetStep& s = g.flow[k];
        Vec2 b = q;
        for (int it = 0; it < 3; ++it) b = q - StepMotion(s, b);
        q = b;
    }
    return q;
}

void BuildFace(SheetGeometry* g, float scale) {
    const SheetPose& p = g->pose;
    const float root = std::sqrt(std::max(p.faceAspect, 0.1f));
    const float hx = 0.5f * scale * root;
    const float hy = 0.5f * scale / root;
    const float m = std::min(hx, hy);
    const Vec2 corners[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    for (int k = 0; k < 4; ++k) {
        const Vec2 prev = corners[(k + 3) % 4];
        const Vec2 next = corners[(k + 1) % 4];
        const Vec2 c = corners[k];
        // Corners fold under first as the sheet crumples, each by its own amount.
        const float cut = p.crumple * (0.08f + 0.34f * Unit(Hash(k, 1, p.seed))) * m;
        const Vec2 toPrev = (prev - c) * (cut / Length(prev - c));
        const Vec2 toNext = (next - c) * (cut / Length(next - c));
        g->face[2 * k] = c + toPrev;
        g->face[2 * k + 1] = c + toNext;
    }
    for (int i = 0; i < kFaceVertices; ++i) {
        const float jitter = p.crumple * 0.07f * m;
        const Vec2 v = g->face[i] + Vec2{Signed(Hash(i, 2, p.seed)), Signed(Hash(i, 3, p.seed))} * jitter;
        g->face[i] = Vec2{g->cosRot * v.x - g->sinRot * v.y, g->sinRot * v.x + g->cosRot * v.y} + g->centre;
    }
}

Vec2 Lerp(Vec2 a, Vec2 b, float t) {
    return a + (b - a) * t;
}

// Where the lines a + s da and b + t db cross; a when they are parallel.
Vec2 Intersect(Vec2 a, Vec2 da, Vec2 b, Vec2 db) {
    const float det = da.x * db.y - da.y * db.x;
    if (std::fabs(det) < 1.0e-9f) return a;
    const Vec2 r = b - a;
    const float s = (r.x * db.y - r.y * db.x) / det;
    return a + da * s;
}

// The sheet's silhouette: the face's edges pushed out by the band width times a factor that
// changes linearly along each side (the sheet lies a little askew to its face) with kinks
// where the paper buckles. A nearly flat sheet keeps sharp rectangular corners; a ball
// shows the face's folded-in corners as further kinks.
void BuildOutline(SheetGeometry* g, float width) {
    const SheetPose& p = g->pose;
    const float c = p.crumple;
    const Vec2* f = g->face;
    Vec2 normal[kFaceVertices];
    Vec2 along[kFaceVertices];
    for (int i = 0; i < kFaceVertices; ++i) {
        const Vec2 a = f[i];
        const Vec2 b = f[(i + 1) % kFaceVertices];
        const float len = Length(b - a);
        along[i] = len > 1.0e-9f ? (b - a) * (1.0f / len) : Vec2{0.0f, 0.0f};
        Vec2 n{along[i].y, -along[i].x};
        if (Dot(n, (a + b) * 0.5f - g->centre) < 0.0f) n = n * -1.0f;
        normal[i] = n;
    }
    for (int i = 0; i < kFaceVertices; i += 2) {
        // A cut too short to have a direction of its own takes its neighbours' mean.
        if (Dot(along[i], along[i]) < 0.5f) {
            const Vec2 n = normal[(i + 7) % kFaceVertices] + normal[i + 1];
            normal[i] = n * (1.0f / std::max(Length(n), 1.0e-6f));
        }
    }
    const float lean = Unit(Hash(0, 6, p.seed)) * 6.2831853f;
    float share[4];
    for (int k = 0; k < 4; ++k) {
        const Vec2 r = f[2 * k] - g->centre;
        const float angle = std::atan2(r.y, r.x);
        const float gather = c * (0.30f * std::cos(angle - lean) + 0.12f * std::cos(2.0f * (angle + lean)));
        share[k] = std::clamp(1.0f + (0.20f + 0.15f * c) * Signed(Hash(k, 20, p.seed)) + gather, 0.45f, 1.9f);
    }
    auto mitre = [](Vec2 a, Vec2 b) { return (a + b) * (1.0f / std::max(1.0f + Dot(a, b), 0.2f)); };
    const float bevel = SmoothStep01(0.15f, 0.6f, c);
    // The same kinks in every frame, deepening as the sheet crumples: a count that grew with
    // the crumpling re-laid every side's kinks from one frame to the next, and the outline
    // jumped.
    constexpr int between = 7;
    const float kink = 0.06f + 0.29f * c;  // of the spacing between the kinks
    g->outline.clear();
    for (int k = 0; k < 4; ++k) {
        const int cut = 2 * k;
        const int before = (cut + 7) % kFaceVertices;
        const int after = cut + 1;
        const float w = width * share[k];
        const Vec2 sharp =
            Intersect(f[cut] + normal[before] * w, along[before], f[after] + normal[after] * w, along[after]);
        g->outline.push_back(Lerp(sharp, f[cut] + mitre(normal[before], normal[cut]) * w, bevel));
        if (bevel > 0.0f) {
            // A ball rounds the corner off over the folded-in cut.
            const Vec2 round = (f[cut] + f[after]) * 0.5f + normal[cut] * (w * 1.05f);
            g->outline.push_back(Lerp(sharp, round, bevel));
        }
        g->outline.push_back(Lerp(sharp, f[after] + mitre(normal[cut], normal[after]) * w, bevel));
        // The long side from this corner to the next.
        const Vec2 a = f[after];
        const Vec2 b = f[(after + 1) % kFaceVertices];
        const float w1 = width * share[(k + 1) % 4];
        const float spacing = Length(b - a) / static_cast<float>(between);
        for (int j = 0; j < between; ++j) {
            const float t = (static_cast<float>(j) + 0.5f + 0.4f * Signed(Hash(k, 30 + j, p.seed))) / between;
            const float m = w + (w1 - w) * t + kink * spacing * Signed(Hash(k, 60 + j, p.seed));
            g->outline.push_back(Lerp(a, b, t) + normal[after] * std::max(m, 0.3f * width));
        }
    }
}

// Sutherland-Hodgman against one axis-aligned half plane.
std::vector<Vec2> ClipPolygon(const std::vector<Vec2>& in, int axis, float limit, bool keepBelow) {
    std::vector<Vec2> out;
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = in[i];
        const Vec2 b = in[(i + 1) % n];
        const float av = axis == 0 ? a.x : a.y;
        const float bv = axis == 0 ? b.x : b.y;
        const bool aIn = keepBelow ? av <= limit : av >= limit;
        const bool bIn = keepBelow ? bv <= limit : bv >= limit;
        if (aIn) out.push_back(a);
        if (aIn != bIn) {
            const float t = (limit - av) / (bv - av);
            out.push_back(a + (b - a) * t);
        }
    }
    return out;
}

float PolygonArea(const std::vector<Vec2>& v) {
    float sum = 0.0f;
    for (size_t i = 0; i < v.size(); ++i) {
        const Vec2 a = v[i];
        const Vec2 b = v[(i + 1) % v.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return std::fabs(sum) * 0.5f;
}

// Area of a polygon inside the frame, as a fraction of the frame.
float CoverageInFrame(std::vector<Vec2> poly, float aspect) {
    poly = ClipPolygon(poly, 0, 0.0f, false);
    poly = ClipPolygon(poly, 0, aspect, true);
    poly = ClipPolygon(poly, 1, 0.0f, false);
    poly = ClipPolygon(poly, 1, 1.0f, true);
    if (poly.size() < 3) return 0.0f;
    return PolygonArea(poly) / aspect;
}

// Two passes of a running box filter along rows and columns: close to a Gaussian of
// about 0.8 times the radius.
void BoxBlur(std::vector<float>* field, int w, int h, int radius) {
    std::vector<float> line(static_cast<size_t>(std::max(w, h)));
    auto pass = [&](int lines, int length, size_t lineStep, size_t step) {
        const float inv = 1.0f / static_cast<float>(2 * radius + 1);
        for (int l = 0; l < lines; ++l) {
            float* base = field->data() + static_cast<size_t>(l) * lineStep;
            for (int i = 0; i < length; ++i)
                line[static_cast<size_t>(i)] = base[static_cast<size_t>(i) * step];
            auto at = [&](int i) { return line[static_cast<size_t>(std::clamp(i, 0, length - 1))]; };
            float sum = 0.0f;
            for (int i = -radius; i <= radius; ++i) sum += at(i);
            for (int i = 0; i < length; ++i) {
                base[static_cast<size_t>(i) * step] = sum * inv;
                sum += at(i + radius + 1) - at(i - radius);
            }
        }
    };
    for (int k = 0; k < 2; ++k) {
        pass(h, w, static_cast<size_t>(w), 1);
        pass(w, h, 1, static_cast<size_t>(w));
    }
}

// The paper texture's brightness about its mean, mirrored at its edges so that no seam
// runs across the sheet.
struct PaperGrain {
    int width = 0, height = 0;
    std::vector<float> light;

    explicit PaperGrain(const Raster& paper) : width(paper.width), height(paper.height) {
        light.resize(static_cast<size_t>(width) * height);
        double sum = 0.0;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = paper.Row(y);
            for (int x = 0; x < width; ++x) {
                const uint8_t* q = row + static_cast<ptrdiff_t>(x) * paper.channels;
                const float l = paper.channels >= 3 ? 0.299f * q[0] + 0.587f * q[1] + 0.114f * q[2] : q[0];
                light[static_cast<size_t>(y) * width + x] = l;
                sum += l;
            }
        }
        const float inv = sum > 0.0 ? static_cast<float>(static_cast<double>(light.size()) / sum) : 0.0f;
        for (float& l : light) l = inv > 0.0f ? l * inv : 1.0f;
        // The key, low over the sheet, picks out the fibres far more than the broad mottle:
        // the fine part is raised on its own, as a raised mottle reads as stains.
        std::vector<float> broad = light;
        BoxBlur(&broad, width, height, 2);
        for (size_t i = 0; i < light.size(); ++i)
            light[i] = 1.0f + kMottleGain * (broad[i] - 1.0f) + kFibreGain * (light[i] - broad[i]);
    }

    static int Mirror(int i, int n) {
        const int period = 2 * n;
        int m = i % period;
        if (m < 0) m += period;
        return m < n ? m : period - 1 - m;
    }

    float At(Vec2 q) const {
        if (width == 0 || height == 0) return 1.0f;
        const float x = q.x + 0.5f * static_cast<float>(width);
        const float y = q.y + 0.5f * static_cast<float>(height);
        const int ix = FloorToInt(x);
        const int iy = FloorToInt(y);
        const float fx = x - static_cast<float>(ix);
        const float fy = y - static_cast<float>(iy);
        auto p = [&](int a, int b) {
            return light[static_cast<size_t>(Mirror(b, height)) * width + Mirror(a, width)];
        };
        const float top = p(ix, iy) + (p(ix + 1, iy) - p(ix, iy)) * fx;
        const float bottom = p(ix, iy + 1) + (p(ix + 1, iy + 1) - p(ix, iy + 1)) * fx;
        return top + (bottom - top) * fy;
    }
};

// The paper's tooth: the fine relief of its surface, a few paper units across, that a low
// key light picks out as a mottle of lit and shaded grain fixed to the sheet. A periodic
// tile of band-passed noise (wavelengths about 3 to 24 units), unit rms slope.
struct Tooth {
    static constexpr int kSize = 512;
    std::vector<float> height;

    explicit Tooth(uint32_t seed) : height(static_cast<size_t>(kSize) * kSize) {
        const int n = kSize;
        std::vector<Complex> a(height.size());
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) a[static_cast<size_t>(y) * n + x] = Signed(Hash(x, y, seed));
        Fft2(&a, n, false);
        for (int y = 0; y < n; ++y) {
            const double ky = (y <= n / 2 ? y : y - n) / static_cast<double>(n);
            for (int x = 0; x < n; ++x) {
                const double kx = (x <= n / 2 ? x : x - n) / static_cast<double>(n);
                const double k = std::sqrt(kx * kx + ky * ky);  // cycles per unit
                const double fine = std::exp(-0.5 * (k * kToothFinest) * (k * kToothFinest));
                const double coarse = 1.0 - std::exp(-(k * kToothCoarsest) * (k * kToothCoarsest));
                a[static_cast<size_t>(y) * n + x] *= k > 0.0 ? fine * coarse / k : 0.0;
            }
        }
        Fft2(&a, n, true);
        double slope2 = 0.0;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const double gx = a[static_cast<size_t>(y) * n + (x + 1) % n].real() -
                                  a[static_cast<size_t>(y) * n + x].real();
                slope2 += gx * gx;
            }
        }
        const double scale = 1.0 / std::sqrt(std::max(slope2 / static_cast<double>(height.size()), 1e-30));
        for (size_t i = 0; i < height.size(); ++i) height[i] = static_cast<float>(a[i].real() * scale);
    }

    float At(Vec2 q) const {
        const int ix = FloorToInt(q.x), iy = FloorToInt(q.y);
        const float fx = q.x - static_cast<float>(ix), fy = q.y - static_cast<float>(iy);
        auto p = [&](int a, int b) {
            return height[static_cast<size_t>(b & (kSize - 1)) * kSize +
                          static_cast<size_t>(a & (kSize - 1))];
        };
        const float top = p(ix, iy) + (p(ix + 1, iy) - p(ix, iy)) * fx;
        const float bottom = p(ix, iy + 1) + (p(ix + 1, iy + 1) - p(ix, iy + 1)) * fx;
        return top + (bottom - top) * fy;
    }
};

// Light reaching paper with normal n, given its cavity occlusion and how much of the key
// light its surroundings let through: a soft sky from above and a little towards the key,
// the key itself, a weak fill from the other side and a faint sheen.
float Light(Vec3 n, float occlusion, float visible, float keyShare) {
    const float sky = 0.5f + 0.5f * Dot3(n, kSky);
    // Matte paper scatters: a facet turned a little from the key is hardly darker, one
    // turned away from it falls off quickly.
    const float key = std::max(0.0f, Dot3(n, kKey)) * visible;
    const float fill = std::max(0.0f, Dot3(n, kFill)) * occlusion;
    const float h = std::max(0.0f, Dot3(n, kHalf));
    const float h2 = h * h;
    const float h4 = h2 * h2;
    const float h8 = h4 * h4;
    const float sheen = h8 * h8 * h8 * visible;  // a broad, faint highlight
    return (1.0f - keyShare) * sky * occlusion + keyShare * key + kFillStrength * fill + kSheen * sheen;
}

Vec3 Normalise(Vec3 v) {
    const float inv = 1.0f / std::sqrt(std::max(Dot3(v, v), 1.0e-12f));
    return {v.x * inv, v.y * inv, v.z * inv};
}

}  // namespace

float FaceCoverage(const SheetGeometry& g) {
    return CoverageInFrame(std::vector<Vec2>(g.face, g.face + kFaceVertices), g.aspect);
}

namespace {

// The face of the pose, its size found by bisection so that its area in the frame is the pose's.
void TuneFace(SheetGeometry* g, const SheetPose& pose, float aspect) {
    g->pose = pose;
    g->aspect = aspect;
    g->centre = {pose.centreX * aspect, pose.centreY};
    g->cosRot = std::cos(pose.rotation);
    g->sinRot = std::sin(pose.rotation);
    // The area grows with the size, so bisection converges on the target.
    float lo = 0.0f;
    float hi = 2.5f * std::sqrt(aspect);
    for (int i = 0; i < 60; ++i) {
        const float mid = 0.5f * (lo + hi);
        BuildFace(g, mid);
        if (FaceCoverage(*g) < pose.maskArea) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    g->faceScale = 0.5f * (lo + hi);
    BuildFace(g, g->faceScale);
}

Vec2 FaceHalf(const SheetGeometry& g) {
    const float root = std::sqrt(std::max(g.pose.faceAspect, 0.1f));
    return Vec2{0.5f * g.faceScale * root, 0.5f * g.faceScale / root} * kPaperUnits;
}

}  // namespace

SheetGeometry TuneSheet(const SheetPose& pose, float aspect, const std::vector<SheetPose>& earlier) {
    SheetGeometry g{};
    TuneFace(&g, pose, aspect);
    // The flow from the first frame: one step between every two frames, shaped by the
    // smaller of their faces.
    SheetGeometry from{};
    for (size_t k = 0; k < earlier.size(); ++k) {
        if (k == 0) TuneFace(&from, earlier[0], aspect);
        SheetGeometry to{};
        if (k + 1 < earlier.size()) {
            TuneFace(&to, earlier[k + 1], aspect);
        } else {
            to = g;
        }
        SheetStep s{};
        s.drawX = to.pose.drawX - from.pose.drawX;
        s.drawY = to.pose.drawY - from.pose.drawY;
        s.centre = (Turned(g, from.centre) + Turned(g, to.centre)) * 0.5f;
        const Vec2 a = FaceHalf(from), b = FaceHalf(to);
        s.half = {std::min(a.x, b.x), std::min(a.y, b.y)};
        // Between the two faces' edges the paper is band in one frame and face or corner in
        // the other; the hand-over lies half way.
        s.edge = (a + b) * 0.5f;
        if (s.drawX != 0.0f || s.drawY != 0.0f) g.flow.push_back(s);
        from = to;
    }

    const float face = FaceCoverage(g);
    float lo = 0.0f;
    float hi = 2.0f;
    for (int i = 0; i < 50; ++i) {
        const float mid = 0.5f * (lo + hi);
        BuildOutline(&g, mid);
        if (CoverageInFrame(g.outline, aspect) - face < pose.paperArea) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    g.bandWidth = 0.5f * (lo + hi);
    BuildOutline(&g, g.bandWidth);
    return g;
}

// Distance to the outline changes by no more than the distance moved, so one distance at
// a tile's centre bounds it over the whole tile: most tiles are wholly inside or wholly
// outside a polygon and their pixels need no distance of their own.
constexpr int kTile = 16;
constexpr float kTileRadius = 7.5f * 1.4142136f;  // pixels from tile centre to its farthest pixel

Raster RenderSheetMask(const SheetGeometry& g, int width, int height, int channels) {
    Raster out(width, height, channels);
    const float px = static_cast<float>(height);
    const Polygon face = MakePolygon(g.face, kFaceVertices);
    for (int y0 = 0; y0 < height; y0 += kTile) {
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const Vec2 centre{static_cast<float>(x0 + kTile / 2) / px,
                              static_cast<float>(y0 + kTile / 2) / px};
            const float d = DistanceToPolygon(face, centre).d * px;
            if (d - kTileRadius > 1.0f) continue;  // transparent black, as the buffer starts
            const bool inside = d + kTileRadius < -1.0f;
            for (int y = y0; y < std::min(y0 + kTile, height); ++y) {
                uint8_t* row = out.Row(y);
                for (int x = x0; x < std::min(x0 + kTile, width); ++x) {
                    const Vec2 p{(static_cast<float>(x) + 0.5f) / px, (static_cast<float>(y) + 0.5f) / px};
                    const uint8_t a = inside ? 255 : ToByte(0.5f - DistanceToPolygon(face, p).d * px);
                    if (a == 0) continue;
                    uint8_t* o = row + static_cast<ptrdiff_t>(x) * channels;
                    for (int c = 0; c < channels - 1; ++c) o[c] = 255;
                    o[channels - 1] = a;
                }
            }
        }
    }
    return out;
}

Raster RenderSheetPhoto(const SheetGeometry& g, const Raster& paper, int width, int height, int channels) {
    Raster out(width, height, channels);
    const float px = static_cast<float>(height);
    const float unit = kPaperUnits / px;  // paper units per pixel
    const SheetPose& pose = g.pose;
    const Polygon face = MakePolygon(g.face, kFaceVertices);
    const Polygon sheet = MakePolygon(g.outline.data(), g.outline.size());

    // The sheet's bounding box in pixels, with a margin for the gradients.
    float minX = 1.0e9f, minY = 1.0e9f, maxX = -1.0e9f, maxY = -1.0e9f;
    for (const Vec2 v : g.outline) {
        minX = std::min(minX, v.x);
        minY = std::min(minY, v.y);
        maxX = std::max(maxX, v.x);
        maxY = std::max(maxY, v.y);
    }
    const int bx0 = std::clamp(FloorToInt(minX * px) - 2, 0, width);
    const int by0 = std::clamp(FloorToInt(minY * px) - 2, 0, height);
    const int bx1 = std::clamp(FloorToInt(maxX * px) + 3, bx0, width);
    const int by1 = std::clamp(FloorToInt(maxY * px) + 3, by0, height);
    const int bw = bx1 - bx0;
    const int bh = by1 - by0;
    if (bw < 3 || bh < 3) return out;
    const size_t cells = static_cast<size_t>(bw) * bh;
    auto index = [&](int x, int y) { return static_cast<size_t>(y - by0) * bw + (x - bx0); };
    auto pixelPoint = [&](int x, int y) {
        return Vec2{(static_cast<float>(x) + 0.5f) / px, (static_cast<float>(y) + 0.5f) / px};
    };

    // Where on the sheet every pixel shows, then the sheet's height (paper units) there, as
    // the folds have left it, and the crinkles on top. The crinkles only turn the paper's
    // surface: they cast no shadow and fill no hollow, since at their size that is a
    // hairline of shade, not a fold.
    std::vector<Vec2> onPaper(cells);
    for (int y = by0; y < by1; ++y)
        for (int x = bx0; x < bx1; ++x) onPaper[index(x, y)] = ToPaper(g, pixelPoint(x, y));
    const CreaseField folds = MakeCreaseField(pose.seed);
    const CreaseField crinkles = MakeCrinkleField(folds, pose.seed);
    const FacetField facets = MakeFacetField(pose.seed);
    std::vector<float> relief(cells), crinkle(cells);
    for (size_t i = 0; i < cells; ++i) {
        relief[i] = FacetHeight(facets, onPaper[i], pose.formed);
        crinkle[i] = CreaseHeight(crinkles, onPaper[i], pose.formed);
    }
    // The paper's tooth, the same sheet in every frame, raised where the crinkles gather
    // and low on the open facets: crumpled paper is wrinkled beside its folds and in its
    // hollows, not evenly all over, which reads as stucco.
    static const Tooth tooth(kToothSeed);
    std::vector<float> gathered(cells);
    for (size_t i = 0; i < cells; ++i) gathered[i] = std::fabs(crinkle[i]);
    BoxBlur(&gathered, bw, bh, std::max(1, static_cast<int>(std::lround(kGatherBlur / unit))));
    std::vector<float> grainHeight(cells);
    for (size_t i = 0; i < cells; ++i) {
        const float share = kToothOpen + (1.0f - kToothOpen) * Clampf(gathered[i] / kGathered, 0.0f, 1.0f);
        grainHeight[i] = tooth.At(onPaper[i]) * share;
    }
    // The face is pressed flat under the media. Its folds keep their sharp lines and flat
    // facets, softened over two units only: over one, the rounded crest of a fold whose
    // flanks both turn from the key was drawn as a hairline over the footage. Its crinkles
    // are pressed out.
    std::vector<float> pressed = relief;
    BoxBlur(&pressed, bw, bh, std::max(1, static_cast<int>(std::lround(kPressBlur / unit))));

    auto heightAt = [&](float x, float y) {  // bilinear, pixel coordinates in the box
        const int ix = std::clamp(FloorToInt(x), 0, bw - 2);
        const int iy = std::clamp(FloorToInt(y), 0, bh - 2);
        const float fx = Clampf(x - static_cast<float>(ix), 0.0f, 1.0f);
        const float fy = Clampf(y - static_cast<float>(iy), 0.0f, 1.0f);
        const float* r0 = relief.data() + static_cast<size_t>(iy) * bw + ix;
        const float* r1 = r0 + bw;
        const float top = r0[0] + (r0[1] - r0[0]) * fx;
        const float bottom = r1[0] + (r1[1] - r1[0]) * fx;
        return top + (bottom - top) * fy;
    };
    // How much of the key light reaches a point: the light's ray against the heights
    // towards it, with a penumbra that widens with distance.
    constexpr float kSteps[] = {1.0f, 2.0f, 3.0f, 4.5f, 6.5f, 9.0f, 12.0f, 16.0f, 21.0f, 27.0f, 35.0f, 45.0f};
    auto visible = [&](int x, int y, float depth) {
        const float h0 = relief[index(x, y)] * depth;
        float v = 1.0f;
        for (const float t : kSteps) {
            const float tp = t / unit;  // the step in pixels
            const float sx = static_cast<float>(x - bx0) + kTowardsKey.x * tp;
            const float sy = static_cast<float>(y - by0) + kTowardsKey.y * tp;
            if (sx < 0.0f || sy < 0.0f || sx > static_cast<float>(bw - 1) || sy > static_cast<float>(bh - 1))
                break;
            const float clearance = h0 + t * kKeyRise - heightAt(sx, sy) * depth;
            v = std::min(v, SmoothStep01(-1.0f, 1.0f, clearance / (0.04f * t + 0.3f)));
            if (v <= 0.0f) break;
        }
        return v;
    };

    // How much of the sky the paper around a point hides: the mean over eight directions of
    // the sine of the highest horizon the unblurred relief raises within a few radii. A tilted
    // facet so takes one tone, the paper rising beside it darkens a valley as a wedge that
    // ends at the crease, and no tone spreads past the creases as a cloud.
    constexpr float kRadii[] = {3.0f, 7.0f, 15.0f};
    constexpr Vec2 kAround[] = {{1.0f, 0.0f},  {0.7071f, 0.7071f},   {0.0f, 1.0f},  {-0.7071f, 0.7071f},
                                {-1.0f, 0.0f}, {-0.7071f, -0.7071f}, {0.0f, -1.0f}, {0.7071f, -0.7071f}};
    auto horizon = [&](int x, int y, float depth) {
        const float h0 = relief[index(x, y)] * depth;
        float sum = 0.0f;
        for (const Vec2 d : kAround) {
            float best = 0.0f;
            for (const float r : kRadii) {
                const float rp = r / unit;
                const float rise =
                    heightAt(static_cast<float>(x - bx0) + d.x * rp, static_cast<float>(y - by0) + d.y * rp) *
                        depth -
                    h0;
                if (rise > 0.0f) best = std::max(best, rise / std::sqrt(rise * rise + r * r));
            }
            sum += best;
        }
        return sum * 0.125f;
    };

    double faceSum = 0.0, faceCount = 0.0;
    const float c = pose.crumple;
    const float tilt0 = 0.12f + 0.30f * c;  // the paper leaves the face at this angle...
    const float tilt1 = 0.25f + 1.05f * c;  // ... and turns further away towards its outline
    const float bandUnits = std::max(g.bandWidth * kPaperUnits, 1.0f);
    const PaperGrain grain(paper);

    // First pass: light of the paper and the signed shading of the face.
    struct Rim {
        size_t i;
        Vec2 p, outward;
        float inset;  // pixels inside the outline
    };
    std::vector<Rim> rims;
    const float holdPixels = kEdgeHold / unit;
    std::vector<float> light(cells, 0.0f);
    std::vector<float> fine(cells, 0.0f);   // the crinkles' and tooth's change of that light
    std::vector<float> cover(cells, 0.0f);  // opacity of the paper
    std::vector<float> faint(cells, 0.0f);  // shading over the face: > 0 white, < 0 black
    constexpr int kBins = 4096;
    constexpr float kLightMax = 2.0f;
    std::vector<uint32_t> histogram(kBins, 0);
    std::vector<size_t> measured;  // the cells the histogram counts
    for (int ty = by0; ty < by1; ty += kTile) {
        for (int tx = bx0; tx < bx1; tx += kTile) {
            const Vec2 tileCentre = pixelPoint(tx + kTile / 2, ty + kTile / 2);
            const float tileD = DistanceToPolygon(sheet, tileCentre).d * px;
            if (tileD - kTileRadius > 1.0f) continue;  // wholly off the sheet
            const bool tileInside = tileD + kTileRadius < -1.0f;
            for (int y = ty; y < std::min(ty + kTile, by1); ++y) {
                for (int x = tx; x < std::min(tx + kTile, bx1); ++x) {
                    const Vec2 p = pixelPoint(x, y);
                    float on = 1.0f;
                    float inset = -tileD - kTileRadius;  // pixels inside the outline, at least
                    Vec2 outward{0.0f, 0.0f};
                    if (!tileInside || inset < 8.0f) {
                        const EdgeDistance rim = DistanceToPolygon(sheet, p);
                        const float d = rim.d * px;
                        inset = -d;
                        outward = rim.outward;
                        if (d > 1.5f) continue;
                        if (d > -1.5f) {
                            // Supersampled, so corners and kinks stay crisp and unjagged, under a
                            // tent two pixels wide: a box a pixel wide leaves a diagonal edge a
                            // stair of nearly full and nearly empty pixels, which flickers when
                            // the picture is shrunk and reads as a beaded line.
                            float hits = 0.0f;
                            for (int sy = 0; sy < 8; ++sy) {
                                for (int sx = 0; sx < 8; ++sx) {
                                    const float ox = -0.875f + 0.25f * static_cast<float>(sx);
                                    const float oy = -0.875f + 0.25f * static_cast<float>(sy);
                                    const Vec2 s{(static_cast<float>(x) + 0.5f + ox) / px,
                                                 (static_cast<float>(y) + 0.5f + oy) / px};
                                    if (InsidePolygon(sheet, s))
                                        hits += (1.0f - std::fabs(ox)) * (1.0f - std::fabs(oy));
                                }
                            }
                            on = hits * (1.0f / 16.0f);
                            if (on <= 0.0f) continue;
                        }
                    }
                    const size_t i = index(x, y);
                    const EdgeDistance e = DistanceToPolygon(face, p);
                    const float dPixels = e.d * px;
                    const float dUnits = e.d * kPaperUnits;
                    const float onFace = Clampf(0.5f - dPixels, 0.0f, 1.0f);
                    // The face keeps a trace of the creases; the paper around it all of them.
                    const float depth =
                        pose.relief *
                        (pose.faceRelief + (1.0f - pose.faceRelief) * SmoothStep01(-3.0f, 6.0f, dUnits));
                    const int xl = std::max(x - 1, bx0), xr = std::min(x + 1, bx1 - 1);
                    const int yu = std::max(y - 1, by0), yd = std::min(y + 1, by1 - 1);
                    const float gx = (relief[index(xr, y)] - relief[index(xl, y)]) /
                                     (static_cast<float>(xr - xl) * unit) * depth;
                    const float gy = (relief[index(x, yd)] - relief[index(x, yu)]) /
                                     (static_cast<float>(yd - yu) * unit) * depth;
                    const float crinkleDepth = depth * pose.crinkle;
                    const float toothX =
                        ((grainHeight[index(xr, y)] - grainHeight[index(xl, y)]) * pose.tooth +
                         (crinkle[index(xr, y)] - crinkle[index(xl, y)]) * crinkleDepth) /
                        (static_cast<float>(xr - xl) * unit);
                    const float toothY =
                        ((grainHeight[index(x, yd)] - grainHeight[index(x, yu)]) * pose.tooth +
                         (crinkle[index(x, yd)] - crinkle[index(x, yu)]) * crinkleDepth) /
                        (static_cast<float>(yd - yu) * unit);
                    const float occlusion = 1.0f - Clampf(horizon(x, y, depth) * pose.cavity, 0.0f, 0.8f);
                    cover[i] = on * (1.0f - onFace);
                    if (cover[i] > 0.0f && inset < holdPixels) rims.push_back({i, p, outward, inset});
                    if (cover[i] > 0.0f) {
                        // Away from the face the sheet bends over, more steeply towards its edge.
                        const float r = Clampf(std::max(dUnits, 0.0f) / (1.3f * bandUnits), 0.0f, 1.0f);
                        const float phi = tilt0 + (tilt1 - tilt0) * r * r;
                        const float sp = std::sin(phi), cp = std::cos(phi);
                        const float seen = visible(x, y, depth);
                        auto lit = [&](float fine) {
                            const Vec3 n = Normalise({e.outward.x * sp - (gx + fine * toothX) * cp,
                                                      e.outward.y * sp - (gy + fine * toothY) * cp, cp});
                            return Light(n, occlusion, seen, pose.keyShare);
                        };
                        // The crinkles and tooth are lit by the odd part of their effect alone,
                        // so a wrinkle's lit and shaded flanks stand off its facet alike: taken
                        // whole, the key's steep fall-off on a flank turned from it left every
                        // crinkle a dark pencil stroke without its lit side.
                        const float fold = 1.0f - 0.30f * std::exp(-std::max(dUnits, 0.0f) / 8.0f);
                        const float keep = fold * grain.At(onPaper[i]);
                        // Pale paper throws light into its own shade: without it the pale ball is
                        // lit facets and deep shade, and its mean pushes every lit facet to white.
                        light[i] = (pose.bounce + (1.0f - pose.bounce) * std::max(lit(0.0f), 0.0f)) * keep;
                        fine[i] = 0.5f * (lit(1.0f) - lit(-1.0f)) * (1.0f - pose.bounce) * keep;
                        const float l = std::max(light[i] + fine[i], 0.0f);
                        // The tones are set on the paper clear of both its edges.
                        if (std::min(inset, dPixels) > 6.0f * px / kPaperUnits) {
                            ++histogram[static_cast<size_t>(
                                FloorToInt(Clampf(l / kLightMax, 0.0f, 1.0f) * (kBins - 1)))];
                            measured.push_back(i);
                        }
                    }
                    if (onFace > 0.0f) {
                        const float fx = (pressed[index(xr, y)] - pressed[index(xl, y)]) /
                                         (static_cast<float>(xr - xl) * unit) * depth;
                        const float fy = (pressed[index(x, yd)] - pressed[index(x, yu)]) /
                                         (static_cast<float>(yd - yu) * unit) * depth;
                        faint[i] = Light(Normalise({-fx, -fy, 1.0f}), occlusion, 1.0f, pose.keyShare);
                        faceSum += faint[i] * onFace;
                        faceCount += onFace;
                    }
                }
            }
        }
    }

    // The paper's last few pixels before its outline hold the light found just inside
    // them: light still changing there, a flank or a penumbra cut off by the edge, reads
    // as a bright or dark rim, a hairline around the sheet.
    {
        const std::vector<float> lit = light;
        for (const Rim& r : rims) {
            // An edge beyond the frame's shows no rim.
            const Vec2 edge = r.p + r.outward * (std::max(r.inset, 0.0f) / px);
            if (edge.x < 0.0f || edge.y < 0.0f || edge.x > g.aspect || edge.y > 1.0f) continue;
            const Vec2 q = r.p - r.outward * ((holdPixels - std::max(r.inset, 0.0f)) / px);
            const float sx = q.x * px - 0.5f - static_cast<float>(bx0);
            const float sy = q.y * px - 0.5f - static_cast<float>(by0);
            const int ix = FloorToInt(sx), iy = FloorToInt(sy);
            const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
            float sum = 0.0f, weight = 0.0f;
            for (int k = 0; k < 4; ++k) {
                const int cx = ix + (k & 1), cy = iy + (k >> 1);
                if (cx < 0 || cy < 0 || cx >= bw || cy >= bh) continue;
                const size_t j = static_cast<size_t>(cy) * bw + cx;
                if (cover[j] < 1.0f) continue;  // off the paper, or on its edge or the face
                const float w = ((k & 1) ? fx : 1.0f - fx) * ((k >> 1) ? fy : 1.0f - fy);
                sum += w * lit[j];
                weight += w;
            }
            if (weight > 0.25f) {
                // Only the change is held back; the paper's own grain runs on to the edge.
                const float held = sum / weight;
                light[r.i] = held + Clampf(light[r.i] - held, -kEdgeSwing * held, kEdgeSwing * held);
                fine[r.i] = Clampf(fine[r.i], -kEdgeSwing * held, kEdgeSwing * held);
            }
        }
    }

    // The face's shading about its mean, so that the media keeps its brightness, and a soft
    // shadow where the face meets the fold, some 10 units deep: a narrower one meets the
    // fold's own shade as a dark hairline along the face's edge. It levels off over the last
    // few units, or its darkest rim, lighter paper on one side and lighter face on the
    // other, is such a hairline itself.
    const float faceMean = faceCount > 0.0 ? static_cast<float>(faceSum / faceCount) : 1.0f;
    for (int y = by0; y < by1; ++y) {
        for (int x = bx0; x < bx1; ++x) {
            const size_t i = index(x, y);
            if (faint[i] == 0.0f) continue;
            const float dUnits = DistanceToPolygon(face, pixelPoint(x, y)).d * kPaperUnits;
            const float onFace = Clampf(0.5f - dUnits / unit, 0.0f, 1.0f);
            const float f = pose.faceContrast * (faint[i] / faceMean - 1.0f) -
                            0.26f * std::exp(std::min(dUnits + kFaceShadowLevel, 0.0f) / 10.0f);
            faint[i] = Clampf(f, -0.49f, 0.49f) * onFace;
        }
    }

    // Tone: a film-like response. Its exposure puts the mean on the pose's grey; its
    // contrast is the pose's, or less where that would crowd more than a sliver of the
    // paper against white. The response is straight up to a knee and only then rolls off
    // softly below the paper's white, which no photograph of it reaches: rolled off all
    // the way up, the lit facets of the pale paper all came out one white. The shadows keep
    // a long tail.
    constexpr float kWhite = 251.5f;
    const float knee = std::min(pose.knee, kWhite - 8.0f);
    constexpr float kBright = 249.5f;
    constexpr double kMostBright = 0.027;
    double count = 0.0;
    for (uint32_t n : histogram) count += n;
    auto toned = [knee](float l, float exposure, float gamma) {
        const float v = exposure * std::pow(l, gamma) * kWhite;
        if (v <= knee) return v;
        return knee + (kWhite - knee) * (1.0f - std::exp((knee - v) / (kWhite - knee)));
    };
    auto exposureFor = [&](float gamma, float target) {
        float lo = 0.01f, hi = 20.0f;
        for (int it = 0; it < 40 && count > 0.0; ++it) {
            const float mid = 0.5f * (lo + hi);
            double sum = 0.0;
            for (int b = 0; b < kBins; ++b) {
                if (histogram[static_cast<size_t>(b)] == 0) continue;
                const float l = (static_cast<float>(b) + 0.5f) * (kLightMax / kBins);
                sum += static_cast<double>(histogram[static_cast<size_t>(b)]) * toned(l, mid, gamma);
            }
            if (sum / count < target) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        return 0.5f * (lo + hi);
    };
    float gamma = pose.contrast;
    float exposure = 1.0f;
    for (;; gamma -= 0.05f) {
        exposure = exposureFor(gamma, pose.grey);
        double bright = 0.0;
        for (int b = 0; b < kBins; ++b) {
            const float l = (static_cast<float>(b) + 0.5f) * (kLightMax / kBins);
            if (toned(l, exposure, gamma) >= kBright) bright += histogram[static_cast<size_t>(b)];
        }
        // The exposure always belongs to the gamma it was found for, also when no contrast
        // keeps the white sliver thin enough.
        if (bright <= kMostBright * count || gamma <= 0.6f) break;
    }
    // A wrinkle's shaded flank darkens its facet by at most shadedMost times what its lit
    // flank can brighten it: near white the lit flank has no room left, and a shaded flank
    // alone is a pencil stroke.
    auto levelOf = [&](size_t i) {
        const float base = toned(light[i], exposure, gamma);
        const float up = toned(light[i] + std::fabs(fine[i]), exposure, gamma) - base;
        const float down = base - toned(std::max(light[i] - std::fabs(fine[i]), 0.0f), exposure, gamma);
        return fine[i] > 0.0f ? base + up : base - std::min(down, pose.shadedMost * up);
    };
    // That limit lightens the paper against the histogram's estimate; the exposure is
    // corrected for what the paper really shows.
    float target = pose.grey;
    for (int pass = 0; pass < 2 && !measured.empty(); ++pass) {
        double sum = 0.0;
        for (const size_t i : measured) sum += levelOf(i);
        target -= static_cast<float>(sum / static_cast<double>(measured.size())) - pose.grey;
        exposure = exposureFor(gamma, target);
    }

    // Second pass: face shading under the paper, straight alpha out.
    for (int y = by0; y < by1; ++y) {
        uint8_t* row = out.Row(y);
        for (int x = bx0; x < bx1; ++x) {
            const size_t i = index(x, y);
            float alpha = std::fabs(faint[i]);
            float colour = faint[i] > 0.0f ? alpha : 0.0f;  // premultiplied, 0..1
            if (cover[i] > 0.0f) {
                const float grey = Clampf(levelOf(i) / 255.0f, 0.0f, 1.0f);
                colour = grey * cover[i] + colour * (1.0f - cover[i]);
                alpha = cover[i] + alpha * (1.0f - cover[i]);
            }
            const uint8_t a = ToByte(alpha);
            if (a == 0) continue;
            const uint8_t v = ToByte(colour / alpha);
            uint8_t* o = row + static_cast<ptrdiff_t>(x) * channels;
            for (int k = 0; k < channels - 1; ++k) o[k] = v;
            o[channels - 1] = a;
        }
    }
    return out;
}

}  // namespace picgen
