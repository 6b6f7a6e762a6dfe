/*
 * Measures finished pictures and prints named figures for each. RunMeasure takes the inventory's
 * jobs, and its workers decode each picture and let the figure functions append their name and
 * value pairs, which are printed once all threads have joined. For frames, LoadFrame must succeed
 * first, because every frame figure starts from the luminance and paper bits it derives. Lengths
 * are written for 1080 lines and scaled to the photo's height, so frames of different sizes can be
 * compared. A figure that can't be computed is NaN, which keeps its column in place.
 */
#include "measure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decode.h"
#include "inventory.h"
#include "measure_ops.h"

namespace picgen {

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kThinLineContrast = 10.0;  // levels
constexpr double kThinLineLength = 8.0;     // px at 1080 lines

using Figures = std::vector<std::pair<std::string, double>>;

// One frame photo with its mask, and what every figure starts from.
struct Frame {
    Raster photo, mask;  // RGBA
    double scale = 1.0;  // photo height / 1080
    Field lum;
    Bits opaque, paper;  // alpha 255; that eroded

    // At 2160 lines the scale is 2 and a length of 6 becomes 12 pixels; at 540 lines it becomes 3.
    int Px(double lengthAt1080) const { return static_cast<int>(std::lround(lengthAt1080 * scale)); }
    size_t Index(int x, int y) const { return static_cast<size_t>(y) * photo.width + x; }
};

// Decodes both pictures and derives the fields. On false the frame is only partly filled and must
// not be measured.
bool LoadFrame(const std::string& dir, const PictureJob& job, Frame* f) {
    if (!DecodePngFile(dir + "/" + job.photo.path, &f->photo) ||
        !DecodePngFile(dir + "/" + job.mask.path, &f->mask))
        return false;
    const int w = f->photo.width, h = f->photo.height;
    f->scale = h / 1080.0;
    f->lum = Field(w, h);
    f->opaque.assign(static_cast<size_t>(w) * h, 0);
    for (size_t i = 0; i < f->opaque.size(); ++i) {
        const uint8_t* p = f->photo.pixels.data() + 4 * i;
        // Rec. 601 luma weights. They sum to 1, so the field keeps the range 0 to 255.
        f->lum.v[i] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        // Only full alpha counts, which leaves out the antialiased rim and the translucent shading
        // over the face.
        f->opaque[i] = p[3] == 255;
    }
    // Drawn in by 6 pixels at 1080 lines, so that figures taken on the paper don't pick up its
    // edges.
    f->paper = Erode(f->opaque, w, h, f->Px(6));
    return true;
}

// Takes its values by copy because nth_element reorders them. For 200 values and q = 0.98 the
// index is 196; q = 1 would give 200 and is held to the last one, 199.
double Percentile(std::vector<float> values, double q) {
    if (values.empty()) return kNan;
    const size_t k = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(k), values.end());
    return values[k];
}

void ToneFigures(const Frame& f, Figures* out) {
    std::vector<float> lum;
    double sum = 0.0;
    size_t bright = 0;
    for (size_t i = 0; i < f.paper.size(); ++i) {
        if (!f.paper[i]) continue;
        lum.push_back(f.lum.v[i]);
        sum += f.lum.v[i];
        // 249.5 is the least luminance that rounds to 250.
        bright += f.lum.v[i] >= 249.5f;
    }
    const double n = static_cast<double>(lum.size());
    // Without paper both percentiles are NaN, and so is their ratio.
    out->push_back({"p2/p98", Percentile(lum, 0.02) / Percentile(lum, 0.98)});
    out->push_back({"ge250", lum.empty() ? kNan : 100.0 * static_cast<double>(bright) / n});
    out->push_back({"mean", lum.empty() ? kNan : sum / n});
    out->push_back({"contrast", MeanLocalStd(f.lum, f.paper, f.Px(4))});
}

