// The lanes of ComposeMediaLanes. Compiled once per instruction set next to the mapping
// (PW_ROW_MAP_NS names the copy), so like standard_lanes.cpp it calls nothing inline from
// other headers but lanes.h and lane_pixels.h. Where the per-pixel composition skips work for
// a pixel, the lanes compute it and select the value the skip gives; skipping whole vectors is
// only done where every lane would.
#include "compositor/media_lanes.h"

#include <cstdint>

#include "compositor/lane_pixels.h"
#include "compositor/row_map.h"
#include "context/shake.h"

#if defined(__SSE2__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace PW_ROW_MAP_NS {

namespace {

// Correctly rounded square roots, as std::sqrt gives them (without its errno check a lane).
PW_LANE Vf Sqrt(Vf v) {
#if defined(__AVX512F__) && PW_ROW_MAP_LANES == 16
    // The zero-masked form: GCC 12 takes the plain one's undefined source for uninitialised.
    return reinterpret_cast<Vf>(_mm512_maskz_sqrt_ps(0xffff, reinterpret_cast<__m512>(v)));
#elif defined(__AVX__) && PW_ROW_MAP_LANES == 8
    return reinterpret_cast<Vf>(_mm256_sqrt_ps(reinterpret_cast<__m256>(v)));
#elif defined(__SSE2__) || defined(__aarch64__)
    static_assert(kLanes % 4 == 0, "whole registers of four");
    Vf r;
    for (int i = 0; i < kLanes; i += 4) {
        float q[4];
        __builtin_memcpy(q, reinterpret_cast<const float*>(&v) + i, sizeof q);
#if defined(__SSE2__)
        _mm_storeu_ps(q, _mm_sqrt_ps(_mm_loadu_ps(q)));
#else
        vst1q_f32(q, vsqrtq_f32(vld1q_f32(q)));
#endif
        __builtin_memcpy(reinterpret_cast<float*>(&r) + i, q, sizeof q);
    }
    return r;
#else
    Vf r;
    for (int i = 0; i < kLanes; ++i) r[i] = __builtin_sqrtf(v[i]);
    return r;
#endif
}

// std::fmin and std::fmax: the other value where one is not a number. Which of two zeros of
// opposite signs they give (and which of two NaNs) is the library's: those lanes join unsure.
PW_LANE Vi Ambiguous(Vf a, Vf b) {
    return ((a == b) & (reinterpret_cast<Vi>(a) != reinterpret_cast<Vi>(b))) | ((a != a) & (b != b));
}
PW_LANE Vf Min(Vf a, Vf b, Vi* unsure) {
    *unsure |= Ambiguous(a, b);
    return Select(a != a, b, Select(b < a, b, a));
}
PW_LANE Vf Max(Vf a, Vf b, Vi* unsure) {
    *unsure |= Ambiguous(a, b);
    return Select(a != a, b, Select(b > a, b, a));
}

PW_LANE Vi NegativeZero(Vf v) {
    return reinterpret_cast<Vi>(v) == static_cast<int32_t>(0x80000000u);
}

// ComputeKeyAlpha of a straight colour.
PW_LANE Vf KeyAlpha(const MediaLanes& f, Vf r, Vf g, Vf b) {
    const Vf cb = -0.168736f * r - 0.331264f * g + 0.5f * b;
    const Vf cr = 0.5f * r - 0.418688f * g - 0.081312f * b;
    const Vf dcb = cb - f.keyCb;
    const Vf dcr = cr - f.keyCr;
    const Vf d = Sqrt(dcb * dcb + dcr * dcr);
    const Vf t = Clamp01((d - f.keyThreshold) / f.keySpan);
    const Vf s = (3.0f - (t + t)) * (t * t);
    return Clamp01((s - 0.5f) * f.matte + s);
}

// layer::MediaAlpha at (u, v) for the keyed and alpha sources; finite as LayerAt's.
PW_LANE Vf NearestOpacity(const MediaLanes& f, Vf u, Vf v, Vi* finite) {
    const Vi inside = InUnitRange(u, v);
    const Vi at = LayerNearestOffset(f.base, u, v);
    Vf a;
    if (f.media == kLaneMediaKeyed) {
        const Rgba c = Unpremultiply(LayerAt(f.base, at, finite));
        a = Clamp01(KeyAlpha(f, c.r, c.g, c.b) * c.a);
    } else {
        a = Clamp01(LayerAlphaAt(f.base, at, finite));
    }
    *finite |= ~inside;
    return Select(inside, a, Splat(0.0f));
}

// The four corners of the layer's bilinear read at (u, v) inside the unit square (layer::Bilinear).
struct LayerCorners {
    Vi at00, at10, at01, at11;
    Vf tx, ty;
};

PW_LANE LayerCorners LayerCornersAt(const StandardLanes& f, Vf u, Vf v) {
    const Vf fx = u * f.layerSpanX;
    const Vf fy = v * f.layerSpanY;
    const Vi x0 = Index(fx, f.layerSpanX, f.layerLastX);
    const Vi y0 = Index(fy, f.layerSpanY, f.layerLastY);
    const Vi x1 = SelectI(x0 < f.layerLastX, x0 + 1, x0);
    const Vi y1 = SelectI(y0 < f.layerLastY, y0 + 1, y0);
    return LayerCorners{LayerOffset(f, x0, y0),
                        LayerOffset(f, x1, y0),
                        LayerOffset(f, x0, y1),
                        LayerOffset(f, x1, y1),
                        fx - __builtin_convertvector(x0, Vf),
                        fy - __builtin_convertvector(y0, Vf)};
}

PW_LANE Vf LerpCorners(Vf c00, Vf c10, Vf c01, Vf c11, Vf tx, Vf ty) {
    const Vf top = Lerp(c00, c10, tx);
    const Vf bottom = Lerp(c01, c11, tx);
    return Clamp01(Lerp(top, bottom, ty));
}

// layer::MediaAlpha of text at (u, v): the bilinear opacity.
PW_LANE Vf BilinearOpacity(const MediaLanes& f, Vf u, Vf v, Vi* finite) {
    const Vi inside = InUnitRange(u, v);
    const LayerCorners k = LayerCornersAt(f.base, u, v);
    Vi f00, f10, f01, f11;
    const Vf a00 = LayerAlphaAt(f.base, k.at00, &f00);
    const Vf a10 = LayerAlphaAt(f.base, k.at10, &f10);
    const Vf a01 = LayerAlphaAt(f.base, k.at01, &f01);
    const Vf a11 = LayerAlphaAt(f.base, k.at11, &f11);
    *finite = (f00 & f10 & f01 & f11) | ~inside;
    return Select(inside, LerpCorners(a00, a10, a01, a11, k.tx, k.ty), Splat(0.0f));
}

PW_LANE Vf Opacity(const MediaLanes& f, Vf u, Vf v, Vi* finite) {
    return f.media == kLaneMediaText ? BilinearOpacity(f, u, v, finite) : NearestOpacity(f, u, v, finite);
}

// layer::Media at (u, v): the straight colour and opacity (keyed and despilled, or drawn
// bilinearly for text); finite as LayerAt's.
PW_LANE Rgba Media(const MediaLanes& f, Vf u, Vf v, Vi* finite, Vi* unsure,
                   const LayerWords* words = nullptr) {
    const Vi inside = InUnitRange(u, v);
    const Vf zero = Splat(0.0f);
    Rgba c;
    if (f.media == kLaneMediaText) {
        const LayerCorners k = LayerCornersAt(f.base, u, v);
        Vi f00, f10, f01, f11;
        const Rgba p00 = LayerAt(f.base, k.at00, &f00);
        const Rgba p10 = LayerAt(f.base, k.at10, &f10);
        const Rgba p01 = LayerAt(f.base, k.at01, &f01);
        const Rgba p11 = LayerAt(f.base, k.at11, &f11);
        *finite = (f00 & f10 & f01 & f11) | ~inside;
        c = Rgba{LerpCorners(p00.r, p10.r, p01.r, p11.r, k.tx, k.ty),
                 LerpCorners(p00.g, p10.g, p01.g, p11.g, k.tx, k.ty),
                 LerpCorners(p00.b, p10.b, p01.b, p11.b, k.tx, k.ty),
                 LerpCorners(p00.a, p10.a, p01.a, p11.a, k.tx, k.ty)};
        c = Rgba{Select(inside, c.r, zero), Select(inside, c.g, zero), Select(inside, c.b, zero),
                 Select(inside, c.a, zero)};
        return Unpremultiply(c);
    }
    c = Unpremultiply(words != nullptr ? LayerNearestFromWords(f.base, u, v, *words, finite)
                                       : LayerNearest(f.base, u, v, finite));
    if (f.media != kLaneMediaKeyed) return c;
    const Vf k = KeyAlpha(f, c.r, c.g, c.b);
    if (f.despillChannel != kLaneDespillNone) {
        // ApplyDespill: where 1 - k is above its threshold, the dominant channel moves towards
        // the larger of the other two.
        const Vi pull = ~((1.0f - k) <= 0.0001f);
        const Vf amount = (1.0f - k) * f.despill;
        if (f.despillChannel == kLaneDespillGreen) {
            c.g = Select(pull, c.g + (Max(c.r, c.b, unsure) - c.g) * amount, c.g);
        } else if (f.despillChannel == kLaneDespillRed) {
            c.r = Select(pull, c.r + (Max(c.g, c.b, unsure) - c.r) * amount, c.r);
        } else {
            c.b = Select(pull, c.b + (Max(c.r, c.g, unsure) - c.b) * amount, c.b);
        }
    }
    return Rgba{Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), Clamp01(c.a * k)};
}

