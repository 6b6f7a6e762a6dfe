/*
 * Turns luminance fields and pixel masks into the raw material for paper figures: grown or shrunk
 * masks, blurs that ignore masked-out pixels, crease and thin-line responses, local contrast and a
 * spectral slope. The functions share no state, and each works on row-major arrays where pixel (x,
 * y) sits at y * width + x. Masks and blurs come from one-dimensional passes run over rows and
 * then columns. For the slope, PowerSpectrum comes first and its array goes to SpectrumSlope with
 * the same n.
 */
#include "measure_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fft.h"

namespace picgen {

namespace {

// One pass of a running-count window along lines of the picture: `keep` decides from the
// count of set pixels in the window (outside counting as unset) whether the result is set.
template <typename Keep>
Bits WindowPass(const Bits& src, int lines, int length, size_t lineStep, size_t step, int r, Keep keep) {
    Bits dst(src.size(), 0);
    for (int line = 0; line < lines; ++line) {
        const size_t base = static_cast<size_t>(line) * lineStep;
        int count = 0;
        // Primes the count with the first r pixels, so that adding pixel i + r completes the
        // window at i = 0. With r = 2, pixels 0 and 1 are counted here, pixel 2 enters at i = 0,
        // and pixel 0 leaves at i = 3. The cost per pixel therefore does not grow with r.
        for (int k = 0; k < std::min(r, length); ++k) count += src[base + static_cast<size_t>(k) * step];
        for (int i = 0; i < length; ++i) {
            if (i + r < length) count += src[base + static_cast<size_t>(i + r) * step];
            if (i - r - 1 >= 0) count -= src[base + static_cast<size_t>(i - r - 1) * step];
            dst[base + static_cast<size_t>(i) * step] = keep(count) ? 1 : 0;
        }
    }
    return dst;
}

// Two line passes equal one square window only because the tests used are "any set" and "all set".
// A test such as a majority would give a different result when split into rows and columns.
template <typename Keep>
Bits SquareFilter(const Bits& in, int w, int h, int r, Keep keep) {
    const Bits rows = WindowPass(in, h, w, static_cast<size_t>(w), 1, r, keep);
    return WindowPass(rows, w, h, 1, static_cast<size_t>(w), r, keep);
}

std::vector<float> Kernel(float sigma) {
    // Cuts the Gaussian at three sigma, where little weight is left: sigma 2.25 gives r = 7 and 15
    // taps. Sigma must be above zero, since it divides below.
    const int r = std::max(1, static_cast<int>(std::ceil(3.0f * sigma)));
    std::vector<float> k(static_cast<size_t>(2 * r + 1));
    float sum = 0.0f;
    for (int i = -r; i <= r; ++i) {
        const float x = static_cast<float>(i) / sigma;
        k[static_cast<size_t>(i + r)] = std::exp(-0.5f * x * x);
        sum += k[static_cast<size_t>(i + r)];
    }
    // Weights summing to 1 keep a flat area at its own level wherever the kernel fits inside the
    // picture.
    for (float& x : k) x /= sum;
    return k;
}

// Separable convolution with zero outside the picture.
Field Convolve(const Field& f, const std::vector<float>& k) {
    const int r = static_cast<int>(k.size() / 2);
    Field tmp(f.width, f.height), out(f.width, f.height);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            float s = 0.0f;
            // Clipping the range stands for the zeros outside, so sums near the border come out
            // too low. MaskedGaussian cancels this by dividing by a weight blurred in the same
            // way.
            const int lo = std::max(-r, -x), hi = std::min(r, f.width - 1 - x);
            for (int i = lo; i <= hi; ++i) s += k[static_cast<size_t>(i + r)] * f.at(x + i, y);
            tmp.at(x, y) = s;
        }
    }
    for (int y = 0; y < f.height; ++y) {
        const int lo = std::max(-r, -y), hi = std::min(r, f.height - 1 - y);
        for (int x = 0; x < f.width; ++x) {
            float s = 0.0f;
            for (int i = lo; i <= hi; ++i) s += k[static_cast<size_t>(i + r)] * tmp.at(x, y + i);
            out.at(x, y) = s;
        }
    }
    return out;
}

}  // namespace

Bits Dilate(const Bits& in, int width, int height, int r) {
    return SquareFilter(in, width, height, r, [](int count) { return count > 0; });
}

// Pixels closer than r to the picture's border are always cleared, because the outside counts as
// unset and their window cannot reach the full 2r + 1.
Bits Erode(const Bits& in, int width, int height, int r) {
    const int full = 2 * r + 1;
    return SquareFilter(in, width, height, r, [full](int count) { return count == full; });
}

