// The composition of a mapped run in SIMD lanes for the keyed, alpha and text sources (without
// blocks): the media, its sixteen (text: eight) border reads, the paper border, the frame photo,
// the shadow and the stacking of every pixel, each float operation the per-pixel composition's,
// in its order. Built like standard_lanes.h: one source, a copy per instruction set, the
// frame's terms filled once, the few pixels the lanes hand back composed the per-pixel way.
#pragma once

#include <cstdint>

#include "common/rgba.h"
#include "compositor/row_map.h"
#include "compositor/standard_lanes.h"

// The media the lanes read: opacity alone, keyed colour, or text drawn bilinearly.
enum : int32_t { kLaneMediaAlpha = 0, kLaneMediaKeyed = 1, kLaneMediaText = 2 };
// The channel the despill pulls towards the other two (the key's dominant one), or none.
enum : int32_t { kLaneDespillNone = 0, kLaneDespillRed = 1, kLaneDespillGreen = 2, kLaneDespillBlue = 3 };

struct MediaLanes {
    // The pictures, the layer, the paper and the stacking's terms (its paper fill unused).
    StandardLanes base;
    int32_t media;
    // The border's taps around a media point: at r1 for the smallest opacity, at r2 for the
    // largest, the diagonal ones at k1 and k2 (0.70710677 times r1 and r2).
    float r1x, r1y, r2x, r2y, k1x, k1y, k2x, k2y;
    bool textBorder;  // text reads the largest opacity around its point
    // The keyer: the key's chroma, the threshold and its floored soft span, matte and despill.
    float keyCb, keyCr, keyThreshold, keySpan, matte, despill;
    int32_t despillChannel;
    // The keyed border's irregular edge: amplitude, frequency and the four hashes' seed terms.
    float edgeAmp, edgeFreq;
    float edgeSeed[4];
};

// The Explode Blocks look-ups of a run's pixels (keyed and alpha media), found a pixel at a
// time before the lanes compose them: element i is pixel i of the run.
struct BlockRun {
    alignas(64) float mediaU[kRunMax];  // the media point, moved home by its covering block
    alignas(64) float mediaV[kRunMax];
    alignas(64) float edge[kRunMax];  // the covering block's crack, mask, shade and settle
    alignas(64) float mask[kRunMax];
    alignas(64) float shade[kRunMax];
    alignas(64) float settle[kRunMax];
    alignas(64) float reveal[kRunMax];   // the settled media's cross-fade
    alignas(64) int32_t on[kRunMax];     // -1 where the media is drawn, 0 elsewhere
    alignas(64) int32_t ghost[kRunMax];  // -1 where the settled media is drawn at its final place
};

// Composes pixels 0 .. n - 1 of map (1 <= n <= kRunMax, mapped with the same isa) into out,
// with their block look-ups in blocks for an Explode Blocks frame (null otherwise); redo[i] is
// set to 1 where pixel i must be composed the per-pixel way instead, 0 elsewhere.
void ComposeMediaLanes(int isa, const MediaLanes& f, const RunMap& map, const BlockRun* blocks, int n,
                       RGBA* out, uint8_t* redo);
