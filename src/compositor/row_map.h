// The sheet mapping of a run of pixels, in SIMD lanes: for each pixel its sheet point, media
// point, rectangle position and the media rectangle's soft edge, bit for bit what the
// per-pixel mapping gives. One source, compiled once for the baseline of the target and, on
// x86-64, once more for AVX2 and for AVX-512, chosen by what the processor has.
#pragma once

#include "context/render_context.h"

constexpr int kRunMax = 128;

// Structure of arrays: element i is pixel x0 + i of the run.
struct RunMap {
    alignas(64) float sheetU[kRunMax];
    alignas(64) float sheetV[kRunMax];
    alignas(64) float mediaU[kRunMax];
    alignas(64) float mediaV[kRunMax];
    alignas(64) float rectX[kRunMax];
    alignas(64) float rectY[kRunMax];
    alignas(64) float rectFade[kRunMax];
};

enum : int { kRowIsaBaseline = 0, kRowIsaAvx2 = 1, kRowIsaAvx512 = 2, kRowIsaCount = 3 };

// "baseline", "avx2", "avx512".
const char* RowIsaName(int isa);
// Compiled into this build and supported by this processor (and its operating system).
bool RowIsaAvailable(int isa);
// The widest available one, decided once per process.
int BestRowIsa();

// Maps pixels x0 .. x0 + n - 1 of row y (1 <= n <= kRunMax) with the instruction set isa,
// which must be available. ctx->plan must be a planned kernel's.
void MapRun(int isa, const RenderContext* ctx, int x0, int y, int n, RunMap* out);
