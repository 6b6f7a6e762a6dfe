// Row kernels: the stacking of BuildPixel with the frame's choices made once. The source
// mode, Explode Blocks and the pixel format are template arguments; the mapping's extents and
// scales, the soft edges and the paper colours come from the plan; the samplers are inline.
// Every float operation is the per-pixel path's, in its order, so results match to the bit
// (the randomised equality test holds it to that).
#include "compositor/row_kernel.h"

// The lane helpers and the kernels are internal to this file, so no vector crosses a function
// boundary that another file would have to agree on (GCC may still pass one to a clone of a
// kernel's per-pixel composition, whose header comes before the helpers).
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "assets/cached_image.h"
#include "compositor/media_lanes.h"
#include "compositor/pixel_builder.h"
#include "compositor/pixel_compose.h"
#include "compositor/row_map.h"
#include "compositor/standard_lanes.h"
#include "sampling/layer_kernels.h"
#include "sampling/paper_color.h"

namespace {

enum class Mode { kStandard, kKeyed, kText };

// std::fmax of two values that are not negative zeros (magnitudes): the larger, or the one
// that is a number.
inline float MaxMagnitude(float a, float b) {
    return (a > b || b != b) ? a : b;
}

// Smoothstep(e0, e0 + span, x) with its floored span given.
inline float SmoothSpan(float e0, float span, float x) {
    const float t = Clamp01((x - e0) / span);
    return (3.0f - (t + t)) * (t * t);
}

// The r, g, b of ApplyStyledTextureSample of a paper sample.
inline RGB StyledPaper(const RenderContext* ctx, const RGBA& sample) {
    const float luma = Luma(sample.r, sample.g, sample.b);
    if (ctx->paperColorNeutral) return RGB{luma, luma, luma};
    const KernelPlan& p = ctx->plan;
    if (p.controlsNeutral) return RGB{Clamp01(luma), Clamp01(luma), Clamp01(luma)};
    if (!p.greyDirect) {
        const RGBA c = RecolourPaper(RGBA{luma, luma, luma, sample.a}, ctx->info, p.tint);
        return RGB{c.r, c.g, c.b};
    }
    // A grey has hue 0 and saturation 0, and with finite controls that do not colourise the
    // HSV round trip gives back its value on all three channels: only brightness and tint act.
    float c = Clamp01(luma + ctx->info.textureBrightness);
    RGB out{c, c, c};
    if (ctx->info.paperTintAmount > 0.0f) {
        const float amount = ctx->info.paperTintAmount;
        out.r = c + (Clamp01(c * p.tint.r * 1.1f) - c) * amount;
        out.g = c + (Clamp01(c * p.tint.g * 1.1f) - c) * amount;
        out.b = c + (Clamp01(c * p.tint.b * 1.1f) - c) * amount;
    }
    return RGB{Clamp01(out.r), Clamp01(out.g), Clamp01(out.b)};
}

// The byte b of a colour whose three channels are all exactly kByteToUnit[b], bit for bit
// (so not -0), or -1.
inline int GreyByte(const RGBA& f) {
    if (!(f.r >= 0.0f && f.r <= 1.0f)) return -1;
    const int k = static_cast<int>(f.r * 255.0f + 0.5f);
    const float u = kByteToUnit[static_cast<size_t>(k)];
    if (std::memcmp(&u, &f.r, sizeof u) != 0 || std::memcmp(&u, &f.g, sizeof u) != 0 ||
        std::memcmp(&u, &f.b, sizeof u) != 0) {
        return -1;
    }
    return k;
}

// Eight lanes, each computed as the scalar operation would (GCC and clang vector types).
typedef float Lanes __attribute__((vector_size(32)));
typedef int32_t LaneInts __attribute__((vector_size(32)));
constexpr int kTapLanes = 8;

// mask ? a : b, lane by lane (mask lanes all ones or all zeros).
inline Lanes Select(LaneInts mask, Lanes a, Lanes b) {
    return reinterpret_cast<Lanes>((reinterpret_cast<LaneInts>(a) & mask) |
                                   (reinterpret_cast<LaneInts>(b) & ~mask));
}

// Clamp01 lane by lane: 0 below 0, 1 above 1, a value that is not a number passes.
inline Lanes Clamp01Lanes(Lanes v) {
    const Lanes zero = Lanes{} + 0.0f;
    const Lanes one = Lanes{} + 1.0f;
    return Select(v < zero, zero, Select(v > one, one, v));
}

// Correctly rounded square roots, as std::sqrt gives them (the vector instructions round the
// same way; the scalar call would also check each lane for errno).
inline Lanes SqrtLanes(Lanes v) {
    Lanes r;
#if defined(__SSE2__) || defined(__aarch64__)
    for (int i = 0; i < kTapLanes; i += 4) {
        float q[4];
        std::memcpy(q, reinterpret_cast<const float*>(&v) + i, sizeof q);
#if defined(__SSE2__)
        _mm_storeu_ps(q, _mm_sqrt_ps(_mm_loadu_ps(q)));
#else
        vst1q_f32(q, vsqrtq_f32(vld1q_f32(q)));
#endif
        std::memcpy(reinterpret_cast<float*>(&r) + i, q, sizeof q);
    }
#else
    for (int i = 0; i < kTapLanes; ++i) r[i] = std::sqrt(v[i]);
#endif
    return r;
}

// Grid::Index lane by lane, for f finite and at least 0.
inline LaneInts IndexLanes(Lanes f, float span, int32_t last) {
    LaneInts i = __builtin_convertvector(f, LaneInts);
    i = f >= 1.0f ? i : LaneInts{};
    return f >= span ? LaneInts{} + last : i;
}

// KeyedAlphaRange over the input layer with its terms computed once (the tap offsets, the
// extents as floats) and eight taps at a time. Indices are truncated where floor and
// truncation agree (Grid::Index: the taps read are inside the unit square). Layers wider or
// taller than 2^24, whose extents are not exact floats, and unusable ones go through
// KeyedAlphaRange itself.
template <typename Pixel>
struct LayerTaps {
    const RenderContext* ctx;
    const PF_LayerDef* world;
    const LayerTapTerms& terms;
    // Only float layers hold -0: elsewhere every opacity is +0 or more, or not a number.
    static constexpr bool kSignedZeros = std::is_same_v<Pixel, PF_PixelFloat>;