void DetailFigures(const Frame& f, Figures* out) {
    // Differences of these blurs split the detail into two bands: sigma 0.7 to 2.25 for the fine
    // one and 2.25 to 15 for the broad one. What is finer than the first blur or slower than the
    // last drops out of both.
    const Field g0 = MaskedGaussian(f.lum, f.opaque, static_cast<float>(0.7 * f.scale));
    const Field g1 = MaskedGaussian(f.lum, f.opaque, static_cast<float>(2.25 * f.scale));
    const Field g2 = MaskedGaussian(f.lum, f.opaque, static_cast<float>(15.0 * f.scale));
    double fine = 0.0, broad = 0.0;
    // The blurs draw on all opaque pixels but only the eroded paper is summed, so the rim feeds
    // the averages without being measured itself.
    for (size_t i = 0; i < f.paper.size(); ++i) {
        if (!f.paper[i]) continue;
        const double a = g0.v[i] - g1.v[i], b = g1.v[i] - g2.v[i];
        fine += a * a;
        broad += b * b;
    }
    // A ratio of energies, so a change of overall contrast cancels out: sums of 2 and 8 give 0.25,
    // and so do 8 and 32.
    out->push_back({"fine/broad", broad > 0.0 ? fine / broad : kNan});
}

// Sheet diameter: that of the disc with the area of the sheet (opaque photo or mask).
double SheetDiameter(const Frame& f) {
    // Walks the photo and looks up the mask pixel at the same relative place, so the area is in
    // photo pixels whatever the mask's size.
    const int w = f.photo.width, h = f.photo.height;
    double area = 0.0;
    for (int y = 0; y < h; ++y) {
        // Maps first row to first and last to last: with 2160 photo rows and 1080 mask rows, row
        // 2159 meets row 1079.
        const int my = static_cast<int>(std::lround(static_cast<double>(y) * (f.mask.height - 1) / (h - 1)));
        for (int x = 0; x < w; ++x) {
            const int mx =
                static_cast<int>(std::lround(static_cast<double>(x) * (f.mask.width - 1) / (w - 1)));
            // The two tests are joined by "or", so a pixel covered by both photo and mask counts
            // once.
            area += f.photo.Row(y)[4 * x + 3] >= 128 || f.mask.Row(my)[4 * mx + 3] >= 128;
        }
    }
    // An area of 785398 pixels gives a diameter of 1000.
    return 2.0 * std::sqrt(area / 3.14159265358979);
}

// Disjoint sets of pixel indices, used to gather line pixels into runs. Each pixel starts as the
// root of its own set.
struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int Find(int i) {
        // Points each visited element at its grandparent on the way up, which keeps later searches
        // short. Join needs no record of set sizes because of it.
        while (parent[static_cast<size_t>(i)] != i)
            i = parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
        return i;
    }
    void Join(int a, int b) { parent[static_cast<size_t>(Find(a))] = Find(b); }
};

