// The lane helpers of the compositions of a mapped run (standard_lanes.cpp, media_lanes.cpp):
// the pictures' grids, the layer's reads, the styled paper and the stacking, each lane the
// per-pixel operation in its order. Like lanes.h, included only by the files compiled once per
// instruction set, and internal to each copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compositor/lanes.h"
#include "compositor/row_map.h"
#include "compositor/standard_lanes.h"

#if defined(__AVX512F__) || defined(__AVX2__)
#include <immintrin.h>
#endif

namespace PW_ROW_MAP_NS {
namespace {

PW_LANE Vi SplatI(int32_t v) {
    Vi r;
    for (int i = 0; i < kLanes; ++i) r[i] = v;
    return r;
}

PW_LANE Vi SelectI(Vi mask, Vi a, Vi b) {
    return (a & mask) | (b & ~mask);
}

PW_LANE bool Any(Vi mask) {
    int32_t acc = 0;
    for (int i = 0; i < kLanes; ++i) acc |= mask[i];
    return acc != 0;
}

PW_LANE Vf Load(const float* from) {
    Vf v;
    __builtin_memcpy(&v, from, sizeof v);
    return v;
}

PW_LANE Vi LoadI(const int32_t* from) {
    Vi v;
    __builtin_memcpy(&v, from, sizeof v);
    return v;
}

PW_LANE void Store(int32_t* to, Vi v) {
    __builtin_memcpy(to, &v, sizeof v);
}

PW_LANE Vi InUnitRange(Vf u, Vf v) {
    return (u >= 0.0f) & (u <= 1.0f) & (v >= 0.0f) & (v <= 1.0f);
}

// Not infinite and not a number.
PW_LANE Vi Finite(Vf v) {
    return Abs(v) <= 3.40282347e38f;
}

// The grids' index: 0 below 1 (and for not-a-number), last from span up, else truncated.
PW_LANE Vi Index(Vf f, float span, int32_t last) {
    const Vi inside = (f >= 1.0f) & (f < span);
    const Vi t = __builtin_convertvector(Select(inside, f, Splat(0.0f)), Vi);
    return SelectI(f >= span, SplatI(last), t);
}

// The 32-bit words at base + 4 * index[i].
template <int kScale = 4>
PW_LANE Vi Gather(const uint8_t* base, Vi index) {
#if defined(__AVX512F__) && PW_ROW_MAP_LANES == 16
    return reinterpret_cast<Vi>(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xffff,
                                                            reinterpret_cast<__m512i>(index), base, kScale));
#elif defined(__AVX2__) && PW_ROW_MAP_LANES == 8
    return reinterpret_cast<Vi>(
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(base),
                                    reinterpret_cast<__m256i>(index), _mm256_set1_epi32(-1), kScale));
#else
    Vi r;
    for (int i = 0; i < kLanes; ++i) {
        int32_t w;
        __builtin_memcpy(&w, base + static_cast<ptrdiff_t>(index[i]) * kScale, sizeof w);
        r[i] = w;
    }
    return r;
#endif
}