    LayerTaps(const RenderContext* c, const LayerTapTerms& plan) : ctx(c), world(c->input), terms(plan) {}

    // layer::MediaAlpha at eight points.
    Lanes Opacities(Lanes u, Lanes v) const {
        const Lanes zero = Lanes{} + 0.0f;
        const LaneInts inside = (u >= 0.0f) & (u <= 1.0f) & (v >= 0.0f) & (v <= 1.0f);
        u = Select(inside, u, zero);
        v = Select(inside, v, zero);
        if (terms.mode == kSourceText) {
            const Lanes fx = u * terms.spanX;
            const Lanes fy = v * terms.spanY;
            const LaneInts x0 = IndexLanes(fx, terms.spanX, terms.lastX);
            const LaneInts y0 = IndexLanes(fy, terms.spanY, terms.lastY);
            const LaneInts x1 = x0 < terms.lastX ? x0 + 1 : x0;
            const LaneInts y1 = y0 < terms.lastY ? y0 + 1 : y0;
            const Lanes tx = fx - __builtin_convertvector(x0, Lanes);
            const Lanes ty = fy - __builtin_convertvector(y0, Lanes);
            Lanes a00, a10, a01, a11;
            for (int i = 0; i < kTapLanes; ++i) {
                a00[i] = ReadWorldPixel<Pixel>(world, x0[i], y0[i]).a;
                a10[i] = ReadWorldPixel<Pixel>(world, x1[i], y0[i]).a;
                a01[i] = ReadWorldPixel<Pixel>(world, x0[i], y1[i]).a;
                a11[i] = ReadWorldPixel<Pixel>(world, x1[i], y1[i]).a;
            }
            const Lanes top = a00 + (a10 - a00) * tx;
            const Lanes bottom = a01 + (a11 - a01) * tx;
            return Select(inside, Clamp01Lanes(top + (bottom - top) * ty), zero);
        }
        const LaneInts x = IndexLanes(u * terms.spanX + 0.5f, terms.spanX, terms.lastX);
        const LaneInts y = IndexLanes(v * terms.spanY + 0.5f, terms.spanY, terms.lastY);
        Lanes r, g, b, a;
        if (terms.mode != kSourceGreenScreen) {
            for (int i = 0; i < kTapLanes; ++i) a[i] = ReadWorldPixel<Pixel>(world, x[i], y[i]).a;
            return Select(inside, Clamp01Lanes(a), zero);
        }
        for (int i = 0; i < kTapLanes; ++i) {
            const RGBA c = ReadWorldPixel<Pixel>(world, x[i], y[i]);
            r[i] = c.r;
            g[i] = c.g;
            b[i] = c.b;
            a[i] = c.a;
        }
        // Unpremultiply, then ComputeKeyAlpha.
        const LaneInts partial = (a > 0.000001f) & (a < 0.999999f);
        r = Clamp01Lanes(Select(partial, r / a, r));
        g = Clamp01Lanes(Select(partial, g / a, g));
        b = Clamp01Lanes(Select(partial, b / a, b));
        a = Clamp01Lanes(a);
        const Lanes cb = -0.168736f * r - 0.331264f * g + 0.5f * b;
        const Lanes cr = 0.5f * r - 0.418688f * g - 0.081312f * b;
        const Lanes dcb = cb - ctx->keyCb;
        const Lanes dcr = cr - ctx->keyCr;
        const Lanes d = SqrtLanes(dcb * dcb + dcr * dcr);
        const Lanes t = Clamp01Lanes((d - ctx->keyThresholdScaled) / terms.keySpan);
        const Lanes s = (3.0f - (t + t)) * (t * t);
        const Lanes k = Clamp01Lanes((s - 0.5f) * ctx->info.matte + s);
        return Select(inside, Clamp01Lanes(k * a), zero);
    }