// Measures how long the creases run compared with the sheet. Line pixels are found by their
// response, thinned, linked where sign and direction agree, and each linked run is measured along
// its main axis. A pixel needs only the low threshold to belong to a run, but a run needs one
// pixel above the high threshold to count.
void CreaseFigures(const Frame& f, Figures* out) {
    const int w = f.photo.width, h = f.photo.height;
    Field strength, angle;  // signed second derivative across the line; its normal's angle
    LineResponse(MaskedGaussian(f.lum, f.opaque, static_cast<float>(2.0 * f.scale)), f.paper, &strength,
                 &angle);
    std::vector<float> onPaper;
    for (size_t i = 0; i < f.paper.size(); ++i)
        if (f.paper[i]) onPaper.push_back(std::fabs(strength.v[i]));
    const double diameter = SheetDiameter(f);
    // The same four names are pushed as in the full case, so an empty frame doesn't shift or drop
    // columns.
    if (onPaper.empty() || !(diameter > 0.0)) {
        for (const char* name : {"run_med_D", "run_max_D", "runs_gt_0.3D", "runs"})
            out->push_back({name, kNan});
        return;
    }
    // The threshold follows the picture's own strongest 5 %, with a floor so that faint texture on
    // nearly smooth paper isn't taken for creases. A percentile of 1.2 gives 1.2 and 0.6; one of
    // 0.1 gives 0.25 and 0.125.
    const float high = std::max(0.25f, static_cast<float>(Percentile(onPaper, 0.95)));
    const float low = 0.5f * high;
    // Thinning: keep the maxima of |strength| across the line.
    Bits line(static_cast<size_t>(w) * h, 0);
    // The two-pixel margin keeps the neighbour reads below inside the picture. The linking loops
    // use the same margin and rely on it.
    for (int y = 2; y < h - 2; ++y) {
        for (int x = 2; x < w - 2; ++x) {
            const float m = std::fabs(strength.at(x, y));
            if (!f.paper[f.Index(x, y)] || m < low) continue;
            // Rounds the normal to one of the eight neighbours: 20 degrees gives (1, 0) and 45
            // degrees gives (1, 1).
            const int dx = static_cast<int>(std::lround(std::cos(angle.at(x, y))));
            const int dy = static_cast<int>(std::lround(std::sin(angle.at(x, y))));
            // Strict on one side only: of two equal pixels side by side across the line, exactly
            // one stays when their normals point the same way. With ">" twice both would go, and
            // with ">=" twice both would stay.
            if (m > std::fabs(strength.at(x - dx, y - dy)) && m >= std::fabs(strength.at(x + dx, y + dy)))
                line[f.Index(x, y)] = 1;
        }
    }
    UnionFind runs(line.size());
    const float maxTurn = 20.0f * 0.017453292f;
    // Tells whether two line pixels may belong to one run: both responses have the same sign and
    // the normals differ by at most 20 degrees.
    auto sameLine = [&](int x0, int y0, int x1, int y1) {
        if ((strength.at(x0, y0) > 0.0f) != (strength.at(x1, y1) > 0.0f)) return false;
        float d = std::fabs(angle.at(x0, y0) - angle.at(x1, y1));
        d = std::fmod(d, 3.14159265f);
        // A normal and its opposite describe the same line, so angles are compared modulo half a
        // turn: 175 and 5 degrees differ by 170, which counts as 10.
        return std::min(d, 3.14159265f - d) <= maxTurn;
    };
    const int gap = f.Px(10);
    for (int y = 2; y < h - 2; ++y) {
        for (int x = 2; x < w - 2; ++x) {
            if (!line[f.Index(x, y)]) continue;
            // Half of the eight neighbours is enough, because the scan has already tested the
            // other four pairs from their other end.
            const int next[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
            for (const auto& n : next) {
                const int nx = x + n[0], ny = y + n[1];
                if (line[f.Index(nx, ny)] && sameLine(x, y, nx, ny))
                    runs.Join(static_cast<int>(f.Index(x, y)), static_cast<int>(f.Index(nx, ny)));
            }
            // Across a gap: where another line crosses, or the line fades for a few pixels.
            const float tx = -std::sin(angle.at(x, y)), ty = std::cos(angle.at(x, y));
            // Starts at 2 because direct neighbours are joined above. It goes on after a hit, so
            // one pixel can link to several ahead.
            for (int d = 2; d <= gap; ++d) {
                const int nx = x + static_cast<int>(std::lround(tx * d)),
                          ny = y + static_cast<int>(std::lround(ty * d));
                if (nx < 2 || ny < 2 || nx >= w - 2 || ny >= h - 2) break;
                if (line[f.Index(nx, ny)] && sameLine(x, y, nx, ny))
                    runs.Join(static_cast<int>(f.Index(x, y)), static_cast<int>(f.Index(nx, ny)));
            }
        }
    }
    // Per run: pixel moments for the principal axis, then the extent along it.
    struct Moments {
        double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        // Set once a pixel of the run reaches the high threshold.
        bool strong = false;
        std::vector<int> pixels;
    };
    // Maps a root's pixel index to its entry in m, -1 while it has none. Filled only after all
    // joins, since a root can still change until then.
    std::vector<int> slot(line.size(), -1);
    std::vector<Moments> m;
    for (int y = 2; y < h - 2; ++y) {
        for (int x = 2; x < w - 2; ++x) {
            const size_t i = f.Index(x, y);
            if (!line[i]) continue;
            const size_t root = static_cast<size_t>(runs.Find(static_cast<int>(i)));
            if (slot[root] < 0) {
                slot[root] = static_cast<int>(m.size());
                m.emplace_back();
            }
            Moments& r = m[static_cast<size_t>(slot[root])];
            r.n += 1;
            r.sx += x;
            r.sy += y;
            r.sxx += static_cast<double>(x) * x;
            r.syy += static_cast<double>(y) * y;
            r.sxy += static_cast<double>(x) * y;
            r.strong = r.strong || std::fabs(strength.at(x, y)) >= high;
            r.pixels.push_back(static_cast<int>(i));
        }
    }
    std::vector<double> lengths;
    const double minLength = f.Px(10);
    for (const Moments& r : m) {
        if (!r.strong) continue;
        const double cx = r.sx / r.n, cy = r.sy / r.n;
        const double vxx = r.sxx / r.n - cx * cx, vyy = r.syy / r.n - cy * cy, vxy = r.sxy / r.n - cx * cy;
        // Direction of the greatest spread, from the covariance. For pixels on a diagonal vxx
        // equals vyy and vxy is positive, so atan2 gives 90 degrees and the axis lies at 45.
        const double a = 0.5 * std::atan2(2.0 * vxy, vxx - vyy);
        const double ux = std::cos(a), uy = std::sin(a);
        double lo = 1e30, hi = -1e30;
        for (int i : r.pixels) {
            // The index is split back into column and row and projected on the axis. The extent is
            // thus straight from end to end, not the path along a bent run.
            const double t = (i % w) * ux + (i / w) * uy;
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
        // Plus one because both end pixels belong to the run: 11 pixels in a row span 10 but are
        // 11 long.
        const double length = hi - lo + 1.0;
        if (length >= minLength) lengths.push_back(length / diameter);
    }
    std::sort(lengths.begin(), lengths.end());
    const size_t over =
        static_cast<size_t>(std::count_if(lengths.begin(), lengths.end(), [](double l) { return l > 0.3; }));
    // Length-weighted median: half of all crease length lies in runs at least this long.
    double weighted = kNan, total = std::accumulate(lengths.begin(), lengths.end(), 0.0), seen = 0.0;
    // Needs the ascending order from the sort. Lengths 0.1, 0.1, 0.1 and 0.5 total 0.8, and half
    // of that is first reached at 0.5, though the plain median is 0.1. Without runs it stays NaN.
    for (double l : lengths) {
        seen += l;
        if (seen >= 0.5 * total) {
            weighted = l;
            break;
        }
    }
    out->push_back({"run_med_D", weighted});
    out->push_back({"run_max_D", lengths.empty() ? kNan : lengths.back()});
    out->push_back({"runs_gt_0.3D", static_cast<double>(over)});
    out->push_back({"runs", static_cast<double>(lengths.size())});
}

// Isolated thin lines anywhere in the photo as a person sees it, over mid grey.
void ThinLineFigures(const Frame& f, Figures* out) {
    const int w = f.photo.width, h = f.photo.height;
    Field seen(w, h);
    for (size_t i = 0; i < seen.v.size(); ++i) {
        const float a = f.photo.pixels[4 * i + 3] / 255.0f;
        // Alpha 0 gives exactly 128. Translucent black or white on the face shows up here as a
        // darker or brighter tone, while CreaseFigures leaves the face out.
        seen.v[i] = a * f.lum.v[i] + (1.0f - a) * 128.0f;
    }
    const std::vector<int8_t> thin =
        ThinLines(seen, static_cast<float>(2.0 * f.scale), static_cast<float>(kThinLineContrast), f.Px(2));
    // Runs: 8-connected pixels of one sign; a run counts once it spans the least length.
    UnionFind runs(thin.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = f.Index(x, y);
            if (thin[i] == 0) continue;
            const int next[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
            for (const auto& n : next) {
                const int nx = x + n[0], ny = y + n[1];
                // No test for a negative ny, because the offsets only lead right or down.
                if (nx < 0 || nx >= w || ny >= h) continue;
                if (thin[f.Index(nx, ny)] == thin[i])
                    runs.Join(static_cast<int>(i), static_cast<int>(f.Index(nx, ny)));
            }
        }
    }
    struct Box {
        // Starts inside out, so the first pixel sets all four sides.
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, n = 0;
    };
    std::vector<int> slot(thin.size(), -1);
    std::vector<Box> boxes;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = f.Index(x, y);
            if (thin[i] == 0) continue;
            const size_t root = static_cast<size_t>(runs.Find(static_cast<int>(i)));
            if (slot[root] < 0) {
                slot[root] = static_cast<int>(boxes.size());
                boxes.emplace_back();
            }
            Box& b = boxes[static_cast<size_t>(slot[root])];
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
            ++b.n;
        }
    }
    const int least = f.Px(kThinLineLength);
    double lines = 0, pixels = 0;
    for (const Box& b : boxes) {
        // The longer side of the box, both ends included, so a diagonal of 8 pixels measures 8
        // like a level one. Shorter specks count in neither figure.
        if (std::max(b.x1 - b.x0, b.y1 - b.y0) + 1 < least) continue;
        lines += 1;
        pixels += b.n;
    }
    out->push_back({"thin_lines", lines});
    out->push_back({"thin_px", pixels});
}