// The styled paper's bilinear sample at (a, b) in media coordinates (PaperBilinear).
PW_LANE Rgba PaperBilinear(const StandardLanes& f, Vf a, Vf b) {
    const Vf u = PaperU(f, a);
    const Vf v = PaperV(f, b);
    const Corners k = CornersAt(f.paper, u, v);
    const Vi inside = InUnitRange(u, v);
    const Vf zero = Splat(0.0f);
    const Rgba s{Select(inside, BilinearChannel(k, 0), zero), Select(inside, BilinearChannel(k, 8), zero),
                 Select(inside, BilinearChannel(k, 16), zero), zero};
    return StyledPaper(f, s);
}

// ComputeIrregularBorderOffset at (x, y) for the lanes of need, each hash its sinf; the other
// lanes' offsets are left unused.
PW_LANE void EdgeOffset(const MediaLanes& f, Vf x, Vf y, Vi need, Vf* dx, Vf* dy) {
    const Vf px = f.edgeFreq * x;
    const Vf py = f.edgeFreq * y;
    const Vf A = px * 12.9898f + py * 78.233f;
    const Vf B = (px * 1.9f) * 12.9898f + (py * 1.9f) * 78.233f;
    const Vf a1 = f.edgeSeed[0] + A;
    const Vf a2 = f.edgeSeed[1] + B;
    const Vf a3 = f.edgeSeed[2] + A;
    const Vf a4 = f.edgeSeed[3] + B;
    Vf h1 = Splat(0.0f), h2 = h1, h3 = h1, h4 = h1;
    for (int i = 0; i < kLanes; ++i) {
        if (need[i] == 0) continue;
        h1[i] = SinHash(a1[i]);
        h2[i] = SinHash(a2[i]);
        h3[i] = SinHash(a3[i]);
        h4[i] = SinHash(a4[i]);
    }
    *dx = ((2.0f * h2 - 1.0f) * 0.25f + (2.0f * h1 - 1.0f) * 0.75f) * f.edgeAmp;
    *dy = ((2.0f * h4 - 1.0f) * 0.25f + (2.0f * h3 - 1.0f) * 0.75f) * f.edgeAmp;
}