// Blurs value times weight and weight alone, then divides the two, so masked-out pixels have no
// influence. Where half the kernel lies on paper of level 200, the sums are 100 and 0.5 and the
// result is 200 again.
Field MaskedGaussian(const Field& f, const Bits& weight, float sigma) {
    Field fw(f.width, f.height), w(f.width, f.height);
    for (size_t i = 0; i < f.v.size(); ++i) {
        w.v[i] = weight[i] ? 1.0f : 0.0f;
        fw.v[i] = weight[i] ? f.v[i] : 0.0f;
    }
    const std::vector<float> k = Kernel(sigma);
    Field num = Convolve(fw, k);
    const Field den = Convolve(w, k);
    // Unweighted pixels within reach of weighted ones get a value too; those with practically no
    // weight around them get 0 instead of a division by almost nothing.
    for (size_t i = 0; i < num.v.size(); ++i) num.v[i] = den.v[i] > 1e-6f ? num.v[i] / den.v[i] : 0.0f;
    return num;
}

// Stores the signed eigenvalue of largest magnitude of the 2 x 2 Hessian, and the direction of its
// eigenvector, which points across the line. Positive means a dark valley, negative a bright
// ridge. The outermost pixels are skipped because the differences need all eight neighbours.
void LineResponse(const Field& s, const Bits& where, Field* strength, Field* angle) {
    const int w = s.width, h = s.height;
    *strength = Field(w, h);
    *angle = Field(w, h);
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            if (!where[static_cast<size_t>(y) * w + x]) continue;
            const float xx = s.at(x + 1, y) - 2.0f * s.at(x, y) + s.at(x - 1, y);
            const float yy = s.at(x, y + 1) - 2.0f * s.at(x, y) + s.at(x, y - 1);
            const float xy =
                0.25f * (s.at(x + 1, y + 1) - s.at(x - 1, y + 1) - s.at(x + 1, y - 1) + s.at(x - 1, y - 1));
            const float half = 0.5f * (xx + yy);
            const float root = std::sqrt(0.25f * (xx - yy) * (xx - yy) + xy * xy);
            const bool larger = std::fabs(half + root) >= std::fabs(half - root);
            strength->at(x, y) = larger ? half + root : half - root;
            // The arctangent gives the axis of half + root; the other eigenvalue's axis is a
            // quarter turn away. A bright vertical line with xx = -2 and yy = xy = 0 has
            // eigenvalues 0 and -2, so the second is taken and the angle becomes pi, along x.
            angle->at(x, y) = 0.5f * std::atan2(2.0f * xy, xx - yy) + (larger ? 0.0f : 1.5707963f);
        }
    }
}