// Luminance less its blur. This takes out broad light and shade, which would otherwise correlate
// between frames even where the creases don't match.
Field CreaseDetail(const Frame& f) {
    Field fine = f.lum;
    const Field coarse = MaskedGaussian(f.lum, f.opaque, static_cast<float>(2.25 * f.scale));
    for (size_t i = 0; i < fine.v.size(); ++i) fine.v[i] -= coarse.v[i];
    return fine;
}

// Normalised correlation of the window of a centred at (cx, cy) with b shifted by
// (dx, dy), over the pixels on paper in both, every step-th pixel each way. NaN when
// fewer than minCount pixels count or either side is flat.
double WindowCorrelation(const Frame& fa, const Field& a, const Frame& fb, const Field& b, int cx, int cy,
                         int radius, int dx, int dy, int step, double minCount) {
    double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    // Clips the window so that both the pixel in a and its shifted partner in b exist: with dy =
    // -20, rows start at 20 or lower down.
    const int y0 = std::max({cy - radius, 0, -dy}),
              y1 = std::min({cy + radius, a.height - 1, b.height - 1 - dy});
    const int x0 = std::max({cx - radius, 0, -dx}),
              x1 = std::min({cx + radius, a.width - 1, b.width - 1 - dx});
    for (int y = y0; y <= y1; y += step) {
        for (int x = x0; x <= x1; x += step) {
            if (!fa.paper[fa.Index(x, y)] || !fb.paper[fb.Index(x + dx, y + dy)]) continue;
            const double va = a.at(x, y), vb = b.at(x + dx, y + dy);
            n += 1;
            sa += va;
            sb += vb;
            saa += va * va;
            sbb += vb * vb;
            sab += va * vb;
        }
    }
    // Each sample stands for step * step pixels, so 256 samples at step 2 meet a minimum of 1024
    // just as 1024 do at step 1.
    if (n * step * step < minCount) return kNan;
    // Sums and not averages: the missing division by n cancels in the ratio.
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 1e-9 && vb > 1e-9 ? cov / std::sqrt(va * vb) : kNan;
}

