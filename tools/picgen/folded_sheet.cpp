#include "folded_sheet.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "creases.h"

namespace picgen {

namespace {

// Lengths that are really pixel sizes are given for a 1080-row frame and scale with it,
// so the larger frames of the second sequence show the same paper, not finer paper.
constexpr float kRefPixel = 1.0f / 1080.0f;

// Light from the top left, a little above the sheet.
constexpr float kLightX = -0.4823f;
constexpr float kLightY = -0.5828f;
constexpr float kLightZ = 0.6540f;

struct EdgeDistance {
    float d;       // signed distance to the face outline, negative inside
    Vec2 outward;  // unit direction away from the face at the nearest outline point
};

// The face outline with what every distance query needs precomputed.
struct FaceOutline {
    Vec2 v[kFaceVertices];
    Vec2 e[kFaceVertices];  // from vertex i to the one before it
    float invLen2[kFaceVertices];
};

FaceOutline MakeOutline(const Vec2* v) {
    FaceOutline f{};
    for (int i = 0, j = kFaceVertices - 1; i < kFaceVertices; j = i, ++i) {
        f.v[i] = v[i];
        f.e[i] = v[j] - v[i];
        f.invLen2[i] = 1.0f / std::max(Dot(f.e[i], f.e[i]), 1.0e-12f);
    }
    return f;
}

EdgeDistance DistanceToFace(const FaceOutline& f, Vec2 p) {
    Vec2 bestVec = p - f.v[0];
    float best = Dot(bestVec, bestVec);
    float sign = 1.0f;
    for (int i = 0, j = kFaceVertices - 1; i < kFaceVertices; j = i, ++i) {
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

Vec2 ToLocal(const SheetGeometry& g, Vec2 p) {
    const Vec2 r = p - g.centre;
    const float inv = 1.0f / g.sheetSize;
    return {(g.cosRot * r.x + g.sinRot * r.y) * inv, (-g.sinRot * r.x + g.cosRot * r.y) * inv};
}

// Multiplier of the band width along the outline. Crumpled paper has a broken, polygonal
// silhouette: straight runs between corners (linear steps between random knots around
// the sheet), a slow swell, and a trace of fibre roughness. Between 0.4 and 1.7.
constexpr int kOutlineKnots = 40;
constexpr float kOutlineShapeMax = 1.7f;

float OutlineShape(const SheetGeometry& g, Vec2 q) {
    const uint32_t seed = g.pose.seed;
    const float c = g.pose.crumple;
    const float angle = std::atan2(q.y, q.x);
    const float turn = (angle + 3.1415927f) * (kOutlineKnots / 6.2831853f);
    const int k0 = std::clamp(FloorToInt(turn), 0, kOutlineKnots - 1);
    const int k1 = (k0 + 1) % kOutlineKnots;
    const float f = turn - static_cast<float>(k0);
    const float knots = Signed(Hash(k0, 5, seed)) * (1.0f - f) + Signed(Hash(k1, 5, seed)) * f;
    // Crumpling gathers more paper on some sides than others, so the face sits off the
    // middle of the ball.
    const float lean = Unit(Hash(0, 6, seed)) * 6.2831853f;
    const float gather = c * (0.30f * std::cos(angle - lean) + 0.12f * std::cos(2.0f * (angle + lean)));
    const float n = (0.04f + 0.11f * c) * knots +
                    (0.03f + 0.05f * c) * Fbm(q.x * 1.5f, q.y * 1.5f, 2, seed + 11u) + gather +
                    0.006f * ValueNoise(q.x * 160.0f, q.y * 160.0f, seed + 41u);
    return std::clamp(1.0f + n, 0.4f, kOutlineShapeMax);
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

// Relative brightness of the folded paper at one point (about 1 where it faces the camera).
float ShadePaper(const SheetGeometry& g, Vec2 q, const CreaseSample& cr, float d, float w, Vec2 outward) {
    const float c = g.pose.crumple;
    // The paper bends away from the face, more steeply towards the outline.
    const float r = Clampf(d / std::max(w, 1.0e-6f), 0.0f, 1.0f);
    const float phi0 = 0.10f + 0.25f * c;
    const float phi1 = 0.55f + 0.85f * c;
    const float phi = phi0 + (phi1 - phi0) * r * r;
    const float sp = std::sin(phi);
    const float cp = std::cos(phi);

    // Facets and crease lines tilt the surface; a slow bend keeps facets from looking cut.
    const float bx = 0.10f * ValueNoise(q.x * 3.5f, q.y * 3.5f, g.pose.seed + 303u);
    const float by = 0.10f * ValueNoise(q.x * 3.5f, q.y * 3.5f, g.pose.seed + 404u);
    const float gx = cr.slope.x + cr.bevel.x + bx;
    const float gy = cr.slope.y + cr.bevel.y + by;
    const float nx = outward.x * sp - gx * cp;
    const float ny = outward.y * sp - gy * cp;
    const float nz = cp;
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    const float diffuse = std::max(0.0f, (nx * kLightX + ny * kLightY + nz * kLightZ) / len);
    float s = (0.30f + 0.80f * diffuse) * (1.0f - cr.occlusion);

    // The fold where the paper leaves the face, and the occlusion in its corner.
    s *= 1.0f - 0.20f * std::exp(-d / (2.0f * kRefPixel)) - 0.10f * std::exp(-d / (14.0f * kRefPixel));
    // The cut edge: lit where it faces the light, darker where it turns away.
    const float rim = std::exp(-(w - d) / (1.6f * kRefPixel));
    const float facing = (outward.x * kLightX + outward.y * kLightY) / 0.757f;
    s *= 1.0f + rim * (0.15f * std::max(0.0f, facing) - 0.25f * std::max(0.0f, -facing));
    return s;
}

// Signed opacity of the faint shading on the face: only the crease lines left in the
// paper (their lit and shaded sides) and a soft rise towards the fold at the face edge.
float FaceShading(const SheetGeometry& g, const CreaseSample& cr, float d) {
    const float k = g.pose.faceCreases;
    const float nx = -(cr.bevel.x * 0.8f + cr.slope.x * 0.2f);
    const float ny = -(cr.bevel.y * 0.8f + cr.slope.y * 0.2f);
    const float lit = (nx * kLightX + ny * kLightY + kLightZ) / std::sqrt(nx * nx + ny * ny + 1.0f);
    const float rise = std::exp(d / (10.0f * kRefPixel));
    const float f = k * (2.5f * (lit - kLightZ) - 1.2f * cr.occlusion - 0.5f * rise);
    return Clampf(f, -0.22f, 0.22f);
}

struct PhotoSample {
    float shade;   // relative paper brightness
    float paper;   // paper opacity
    float faint;   // signed opacity of face shading
    float shadow;  // shadow opacity
};

}  // namespace

float FaceCoverage(const SheetGeometry& g) {
    std::vector<Vec2> poly(g.face, g.face + kFaceVertices);
    poly = ClipPolygon(poly, 0, 0.0f, false);
    poly = ClipPolygon(poly, 0, g.aspect, true);
    poly = ClipPolygon(poly, 1, 0.0f, false);
    poly = ClipPolygon(poly, 1, 1.0f, true);
    if (poly.size() < 3) return 0.0f;
    return PolygonArea(poly) / g.aspect;
}

SheetGeometry TuneSheet(const SheetPose& pose, float aspect) {
    SheetGeometry g{};
    g.pose = pose;
    g.aspect = aspect;
    g.centre = {pose.centreX * aspect, pose.centreY};
    g.cosRot = std::cos(pose.rotation);
    g.sinRot = std::sin(pose.rotation);
    g.sheetSize = std::sqrt(std::max(pose.maskArea + pose.paperArea, 0.01f) * aspect);

    // The clipped face area grows with the scale, so bisection converges on the target.
    float lo = 0.0f;
    float hi = 2.5f * std::sqrt(aspect);
    for (int i = 0; i < 60; ++i) {
        const float mid = 0.5f * (lo + hi);
        BuildFace(&g, mid);
        if (FaceCoverage(g) < pose.maskArea) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    BuildFace(&g, 0.5f * (lo + hi));

    // A point outside the face is paper when d < W * shape, i.e. d / shape < W, so the
    // band width that covers the target is a quantile of d / shape over the frame.
    const int gh = 540;
    const int gw = static_cast<int>(std::lround(540.0f * aspect));
    const FaceOutline outline = MakeOutline(g.face);
    std::vector<float> ratios;
    ratios.reserve(static_cast<size_t>(gw) * gh);
    for (int y = 0; y < gh; ++y) {
        for (int x = 0; x < gw; ++x) {
            const Vec2 p{(static_cast<float>(x) + 0.5f) / gh, (static_cast<float>(y) + 0.5f) / gh};
            const float d = DistanceToFace(outline, p).d;
            if (d <= 0.0f) continue;
            ratios.push_back(d / OutlineShape(g, ToLocal(g, p)));
        }
    }
    const size_t total = static_cast<size_t>(gw) * gh;
    const size_t want =
        static_cast<size_t>(std::lround(std::max(pose.paperArea, 0.0f) * static_cast<float>(total)));
    if (ratios.empty() || want == 0) {
        g.bandWidth = 0.0f;
    } else {
        const size_t k = std::min(want, ratios.size()) - 1;
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<ptrdiff_t>(k), ratios.end());
        g.bandWidth = ratios[k];
    }
    return g;
}

// Distance to the outline changes by no more than the distance moved, so one distance at
// a tile's centre bounds it over the whole tile: most tiles are wholly inside the face or
// wholly far outside, and their pixels need no distance of their own.
constexpr int kTile = 16;
constexpr float kTileRadius = 7.5f * 1.4142136f;  // pixels from tile centre to its farthest pixel

template <typename TileFn>
void ForEachTile(const FaceOutline& outline, int width, int height, TileFn fn) {
    const float px = static_cast<float>(height);
    for (int y0 = 0; y0 < height; y0 += kTile) {
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const Vec2 centre{static_cast<float>(x0 + kTile / 2) / px,
                              static_cast<float>(y0 + kTile / 2) / px};
            const float d = DistanceToFace(outline, centre).d;
            fn(x0, y0, std::min(x0 + kTile, width), std::min(y0 + kTile, height), d, kTileRadius / px);
        }
    }
}

Raster RenderSheetMask(const SheetGeometry& g, int width, int height, int channels) {
    Raster out(width, height, channels);
    const float px = static_cast<float>(height);
    const FaceOutline outline = MakeOutline(g.face);
    ForEachTile(outline, width, height, [&](int x0, int y0, int x1, int y1, float d, float r) {
        if ((d - r) * px > 1.0f) return;  // transparent black, as the buffer starts
        const bool inside = (d + r) * px < -1.0f;
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = out.Row(y);
            for (int x = x0; x < x1; ++x) {
                const Vec2 p{(static_cast<float>(x) + 0.5f) / px, (static_cast<float>(y) + 0.5f) / px};
                const uint8_t a = inside ? 255 : ToByte(0.5f - DistanceToFace(outline, p).d * px);
                if (a == 0) continue;
                uint8_t* o = row + static_cast<ptrdiff_t>(x) * channels;
                for (int c = 0; c < channels - 1; ++c) o[c] = 255;
                o[channels - 1] = a;
            }
        }
    });
    return out;
}

Raster RenderSheetPhoto(const SheetGeometry& g, int width, int height, int channels) {
    const float px = static_cast<float>(height);
    const float W = g.bandWidth;
    const float reach = W * kOutlineShapeMax + 2.0f / px;
    const Vec2 shadowOffset{0.0045f, 0.0060f};
    constexpr float kShadowReach = 0.035f;  // beyond the outline by more than this, no shadow
    const FaceOutline outline = MakeOutline(g.face);
    const CreaseField creases = MakeCreaseField(g.pose.seed + 17u, g.pose.crumple);
    const float lineWidth = 1.7f * kRefPixel / g.sheetSize;
    std::vector<PhotoSample> samples(static_cast<size_t>(width) * height, PhotoSample{0, 0, 0, 0});

    // First pass: geometry and relative shading, with a histogram of the opaque paper.
    constexpr int kBins = 4096;
    constexpr float kShadeMax = 2.0f;
    constexpr float kDeepInside = 40.0f * kRefPixel;  // the face shading's rise has died out
    std::vector<uint32_t> histogram(kBins, 0);
    ForEachTile(outline, width, height, [&](int x0, int y0, int x1, int y1, float tileD, float r) {
        if (tileD - r > reach) return;
        const bool deep = tileD + r < -kDeepInside;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const Vec2 p{(static_cast<float>(x) + 0.5f) / px, (static_cast<float>(y) + 0.5f) / px};
                const Vec2 q = ToLocal(g, p);
                PhotoSample& s = samples[static_cast<size_t>(y) * width + x];
                if (deep) {
                    s.faint = FaceShading(g, SampleCreases(creases, q, lineWidth), tileD);
                    continue;
                }
                const EdgeDistance e = DistanceToFace(outline, p);
                if (e.d > reach) continue;
                // Inside the face the outline is far off and only the face shading is needed.
                const float w = e.d > 0.0f ? W * OutlineShape(g, q) : W;
                const float face = Clampf(0.5f - e.d * px, 0.0f, 1.0f);
                const float sheet = Clampf((w - e.d) * px + 0.5f, 0.0f, 1.0f);
                s.paper = sheet * (1.0f - face);
                if (s.paper > 0.0f || face > 0.0f) {
                    const CreaseSample cr = SampleCreases(creases, q, lineWidth);
                    if (s.paper > 0.0f) s.shade = ShadePaper(g, q, cr, std::max(e.d, 0.0f), w, e.outward);
                    if (face > 0.0f) s.faint = FaceShading(g, cr, std::min(e.d, 0.0f)) * face;
                }
                if (sheet < 1.0f && e.d - w < kShadowReach) {
                    // The sheet's outline moved by the offset: near the outline the distance
                    // changes along its outward direction only.
                    const float beyond = e.d - Dot(e.outward, shadowOffset) - w;
                    const float contact = std::exp(-std::max(0.0f, e.d - w) / (2.5f * kRefPixel));
                    s.shadow = std::min(
                        0.45f, 0.30f * (1.0f - SmoothStep01(-0.002f, 0.022f, beyond)) + 0.10f * contact);
                }
                if (s.paper >= 0.5f) {
                    const int bin = FloorToInt(Clampf(s.shade / kShadeMax, 0.0f, 1.0f) * (kBins - 1));
                    ++histogram[static_cast<size_t>(bin)];
                }
            }
        }
    });