std::vector<int8_t> ThinLines(const Field& f, float reach, float contrast, int maxWidth) {
    // The border keeps the bilinear samples, which also read the next column and row, inside the
    // picture. This holds for maxWidth up to ceil(reach) + 1.
    const int w = f.width, h = f.height, border = static_cast<int>(std::ceil(reach)) + 2;
    // Eight directions over half a turn, 22.5 degrees apart, are enough because both sides are
    // sampled. The number must be even so that k + 4 is the exact perpendicular.
    constexpr int kDirections = 8;
    float cx[kDirections], cy[kDirections];
    for (int k = 0; k < kDirections; ++k) {
        cx[k] = std::cos(3.14159265f * static_cast<float>(k) / kDirections);
        cy[k] = std::sin(3.14159265f * static_cast<float>(k) / kDirections);
    }
    auto sample = [&](float x, float y) {
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
        const float top = f.at(ix, iy) + (f.at(ix + 1, iy) - f.at(ix, iy)) * fx;
        const float bottom = f.at(ix, iy + 1) + (f.at(ix + 1, iy + 1) - f.at(ix, iy + 1)) * fx;
        return top + (bottom - top) * fy;
    };
    // Per pixel the strongest signed line response and the direction across it.
    std::vector<float> response(f.v.size(), 0.0f);
    std::vector<int8_t> across(f.v.size(), 0);
    for (int y = border; y < h - border; ++y) {
        for (int x = border; x < w - border; ++x) {
            const float c = f.at(x, y);
            float dark[kDirections], light[kDirections];
            for (int k = 0; k < kDirections; ++k) {
                const float dx = cx[k] * reach, dy = cy[k] * reach;
                const float a = sample(static_cast<float>(x) + dx, static_cast<float>(y) + dy);
                const float b = sample(static_cast<float>(x) - dx, static_cast<float>(y) - dy);
                // Taking the nearer of the two sides makes a plain step edge score nothing: with
                // sides 200 and 100 around a centre of 100, the result is 0.
                dark[k] = std::min(a, b) - c;
                light[k] = c - std::max(a, b);
            }
            float best = 0.0f;  // > 0 a dark line, < 0 a light one
            int dir = 0;
            for (int k = 0; k < kDirections; ++k) {
                // Along the line (the perpendicular direction) the pixel stands out much less.
                const int along = (k + kDirections / 2) % kDirections;
                // The perpendicular test rejects dots: a speck 20 levels darker than everything
                // around it scores 20 along as well as across, while a line scores near 0 along
                // itself.
                if (dark[k] > std::fabs(best) && dark[along] < 0.5f * dark[k]) {
                    best = dark[k];
                    dir = k;
                }
                if (light[k] > std::fabs(best) && light[along] < 0.5f * light[k]) {
                    best = -light[k];
                    dir = k;
                }
            }
            const size_t i = static_cast<size_t>(y) * w + x;
            response[i] = best;
            across[i] = static_cast<int8_t>(dir);
        }
    }
    // A second pass is needed because the pairing test looks at responses on both sides, including
    // pixels that the first pass reaches later.
    std::vector<int8_t> out(f.v.size(), 0);
    const int pair = static_cast<int>(std::ceil(reach)) + 1;
    for (int y = border; y < h - border; ++y) {
        for (int x = border; x < w - border; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const float r = response[i];
            if (std::fabs(r) < contrast) continue;
            const int k = across[i];
            // Its width: the run of pixels across it that stand out by half as much.
            int width = 1;
            for (const int side : {-1, 1}) {
                for (int d = 1; d <= maxWidth; ++d) {
                    const float v = sample(static_cast<float>(x) + cx[k] * static_cast<float>(side * d),
                                           static_cast<float>(y) + cy[k] * static_cast<float>(side * d));
                    const float c = f.at(x, y);
                    // For a dark line with r = 20, a neighbour up to 10 levels lighter than the
                    // centre still belongs to the line. A line three pixels wide thus reaches
                    // width 3 and is dropped when maxWidth is 2.
                    if (r > 0.0f ? v - c > 0.5f * r : c - v > -0.5f * r) break;
                    ++width;
                }
            }
            if (width > maxWidth) continue;
            bool paired = false;
            for (int d = -pair; d <= pair && !paired; ++d) {
                const int nx = x + static_cast<int>(std::lround(cx[k] * static_cast<float>(d)));
                const int ny = y + static_cast<int>(std::lround(cy[k] * static_cast<float>(d)));
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const float o = response[static_cast<size_t>(ny) * w + nx];
                // A zero response counts as light in the sign test, so the strength test is what
                // rules it out, given a contrast above zero. With contrast 10, an opposite
                // response of 5 is enough to drop the pixel.
                paired = (r > 0.0f) != (o > 0.0f) && std::fabs(o) >= 0.5f * contrast;
            }
            // The sign flips here: a positive response is a dark line, but the result marks dark
            // as -1 and light as 1.
            if (!paired) out[i] = r > 0.0f ? -1 : 1;
        }
    }
    return out;
}

// Averages the standard deviation over the whole window around each chosen pixel, whether or not
// its neighbours are in where. The caller has to erode the mask by at least r to keep foreign
// pixels out.
double MeanLocalStd(const Field& f, const Bits& where, int r) {
    const int w = f.width, h = f.height;
    // Integral images, in double: a 2400 x 1350 sum of squares overflows float precision.
    std::vector<double> s((static_cast<size_t>(w) + 1) * (h + 1), 0.0), s2(s.size(), 0.0);
    auto idx = [w](int x, int y) { return static_cast<size_t>(y) * (w + 1) + x; };
    for (int y = 0; y < h; ++y) {
        double row = 0.0, row2 = 0.0;
        for (int x = 0; x < w; ++x) {
            const double v = f.at(x, y);
            row += v;
            row2 += v * v;
            s[idx(x + 1, y + 1)] = s[idx(x + 1, y)] + row;
            s2[idx(x + 1, y + 1)] = s2[idx(x + 1, y)] + row2;
        }
    }
    const double n = static_cast<double>((2 * r + 1) * (2 * r + 1));
    double total = 0.0;
    size_t count = 0;
    for (int y = r; y < h - r; ++y) {
        for (int x = r; x < w - r; ++x) {
            if (!where[static_cast<size_t>(y) * w + x]) continue;
            const int x0 = x - r, x1 = x + r + 1, y0 = y - r, y1 = y + r + 1;
            // Four corner reads give the window's sum at any r; the extra zero row and column make
            // this work at x0 = 0 or y0 = 0.
            const double sum = s[idx(x1, y1)] - s[idx(x0, y1)] - s[idx(x1, y0)] + s[idx(x0, y0)];
            const double sum2 = s2[idx(x1, y1)] - s2[idx(x0, y1)] - s2[idx(x1, y0)] + s2[idx(x0, y0)];
            const double mean = sum / n;
            // Mean square minus squared mean: a 3 x 3 window with columns 100, 100 and 130 gives
            // 12300 - 12100 = 200, so about 14.1. In flat areas rounding can push the difference
            // slightly below zero, which the square root would turn into NaN.
            total += std::sqrt(std::max(0.0, sum2 / n - mean * mean));
            ++count;
        }
    }
    return count > 0 ? total / static_cast<double>(count) : 0.0;
}