// Tells how well the creases of two frames match when each patch may move a little. Windows spaced
// half their width apart each look for their best shift within 20 pixels at 1080 lines, and the
// best correlations are averaged.
double NeighbourCorrelation(const Frame& fa, const Frame& fb) {
    if (fa.photo.width != fb.photo.width || fa.photo.height != fb.photo.height) return kNan;
    const Field a = CreaseDetail(fa), b = CreaseDetail(fb);
    const int radius = fa.Px(48), reach = fa.Px(20);
    // At scale 1 a full window holds 97 * 97 = 9409 pixels, so roughly a ninth of it must be on
    // paper in both frames.
    const double minCount = 1024.0 * fa.scale * fa.scale;
    double total = 0.0;
    int windows = 0;
    for (int cy = radius; cy < a.height; cy += radius) {
        for (int cx = radius; cx < a.width; cx += radius) {
            if (!fa.paper[fa.Index(cx, cy)]) continue;
            // Every shift on every other pixel, then the best one's neighbours in full.
            double best = -2.0;
            int bestDx = 0, bestDy = 0;
            // A reach of 20 means 41 * 41 = 1681 shifts per window, which is why this pass samples
            // only every other pixel each way.
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    const double c = WindowCorrelation(fa, a, fb, b, cx, cy, radius, dx, dy, 2, minCount);
                    if (c > best) {
                        best = c;
                        bestDx = dx;
                        bestDy = dy;
                    }
                }
            }
            if (best < -1.5) continue;
            // Started afresh, since the first pass scored a quarter of the pixels. Only
            // full-resolution scores enter the average.
            best = -2.0;
            for (int dy = bestDy - 1; dy <= bestDy + 1; ++dy)
                for (int dx = bestDx - 1; dx <= bestDx + 1; ++dx) {
                    const double c = WindowCorrelation(fa, a, fb, b, cx, cy, radius, dx, dy, 1, minCount);
                    if (c > best) best = c;
                }
            if (best < -1.5) continue;
            total += best;
            ++windows;
        }
    }
    return windows > 0 ? total / windows : kNan;
}