// The two 32-bit words at base + kScale * index[i] and the next 4 bytes, in one 8-byte read a lane.
template <int kScale = 4>
PW_LANE void GatherPairs(const uint8_t* base, Vi index, Vi* lo, Vi* hi) {
#if defined(__AVX512F__) && PW_ROW_MAP_LANES == 16
    // The halves straight from the register (a copy through memory stalls the gathers).
    const __m256i first =
        reinterpret_cast<__m256i>(__builtin_shufflevector(index, index, 0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i second =
        reinterpret_cast<__m256i>(__builtin_shufflevector(index, index, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m512i zero = _mm512_setzero_si512();
    const __m512i a = _mm512_mask_i32gather_epi64(zero, 0xff, first, base, kScale);
    const __m512i b = _mm512_mask_i32gather_epi64(zero, 0xff, second, base, kScale);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    *lo = reinterpret_cast<Vi>(_mm512_permutex2var_epi32(a, even, b));
    *hi = reinterpret_cast<Vi>(_mm512_permutex2var_epi32(a, odd, b));
#elif defined(__AVX2__) && PW_ROW_MAP_LANES == 8
    const __m128i first = reinterpret_cast<__m128i>(__builtin_shufflevector(index, index, 0, 1, 2, 3));
    const __m128i second = reinterpret_cast<__m128i>(__builtin_shufflevector(index, index, 4, 5, 6, 7));
    const auto* at = reinterpret_cast<const long long*>(base);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi64x(-1);
    const __m256i a = _mm256_mask_i32gather_epi64(zero, at, first, all, kScale);
    const __m256i b = _mm256_mask_i32gather_epi64(zero, at, second, all, kScale);
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i pa = _mm256_permutevar8x32_epi32(a, split);
    const __m256i pb = _mm256_permutevar8x32_epi32(b, split);
    *lo = reinterpret_cast<Vi>(_mm256_permute2x128_si256(pa, pb, 0x20));
    *hi = reinterpret_cast<Vi>(_mm256_permute2x128_si256(pa, pb, 0x31));
#else
    for (int i = 0; i < kLanes; ++i) {
        int32_t w[2];
        __builtin_memcpy(w, base + static_cast<ptrdiff_t>(index[i]) * kScale, sizeof w);
        (*lo)[i] = w[0];
        (*hi)[i] = w[1];
    }
#endif
}

// Byte `shift / 8` of each word as b / 255, as the byte table holds it.
PW_LANE Vf Unit(Vi word, int shift) {
    return __builtin_convertvector((word >> shift) & 0xff, Vf) / 255.0f;
}

struct Rgba {
    Vf r, g, b, a;
};

// Grid::Nearest's word at (u, v): 0 (transparent) outside the unit range.
PW_LANE Vi NearestWord(const LanePicture& p, Vf u, Vf v) {
    const Vi x = Index(u * p.spanX + 0.5f, p.spanX, p.lastX);
    const Vi y = Index(v * p.spanY + 0.5f, p.spanY, p.lastY);
    return Gather(p.pixels, y * p.width + x) & InUnitRange(u, v);
}

PW_LANE Rgba Channels(Vi w) {
    return Rgba{Unit(w, 0), Unit(w, 8), Unit(w, 16), Unit(w, 24)};
}

PW_LANE Vf Lerp(Vf a, Vf b, Vf t) {
    return a + (b - a) * t;
}

struct Corners {
    Vi w00, w10, w01, w11;
    Vf tx, ty;
};

PW_LANE Corners CornersAt(const LanePicture& p, Vf u, Vf v) {
    const Vf fx = u * p.spanX;
    const Vf fy = v * p.spanY;
    const Vi x0 = Index(fx, p.spanX, p.lastX);
    const Vi y0 = Index(fy, p.spanY, p.lastY);
    const Vi y1 = SelectI(y0 < p.lastY, y0 + 1, y0);
    const Vi row0 = y0 * p.width;
    const Vi row1 = y1 * p.width;
    Corners k;
    if (p.lastX > 0) {
        // Both columns in one 8-byte read from the left one, or from the one before the last.
        const Vi last = x0 >= p.lastX;
        const Vi start = SelectI(last, x0 - 1, x0);
        Vi lo, hi;
        GatherPairs(p.pixels, row0 + start, &lo, &hi);
        k.w00 = SelectI(last, hi, lo);
        k.w10 = hi;
        GatherPairs(p.pixels, row1 + start, &lo, &hi);
        k.w01 = SelectI(last, hi, lo);
        k.w11 = hi;
    } else {
        k.w00 = k.w10 = Gather(p.pixels, row0 + x0);
        k.w01 = k.w11 = Gather(p.pixels, row1 + x0);
    }
    k.tx = fx - __builtin_convertvector(x0, Vf);
    k.ty = fy - __builtin_convertvector(y0, Vf);
    return k;
}

PW_LANE Vf BilinearChannel(const Corners& k, int shift) {
    const Vf top = Lerp(Unit(k.w00, shift), Unit(k.w10, shift), k.tx);
    const Vf bottom = Lerp(Unit(k.w01, shift), Unit(k.w11, shift), k.tx);
    return Lerp(top, bottom, k.ty);
}

// Whether every lane that reads (inside) meets four equal corners in the bits of `bits`. Then
// each lerp is c + (c - c) * t = c + (+-0) = c, a finite c >= 0 and t finite: the read is
// the corner's value, and its three other conversions can be left out.
PW_LANE bool Uniform(const Corners& k, Vi inside, int32_t bits) {
    const Vi differ = ((k.w00 ^ k.w10) | (k.w00 ^ k.w01) | (k.w00 ^ k.w11)) & bits;
    return !Any((differ != 0) & inside);
}

// The corners of a run's bilinear reads, kept for a later pass over the run: element i is
// pixel i of the run.
struct RunCorners {
    alignas(64) int32_t w00[kRunMax];
    alignas(64) int32_t w10[kRunMax];
    alignas(64) int32_t w01[kRunMax];
    alignas(64) int32_t w11[kRunMax];
    alignas(64) float tx[kRunMax];
    alignas(64) float ty[kRunMax];
};

PW_LANE void StoreCorners(RunCorners* r, int i, const Corners& k) {
    __builtin_memcpy(r->w00 + i, &k.w00, sizeof k.w00);
    __builtin_memcpy(r->w10 + i, &k.w10, sizeof k.w10);
    __builtin_memcpy(r->w01 + i, &k.w01, sizeof k.w01);
    __builtin_memcpy(r->w11 + i, &k.w11, sizeof k.w11);
    __builtin_memcpy(r->tx + i, &k.tx, sizeof k.tx);
    __builtin_memcpy(r->ty + i, &k.ty, sizeof k.ty);
}

PW_LANE Corners LoadCorners(const RunCorners& r, int i) {
    Corners k;
    __builtin_memcpy(&k.w00, r.w00 + i, sizeof k.w00);
    __builtin_memcpy(&k.w10, r.w10 + i, sizeof k.w10);
    __builtin_memcpy(&k.w01, r.w01 + i, sizeof k.w01);
    __builtin_memcpy(&k.w11, r.w11 + i, sizeof k.w11);
    __builtin_memcpy(&k.tx, r.tx + i, sizeof k.tx);
    __builtin_memcpy(&k.ty, r.ty + i, sizeof k.ty);
    return k;
}

// MaskValue of Grid::Bilinear from the corners k of the read at (u, v): a mean colour times
// opacity, 0 outside.
PW_LANE Vf MaskFromCorners(const Corners& k, Vf u, Vf v) {
    const Vi inside = InUnitRange(u, v);
    Vf r, g, b, a;
    if (Uniform(k, inside, -1)) {
        r = Unit(k.w00, 0);
        g = Unit(k.w00, 8);
        b = Unit(k.w00, 16);
        a = Unit(k.w00, 24);
    } else {
        r = BilinearChannel(k, 0);
        g = BilinearChannel(k, 8);
        b = BilinearChannel(k, 16);
        a = BilinearChannel(k, 24);
    }
    const Vf value = Clamp01((r + g + b) * 0.33333334f * a);
    // Outside, the sample is transparent: Clamp01((0 + 0 + 0) * k * 0) = +0.
    return Select(inside, value, Splat(0.0f));
}

PW_LANE Vf BilinearAlpha(const LanePicture& p, Vf u, Vf v) {
    const Corners k = CornersAt(p, u, v);
    const Vi inside = InUnitRange(u, v);
    const Vf a =
        Uniform(k, inside, static_cast<int32_t>(0xff000000u)) ? Unit(k.w00, 24) : BilinearChannel(k, 24);
    return Select(inside, a, Splat(0.0f));
}

// The r, g, b of the styled paper of a sample (the row kernel's StyledPaper, HSV-free cases).
PW_LANE Rgba StyledPaper(const StandardLanes& f, const Rgba& s) {
    const Vf luma = 0.299f * s.r + 0.587f * s.g + 0.114f * s.b;
    if (f.paperStyle == kLanePaperLuma) return Rgba{luma, luma, luma, luma};
    if (f.paperStyle == kLanePaperClamped) {
        const Vf c = Clamp01(luma);
        return Rgba{c, c, c, c};
    }
    const Vf c = Clamp01(luma + f.brightness);
    Vf r = c, g = c, b = c;
    if (f.tintAmount > 0.0f) {
        const float amount = f.tintAmount;
        r = c + (Clamp01(c * f.tint.r * 1.1f) - c) * amount;
        g = c + (Clamp01(c * f.tint.g * 1.1f) - c) * amount;
        b = c + (Clamp01(c * f.tint.b * 1.1f) - c) * amount;
    }
    return Rgba{Clamp01(r), Clamp01(g), Clamp01(b), c};
}

PW_LANE Vf PaperU(const StandardLanes& f, Vf q) {
    return (q - 0.5f) * 2.0f * f.fitScaleX * 0.5f + 0.5f;
}
PW_LANE Vf PaperV(const StandardLanes& f, Vf q) {
    return (q - 0.5f) * 2.0f * f.fitScaleY * 0.5f + 0.5f;
}

// The paper's nearest word at (a, b) in the sheet's coordinates, and its styled colour.
PW_LANE Vi PaperWord(const StandardLanes& f, Vf a, Vf b) {
    return NearestWord(f.paper, PaperU(f, a), PaperV(f, b));
}
PW_LANE Rgba PaperFromWord(const StandardLanes& f, Vi word) {
    return StyledPaper(f, Channels(word));
}

// The words of the layer's pixels at byte offsets at, as stored: a float pixel's alpha, red,
// green and blue; a 16-bit pixel's alpha and red, then green and blue; an 8-bit pixel's word.
struct LayerWords {
    Vi w0, w1, w2, w3;
};

PW_LANE LayerWords GatherLayer(const StandardLanes& f, Vi at) {
    const uint8_t* data = f.layerData;
    LayerWords w;
    if (f.depth == 32) {
        GatherPairs<1>(data, at, &w.w0, &w.w1);
        GatherPairs<1>(data, at + 8, &w.w2, &w.w3);
    } else if (f.depth == 16) {
        GatherPairs<1>(data, at, &w.w0, &w.w1);
    } else {
        w.w0 = Gather<1>(data, at);
    }
    return w;
}

// The pixels of w scaled to 0..1; finite clears the lanes of a float layer that holds a value
// that is not a finite number.
PW_LANE Rgba LayerFromWords(const StandardLanes& f, const LayerWords& w, Vi* finite) {
    // Pixels are alpha, red, green, blue.
    if (f.depth == 32) {
        const Rgba c{reinterpret_cast<Vf>(w.w1), reinterpret_cast<Vf>(w.w2), reinterpret_cast<Vf>(w.w3),
                     reinterpret_cast<Vf>(w.w0)};
        *finite = Finite(c.r) & Finite(c.g) & Finite(c.b) & Finite(c.a);
        return c;
    }
    *finite = SplatI(-1);
    if (f.depth == 16) {
        const Vi ar = w.w0;
        const Vi gb = w.w1;
        // value * 2^-15, exact.
        const float k = 1.0f / 32768.0f;
        return Rgba{__builtin_convertvector((ar >> 16) & 0xffff, Vf) * k,
                    __builtin_convertvector(gb & 0xffff, Vf) * k,
                    __builtin_convertvector((gb >> 16) & 0xffff, Vf) * k,
                    __builtin_convertvector(ar & 0xffff, Vf) * k};
    }
    return Rgba{Unit(w.w0, 8), Unit(w.w0, 16), Unit(w.w0, 24), Unit(w.w0, 0)};
}

// The layer words of a run's vectors kept for a later pass: element i is pixel i of the run,
// the words of a depth only.
struct RunLayerWords {
    alignas(64) int32_t w[4][kRunMax];
};

PW_LANE void StoreLayerWords(const StandardLanes& f, RunLayerWords* r, int i, const LayerWords& w) {
    Store(r->w[0] + i, w.w0);
    if (f.depth != 8) Store(r->w[1] + i, w.w1);
    if (f.depth == 32) {
        Store(r->w[2] + i, w.w2);
        Store(r->w[3] + i, w.w3);
    }
}

PW_LANE LayerWords LoadLayerWords(const StandardLanes& f, const RunLayerWords& r, int i) {
    const Vi none = SplatI(0);
    return LayerWords{LoadI(r.w[0] + i), f.depth != 8 ? LoadI(r.w[1] + i) : none,
                      f.depth == 32 ? LoadI(r.w[2] + i) : none, f.depth == 32 ? LoadI(r.w[3] + i) : none};
}

// The layer's pixels at byte offsets at as stored, scaled to 0..1; finite as LayerFromWords'.
PW_LANE Rgba LayerAt(const StandardLanes& f, Vi at, Vi* finite) {
    return LayerFromWords(f, GatherLayer(f, at), finite);
}

// The opacity alone of LayerAt.
PW_LANE Vf LayerAlphaAt(const StandardLanes& f, Vi at, Vi* finite) {
    const Vi w = Gather<1>(f.layerData, at);
    if (f.depth == 32) {
        const Vf a = reinterpret_cast<Vf>(w);
        *finite = Finite(a);
        return a;
    }
    *finite = SplatI(-1);
    if (f.depth == 16) return __builtin_convertvector(w & 0xffff, Vf) * (1.0f / 32768.0f);
    return Unit(w, 0);
}

// The byte offset of layer pixel (x, y); offsets from the layer's first row fit 32 bits.
PW_LANE Vi LayerOffset(const StandardLanes& f, Vi x, Vi y) {
    return y * f.rowbytes32 + x * (f.depth == 32 ? 16 : (f.depth == 16 ? 8 : 4));
}

// The nearest pixel's offset at (u, v), for any u and v (the index is clamped).
PW_LANE Vi LayerNearestOffset(const StandardLanes& f, Vf u, Vf v) {
    const Vi x = Index(u * f.layerSpanX + 0.5f, f.layerSpanX, f.layerLastX);
    const Vi y = Index(v * f.layerSpanY + 0.5f, f.layerSpanY, f.layerLastY);
    return LayerOffset(f, x, y);
}

// The layer's nearest pixel at (u, v) from its words, scaled to 0..1 (0 outside the unit
// square); finite as LayerAt's, set outside.
PW_LANE Rgba LayerNearestFromWords(const StandardLanes& f, Vf u, Vf v, const LayerWords& w, Vi* finite) {
    const Vi readable = InUnitRange(u, v);
    const Rgba c = LayerFromWords(f, w, finite);
    *finite |= ~readable;
    const Vf zero = Splat(0.0f);
    return Rgba{Select(readable, c.r, zero), Select(readable, c.g, zero), Select(readable, c.b, zero),
                Select(readable, c.a, zero)};
}

// The layer's nearest pixel at (u, v) as stored, scaled to 0..1 (0 outside the unit square);
// finite as LayerAt's, set outside.
PW_LANE Rgba LayerNearest(const StandardLanes& f, Vf u, Vf v, Vi* finite) {
    return LayerNearestFromWords(f, u, v, GatherLayer(f, LayerNearestOffset(f, u, v)), finite);
}

// Straight colour from premultiplied, then every channel clamped.
PW_LANE Rgba Unpremultiply(Rgba c) {
    const Vi divide = (c.a > 0.000001f) & (c.a < 0.999999f);
    if (Any(divide)) {
        c.r = Select(divide, c.r / c.a, c.r);
        c.g = Select(divide, c.g / c.a, c.g);
        c.b = Select(divide, c.b / c.a, c.b);
    }
    return Rgba{Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), Clamp01(c.a)};
}

// Whether every lane of v is exactly 1.
PW_LANE bool AllOne(Vf v) {
    return !Any(v != 1.0f);
}

// n / d, where `one` says every lane of d is 1: a division by 1 gives n itself (a NaN passes
// as it is), so a vector whose opacity comes out exactly 1, as under an opaque sheet, is
// spared the division, the dearest operation of the stacking.
PW_LANE Vf Quotient(Vf n, Vf d, bool one) {
    return one ? n : n / d;
}

// CompositeOver of a straight colour at an opacity.
PW_LANE Rgba Over(const Rgba& base, Vf lr, Vf lg, Vf lb, Vf al) {
    const Vf outA = (1.0f - al) * base.a + al;
    const Vi clear = outA <= 0.000001f;
    const Vf rest = 1.0f - al;
    const Vf zero = Splat(0.0f);
    const bool one = AllOne(outA);
    return Rgba{Select(clear, zero, Quotient(base.r * base.a * rest + lr * al, outA, one)),
                Select(clear, zero, Quotient(base.g * base.a * rest + lg * al, outA, one)),
                Select(clear, zero, Quotient(base.b * base.a * rest + lb * al, outA, one)),
                Select(clear, zero, outA)};
}

// Darken and Lighten are std::fmin and std::fmax, whose pick between zeros of opposite signs
// (and whose NaN rule) the lanes leave to the per-pixel composition: those lanes join unsure.
PW_LANE Vf BlendChannel(Vf a, Vf b, int32_t mode, Vi* unsure) {
    switch (mode) {
        case kBlendDarken:
        case kBlendLighten:
            *unsure |=
                ((a == b) & (reinterpret_cast<Vi>(a) != reinterpret_cast<Vi>(b))) | (a != a) | (b != b);
            return mode == kBlendDarken ? Select(a < b, a, b) : Select(a > b, a, b);
        case kBlendMultiply:
            return a * b;
        case kBlendScreen:
            return 1.0f - (1.0f - a) * (1.0f - b);
        case kBlendOverlay:
            return Select(a < 0.5f, (a + a) * b, 1.0f - ((1.0f - a) + (1.0f - a)) * (1.0f - b));
        default:
            return b;
    }
}

// BlendLayer: over a transparent base the layer's own colour.
PW_LANE Rgba Blend(const Rgba& base, const Rgba& layer, int32_t mode, float amount, Vi* unsure) {
    const Vi plain = base.a <= 0.0001f;
    const Vf br = Select(plain, layer.r, BlendChannel(base.r, layer.r, mode, unsure));
    const Vf bg = Select(plain, layer.g, BlendChannel(base.g, layer.g, mode, unsure));
    const Vf bb = Select(plain, layer.b, BlendChannel(base.b, layer.b, mode, unsure));
    const Vf g = Clamp01(amount * layer.a);
    const Vf outA = (1.0f - g) * base.a + g;
    const Vi clear = outA <= 0.000001f;
    const Vf zero = Splat(0.0f);
    const bool one = AllOne(outA);
    return Rgba{Select(clear, zero, Quotient(base.r * base.a * (1.0f - g) + br * g, outA, one)),
                Select(clear, zero, Quotient(base.g * base.a * (1.0f - g) + bg * g, outA, one)),
                Select(clear, zero, Quotient(base.b * base.a * (1.0f - g) + bb * g, outA, one)),
                Select(clear, zero, outA)};
}

// Overall Mix and Black BG, then every channel clamped.
PW_LANE Rgba Mix(const StandardLanes& f, const Rgba& c) {
    const float mix = f.mixAmount;
    Rgba out;
    if (f.blackBackground) {
        Vf o = c.a + (1.0f - c.a);
        const Vi none = o <= 0.000001f;
        const bool one = AllOne(o);
        const Vf zero = Splat(0.0f);
        o = Select(none, zero, o);
        const Vf r = Select(none, zero, Quotient(c.r * c.a + (1.0f - c.a) * 0.0f, o, one));
        const Vf g = Select(none, zero, Quotient(c.g * c.a + (1.0f - c.a) * 0.0f, o, one));
        const Vf b = Select(none, zero, Quotient(c.b * c.a + (1.0f - c.a) * 0.0f, o, one));
        out = Rgba{r * mix, g * mix, b * mix, (o - 1.0f) * mix + 1.0f};
    } else {
        out = Rgba{c.r * mix, c.g * mix, c.b * mix, c.a * mix};
    }
    return Rgba{Clamp01(out.r), Clamp01(out.g), Clamp01(out.b), Clamp01(out.a)};
}

// The frame photo's colour for the paper blend, at opacity alpha; a coloured pixel under the
// table of recoloured greys joins again.
PW_LANE Rgba FramePhoto(const StandardLanes& f, Vi frameWord, const Rgba& frameSample, Vf alpha, Vi* again) {
    if (f.photo == kLanePhotoClamped)
        return Rgba{Clamp01(frameSample.r), Clamp01(frameSample.g), Clamp01(frameSample.b), alpha};
    if (f.photo == kLanePhotoGreyTable) {
        const Vi r = frameWord & 0xff;
        const Vi k = __builtin_convertvector(frameSample.r * 255.0f + 0.5f, Vi);
        const Vi grey = (r == ((frameWord >> 8) & 0xff)) & (r == ((frameWord >> 16) & 0xff)) & (k == r);
        *again |= ~grey;
        const Vi entry = SelectI(grey, r, SplatI(0)) * 3;
        const uint8_t* table = reinterpret_cast<const uint8_t*>(f.greyPhoto);
        return Rgba{reinterpret_cast<Vf>(Gather(table, entry)),
                    reinterpret_cast<Vf>(Gather(table, entry + 1)),
                    reinterpret_cast<Vf>(Gather(table, entry + 2)), alpha};
    }
    return Rgba{frameSample.r, frameSample.g, frameSample.b, alpha};
}

// A vector of the run's mapping; overflow marks the pixels whose mapping is not finite, which
// are left to the per-pixel composition.
struct MapLanes {
    Vf sheetU, sheetV, mediaU, mediaV, rectX, rectY, rectFade;
    Vi overflow;
};

PW_LANE MapLanes LoadMap(const RunMap& m, int i) {
    MapLanes l;
    l.sheetU = Load(m.sheetU + i);
    l.sheetV = Load(m.sheetV + i);
    l.mediaU = Load(m.mediaU + i);
    l.mediaV = Load(m.mediaV + i);
    l.rectX = Load(m.rectX + i);
    l.rectY = Load(m.rectY + i);
    l.rectFade = Load(m.rectFade + i);
    l.overflow = ~(Finite(l.sheetU) & Finite(l.sheetV) & Finite(l.mediaU) & Finite(l.mediaV) &
                   Finite(l.rectX) & Finite(l.rectY) & Finite(l.rectFade));
    return l;
}

// The grids' index of one value (Index above, for the prefetches).
PW_LANE int32_t IndexOne(float v, float span, int32_t last) {
    if (!(v >= 1.0f)) return 0;
    if (v >= span) return last;
    return static_cast<int32_t>(v);
}

// The first byte of the pixel a read at (u, v) starts from, near enough for a prefetch, and
// always inside the picture.
PW_LANE const uint8_t* Near(const LanePicture& p, float u, float v) {
    const int32_t x = IndexOne(u * p.spanX, p.spanX, p.lastX);
    const int32_t y = IndexOne(v * p.spanY, p.spanY, p.lastY);
    return p.pixels + (static_cast<ptrdiff_t>(y) * p.width + x) * 4;
}

}  // namespace
}  // namespace PW_ROW_MAP_NS