    // The opacities at a ring's eight taps: the four along the axes, then the diagonals.
    Lanes Ring(float x, float y, float rx, float ry, float kx, float ky) const {
        const Lanes u{x - rx, x + rx, x, x, x - kx, x + kx, x - kx, x + kx};
        const Lanes v{y, y, y - ry, y + ry, y - ky, y - ky, y + ky, y + ky};
        return Opacities(u, v);
    }

    void Range(float x, float y, float a0, float* minOut, float* maxOut) const {
        if (!terms.direct) {
            layer::KeyedAlphaRange<Pixel>(ctx, x, y, terms.r1x, terms.r1y, terms.r2x, terms.r2y, a0, minOut,
                                          maxOut);
            return;
        }
        // Every opacity is at most 1 or not a number, so from a0 = 1 the largest stays 1; without
        // -0 among them, from a0 = +0 the smallest stays +0. Those halves are not read.
        float mn = a0;
        if (kSignedZeros || !(a0 == 0.0f && !std::signbit(a0))) {
            const Lanes o = Ring(x, y, terms.r1x, terms.r1y, terms.k1x, terms.k1y);
            for (int i = 0; i < kTapLanes; ++i) mn = std::fmin(mn, o[i]);
        }
        float mx = a0;
        if (a0 != 1.0f) {
            const Lanes o = Ring(x, y, terms.r2x, terms.r2y, terms.k2x, terms.k2y);
            for (int i = 0; i < kTapLanes; ++i) mx = std::fmax(mx, o[i]);
        }
        *minOut = mn;
        *maxOut = mx;
    }
};

// The sampler set of the row kernels: the case fixed at compile time, the run's mapping
// computed at once in SIMD lanes, pictures through their grids, the layer read by its stored type.
template <typename Pixel, Mode M, bool Explode>
struct FastSamplers {
    static constexpr bool isText = M == Mode::kText;
    static constexpr bool isKeyed = M == Mode::kKeyed;
    static constexpr bool isStandard = M == Mode::kStandard;
    static constexpr bool explode = Explode;
    static constexpr bool skipsUnusedReads = true;
    static constexpr bool sharesBlockDistances = true;
    const RenderContext* ctx;
    const KernelPlan& p;
    const Grid& frame;
    const Grid& mask;
    const Grid& paper;
    LayerTaps<Pixel> taps;
    int x0;
    RunMap map;

