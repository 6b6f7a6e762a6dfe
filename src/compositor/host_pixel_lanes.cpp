// The lanes of HostPixels8, HostPixels16 and HostPixelsFloat, compiled once per instruction set
// (PW_ROW_MAP_NS names the copy); like row_map_lanes.cpp it calls nothing inline from other headers but
// lanes.h.
#include <cstdint>

#include "compositor/host_pixels.h"
#include "compositor/lanes.h"

#if defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace PW_ROW_MAP_NS {

namespace {

static_assert(sizeof(RGBA) == 4 * sizeof(float), "colours are four packed floats");

typedef uint32_t Vu __attribute__((vector_size(4 * kLanes)));

PW_LANE Vu Unsigned(Vi v) {
    return reinterpret_cast<Vu>(v);
}

struct Colours {
    Vf r, g, b, a;
};

// The channels of in[0 .. kLanes - 1], one vector each.
PW_LANE Colours LoadColours(const RGBA* in) {
    const float* f = &in[0].r;
    Colours c;
#if defined(__AVX512F__) && PW_ROW_MAP_LANES == 16
    const __m512 v0 = _mm512_loadu_ps(f);
    const __m512 v1 = _mm512_loadu_ps(f + 16);
    const __m512 v2 = _mm512_loadu_ps(f + 32);
    const __m512 v3 = _mm512_loadu_ps(f + 48);
    // Red and green, then blue and opacity, of eight pixels at a time.
    const __m512i rg = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    const __m512i ba = _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
    const __m512 rg0 = _mm512_permutex2var_ps(v0, rg, v1);
    const __m512 ba0 = _mm512_permutex2var_ps(v0, ba, v1);
    const __m512 rg1 = _mm512_permutex2var_ps(v2, rg, v3);
    const __m512 ba1 = _mm512_permutex2var_ps(v2, ba, v3);
    const __m512i low = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const __m512i high = _mm512_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    c.r = reinterpret_cast<Vf>(_mm512_permutex2var_ps(rg0, low, rg1));
    c.g = reinterpret_cast<Vf>(_mm512_permutex2var_ps(rg0, high, rg1));
    c.b = reinterpret_cast<Vf>(_mm512_permutex2var_ps(ba0, low, ba1));
    c.a = reinterpret_cast<Vf>(_mm512_permutex2var_ps(ba0, high, ba1));
#else
    for (int i = 0; i < kLanes; ++i) {
        c.r[i] = f[4 * i];
        c.g[i] = f[4 * i + 1];
        c.b[i] = f[4 * i + 2];
        c.a[i] = f[4 * i + 3];
    }
#endif
    return c;
}

// ClampUnit: below 0 and not a number give 0, above 1 gives 1.
PW_LANE Vf ClampUnit(Vf v) {
    return Select(v > 0.0f, Select(v < 1.0f, v, Splat(1.0f)), Splat(0.0f));
}

// QuantiseChannel: 0 unless above 0, scale unless below it, else truncated toward zero.
PW_LANE Vi Quantise(Vf v, float scale, int32_t top) {
    const Vi positive = v > 0.0f;
    const Vi below = v < scale;
    const Vi t = __builtin_convertvector(Select(positive & below, v, Splat(0.0f)), Vi);
    return positive & ((t & below) | ((Vi{} + top) & ~below));
}

// QuantisePixel's channels: opacity, then each colour times opacity, scaled.
struct Quantised {
    Vi a, r, g, b;
};

PW_LANE Quantised QuantiseColours(const Colours& c, float scale, int32_t top) {
    const Vf r = ClampUnit(c.r);
    const Vf g = ClampUnit(c.g);
    const Vf b = ClampUnit(c.b);
    const Vf a = ClampUnit(c.a);
    return Quantised{Quantise(a * scale, scale, top), Quantise((r * a) * scale, scale, top),
                     Quantise((g * a) * scale, scale, top), Quantise((b * a) * scale, scale, top)};
}

// Whole vectors of in, then the rest through a padded copy; store(c, at, count) writes the
// pixels at .. at + count - 1 of the colours c.
template <typename Store>
PW_LANE void ForVectors(const RGBA* in, int n, Store store) {
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) store(LoadColours(in + i), i, kLanes);
    if (i < n) {
        // Element by element: the Mac bundle's x86-64 slice links no memcpy or memset.
        RGBA rest[kLanes];
        for (int j = 0; j < kLanes; ++j) rest[j] = i + j < n ? in[i + j] : RGBA{0.0f, 0.0f, 0.0f, 0.0f};
        store(LoadColours(rest), i, n - i);
    }
}

}  // namespace

