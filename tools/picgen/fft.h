// A plain radix-2 fast Fourier transform, for the paper texture's power-law mottle and
// for measuring spectra.
#pragma once

#include <complex>
#include <vector>

namespace picgen {

using Complex = std::complex<double>;

// In place, unnormalised; the inverse runs with the conjugate twiddles. The size must be
// a power of two.
void Fft(std::vector<Complex>* a, bool inverse);

// In place over a square n x n array, rows packed; n a power of two.
void Fft2(std::vector<Complex>* a, int n, bool inverse);

}  // namespace picgen
