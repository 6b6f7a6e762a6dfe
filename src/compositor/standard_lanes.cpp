// The lanes of ComposeStandardLanes. Compiled once per instruction set next to the mapping
// (PW_ROW_MAP_NS names the copy), so like row_map_lanes.cpp it calls nothing inline from other
// headers but lanes.h. Where the per-pixel composition skips work for a pixel, the lanes compute it and
// select the value the skip gives; skipping whole vectors is only done where every lane would.
#include "compositor/standard_lanes.h"

#include <cstdint>

#include "compositor/lane_pixels.h"
#include "compositor/row_map.h"

namespace PW_ROW_MAP_NS {

namespace {

// The Standard shadow's tent of frame alphas around the shifted point (TentShadow).
PW_LANE Vf Tent(const StandardLanes& f, Vf frameU, Vf frameV) {
    const Vf sx = frameU + 0.004f;
    const Vf sy = frameV - 0.004f;
    const LanePicture& p = f.frame;
    if (f.blur <= 0.00001f) return BilinearAlpha(p, sx, sy);
    const float blur = f.blur;
    const float d = f.blurDiagonal;
    return (2.0f * BilinearAlpha(p, sx - blur, sy) + 4.0f * BilinearAlpha(p, sx, sy) +
            2.0f * BilinearAlpha(p, sx + blur, sy) + 2.0f * BilinearAlpha(p, sx, sy - blur) +
            2.0f * BilinearAlpha(p, sx, sy + blur) + BilinearAlpha(p, sx - d, sy - d) +
            BilinearAlpha(p, sx + d, sy - d) + BilinearAlpha(p, sx - d, sy + d) +
            BilinearAlpha(p, sx + d, sy + d)) *
           0.0625f;
}

// The shadow's density: 0 under an opaque frame photo, and where every tap reads alpha 0
// (then each tap is +0, and so is their tent), the tent elsewhere.
PW_LANE Vf ShadowDensity(const StandardLanes& f, Vf frameU, Vf frameV, Vf frameAlpha) {
    const Vi needed = frameAlpha != 1.0f;
    if (!Any(needed)) return Splat(0.0f);
    if (f.frameTiles != nullptr) {
        const Vf sx = frameU + 0.004f;
        const Vf sy = frameV - 0.004f;
        const Vf u0 = sx - f.blur;
        const Vf u1 = sx + f.blur;
        const Vf v0 = sy - f.blur;
        const Vf v1 = sy + f.blur;
        // One box around the boxes of the lanes that need it, when all of them are ordered.
        bool ordered = true;
        float bu0 = 0.0f, bu1 = 0.0f, bv0 = 0.0f, bv1 = 0.0f;
        bool first = true;
        for (int i = 0; i < kLanes; ++i) {
            if (needed[i] == 0) continue;
            if (!(u0[i] <= u1[i] && v0[i] <= v1[i])) {
                ordered = false;
                break;
            }
            if (first) {
                bu0 = u0[i];
                bu1 = u1[i];
                bv0 = v0[i];
                bv1 = v1[i];
                first = false;
            } else {
                bu0 = u0[i] < bu0 ? u0[i] : bu0;
                bu1 = u1[i] > bu1 ? u1[i] : bu1;
                bv0 = v0[i] < bv0 ? v0[i] : bv0;
                bv1 = v1[i] > bv1 ? v1[i] : bv1;
            }
        }
        if (ordered && AlphaClearIn(f.frame, *f.frameTiles, bu0, bu1, bv0, bv1)) return Splat(0.0f);
    }
    return Select(needed, Tent(f, frameU, frameV), Splat(0.0f));
}

// The paper fill's fade at the sheet point (lx, ly) scaled by the border.
PW_LANE Vf FillFade(const StandardLanes& f, Vf lx, Vf ly) {
    const Vf t = Clamp01((MaxMagnitude(Abs(lx), Abs(ly)) - 1.0f) / f.fillSpan);
    return 1.0f - (3.0f - (t + t)) * (t * t);
}

// A fade of +0 (not -0) draws no fill: its terms are those of the black the layers start with.
PW_LANE Vi FillDrawn(Vf fillFade) {
    return ~((fillFade == 0.0f) & (reinterpret_cast<Vi>(fillFade) >= 0));
}

PW_LANE Vi MediaOn(const StandardLanes& f, Vf mediaFade) {
    return f.hasLayer ? (mediaFade > 0.0f) : SplatI(0);
}

// A run's picture reads, gathered for the whole run before any of it is composed: the words
// of the nearest reads (the frame photo, the paper under the fill and at the media point, the
// layer), the corners of the mask's two reads and the shadow's density. No read depends on
// another pixel's stacking, so the run's reads wait on the pictures' lines together instead of
// one vector's after another's. Each is read under the condition the composition reads it.
struct RunWords {
    alignas(64) int32_t frame[kRunMax];
    alignas(64) int32_t fill[kRunMax];
    alignas(64) int32_t texture[kRunMax];
    RunLayerWords layer;
    RunCorners fillMask;                // the mask under the fill
    RunCorners sheetMask;               // the mask at the sheet point
    alignas(64) float shadow[kRunMax];  // the shadow's density
};

PW_LANE void GatherWords(const StandardLanes& f, const RunMap& m, int i, RunWords* w) {
    const float L = f.borderScaleInverse;
    const Vf sheetU = Load(m.sheetU + i);
    const Vf sheetV = Load(m.sheetV + i);
    const Vf frameU = (sheetU - 0.5f) * L + 0.5f;
    const Vf frameV = (sheetV - 0.5f) * L + 0.5f;
    const Vi frameWord = NearestWord(f.frame, frameU, frameV);
    Store(w->frame + i, frameWord);
    if (f.shadowActive) {
        const Vf density = ShadowDensity(f, frameU, frameV, Clamp01(Unit(frameWord, 24)));
        __builtin_memcpy(w->shadow + i, &density, sizeof density);
    }
    const Vf lx = L * Load(m.rectX + i);
    const Vf ly = L * Load(m.rectY + i);
    if (Any(FillDrawn(FillFade(f, lx, ly)))) {
        Store(w->fill + i, PaperWord(f, lx * 0.5f + 0.5f, ly * 0.5f + 0.5f));
        StoreCorners(&w->fillMask, i, CornersAt(f.mask, frameU, frameV));
    }
    if (Any(MediaOn(f, Load(m.rectFade + i)))) {
        StoreCorners(&w->sheetMask, i, CornersAt(f.mask, sheetU, sheetV));
        const Vf mediaU = Load(m.mediaU + i);
        const Vf mediaV = Load(m.mediaV + i);
        StoreLayerWords(f, &w->layer, i, GatherLayer(f, LayerNearestOffset(f, mediaU, mediaV)));
        if (f.textureActive) Store(w->texture + i, PaperWord(f, mediaU, mediaV));
    }
}

// Pixels i .. i + kLanes - 1 of the run, their nearest reads in w; redo gets the lanes left to
// the per-pixel way.
PW_LANE Rgba ComposeLanes(const StandardLanes& f, const RunMap& m, const RunWords& w, int i, Vi* redo) {
    const MapLanes mapped = LoadMap(m, i);
    const Vf sheetU = mapped.sheetU;
    const Vf sheetV = mapped.sheetV;
    const Vf mediaU = mapped.mediaU;
    const Vf mediaV = mapped.mediaV;
    const Vf rectX = mapped.rectX;
    const Vf rectY = mapped.rectY;
    const Vf rectFade = mapped.rectFade;
    Vi again = mapped.overflow;
    const Vf zero = Splat(0.0f);
    const float L = f.borderScaleInverse;
    const Vf frameU = (sheetU - 0.5f) * L + 0.5f;
    const Vf frameV = (sheetV - 0.5f) * L + 0.5f;
    const Vf mediaFade = rectFade;
    const Vi mediaOn = MediaOn(f, mediaFade);

    // Frame photo and the paper fill.
    const Vi frameWord = LoadI(w.frame + i);
    const Rgba frameSample = Channels(frameWord);
    const Vf frameAlpha = Clamp01(frameSample.a);
    const Vf lx = L * rectX;
    const Vf ly = L * rectY;
    const Vf fillFade = FillFade(f, lx, ly);
    const Vi fillDrawn = FillDrawn(fillFade);
    Vf paperFill = zero;
    Rgba paperColor{zero, zero, zero, zero};
    if (Any(fillDrawn)) {
        paperFill = Select(
            fillDrawn, Clamp01(fillFade * MaskFromCorners(LoadCorners(w.fillMask, i), frameU, frameV)), zero);
        const Rgba c = PaperFromWord(f, LoadI(w.fill + i));
        paperColor = Rgba{Select(fillDrawn, c.r, zero), Select(fillDrawn, c.g, zero),
                          Select(fillDrawn, c.b, zero), zero};
    }

    // Media.
    Rgba media{zero, zero, zero, zero};
    Vf mediaAlpha = zero;
    if (Any(mediaOn)) {
        const Vf sheetMask =
            Select(mediaOn, MaskFromCorners(LoadCorners(w.sheetMask, i), sheetU, sheetV), Splat(1.0f));
        Vi finite;
        const Rgba mc =
            Unpremultiply(LayerNearestFromWords(f, mediaU, mediaV, LoadLayerWords(f, w.layer, i), &finite));
        again |= mediaOn & ~finite;
        media =
            Rgba{Select(mediaOn, mc.r, zero), Select(mediaOn, mc.g, zero), Select(mediaOn, mc.b, zero), zero};
        mediaAlpha = Select(mediaOn, mc.a * Clamp01(sheetMask * mediaFade * 1.0f), zero);
    }

    const Rgba photo = FramePhoto(f, frameWord, frameSample, frameAlpha, &again);

    // Texture.
    Rgba texture{zero, zero, zero, zero};
    if (f.textureActive && Any(mediaOn)) {
        const Rgba tc = PaperFromWord(f, LoadI(w.texture + i));
        texture = Rgba{Select(mediaOn, tc.r, zero), Select(mediaOn, tc.g, zero), Select(mediaOn, tc.b, zero),
                       Select(mediaOn, Clamp01(mediaAlpha * f.textureAmount), zero)};
    }

    // Shadow.
    Vf shadowAlpha = zero;
    if (f.shadowActive) {
        const Vf density = Load(w.shadow + i);
        shadowAlpha = Clamp01((1.0f - frameAlpha) * density * f.shadowAmount) * 0.65f;
    }

    // Black over transparent black: (0 * 0 * rest + 0 * a) / a = +0 and an opacity of
    // (1 - a) * 0 + a = a (a >= 0), or all 0 where that is not above the threshold.
    Rgba c{zero, zero, zero, Select(shadowAlpha <= 0.000001f, zero, shadowAlpha)};
    c = Over(c, paperColor.r, paperColor.g, paperColor.b, paperFill);
    c = Over(c, media.r, media.g, media.b, mediaAlpha);
    if (f.textureActive) c = Blend(c, texture, kBlendMultiply, 1.0f, &again);
    if (f.paperBlendActive) c = Blend(c, photo, f.blendMode, f.paperBlendAmount, &again);
    *redo = again;
    return Mix(f, c);
}

// Asks for the lines of the shadow's taps of pixel j of the run, ahead of its vector's reads:
// its rows of the frame photo fall far apart.
PW_LANE void Prefetch(const StandardLanes& f, const RunMap& m, int j) {
    const float L = f.borderScaleInverse;
    const float frameU = (m.sheetU[j] - 0.5f) * L + 0.5f;
    const float frameV = (m.sheetV[j] - 0.5f) * L + 0.5f;
    __builtin_prefetch(Near(f.frame, frameU, frameV - f.blur));
    __builtin_prefetch(Near(f.frame, frameU, frameV + f.blur));
}

}  // namespace

void ComposeStandardLanes(const StandardLanes& f, const RunMap& map, int n, RGBA* out, uint8_t* redo) {
    RunWords words;
    constexpr int kAhead = 2 * kLanes;
    for (int i = 0; i < n; i += kLanes) {
        if (f.shadowActive && i + kAhead < n) {
            Prefetch(f, map, i + kAhead);
            Prefetch(f, map, (i + kAhead + kLanes - 1 < n ? i + kAhead + kLanes : n) - 1);
        }
        GatherWords(f, map, i, &words);
    }
    for (int i = 0; i < n; i += kLanes) {
        Vi again;
        const Rgba c = ComposeLanes(f, map, words, i, &again);
        const int count = n - i < kLanes ? n - i : kLanes;
        for (int j = 0; j < count; ++j) {
            out[i + j] = RGBA{c.r[j], c.g[j], c.b[j], c.a[j]};
            redo[i + j] = again[j] != 0 ? 1 : 0;
        }
    }
}

}  // namespace PW_ROW_MAP_NS