    // Tone: the paper's shading spread to the pose's contrast around its grey, highlights
    // rolled off softly below white, and an offset found so the mean lands on the grey.
    double count = 0.0;
    double sum = 0.0;
    double sum2 = 0.0;
    for (int b = 0; b < kBins; ++b) {
        const double n = histogram[static_cast<size_t>(b)];
        const double v = (b + 0.5) * (kShadeMax / kBins);
        count += n;
        sum += n * v;
        sum2 += n * v * v;
    }
    const double mean = count > 0.0 ? sum / count : 1.0;
    const double spread = count > 0.0 ? std::sqrt(std::max(sum2 / count - mean * mean, 1.0e-8)) : 1.0;
    const float scale = static_cast<float>(g.pose.greySpread / spread);
    auto tone = [&](float shade, float offset) {
        const float v = g.pose.grey + offset + scale * (shade - static_cast<float>(mean));
        constexpr float kKnee = 240.0f;
        if (v <= kKnee) return std::max(v, 0.0f);
        return kKnee + (255.0f - kKnee) * std::tanh((v - kKnee) / (255.0f - kKnee));
    };
    float offsetLo = -100.0f;
    float offsetHi = 100.0f;
    for (int i = 0; i < 40 && count > 0.0; ++i) {
        const float offset = 0.5f * (offsetLo + offsetHi);
        double toned = 0.0;
        for (int b = 0; b < kBins; ++b) {
            const float shade = (static_cast<float>(b) + 0.5f) * (kShadeMax / kBins);
            toned += static_cast<double>(histogram[static_cast<size_t>(b)]) * tone(shade, offset);
        }
        if (toned / count < g.pose.grey) {
            offsetLo = offset;
        } else {
            offsetHi = offset;
        }
    }
    const float offset = 0.5f * (offsetLo + offsetHi);