    // Maps pixels first .. first + n - 1 of row y at once (n at most kRunMax).
    FastSamplers(const RowKernelPlan& k, int first, int y, int n)
        : ctx(k.ctx),
          p(k.ctx->plan),
          frame(k.frame),
          mask(k.mask),
          paper(k.paper),
          taps(k.ctx, k.taps),
          x0(first) {
        MapRun(k.isa, k.ctx, first, y, n, &map);
    }

    SheetAndMedia Map(int x, int /*y*/) const {
        const int i = x - x0;
        return SheetAndMedia{map.sheetU[i], map.sheetV[i], map.mediaU[i],  map.mediaV[i],
                             map.rectX[i],  map.rectY[i],  map.rectFade[i]};
    }

    float FillFade(float lx, float ly) const {
        return 1.0f - SmoothSpan(1.0f, p.fillSpan, MaxMagnitude(std::fabs(lx), std::fabs(ly)));
    }

    // Outside the paper fill's soft edge (a fade of +0) the fill is +0 times a finite mask,
    // +0, and the paper colour is drawn at opacity +0: a finite colour gives the same +0 terms
    // as the black the layers start with. The styled paper is finite unless its HSV round trip
    // runs with controls that are not numbers, so only that case still reads.
    bool FillIsClear(float fade) const {
        return fade == 0.0f && !std::signbit(fade) &&
               (ctx->paperColorNeutral || p.controlsNeutral || p.greyDirect);
    }

    RGBA Frame(float u, float v) const { return frame.Nearest(u, v); }
    RGBA Mask(float u, float v) const { return mask.Bilinear(u, v); }
    RGBA Media(float u, float v) const { return layer::Media<Pixel>(ctx, u, v); }
    void AlphaRange(float u, float v, float a0, float* mn, float* mx) const { taps.Range(u, v, a0, mn, mx); }

    // Media of opacity exactly 1 keeps of the stack below it only the sign of a zero term
    // (CompositeOver: base * 0 + colour) and whether it is a number, which a finite border
    // colour does not change. So where the styled paper is always finite and the media colour,
    // after a positive shade, has no -0 channel, the border's colour cannot show: its reads and
    // sines are skipped.
    bool HidesBorder(float mediaAlpha, const RGB& media, float shade) const {
        if (mediaAlpha != 1.0f || !(shade > 0.0f)) return false;
        if (!(ctx->paperColorNeutral || p.controlsNeutral || p.greyDirect)) return false;
        auto negativeZero = [](float c) { return c == 0.0f && std::signbit(c); };
        return !negativeZero(media.r) && !negativeZero(media.g) && !negativeZero(media.b);
    }

    float PaperU(float q) const { return (q - 0.5f) * 2.0f * ctx->fitScaleX * 0.5f + 0.5f; }
    float PaperV(float q) const { return (q - 0.5f) * 2.0f * ctx->fitScaleY * 0.5f + 0.5f; }
    RGB PaperNearest(float a, float b) const { return StyledPaper(ctx, paper.Nearest(PaperU(a), PaperV(b))); }
    RGB PaperBilinear(float a, float b) const {
        return StyledPaper(ctx, paper.Bilinear(PaperU(a), PaperV(b)));
    }

    RGB FramePhoto(const RGBA& f) const {
        if (p.controlsNeutral) return RGB{Clamp01(f.r), Clamp01(f.g), Clamp01(f.b)};
        if (p.greyPhotoReady) {
            const int k = GreyByte(f);
            if (k >= 0) return p.greyPhoto[k];
        }
        const RGBA c = RecolourPaper(f, ctx->info, p.tint);
        return RGB{c.r, c.g, c.b};
    }