// The crop must fit, so n may not exceed the width or height.
std::vector<double> PowerSpectrum(const Field& f, int n) {
    const int x0 = (f.width - n) / 2, y0 = (f.height - n) / 2;
    double mean = 0.0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) mean += f.at(x0 + x, y0 + y);
    // The mean goes before windowing; otherwise the window's own shape, scaled by the mean, would
    // add power at the lowest frequencies.
    mean /= static_cast<double>(n) * n;
    std::vector<double> hann(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        hann[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * i / n);
    std::vector<Complex> a(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            a[static_cast<size_t>(y) * n + x] =
                (f.at(x0 + x, y0 + y) - mean) * hann[static_cast<size_t>(x)] * hann[static_cast<size_t>(y)];
    Fft2(&a, n, false);
    std::vector<double> power(a.size());
    // The power is left unscaled, which moves the fitted line up or down but not its slope.
    for (size_t i = 0; i < a.size(); ++i) power[i] = std::norm(a[i]);
    return power;
}

double SpectrumSlope(const std::vector<double>& power, int n, double minWavelength, double maxWavelength) {
    constexpr int kBins = 20;
    std::vector<double> binPower(kBins, 0.0), binLogK(kBins, 0.0);
    std::vector<int> binCount(kBins, 0);
    // A wavelength of L px is n / L cycles across the crop: for n = 1024, wavelengths 512 to 4
    // become k = 2 to 256.
    const double kMin = std::log(static_cast<double>(n) / maxWavelength);
    const double kMax = std::log(static_cast<double>(n) / minWavelength);
    for (int y = 0; y < n; ++y) {
        // Indices above n / 2 hold negative frequencies: with n = 1024, index 1023 is -1.
        const int ky = y <= n / 2 ? y : y - n;
        for (int x = 0; x < n; ++x) {
            const int kx = x <= n / 2 ? x : x - n;
            const double k = std::sqrt(static_cast<double>(kx) * kx + static_cast<double>(ky) * ky);
            if (k <= 0.0) continue;
            const double lk = std::log(k);
            if (lk < kMin || lk > kMax) continue;
            // The upper limit itself computes to bin 20 and is put into the last one. With k from
            // 2 to 256, k = 16 gives 3 / 7 * 20 = 8.57, so bin 8.
            const int bin = std::min(kBins - 1, static_cast<int>((lk - kMin) / (kMax - kMin) * kBins));
            binPower[static_cast<size_t>(bin)] += power[static_cast<size_t>(y) * n + x];
            binLogK[static_cast<size_t>(bin)] += lk;
            ++binCount[static_cast<size_t>(bin)];
        }
    }
    // Least squares of log power on log frequency over the bins that hold any frequency.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int m = 0;
    for (int b = 0; b < kBins; ++b) {
        // Narrow bins at low k can be empty: for n = 1024 and 45-512 px, the second bin spans
        // about 2.26 to 2.55, where no grid frequency falls.
        if (binCount[static_cast<size_t>(b)] == 0) continue;
        // The mean log k of the frequencies actually present is used, since the few in a low bin
        // may lie far from its centre. Each bin then weighs the same in the fit, however many it
        // holds.
        const double lx = binLogK[static_cast<size_t>(b)] / binCount[static_cast<size_t>(b)];
        const double ly =
            std::log(binPower[static_cast<size_t>(b)] / binCount[static_cast<size_t>(b)] + 1e-30);
        sx += lx;
        sy += ly;
        sxx += lx * lx;
        sxy += lx * ly;
        ++m;
    }
    const double denom = m * sxx - sx * sx;
    // The sign is turned so that falling power gives a positive result: power like k^-2 returns 2.
    // With fewer than two filled bins no line is defined and the result is 0.
    return denom > 0.0 ? -(m * sxy - sx * sy) / denom : 0.0;
}

}  // namespace picgen