    // Second pass: grain, then shadow, face shading and paper stacked bottom to top.
    Raster out(width, height, channels);
    const uint32_t grainSeed = g.pose.seed ^ 0x6A09E667u;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out.Row(y);
        for (int x = 0; x < width; ++x) {
            const PhotoSample& s = samples[static_cast<size_t>(y) * width + x];
            float alpha = s.shadow;
            float colour = 0.05f * s.shadow;  // premultiplied, 0..1
            if (s.faint != 0.0f) {
                const float fa = std::fabs(s.faint);
                const float fc = s.faint > 0.0f ? 1.0f : 0.0f;
                colour = fc * fa + colour * (1.0f - fa);
                alpha = fa + alpha * (1.0f - fa);
            }
            if (s.paper > 0.0f) {
                const float grain = 2.0f * Signed(Hash(x, y, grainSeed)) +
                                    1.6f * ValueNoise(static_cast<float>(x) * 0.35f,
                                                      static_cast<float>(y) * 0.35f, grainSeed + 1u);
                const float grey = Clampf((tone(s.shade, offset) + grain) / 255.0f, 0.0f, 1.0f);
                colour = grey * s.paper + colour * (1.0f - s.paper);
                alpha = s.paper + alpha * (1.0f - s.paper);
            }
            const uint8_t a = ToByte(alpha);
            if (a == 0) continue;
            const uint8_t v = ToByte(colour / alpha);
            uint8_t* o = row + static_cast<ptrdiff_t>(x) * channels;
            for (int c = 0; c < channels - 1; ++c) o[c] = v;
            o[channels - 1] = a;
        }
    }
    return out;
}

}  // namespace picgen