// Takes alpha where the sheet should be clear or absent: in_p99 and in_max are the photo's alpha
// well inside the face, out_n and out_max count the visible pixels away from the sheet and give
// their highest alpha.
void AlphaFigures(const Frame& f, Figures* out) {
    const int w = f.photo.width, h = f.photo.height, mw = f.mask.width, mh = f.mask.height;
    Bits face(static_cast<size_t>(mw) * mh);
    for (size_t i = 0; i < face.size(); ++i) face[i] = f.mask.pixels[4 * i + 3] >= 128;
    // Scaled by the mask's own height, because Px goes by the photo's, which can differ.
    const Bits inner = Erode(face, mw, mh, static_cast<int>(std::lround(6.0 * mh / 1080.0)));
    std::vector<float> inside;
    for (int y = 0; y < mh; ++y) {
        // The mapping of SheetDiameter the other way round, from mask row to photo row.
        const int py = static_cast<int>(std::lround(static_cast<double>(y) * (h - 1) / (mh - 1)));
        for (int x = 0; x < mw; ++x) {
            if (!inner[static_cast<size_t>(y) * mw + x]) continue;
            const int px = static_cast<int>(std::lround(static_cast<double>(x) * (w - 1) / (mw - 1)));
            inside.push_back(f.photo.Row(py)[4 * px + 3]);
        }
    }
    out->push_back({"in_p99", Percentile(inside, 0.99)});
    out->push_back({"in_max", inside.empty() ? kNan : *std::max_element(inside.begin(), inside.end())});

    // The sheet is the opaque paper together with the face, whose photo pixels are mostly
    // see-through and would otherwise look like background.
    Bits sheet(f.opaque);
    for (int y = 0; y < h; ++y) {
        const int my = static_cast<int>(std::lround(static_cast<double>(y) * (mh - 1) / (h - 1)));
        for (int x = 0; x < w; ++x) {
            const int mx = static_cast<int>(std::lround(static_cast<double>(x) * (mw - 1) / (w - 1)));
            if (face[static_cast<size_t>(my) * mw + mx]) sheet[f.Index(x, y)] = 1;
        }
    }
    // Grown by 4 pixels at 1080 lines, so the soft antialiased rim isn't counted as stray.
    const Bits near = Dilate(sheet, w, h, f.Px(4));
    double count = 0, largest = 0;
    for (size_t i = 0; i < near.size(); ++i) {
        const uint8_t a = f.photo.pixels[4 * i + 3];
        if (near[i] || a == 0) continue;
        count += 1;
        largest = std::max(largest, static_cast<double>(a));
    }
    out->push_back({"out_n", count});
    out->push_back({"out_max", largest});
}