// The largest opacity of the eight taps at r2 around (x, y), from a0 (the r2 half of
// KeyedAlphaRange); skipped where no lane of on starts below 1, which stays 1.
PW_LANE Vf LargestAround(const MediaLanes& f, Vf x, Vf y, Vf a0, Vi on, Vi* again) {
    if (!Any(on & (a0 != 1.0f))) return a0;
    Vi finite = SplatI(-1);
    Vi unsure = SplatI(0);
    Vi ok;
    const float rx = f.r2x, ry = f.r2y, kx = f.k2x, ky = f.k2y;
    Vf mx = a0;
    mx = Max(mx, Opacity(f, x - rx, y, &ok), &unsure);
    finite &= ok;
    mx = Max(mx, Opacity(f, x + rx, y, &ok), &unsure);
    finite &= ok;
    mx = Max(mx, Opacity(f, x, y - ry, &ok), &unsure);
    finite &= ok;
    mx = Max(mx, Opacity(f, x, y + ry, &ok), &unsure);
    finite &= ok;
    mx = Max(mx, Opacity(f, x - kx, y - ky, &ok), &unsure);
    finite &= ok;
    mx = Max(mx, Opacity(f, x + kx, y - ky, &ok), &unsure);
    finite &= ok;
    mx = Max(mx, Opacity(f, x - kx, y + ky, &ok), &unsure);
    finite &= ok;
    mx = Max(mx, Opacity(f, x + kx, y + ky, &ok), &unsure);
    finite &= ok;
    *again |= on & (unsure | ~finite);
    return mx;
}

