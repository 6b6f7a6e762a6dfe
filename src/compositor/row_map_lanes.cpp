// The lanes of MapRun. This file is compiled once per instruction set (PW_ROW_MAP_NS names
// the copy), so it uses nothing inline from other headers (but lanes.h, whose helpers each
// copy gets its own) and no library templates: an inline function emitted here with wider
// instructions could otherwise be the copy the linker keeps for every caller. Every lane does the per-pixel
// mapping's float operations in its order; GCC and clang vector types compute each lane as the scalar
// operation would.
#include <cstdint>

#include "compositor/lanes.h"
#include "compositor/row_map.h"

namespace PW_ROW_MAP_NS {

namespace {

static_assert(kRunMax % kLanes == 0, "a run is whole vectors");

PW_LANE void Store(float* to, Vf v) {
    for (int i = 0; i < kLanes; ++i) to[i] = v[i];
}

}  // namespace

void MapRun(const RenderContext* ctx, int x0, int y, int n, RunMap* out) {
    const KernelPlan& p = ctx->plan;
    const float cosM = ctx->cosMediaRotation;
    const float sinM = ctx->sinMediaRotation;
    // The row's terms.
    const float py = (static_cast<float>(y) + 0.5f) / p.height - 0.5f - p.pivotY - p.shiftY;
    const float sPy = p.sinA * py;
    const float cPy = p.cosA * py;
    Vi lane;
    for (int i = 0; i < kLanes; ++i) lane[i] = i;
    for (int i = 0; i < n; i += kLanes) {
        // Pixel columns are integers below 2^31; as floats they round as static_cast does.
        const Vf x = __builtin_convertvector(lane + (x0 + i), Vf);
        const Vf px = ((x + 0.5f) / p.width - 0.5f) * p.outAspect - p.pivotX - p.shiftX;
        Vf qx = (p.cosA * px + sPy) / p.scale;
        Vf qy = (cPy - p.sinA * px) / p.scale;
        if (p.flipH != 0) qx = -qx;
        if (p.flipV != 0) qy = -qy;
        qx = qx + p.pivotX;
        qy = qy + p.pivotY;
        const Vf sheetU = qx / p.halfW * 0.5f + 0.5f;
        const Vf sheetV = qy / p.halfH * 0.5f + 0.5f;
        const Vf gx = (sheetU - p.rectCx) / p.rectHalfW - p.mediaShiftX;
        const Vf gy = (sheetV - p.rectCy) / p.rectHalfH - p.mediaShiftY;
        const Vf rectX = (gy * sinM + gx * cosM) / p.mediaSize;
        const Vf rectY = (gy * cosM - gx * sinM) / p.mediaSize;
        const Vf t = Clamp01((MaxMagnitude(Abs(rectX), Abs(rectY)) - p.fadeStart) / p.fadeSpan);
        Store(out->sheetU + i, sheetU);
        Store(out->sheetV + i, sheetV);
        Store(out->mediaU + i, p.srcCx + rectX * p.srcW * 0.5f);
        Store(out->mediaV + i, p.srcCy + rectY * p.srcH * 0.5f);
        Store(out->rectX + i, rectX);
        Store(out->rectY + i, rectY);
        Store(out->rectFade + i, 1.0f - (3.0f - (t + t)) * (t * t));
    }
}

}  // namespace PW_ROW_MAP_NS