    // Under an opaque frame photo the shadow's opacity is (1 - 1) times a finite density, 0 for
    // any density: the nine reads are skipped.
    float ShadowDensity(float frameU, float frameV, float frameAlpha) const {
        if (frameAlpha == 1.0f) return 0.0f;
        // Every tap lies within blur of the shifted centre (the diagonal is shorter). Where all
        // they read is alpha 0, each tap is 0 + (0 - 0) * t = +0 and so is the tent of them.
        if (p.frameTiles != nullptr) {
            const float sx = frameU + 0.004f;
            const float sy = frameV - 0.004f;
            const float u0 = sx - p.blur;
            const float u1 = sx + p.blur;
            const float v0 = sy - p.blur;
            const float v1 = sy + p.blur;
            if (u0 <= u1 && v0 <= v1 && frame.ClearIn(*p.frameTiles, u0, u1, v0, v1)) return 0.0f;
        }
        auto A = [this](float u, float v) { return frame.BilinearAlpha(u, v); };
        return TentShadow(A, frameU, frameV, p.blur, p.blurDiagonal);
    }
};

// The frame's terms of the Standard lanes, or false where the lanes do not cover the frame: a
// picture read through the general samplers, a layer that is there but unusable or too large
// for exact float extents or 32-bit offsets, paper colours that need the HSV round trip, or a term that is
// not a finite number.
bool PlanStandardLanes(const RowKernelPlan& k, StandardLanes* f) {
    const RenderContext* ctx = k.ctx;
    const KernelPlan& p = ctx->plan;
    if (!k.frame.direct || !k.mask.direct || !k.paper.direct) return false;
    f->frame = k.frame.Picture();
    f->mask = k.mask.Picture();
    f->paper = k.paper.Picture();
    f->frameTiles = p.frameTiles;
    f->hasLayer = ctx->input != nullptr;
    f->depth = ctx->pixelFormat == PF_PixelFormat_ARGB128
                   ? 32
                   : (ctx->pixelFormat == PF_PixelFormat_ARGB64 ? 16 : 8);
    if (f->hasLayer) {
        const PF_LayerDef* w = ctx->input;
        constexpr int kExact = 1 << 24;
        if (!WorldIsUsable(w) || w->width > kExact || w->height > kExact) return false;
        f->layerData = static_cast<const unsigned char*>(w->data);
        f->rowbytes = w->rowbytes;
        // The lanes gather the layer by 32-bit byte offsets.
        const long long rowSpan = static_cast<long long>(w->rowbytes < 0 ? -w->rowbytes : w->rowbytes);
        if (rowSpan * w->height + 16LL * w->width >= (1LL << 31)) return false;
        f->rowbytes32 = static_cast<int32_t>(w->rowbytes);
        f->layerLastX = w->width - 1;
        f->layerLastY = w->height - 1;
        f->layerSpanX = static_cast<float>(w->width - 1);
        f->layerSpanY = static_cast<float>(w->height - 1);
    } else {
        f->layerData = nullptr;
        f->rowbytes = 0;
        f->rowbytes32 = 0;
        f->layerLastX = f->layerLastY = 0;
        f->layerSpanX = f->layerSpanY = 0.0f;
    }
    const PleatwiseInfo& info = ctx->info;
    if (ctx->paperColorNeutral) {
        f->paperStyle = kLanePaperLuma;
    } else if (p.controlsNeutral) {
        f->paperStyle = kLanePaperClamped;
    } else if (p.greyDirect) {
        f->paperStyle = kLanePaperTinted;
    } else {
        return false;
    }
    f->brightness = info.textureBrightness;
    f->tintAmount = info.paperTintAmount;
    f->tint = p.tint;
    f->greyPhoto = p.greyPhoto;
    if (!ctx->paperBlendActive || ctx->paperColorNeutral) {
        f->photo = kLanePhotoAsRead;
    } else if (p.controlsNeutral) {
        f->photo = kLanePhotoClamped;
    } else if (p.greyPhotoReady) {
        f->photo = kLanePhotoGreyTable;
    } else {
        return false;
    }
    f->blendMode = ctx->blendMode;
    f->borderScaleInverse = ctx->borderScaleInverse;
    f->fillSpan = p.fillSpan;
    f->fitScaleX = ctx->fitScaleX;
    f->fitScaleY = ctx->fitScaleY;
    f->textureActive = ctx->textureActive;
    f->textureAmount = ctx->textureAmount;
    f->shadowActive = ctx->shadowActive;
    f->shadowAmount = ctx->shadowAmount;
    f->blur = p.blur;
    f->blurDiagonal = p.blurDiagonal;
    f->paperBlendActive = ctx->paperBlendActive;
    f->paperBlendAmount = ctx->paperBlendAmount;
    f->mixAmount = ctx->mixAmount;
    f->blackBackground = ctx->blackBackgroundOn;
    const float terms[] = {
        f->borderScaleInverse, f->fillSpan, f->fitScaleX,    f->fitScaleY,        f->brightness,
        f->tintAmount,         f->tint.r,   f->tint.g,       f->tint.b,           f->textureAmount,
        f->shadowAmount,       f->blur,     f->blurDiagonal, f->paperBlendAmount, f->mixAmount};
    for (float t : terms) {
        if (!std::isfinite(t)) return false;
    }
    return true;
}

// The frame's terms of the keyed, alpha and text lanes: the Standard lanes' and those of the
// border reads, the keyer and the irregular edge, or false where the lanes do not cover them.
bool PlanMediaLanes(const RowKernelPlan& k, bool explode, MediaLanes* f) {
    if (!PlanStandardLanes(k, &f->base)) return false;
    const RenderContext* ctx = k.ctx;
    const PleatwiseInfo& info = ctx->info;
    // Blocks are drawn from keyed and alpha media alone, and the lanes read them from a layer.
    if (explode && (info.sourceMode == kSourceText || !f->base.hasLayer)) return false;
    if (info.sourceMode == kSourceText) {
        f->media = kLaneMediaText;
    } else if (ctx->isKeyedOrAlpha) {
        f->media = info.sourceMode == kSourceGreenScreen ? kLaneMediaKeyed : kLaneMediaAlpha;
    } else {
        return false;
    }
    // The border taps' offsets, as LayerTaps reads them.
    f->r1x = k.taps.r1x;
    f->r1y = k.taps.r1y;
    f->r2x = k.taps.r2x;
    f->r2y = k.taps.r2y;
    f->k1x = k.taps.k1x;
    f->k1y = k.taps.k1y;
    f->k2x = k.taps.k2x;
    f->k2y = k.taps.k2y;
    f->textBorder = info.borderEnabled != 0 && info.borderSize > 0.0001f;
    f->keyCb = ctx->keyCb;
    f->keyCr = ctx->keyCr;
    f->keyThreshold = ctx->keyThresholdScaled;
    f->keySpan =
        std::fmax((ctx->keyThresholdScaled + ctx->keySoftnessScaled) - ctx->keyThresholdScaled, 0.00001f);
    f->matte = info.matte;
    f->despill = info.despill;
    if (info.despill <= 0.0001f) {
        f->despillChannel = kLaneDespillNone;
    } else if (info.keyColorG >= info.keyColorR && info.keyColorG >= info.keyColorB) {
        f->despillChannel = kLaneDespillGreen;
    } else if (info.keyColorR >= info.keyColorB) {
        f->despillChannel = kLaneDespillRed;
    } else {
        f->despillChannel = kLaneDespillBlue;
    }
    // As ComputeIrregularBorderOffset computes them.
    const float b = info.borderSize;
    f->edgeAmp = b * 0.0065f + 0.0015f;
    f->edgeFreq = b * 22.0f + 6.0f;
    const float s = static_cast<float>(info.randomSeed) * 0.043f;
    f->edgeSeed[0] = (s + 3.0f) * 37.719f;
    f->edgeSeed[1] = (s + 17.0f) * 37.719f;
    f->edgeSeed[2] = (s + 29.0f) * 37.719f;
    f->edgeSeed[3] = (s + 41.0f) * 37.719f;
    const float terms[] = {f->r1x,          f->r1y,         f->r2x,         f->r2y,         f->k1x,
                           f->k1y,          f->k2x,         f->k2y,         f->keyCb,       f->keyCr,
                           f->keyThreshold, f->keySpan,     f->matte,       f->despill,     f->edgeAmp,
                           f->edgeFreq,     f->edgeSeed[0], f->edgeSeed[1], f->edgeSeed[2], f->edgeSeed[3]};
    for (float t : terms) {
        if (!std::isfinite(t)) return false;
    }
    return true;
}

// The block look-ups of ComposePixel for pixels 0 .. n - 1 of a mapped run of an Explode
// Blocks frame with a layer; neighbouring pixels are searched together where they can be.
void FindRunBlocks(const RenderContext* ctx, const RunMap& map, int n, BlockRun* out) {
    HomeBlock homes[kRunMax];
    CoveringBlock covers[kRunMax];
    bool wanted[kRunMax];
    FindHomeBlocksOnce(ctx, map.mediaU, map.mediaV, n, homes);
    for (int i = 0; i < n; ++i) {
        const float reveal = homes[i].found && ctx->hasMatte && map.rectFade[i] > 0.0f
                                 ? Smoothstep(0.74f, 0.94f, homes[i].settle)
                                 : 0.0f;
        out->reveal[i] = reveal;
        // The settled media is drawn at its final place alone.
        wanted[i] = !(reveal >= 0.999f);
    }
    FindCoveringBlocksOnce(ctx, map.mediaU, map.mediaV, wanted, n, covers);
    for (int i = 0; i < n; ++i) {
        const float reveal = out->reveal[i];
        float mediaU = map.mediaU[i], mediaV = map.mediaV[i];
        float edge = 1.0f, mask = 1.0f, shade = 1.0f, settle = 1.0f;
        bool on = true;
        if (!wanted[i]) {
            on = false;
            edge = mask = 0.0f;
        } else if (covers[i].found) {
            const CoveringBlock& cover = covers[i];
            mediaU = cover.homeX;
            mediaV = cover.homeY;
            edge = cover.crack;
            mask = cover.mask;
            shade = cover.shade;
            settle = cover.settle;
        } else {
            settle = 0.0f;
            on = false;
            edge = mask = 0.0f;
        }
        out->mediaU[i] = mediaU;
        out->mediaV[i] = mediaV;
        out->edge[i] = edge;
        out->mask[i] = mask;
        out->shade[i] = shade;
        out->settle[i] = settle;
        out->on[i] = on ? -1 : 0;
        out->ghost[i] = homes[i].found && reveal > 0.0001f ? -1 : 0;
    }
}

template <typename Pixel, Mode M, bool Explode>
void Run(const RowKernelPlan& k, int x0, int y, int n, RGBA* out) {
    const RenderContext* ctx = k.ctx;
    for (int done = 0; done < n; done += kRunMax) {
        const int count = n - done < kRunMax ? n - done : kRunMax;
        const FastSamplers<Pixel, M, Explode> s(k, x0 + done, y, count);
        const bool standardInLanes = M == Mode::kStandard && !Explode && k.standardInLanes;
        const bool mediaInLanes = M != Mode::kStandard && k.mediaInLanes;
        if (standardInLanes || mediaInLanes) {
            uint8_t redo[kRunMax];
            if (standardInLanes) {
                ComposeStandardLanes(k.isa, k.standard, s.map, count, out + done, redo);
            } else if (Explode) {
                BlockRun blocks;
                FindRunBlocks(ctx, s.map, count, &blocks);
                ComposeMediaLanes(k.isa, k.media, s.map, &blocks, count, out + done, redo);
            } else {
                ComposeMediaLanes(k.isa, k.media, s.map, nullptr, count, out + done, redo);
            }
            for (int i = 0; i < count; ++i) {
                if (redo[i] != 0) out[done + i] = ComposePixel(ctx, s, x0 + done + i, y);
            }
            continue;
        }
        for (int i = 0; i < count; ++i) out[done + i] = ComposePixel(ctx, s, x0 + done + i, y);
    }
}

template <typename Pixel>
RowKernelRun RunOfFormat(int32_t kernel) {
    switch (kernel) {
        case kKernelStandard:
            return Run<Pixel, Mode::kStandard, false>;
        case kKernelKeyed:
            return Run<Pixel, Mode::kKeyed, false>;
        case kKernelText:
            return Run<Pixel, Mode::kText, false>;
        case kKernelExplode:
            return Run<Pixel, Mode::kKeyed, true>;
        default:
            return nullptr;
    }
}

LayerTapTerms PlanLayerTaps(const RenderContext* c) {
    LayerTapTerms t;
    t.r1x = 0.35f * c->borderWidthX;
    t.r1y = 0.35f * c->borderWidthY;
    t.r2x = c->borderWidthX;
    t.r2y = c->borderWidthY;
    t.k1x = 0.70710677f * t.r1x;
    t.k1y = 0.70710677f * t.r1y;
    t.k2x = 0.70710677f * t.r2x;
    t.k2y = 0.70710677f * t.r2y;
    t.mode = c->info.sourceMode;
    const PF_LayerDef* world = c->input;
    constexpr int32_t kExactSide = 1 << 24;
    if (!WorldIsUsable(world) || world->width > kExactSide || world->height > kExactSide) return t;
    t.direct = true;
    t.lastX = world->width - 1;
    t.lastY = world->height - 1;
    t.spanX = static_cast<float>(t.lastX);
    t.spanY = static_cast<float>(t.lastY);
    const float e0 = c->keyThresholdScaled;
    t.keySpan = std::fmax((e0 + c->keySoftnessScaled) - e0, 0.00001f);
    return t;
}

}  // namespace