// The smallest opacity of the eight taps at r1, from a0 (the r1 half), for the halo's
// mx - 0.18 * mn alone. From +0 it stays a zero (-0 only where a float layer holds one), and
// mx - 0.18 * (+-0) is mx for every mx but -0, which the largest from +0 is only in lanes it
// leaves unsure: so those lanes need no reads, and take +0.
PW_LANE Vf SmallestAround(const MediaLanes& f, Vf x, Vf y, Vf a0, Vi on, Vi* again) {
    if (!Any(on & (reinterpret_cast<Vi>(a0) != 0))) return a0;
    Vi finite = SplatI(-1);
    Vi unsure = SplatI(0);
    Vi ok;
    const float rx = f.r1x, ry = f.r1y, kx = f.k1x, ky = f.k1y;
    Vf mn = a0;
    mn = Min(mn, Opacity(f, x - rx, y, &ok), &unsure);
    finite &= ok;
    mn = Min(mn, Opacity(f, x + rx, y, &ok), &unsure);
    finite &= ok;
    mn = Min(mn, Opacity(f, x, y - ry, &ok), &unsure);
    finite &= ok;
    mn = Min(mn, Opacity(f, x, y + ry, &ok), &unsure);
    finite &= ok;
    mn = Min(mn, Opacity(f, x - kx, y - ky, &ok), &unsure);
    finite &= ok;
    mn = Min(mn, Opacity(f, x + kx, y - ky, &ok), &unsure);
    finite &= ok;
    mn = Min(mn, Opacity(f, x - kx, y + ky, &ok), &unsure);
    finite &= ok;
    mn = Min(mn, Opacity(f, x + kx, y + ky, &ok), &unsure);
    finite &= ok;
    *again |= on & (unsure | ~finite);
    return mn;
}

// Smoothstep(0.74, 0.94, x), the blocks' settling fade, its span floored as Smoothstep does.
PW_LANE Vf SettleStep(Vf x) {
    const float span = 0.94f - 0.74f;
    const Vf t = Clamp01((x - 0.74f) / (span > 0.00001f ? span : 0.00001f));
    return (3.0f - (t + t)) * (t * t);
}

PW_LANE Rgba Keep(Vi lanes, const Rgba& c) {
    const Vf zero = Splat(0.0f);
    return Rgba{Select(lanes, c.r, zero), Select(lanes, c.g, zero), Select(lanes, c.b, zero),
                Select(lanes, c.a, zero)};
}

// A run's nearest reads and the sheet mask's corners, gathered for the whole run before any of
// it is composed (as in the Standard lanes): the frame photo's word, the paper's at the media
// point, the layer's at the media point (keyed and alpha media) and the mask's corners at the
// sheet point, each under the condition the composition reads it.
struct RunWords {
    alignas(64) int32_t frame[kRunMax];
    alignas(64) int32_t texture[kRunMax];
    RunLayerWords layer;
    RunCorners sheetMask;
};