void HostPixels8(const RGBA* in, int n, PF_Pixel* out) {
    static_assert(sizeof(PF_Pixel) == 4, "a pixel is four bytes: opacity, red, green, blue");
    ForVectors(in, n, [out](const Colours& c, int at, int count) {
        const Quantised q = QuantiseColours(c, 255.0f, 255);
        if (count == kLanes) {
            const Vu word =
                Unsigned(q.a) | (Unsigned(q.r) << 8) | (Unsigned(q.g) << 16) | (Unsigned(q.b) << 24);
            __builtin_memcpy(out + at, &word, sizeof word);
            return;
        }
        // Pixel by pixel from the lanes (a loop of copies could become a call to memcpy, which
        // the Mac bundle does not link).
        for (int j = 0; j < count; ++j) {
            out[at + j] = PF_Pixel{static_cast<A_u_char>(q.a[j]), static_cast<A_u_char>(q.r[j]),
                                   static_cast<A_u_char>(q.g[j]), static_cast<A_u_char>(q.b[j])};
        }
    });
}

void HostPixels16(const RGBA* in, int n, PF_Pixel16* out) {
    static_assert(sizeof(PF_Pixel16) == 8, "a pixel is four shorts: opacity, red, green, blue");
    ForVectors(in, n, [out](const Colours& c, int at, int count) {
        const Quantised q = QuantiseColours(c, 32768.0f, 32768);
#if defined(__AVX512F__) && PW_ROW_MAP_LANES == 16
        if (count == kLanes) {
            const __m512i first = reinterpret_cast<__m512i>(Unsigned(q.a) | (Unsigned(q.r) << 16));
            const __m512i second = reinterpret_cast<__m512i>(Unsigned(q.g) | (Unsigned(q.b) << 16));
            const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const __m512i high =
                _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
            _mm512_storeu_si512(out + at, _mm512_permutex2var_epi32(first, low, second));
            _mm512_storeu_si512(out + at + 8, _mm512_permutex2var_epi32(first, high, second));
            return;
        }
#endif
        for (int j = 0; j < count; ++j) {
            out[at + j] = PF_Pixel16{static_cast<A_u_short>(q.a[j]), static_cast<A_u_short>(q.r[j]),
                                     static_cast<A_u_short>(q.g[j]), static_cast<A_u_short>(q.b[j])};
        }
    });
}

void HostPixelsFloat(const RGBA* in, int n, PF_PixelFloat* out) {
    static_assert(sizeof(PF_PixelFloat) == 16, "a pixel is four floats: opacity, red, green, blue");
    ForVectors(in, n, [out](const Colours& c, int at, int count) {
        const Vf r = ClampUnit(c.r);
        const Vf g = ClampUnit(c.g);
        const Vf b = ClampUnit(c.b);
        const Vf a = ClampUnit(c.a);
        const Vf ra = r * a;
        const Vf ga = g * a;
        const Vf ba = b * a;
#if defined(__AVX512F__) && PW_ROW_MAP_LANES == 16
        if (count == kLanes) {
            // Opacity and red, green and blue, side by side, then the pixels in pairs of those.
            const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const __m512i high =
                _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
            const __m512i ar0 =
                _mm512_permutex2var_epi32(reinterpret_cast<__m512i>(a), low, reinterpret_cast<__m512i>(ra));
            const __m512i ar1 =
                _mm512_permutex2var_epi32(reinterpret_cast<__m512i>(a), high, reinterpret_cast<__m512i>(ra));
            const __m512i gb0 =
                _mm512_permutex2var_epi32(reinterpret_cast<__m512i>(ga), low, reinterpret_cast<__m512i>(ba));
            const __m512i gb1 =
                _mm512_permutex2var_epi32(reinterpret_cast<__m512i>(ga), high, reinterpret_cast<__m512i>(ba));
            const __m512i first = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
            const __m512i second = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
            _mm512_storeu_si512(out + at, _mm512_permutex2var_epi64(ar0, first, gb0));
            _mm512_storeu_si512(out + at + 4, _mm512_permutex2var_epi64(ar0, second, gb0));
            _mm512_storeu_si512(out + at + 8, _mm512_permutex2var_epi64(ar1, first, gb1));
            _mm512_storeu_si512(out + at + 12, _mm512_permutex2var_epi64(ar1, second, gb1));
            return;
        }
#endif
        for (int j = 0; j < count; ++j) out[at + j] = PF_PixelFloat{a[j], ra[j], ga[j], ba[j]};
    });
}

}  // namespace PW_ROW_MAP_NS