bool AlphaClearIn(const LanePicture& p, const AlphaTiles& t, float u0, float u1, float v0, float v1) {
    u0 = u0 > 0.0f ? u0 : 0.0f;
    v0 = v0 > 0.0f ? v0 : 0.0f;
    u1 = u1 < 1.0f ? u1 : 1.0f;
    v1 = v1 < 1.0f ? v1 : 1.0f;
    if (!(u0 <= u1 && v0 <= v1)) return true;
    const int32_t xa = Grid::Index(u0 * p.spanX, p.spanX, p.lastX);
    const int32_t ya = Grid::Index(v0 * p.spanY, p.spanY, p.lastY);
    int32_t xb = Grid::Index(u1 * p.spanX, p.spanX, p.lastX);
    int32_t yb = Grid::Index(v1 * p.spanY, p.spanY, p.lastY);
    xb = xb < p.lastX ? xb + 1 : xb;
    yb = yb < p.lastY ? yb + 1 : yb;
    const uint32_t tx1 = static_cast<uint32_t>(xb) / t.tileW;
    const uint32_t ty1 = static_cast<uint32_t>(yb) / t.tileH;
    for (uint32_t ty = static_cast<uint32_t>(ya) / t.tileH; ty <= ty1; ++ty) {
        for (uint32_t tx = static_cast<uint32_t>(xa) / t.tileW; tx <= tx1; ++tx) {
            if (t.any[ty][tx] != 0) return false;
        }
    }
    return true;
}