template <bool kExplode>
PW_LANE void GatherWords(const MediaLanes& f, const RunMap& m, const BlockRun* blocks, int i, RunWords* w) {
    const StandardLanes& b = f.base;
    const float L = b.borderScaleInverse;
    const Vf sheetU = Load(m.sheetU + i);
    const Vf sheetV = Load(m.sheetV + i);
    Store(w->frame + i, NearestWord(b.frame, (sheetU - 0.5f) * L + 0.5f, (sheetV - 0.5f) * L + 0.5f));
    Vi mediaOn;
    Vf mediaU, mediaV;
    if constexpr (kExplode) {
        mediaOn = LoadI(blocks->on + i);
        mediaU = Load(blocks->mediaU + i);
        mediaV = Load(blocks->mediaV + i);
    } else {
        mediaOn = b.hasLayer ? (Load(m.rectFade + i) > 0.0f) : SplatI(0);
        mediaU = Load(m.mediaU + i);
        mediaV = Load(m.mediaV + i);
    }
    if (!Any(mediaOn)) return;
    if (!kExplode) StoreCorners(&w->sheetMask, i, CornersAt(b.mask, sheetU, sheetV));
    if (f.media != kLaneMediaText)
        StoreLayerWords(b, &w->layer, i, GatherLayer(b, LayerNearestOffset(b, mediaU, mediaV)));
    if (b.textureActive) Store(w->texture + i, PaperWord(b, mediaU, mediaV));
}

