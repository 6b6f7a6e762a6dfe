// Image operations behind the measuring mode: binary morphology, masked Gaussian blur,
// windowed statistics and a power spectrum. Plain and unoptimised beyond separability:
// they run on demand, never in the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picgen {

// A float picture, rows packed, top row first.
struct Field {
    int width = 0;
    int height = 0;
    std::vector<float> v;

    Field() = default;
    Field(int w, int h) : width(w), height(h), v(static_cast<size_t>(w) * h, 0.0f) {}
    float& at(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
    float at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

using Bits = std::vector<uint8_t>;  // one byte a pixel, 0 or 1

// Square structuring element of radius r (Chebyshev distance). Outside the picture
// counts as unset, so erosion also eats r pixels from the picture's border.
Bits Dilate(const Bits& in, int width, int height, int r);
Bits Erode(const Bits& in, int width, int height, int r);

// Gaussian blur of f over the pixels where weight is set, normalised by the blurred
// weight: the unset pixels neither darken nor lighten their neighbours. Where no set
// pixel is in reach the result is 0. The kernel is cut at 3 sigma.
Field MaskedGaussian(const Field& f, const Bits& weight, float sigma);

// Ridge and valley response of a (smoothed) field where `where` is set, 0 elsewhere and
// on the picture's border: the eigenvalue of the Hessian of largest magnitude (negative
// on a light line, positive on a dark one, in levels per px^2) and the angle of its
// eigenvector, the direction across the line (radians).
void LineResponse(const Field& f, const Bits& where, Field* strength, Field* angle);

// Thin lines: pixels of f darker (or lighter) by at least `contrast` than both points
// `reach` px away on either side across some direction (8 directions, bilinear), while
// along that direction they are not (a line, not a dot), in a line no more than maxWidth
// px wide (the pixels across it that stand out by half as much). A thin line beside one
// of the other sign within `reach` + 1 px across is a lit and dark pair, the edge of a
// crease, and is not thin-line. Returns -1 (dark), 1 (light) or 0 per pixel; the
// picture's border of reach + 2 px is 0.
std::vector<int8_t> ThinLines(const Field& f, float reach, float contrast, int maxWidth);

// Mean, over the pixels where `where` is set, of the standard deviation of f in the
// (2r + 1)-square window centred there. Windows reaching outside the picture are skipped.
double MeanLocalStd(const Field& f, const Bits& where, int r);

// Power spectrum of the central n x n crop of f (n a power of two, at most the smaller
// side), its mean taken out and a Hann window applied; n x n values, zero frequency first.
std::vector<double> PowerSpectrum(const Field& f, int n);

// Slope of that spectrum, radially averaged on 20 log-spaced bins between the wavelengths
// minWavelength and maxWavelength (pixels), fitted as P(k) ~ k^-beta. Returns beta.
double SpectrumSlope(const std::vector<double>& power, int n, double minWavelength, double maxWavelength);

}  // namespace picgen
