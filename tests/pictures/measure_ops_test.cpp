// The measuring mode's image operations on small pictures whose answers are known.
#include "measure_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fft.h"

namespace {

using picgen::Bits;
using picgen::Field;

Bits Rectangle(int w, int h, int x0, int y0, int x1, int y1) {
    Bits b(static_cast<size_t>(w) * h, 0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) b[static_cast<size_t>(y) * w + x] = 1;
    return b;
}

TEST(MeasureOps, ErosionAndDilationAreSquaresThatTreatTheOutsideAsUnset) {
    struct Case {
        Bits in;
        int r;
        bool erode;
        Bits want;
    };
    const Case cases[] = {
        {Rectangle(20, 20, 3, 4, 12, 11), 2, true, Rectangle(20, 20, 5, 6, 10, 9)},
        {Rectangle(20, 20, 0, 0, 20, 8), 1, true, Rectangle(20, 20, 1, 1, 19, 7)},  // the border erodes too
        {Rectangle(20, 20, 3, 4, 5, 6), 2, true, Rectangle(20, 20, 0, 0, 0, 0)},
        {Rectangle(20, 20, 7, 7, 8, 8), 1, false, Rectangle(20, 20, 6, 6, 9, 9)},
        {Rectangle(20, 20, 0, 18, 2, 20), 3, false, Rectangle(20, 20, 0, 15, 5, 20)},
    };
    for (const Case& c : cases) {
        const Bits got = c.erode ? picgen::Erode(c.in, 20, 20, c.r) : picgen::Dilate(c.in, 20, 20, c.r);
        EXPECT_EQ(got, c.want) << (c.erode ? "erode " : "dilate ") << c.r;
    }
}

TEST(MeasureOps, MaskedBlurIgnoresUnsetPixels) {
    Field f(40, 30);
    const Bits inside = Rectangle(40, 30, 10, 8, 30, 22);
    for (size_t i = 0; i < f.v.size(); ++i) f.v[i] = inside[i] ? 180.0f : 0.0f;
    const Field g = picgen::MaskedGaussian(f, inside, 3.0f);
    for (int y = 8; y < 22; ++y)
        for (int x = 10; x < 30; ++x) ASSERT_NEAR(g.at(x, y), 180.0f, 1e-3f) << x << "," << y;
}

TEST(MeasureOps, LocalStdOfStripes) {
    // Columns alternating 0 and 10: every 3 x 3 window holds one column of one value and
    // two of the other, a standard deviation of 10 sqrt(2) / 3.
    Field f(16, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) f.at(x, y) = (x % 2) * 10.0f;
    EXPECT_NEAR(picgen::MeanLocalStd(f, Bits(f.v.size(), 1), 1), 10.0 * std::sqrt(2.0) / 3.0, 1e-9);
    // A flat field has none, and windows off the picture are not counted.
    Field flat(16, 12);
    EXPECT_EQ(picgen::MeanLocalStd(flat, Bits(flat.v.size(), 1), 2), 0.0);
}

// Noise with a chosen power law, made in the frequency domain: the fit must find it.
TEST(MeasureOps, SpectrumSlopeFindsTheLawOfSynthesisedNoise) {
    const int n = 256;
    for (double beta : {0.0, 1.0, 2.0, 3.0}) {
        std::vector<picgen::Complex> a(static_cast<size_t>(n) * n);
        uint32_t state = 12345u;
        for (picgen::Complex& c : a) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        }
        picgen::Fft2(&a, n, false);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const double kx = x <= n / 2 ? x : x - n, ky = y <= n / 2 ? y : y - n;
                const double k = std::sqrt(kx * kx + ky * ky);
                a[static_cast<size_t>(y) * n + x] *= k > 0 ? std::pow(k, -beta / 2.0) : 0.0;
            }
        }
        picgen::Fft2(&a, n, true);
        Field f(n, n);
        for (size_t i = 0; i < f.v.size(); ++i) f.v[i] = static_cast<float>(a[i].real());
        const std::vector<double> power = picgen::PowerSpectrum(f, n);
        EXPECT_NEAR(picgen::SpectrumSlope(power, n, 4.0, 64.0), beta, 0.15) << beta;
    }
}

// Vertical features on a flat 150 field: which of them are isolated thin lines.
TEST(MeasureOps, ThinLinesFindsHairlinesButNotEdgesBandsOrCreasePairs) {
    struct Case {
        const char* what;
        std::vector<float> columns;  // offsets from the field at columns 20, 21, ...
        int want;                    // sign expected at column 20 (or anywhere, when 0)
    };
    const Case cases[] = {
        {"1 px dark line", {-30}, -1},
        {"2 px light line", {25, 25}, 1},
        {"faint 1 px line", {-6}, 0},
        {"3 px dark line", {-30, -30, -30}, 0},
        {"7 px dark band", {-30, -30, -30, -30, -30, -30, -30}, 0},
        {"step edge", {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}, 0},
        {"lit and dark pair of a crease", {-30, 30}, 0},
    };
    for (const Case& c : cases) {
        Field f(48, 24);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 48; ++x) {
                const size_t k = static_cast<size_t>(x - 20);
                f.at(x, y) = 150.0f + (x >= 20 && k < c.columns.size() ? c.columns[k] : 0.0f);
            }
        }
        const std::vector<int8_t> thin = picgen::ThinLines(f, 2.0f, 10.0f, 2);
        int found = 0;
        for (int y = 4; y < 20; ++y)
            for (int x = 4; x < 44; ++x) found += thin[static_cast<size_t>(y) * 48 + x] != 0;
        if (c.want == 0) {
            EXPECT_EQ(found, 0) << c.what;
        } else {
            EXPECT_EQ(thin[static_cast<size_t>(12) * 48 + 20], c.want) << c.what;
        }
    }
    // A dot stands out in every direction: not a line.
    Field dot(24, 24);
    for (float& v : dot.v) v = 150.0f;
    dot.at(12, 12) = 100.0f;
    const std::vector<int8_t> thin = picgen::ThinLines(dot, 2.0f, 10.0f, 2);
    EXPECT_EQ(thin[static_cast<size_t>(12) * 24 + 12], 0);
}

}  // namespace
