/*
 * Transforms by reordering the input into bit-reversed order and then merging ever longer blocks
 * in place. Fft2 applies this to the rows and then to the columns through one scratch line.
 * Neither direction scales, so a forward and inverse pair multiplies the data by n, or by n * n in
 * Fft2.
 */
#include "fft.h"

#include <cmath>
#include <utility>

namespace picgen {

void Fft(std::vector<Complex>* a, bool inverse) {
    const size_t n = a->size();
    // j counts in reversed bits, carrying from the top bit down: for n = 8 it runs 4, 2, 6, 1 as i
    // runs 1 to 4. Swapping only when i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap((*a)[i], (*a)[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * 3.14159265358979323846 / static_cast<double>(len);
        for (size_t j = 0; j < len / 2; ++j) {
            // Twiddles computed directly rather than by repeated products, which drift.
            const Complex w(std::cos(angle * static_cast<double>(j)),
                            std::sin(angle * static_cast<double>(j)));
            for (size_t i = 0; i < n; i += len) {
                const Complex u = (*a)[i + j], v = (*a)[i + j + len / 2] * w;
                (*a)[i + j] = u + v;
                (*a)[i + j + len / 2] = u - v;
            }
        }
    }
}

void Fft2(std::vector<Complex>* a, int n, bool inverse) {
    const size_t size = static_cast<size_t>(n);
    std::vector<Complex> line(size);
    for (size_t y = 0; y < size; ++y) {
        std::copy(a->begin() + static_cast<ptrdiff_t>(y * size),
                  a->begin() + static_cast<ptrdiff_t>((y + 1) * size), line.begin());
        Fft(&line, inverse);
        std::copy(line.begin(), line.end(), a->begin() + static_cast<ptrdiff_t>(y * size));
    }
    for (size_t x = 0; x < size; ++x) {
        // Column values lie n apart, so they are gathered into the contiguous line that Fft needs.
        for (size_t y = 0; y < size; ++y) line[y] = (*a)[y * size + x];
        Fft(&line, inverse);
        for (size_t y = 0; y < size; ++y) (*a)[y * size + x] = line[y];
    }
}

}  // namespace picgen
