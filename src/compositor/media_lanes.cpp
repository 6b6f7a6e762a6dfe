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
PW_LANE Rgba Media(const MediaLanes& f, Vf u, Vf v, Vi* finite, Vi* unsure) {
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
    c = Unpremultiply(LayerNearest(f.base, u, v, finite));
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

// Pixels i .. i + kLanes - 1 of the run; redo gets the lanes left to the per-pixel way.
PW_LANE Rgba ComposeLanes(const MediaLanes& f, const RunMap& map, int i, Vi* redo) {
    const StandardLanes& b = f.base;
    const MapLanes m = LoadMap(map, i);
    Vi again = m.overflow;
    const Vf zero = Splat(0.0f);
    const float L = b.borderScaleInverse;
    const Vf frameU = (m.sheetU - 0.5f) * L + 0.5f;
    const Vf frameV = (m.sheetV - 0.5f) * L + 0.5f;
    const Vf mediaFade = m.rectFade;
    const Vi mediaOn = b.hasLayer ? (mediaFade > 0.0f) : SplatI(0);

    const Vi frameWord = NearestWord(b.frame, frameU, frameV);
    const Rgba frameSample = Channels(frameWord);
    Vf frameAlpha = Clamp01(frameSample.a);

    // Media and its paper border; where no media is drawn every layer of theirs is +0.
    Rgba media{zero, zero, zero, zero};
    Vf mediaAlpha = zero;
    Vf haloAlpha = zero;
    Vf borderAlpha = zero;
    Rgba border{zero, zero, zero, zero};
    if (Any(mediaOn)) {
        const Vf sheetMask = Select(mediaOn, MaskValue(b.mask, m.sheetU, m.sheetV), Splat(1.0f));
        Vi finite;
        Vi unsure = SplatI(0);
        const Rgba mc = Media(f, m.mediaU, m.mediaV, &finite, &unsure);
        again |= mediaOn & (~finite | unsure);
        const Vf ma = mc.a;
        Vi drawBorder;
        // The blocks' edge and fade are 1 here: x * 1 is x, so those products are left out.
        if (f.media == kLaneMediaText) {
            const Vf am = f.textBorder ? LargestAround(f, m.mediaU, m.mediaV, ma, mediaOn, &again) : ma;
            mediaAlpha = Clamp01(sheetMask * mediaFade) * ma;
            haloAlpha = Clamp01(am * sheetMask * mediaFade);
            const Vf d = haloAlpha - mediaAlpha;
            const Vf e = Select(d > 1.0f, Splat(1.0f), d);
            borderAlpha = Select(d < 0.0f, zero, Select(e > 0.0001f, e, zero));
            drawBorder = mediaOn & (borderAlpha > 0.0f);
            if (Any(drawBorder)) border = PaperBilinear(b, m.mediaU, m.mediaV);
        } else {
            const Vf mn = SmallestAround(f, m.mediaU, m.mediaV, ma, mediaOn, &again);
            const Vf mx = LargestAround(f, m.mediaU, m.mediaV, ma, mediaOn, &again);
            const Vf cover = sheetMask * mediaFade;
            mediaAlpha = Clamp01(cover) * ma;
            const Vf h = Clamp01(cover) * Clamp01(mx - 0.18f * mn);
            unsure = SplatI(0);
            haloAlpha = Max(h, mediaAlpha, &unsure);
            again |= mediaOn & unsure;
            borderAlpha = Clamp01(haloAlpha);
            // Opaque media hides the border's colour (the row kernel's HidesBorder): the styled
            // paper is finite, and the media colour has no -0 to keep.
            const Vi hidden =
                (mediaAlpha == 1.0f) & ~NegativeZero(mc.r) & ~NegativeZero(mc.g) & ~NegativeZero(mc.b);
            drawBorder = mediaOn & (borderAlpha > 0.0f) & ~hidden;
            if (Any(drawBorder)) {
                Vf dx, dy;
                EdgeOffset(f, m.mediaU, m.mediaV, drawBorder, &dx, &dy);
                border = PaperBilinear(b, m.mediaU + dx, m.mediaV + dy);
            }
        }
        media =
            Rgba{Select(mediaOn, mc.r, zero), Select(mediaOn, mc.g, zero), Select(mediaOn, mc.b, zero), zero};
        mediaAlpha = Select(mediaOn, mediaAlpha, zero);
        haloAlpha = Select(mediaOn, haloAlpha, zero);
        borderAlpha = Select(mediaOn, borderAlpha, zero);
        border = Rgba{Select(drawBorder, border.r, zero), Select(drawBorder, border.g, zero),
                      Select(drawBorder, border.b, zero), zero};
    }

    // The frame photo shows through the media (text) or its halo.
    frameAlpha = Clamp01((f.media == kLaneMediaText ? mediaAlpha : haloAlpha) * frameAlpha);
    const Rgba photo = FramePhoto(b, frameWord, frameSample, frameAlpha, &again);

    Rgba texture{zero, zero, zero, zero};
    if (b.textureActive && Any(mediaOn)) {
        const Rgba tc = PaperNearest(b, m.mediaU, m.mediaV);
        texture = Rgba{Select(mediaOn, tc.r, zero), Select(mediaOn, tc.g, zero), Select(mediaOn, tc.b, zero),
                       Select(mediaOn, Clamp01(mediaAlpha * b.textureAmount), zero)};
    }

    Vf shadowAlpha = zero;
    if (b.shadowActive) shadowAlpha = Clamp01((1.0f - frameAlpha) * haloAlpha * b.shadowAmount) * 0.65f;

    // Black over transparent black (as in the Standard lanes); the paper fill, +0 of black,
    // then leaves the stack as it is.
    Rgba c{zero, zero, zero, Select(shadowAlpha <= 0.000001f, zero, shadowAlpha)};
    c = Over(c, border.r, border.g, border.b, borderAlpha);
    c = Over(c, media.r, media.g, media.b, mediaAlpha);
    if (b.textureActive) c = Blend(c, texture, kBlendMultiply, 1.0f, &again);
    if (b.paperBlendActive) c = Blend(c, photo, b.blendMode, b.paperBlendAmount, &again);
    *redo = again;
    return Mix(b, c);
}

}  // namespace

void ComposeMediaLanes(const MediaLanes& f, const RunMap& map, int n, RGBA* out, uint8_t* redo) {
    for (int i = 0; i < n; i += kLanes) {
        Vi again;
        const Rgba c = ComposeLanes(f, map, i, &again);
        const int count = n - i < kLanes ? n - i : kLanes;
        for (int j = 0; j < count; ++j) {
            out[i + j] = RGBA{c.r[j], c.g[j], c.b[j], c.a[j]};
            redo[i + j] = again[j] != 0 ? 1 : 0;
        }
    }
}

}  // namespace PW_ROW_MAP_NS