void PlanRowKernel(const RenderContext* ctx, int isa, RowKernelPlan* plan) {
    // Built in place: assigning a temporary would copy a kilobyte through memcpy, which the
    // Mac bundle does not import.
    new (plan) RowKernelPlan{};
    plan->ctx = ctx;
    plan->isa = isa;
    if (ctx == nullptr || ctx->plan.kernel == kKernelPlain) return;
    plan->frameSerial = ctx->plan.frameSerial;
    switch (ctx->pixelFormat) {
        case PF_PixelFormat_ARGB128:
            plan->run = RunOfFormat<PF_PixelFloat>(ctx->plan.kernel);
            break;
        case PF_PixelFormat_ARGB64:
            plan->run = RunOfFormat<PF_Pixel16>(ctx->plan.kernel);
            break;
        default:
            plan->run = RunOfFormat<PF_Pixel>(ctx->plan.kernel);
            break;
    }
    if (plan->run == nullptr) return;
    plan->frame = Grid(ctx->plan.frame);
    plan->mask = Grid(ctx->plan.mask);
    plan->paper = Grid(ctx->plan.paper);
    plan->taps = PlanLayerTaps(ctx);
    const int32_t kernel = ctx->plan.kernel;
    if (kernel == kKernelStandard) {
        plan->standardInLanes = PlanStandardLanes(*plan, &plan->standard);
    } else {
        plan->mediaInLanes = PlanMediaLanes(*plan, kernel == kKernelExplode, &plan->media);
    }
}

void PlanRowKernel(const RenderContext* ctx, RowKernelPlan* plan) {
    PlanRowKernel(ctx, BestRowIsa(), plan);
}

void BuildPixelRun(const RowKernelPlan& plan, int x0, int y, int n, RGBA* out) {
    if (plan.run != nullptr && plan.frameSerial == plan.ctx->plan.frameSerial) {
        plan.run(plan, x0, y, n, out);
        return;
    }
    for (int i = 0; i < n; ++i) out[i] = BuildPixel(plan.ctx, x0 + i, y);
}