// Figures for the paper texture, which has three bytes per pixel and no mask.
void PaperFigures(const Raster& jpeg, Figures* out) {
    const int w = jpeg.width, h = jpeg.height;
    Field lum(w, h);
    double sum = 0.0, sum2 = 0.0;
    for (size_t i = 0; i < lum.v.size(); ++i) {
        const uint8_t* p = jpeg.pixels.data() + 3 * i;
        lum.v[i] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        sum += lum.v[i];
        sum2 += static_cast<double>(lum.v[i]) * lum.v[i];
    }
    const double n = static_cast<double>(lum.v.size());
    out->push_back({"mean", sum / n});
    // For an almost even picture rounding can push the variance just below zero, and the root
    // would then be NaN.
    out->push_back({"std", std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)))});
    // Ends as the largest power of two that fits the shorter side: 1080 gives 1024.
    int crop = 1;
    while (crop * 2 <= std::min(w, h)) crop *= 2;
    // A power law holds across the range: the two halves (in octaves) are fitted apart too.
    const std::vector<double> power = PowerSpectrum(lum, crop);
    out->push_back({"beta", SpectrumSlope(power, crop, 4.0, 512.0)});
    // 45 is close to the geometric middle of 4 and 512, the root of 2048, so each half spans about
    // 3.5 octaves.
    out->push_back({"beta_fine", SpectrumSlope(power, crop, 4.0, 45.0)});
    out->push_back({"beta_coarse", SpectrumSlope(power, crop, 45.0, 512.0)});

    // The mask of ones leaves no pixel out. The light blur keeps single-pixel noise from ruling
    // the gradients below.
    const Field smooth = MaskedGaussian(lum, Bits(lum.v.size(), 1), 1.0f);
    double jxx = 0, jyy = 0, jxy = 0;
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const double gx = 0.5 * (smooth.at(x + 1, y) - smooth.at(x - 1, y));
            const double gy = 0.5 * (smooth.at(x, y + 1) - smooth.at(x, y - 1));
            jxx += gx * gx;
            jyy += gy * gy;
            jxy += gx * gy;
        }
    }
    // The eigenvalues of the summed gradient tensor are half + root and half - root. With jxx = 3,
    // jyy = 1 and jxy = 0 they are 3 and 1, so aniso is 3; a texture without a preferred direction
    // gives about 1.
    const double half = 0.5 * (jxx + jyy), root = std::sqrt(0.25 * (jxx - jyy) * (jxx - jyy) + jxy * jxy);
    // The smaller eigenvalue is zero for a flat picture or perfect stripes, and there is no ratio
    // then.
    out->push_back({"aniso", half - root > 0.0 ? (half + root) / (half - root) : kNan});

    double edge = 0, inner = 0;
    size_t edgeN = 0, innerN = 0;
    // JPEG codes blocks of 8 by 8 pixels, so a step between positions 7 and 8 crosses a block
    // border and one between 8 and 9 doesn't. Border steps averaging 1.2 against 1.0 elsewhere
    // give 1.2; near 1 no block grid shows.
    auto step = [&](float a, float b, int position) {
        const double d = std::fabs(static_cast<double>(a) - b);
        if (position % 8 == 0) {
            edge += d;
            ++edgeN;
        } else {
            inner += d;
            ++innerN;
        }
    };
    for (int y = 0; y < h; ++y)
        for (int x = 1; x < w; ++x) step(lum.at(x, y), lum.at(x - 1, y), x);
    for (int y = 1; y < h; ++y)
        for (int x = 0; x < w; ++x) step(lum.at(x, y), lum.at(x, y - 1), y);
    out->push_back(
        {"block8",
         inner > 0.0 ? (edge / static_cast<double>(edgeN)) / (inner / static_cast<double>(innerN)) : kNan});
}

// One picture's line of output. The name is set before reading, so a failure can be reported by
// name, and ok only once every figure is in.
struct Result {
    std::string picture;
    Figures figures;
    bool ok = false;
};