// Pixels i .. i + kLanes - 1 of the run, with their block look-ups in Explode Blocks and their
// first reads in w; redo gets the lanes left to the per-pixel way.
template <bool kExplode>
PW_LANE Rgba ComposeLanes(const MediaLanes& f, const RunMap& map, const BlockRun* blocks, const RunWords& w,
                          int i, Vi* redo) {
    const StandardLanes& b = f.base;
    const MapLanes m = LoadMap(map, i);
    Vi again = m.overflow;
    const Vf zero = Splat(0.0f);
    const Vf one = Splat(1.0f);
    // Without blocks the media fades at the rectangle's soft edge; with them each block is
    // drawn whole, moved home by the block that covers the pixel.
    Vf mediaFade = m.rectFade;
    Vi mediaOn = b.hasLayer ? (mediaFade > 0.0f) : SplatI(0);
    Vf mediaU = m.mediaU;
    Vf mediaV = m.mediaV;
    Vf edge = one, blockMask = one, shade = one, settle = one, reveal = zero;
    Vi ghostOn = SplatI(0);
    if constexpr (kExplode) {
        mediaFade = one;
        mediaOn = LoadI(blocks->on + i);
        ghostOn = LoadI(blocks->ghost + i);
        mediaU = Load(blocks->mediaU + i);
        mediaV = Load(blocks->mediaV + i);
        edge = Load(blocks->edge + i);
        blockMask = Load(blocks->mask + i);
        shade = Load(blocks->shade + i);
        settle = Load(blocks->settle + i);
        reveal = Load(blocks->reveal + i);
    }

    const Vi frameWord = LoadI(w.frame + i);
    const Rgba frameSample = Channels(frameWord);
    Vf frameAlpha = Clamp01(frameSample.a);

    // The settled media at its final place, cross-faded in as the blocks arrive, and its border.
    Rgba ghost{zero, zero, zero, zero};
    Vf ghostAlpha = zero;
    Rgba ghostBorder{zero, zero, zero, zero};
    Vf ghostBorderAlpha = zero;
    if (kExplode && Any(ghostOn)) {
        const Vf placeU = m.mediaU;
        const Vf placeV = m.mediaV;
        Vi finite;
        Vi unsure = SplatI(0);
        const Rgba g = Media(f, placeU, placeV, &finite, &unsure);
        const Vf amount = Clamp01(m.rectFade * reveal);
        ghostAlpha = amount * g.a;
        const Vf mn = SmallestAround(f, placeU, placeV, g.a, ghostOn, &again);
        const Vf mx = LargestAround(f, placeU, placeV, g.a, ghostOn, &again);
        ghostBorderAlpha = Clamp01(Max(Clamp01(mx - 0.18f * mn) * amount, ghostAlpha, &unsure));
        again |= ghostOn & (~finite | unsure);
        // A border at opacity 0 adds a zero term whatever its (finite, not negative) colour.
        const Vi drawn = ghostOn & (ghostBorderAlpha != 0.0f);
        if (Any(drawn)) {
            Vf dx, dy;
            EdgeOffset(f, placeU, placeV, drawn, &dx, &dy);
            ghostBorder = Keep(drawn, PaperBilinear(b, placeU + dx, placeV + dy));
        }
        ghost = Keep(ghostOn, g);
        ghostAlpha = Select(ghostOn, ghostAlpha, zero);
        ghostBorderAlpha = Select(ghostOn, ghostBorderAlpha, zero);
    }

    // Media and its paper border; where no media is drawn every layer of theirs is +0.
    Rgba media{zero, zero, zero, zero};
    Vf mediaAlpha = zero;
    Vf haloAlpha = zero;
    Vf borderAlpha = zero;
    Vf glow = zero;
    Rgba border{zero, zero, zero, zero};
    if (Any(mediaOn)) {
        const Vf sheetMask =
            kExplode ? one
                     : Select(mediaOn, MaskFromCorners(LoadCorners(w.sheetMask, i), m.sheetU, m.sheetV), one);
        Vi finite;
        Vi unsure = SplatI(0);
        const bool gathered = f.media != kLaneMediaText;
        const LayerWords words = gathered ? LoadLayerWords(b, w.layer, i) : LayerWords{};
        const Rgba mc = Media(f, mediaU, mediaV, &finite, &unsure, gathered ? &words : nullptr);
        again |= mediaOn & (~finite | unsure);
        const Vf ma = mc.a;
        // Where the sheet's mask lets no media through, the halo is +0 times a finite
        // opacity of at least +0 whatever the border reads give: without the -0 and non-finite
        // values of float layers, those lanes need no reads.
        const Vi taps = kExplode || b.depth == 32 ? mediaOn : mediaOn & (sheetMask * mediaFade != 0.0f);
        Vi drawBorder;
        if (!kExplode && f.media == kLaneMediaText) {
            // The blocks' edge is 1 here: x * 1 is x, so that product is left out.
            const Vf am = f.textBorder ? LargestAround(f, mediaU, mediaV, ma, taps, &again) : ma;
            mediaAlpha = Clamp01(sheetMask * mediaFade) * ma;
            haloAlpha = Clamp01(am * sheetMask * mediaFade);
            const Vf d = haloAlpha - mediaAlpha;
            const Vf e = Select(d > 1.0f, one, d);
            borderAlpha = Select(d < 0.0f, zero, Select(e > 0.0001f, e, zero));
            drawBorder = mediaOn & (borderAlpha > 0.0f);
            if (Any(drawBorder)) border = PaperBilinear(b, mediaU, mediaV);
        } else {
            const Vf mn = SmallestAround(f, mediaU, mediaV, ma, taps, &again);
            const Vf mx = LargestAround(f, mediaU, mediaV, ma, taps, &again);
            const Vf cover = sheetMask * mediaFade;
            Vf h = Clamp01(cover) * Clamp01(mx - 0.18f * mn);
            if constexpr (kExplode) {
                glow = Select(mediaOn, mx * blockMask, zero);
                const Vf fade = 1.0f - SettleStep(settle);
                mediaAlpha = Clamp01(edge * cover * fade) * ma;
                h = (h * blockMask - mediaAlpha) * (1.0f - settle) * fade + mediaAlpha;
            } else {
                // The blocks' edge and fade are 1 here: x * 1 is x, so those products are left out.
                mediaAlpha = Clamp01(cover) * ma;
            }
            unsure = SplatI(0);
            haloAlpha = Max(h, mediaAlpha, &unsure);
            again |= mediaOn & unsure;
            borderAlpha = Clamp01(haloAlpha);
            // Opaque media hides the border's colour (the row kernel's HidesBorder): the styled
            // paper is finite, and the media colour, after a positive shade, has no -0 to keep.
            const Vi hidden = (mediaAlpha == 1.0f) & (shade > 0.0f) & ~NegativeZero(mc.r) &
                              ~NegativeZero(mc.g) & ~NegativeZero(mc.b);
            drawBorder = mediaOn & (borderAlpha > 0.0f) & ~hidden;
            if (Any(drawBorder)) {
                Vf dx, dy;
                EdgeOffset(f, mediaU, mediaV, drawBorder, &dx, &dy);
                border = PaperBilinear(b, mediaU + dx, mediaV + dy);
            }
        }
        media = Keep(mediaOn, Rgba{mc.r, mc.g, mc.b, zero});
        mediaAlpha = Select(mediaOn, mediaAlpha, zero);
        haloAlpha = Select(mediaOn, haloAlpha, zero);
        borderAlpha = Select(mediaOn, borderAlpha, zero);
        border = Keep(drawBorder, Rgba{border.r, border.g, border.b, zero});
    }

    // The frame photo shows through the media (text) or its halo, in Explode Blocks where the
    // blocks glow.
    if constexpr (kExplode) frameAlpha = frameAlpha * glow;
    frameAlpha = Clamp01((f.media == kLaneMediaText ? mediaAlpha : haloAlpha) * frameAlpha);
    Rgba photo = FramePhoto(b, frameWord, frameSample, frameAlpha, &again);
    if constexpr (kExplode) {
        // Blocks still in flight are drawn a little darker.
        const Vi glowing = glow > 0.0f;
        photo = Rgba{Select(glowing, photo.r * shade, photo.r), Select(glowing, photo.g * shade, photo.g),
                     Select(glowing, photo.b * shade, photo.b), photo.a};
        media = Rgba{Select(glowing, media.r * shade, media.r), Select(glowing, media.g * shade, media.g),
                     Select(glowing, media.b * shade, media.b), zero};
    }

    Rgba texture{zero, zero, zero, zero};
    if (b.textureActive && Any(mediaOn)) {
        const Rgba tc = PaperFromWord(b, LoadI(w.texture + i));
        texture = Keep(mediaOn, Rgba{tc.r, tc.g, tc.b, Clamp01(mediaAlpha * b.textureAmount)});
    }

    Vf shadowAlpha = zero;
    if (b.shadowActive) {
        Vf density = haloAlpha;
        if constexpr (kExplode) density = density * glow;
        shadowAlpha = Clamp01((1.0f - frameAlpha) * density * b.shadowAmount) * 0.65f;
    }

    // Black over transparent black (as in the Standard lanes); the paper fill, +0 of black,
    // then leaves the stack as it is.
    Rgba c{zero, zero, zero, Select(shadowAlpha <= 0.000001f, zero, shadowAlpha)};
    if constexpr (kExplode) {
        c = Over(c, ghostBorder.r, ghostBorder.g, ghostBorder.b, ghostBorderAlpha);
        c = Over(c, ghost.r, ghost.g, ghost.b, ghostAlpha);
    }
    c = Over(c, border.r, border.g, border.b, borderAlpha);
    c = Over(c, media.r, media.g, media.b, mediaAlpha);
    if (b.textureActive) c = Blend(c, texture, kBlendMultiply, 1.0f, &again);
    if (b.paperBlendActive) c = Blend(c, photo, b.blendMode, b.paperBlendAmount, &again);
    *redo = again;
    return Mix(b, c);
}

template <bool kExplode>
void ComposeAll(const MediaLanes& f, const RunMap& map, const BlockRun* blocks, int n, RGBA* out,
                uint8_t* redo) {
    RunWords words;
    for (int i = 0; i < n; i += kLanes) GatherWords<kExplode>(f, map, blocks, i, &words);
    for (int i = 0; i < n; i += kLanes) {
        Vi again;
        const Rgba c = ComposeLanes<kExplode>(f, map, blocks, words, i, &again);
        const int count = n - i < kLanes ? n - i : kLanes;
        for (int j = 0; j < count; ++j) {
            out[i + j] = RGBA{c.r[j], c.g[j], c.b[j], c.a[j]};
            redo[i + j] = again[j] != 0 ? 1 : 0;
        }
    }
}

}  // namespace

void ComposeMediaLanes(const MediaLanes& f, const RunMap& map, const BlockRun* blocks, int n, RGBA* out,
                       uint8_t* redo) {
    if (blocks != nullptr)
        ComposeAll<true>(f, map, blocks, n, out, redo);
    else
        ComposeAll<false>(f, map, nullptr, n, out, redo);
}

}  // namespace PW_ROW_MAP_NS