void PrintTable(const std::vector<Result>& results) {
    // One header per kind of picture, since frames and the texture have other figures.
    std::string header;
    for (const Result& r : results) {
        std::string names;
        for (const auto& fig : r.figures) names += fig.first + " ";
        // The joined names serve as the key: a new header is printed whenever they differ from the
        // last row's.
        if (names != header) {
            header = names;
            std::printf("\n%-34s", "picture");
            for (const auto& fig : r.figures) std::printf(" %13s", fig.first.c_str());
            std::printf("\n");
        }
        std::printf("%-34s", r.picture.c_str());
        for (const auto& fig : r.figures) std::printf(" %13.4g", fig.second);
        std::printf("\n");
    }
}

}  // namespace

// Measures every sheet frame and the texture in dir. Returns 0 when all could be read and 1
// otherwise, but prints what was measured either way.
int RunMeasure(const std::string& dir, bool tsv, int threads) {
    std::vector<PictureJob> frames;
    PictureJob paper{};
    for (const PictureJob& job : BuildInventory()) {
        if (job.kind == JobKind::SheetFrame) frames.push_back(job);
        if (job.kind == JobKind::PaperTexture) paper = job;
    }
    // Slot 0 is the texture and slot i is frames[i - 1]. Sized before the threads start and never
    // resized, so each worker writes its own slot without a lock.
    std::vector<Result> results(frames.size() + 1);
    std::atomic<size_t> next{0};
    // The part before the first slash, which tells the two sequences apart.
    auto folder = [](const PictureJob& j) { return j.photo.path.substr(0, j.photo.path.find('/')); };
    auto work = [&]() {
        for (size_t i = next++; i < results.size(); i = next++) {
            Result& r = results[i];
            if (i == 0) {
                r.picture = paper.photo.path;
                Raster jpeg;
                r.ok = DecodeJpegFile(dir + "/" + paper.photo.path, &jpeg);
                if (r.ok) PaperFigures(jpeg, &r.figures);
                continue;
            }
            const PictureJob& job = frames[i - 1];
            r.picture = job.photo.path;
            Frame f;
            if (!LoadFrame(dir, job, &f)) continue;
            ToneFigures(f, &r.figures);
            DetailFigures(f, &r.figures);
            CreaseFigures(f, &r.figures);
            ThinLineFigures(f, &r.figures);
            // The next frame of the sequence, or for the last the one before.
            const PictureJob* neighbour = nullptr;
            // This job is frames[i - 1], so frames[i] follows it and frames[i - 2] comes before
            // it. This relies on the inventory listing each sequence in one piece and in number
            // order.
            if (i < frames.size() && folder(frames[i]) == folder(job))
                neighbour = &frames[i];
            else if (i >= 2 && folder(frames[i - 2]) == folder(job))
                neighbour = &frames[i - 2];
            double corr = kNan;
            if (neighbour != nullptr) {
                Frame g;
                // An unreadable neighbour fails this frame as well, since its correlation can't be
                // had.
                if (!LoadFrame(dir, *neighbour, &g)) continue;
                corr = NeighbourCorrelation(f, g);
            }
            // Pushed even when NaN, so every fully measured frame has the same columns.
            r.figures.push_back({"corr", corr});
            AlphaFigures(f, &r.figures);
            r.ok = true;
        }
    };
    std::vector<std::thread> pool;
    // The calling thread takes a share too, so a count of 1 or less starts no thread and still
    // does all the work.
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();

    bool ok = true;
    // Reported after the join and in slot order, so the messages don't depend on which thread
    // finished first.
    for (const Result& r : results) {
        if (!r.ok) {
            std::fprintf(stderr, "picgen: cannot read %s\n", r.picture.c_str());
            ok = false;
        }
    }
    if (tsv) {
        // Long form, one figure to a line and no header, while the table puts a picture's figures
        // on one row.
        for (const Result& r : results)
            for (const auto& fig : r.figures)
                std::printf("%s\t%s\t%.6g\n", r.picture.c_str(), fig.first.c_str(), fig.second);
    } else {
        PrintTable(results);
    }
    return ok ? 0 : 1;
}

}  // namespace picgen
