// Host time to frame numbers, paper frame index and phase progress.
#include "context/timeline.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "assets/picture_inventory.h"
#include "common/rgba.h"

namespace {

// floor(a / b) in double precision. A quotient of two ints lies within +-2^31, so the
// 64-bit result is always exact and never overflows the conversion.
int64_t FloorDivide(double a, double b) {
    return static_cast<int64_t>(std::floor(a / b));
}

int SaturateToInt(int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

int PosterizeSourceTime(int time, int timeStep, int posterizeEnabled, int globalPosterize) {
    if (timeStep == 0) return time;
    const int n = (posterizeEnabled != 0 && globalPosterize > 0) ? globalPosterize : 1;
    const int64_t f = FloorDivide(static_cast<double>(time), static_cast<double>(timeStep));
    const int64_t held = FloorDivide(static_cast<double>(f), static_cast<double>(n));
    // Flooring can step below the first frame start near the ends of the int range; the
    // product is formed in 64 bits (|n * held| <= 2^32, |timeStep| <= 2^31) and saturates
    // there rather than wrapping.
    return SaturateToInt(n * held * timeStep);
}

int LastSequenceFrame(int assembleStyle) {
    return LastFrameIndex(assembleStyle == kAssemblePaperUnfold2 ? kPaperUnfold2Sequence
                                                                 : kPaperUnfoldSequence);
}

FrameState ComputeFrameState(const PleatwiseInfo& info) {
    FrameState state{};
    if (info.timeStep != 0) {
        const int64_t f =
            FloorDivide(static_cast<double>(info.currentTime), static_cast<double>(info.timeStep));
        state.frameNumber = f < 0 ? 0 : SaturateToInt(f);
    }
    const int hold = info.frameHold > 1 ? info.frameHold : 1;
    const int step = state.frameNumber / hold;
    const int n = LastSequenceFrame(info.assembleStyle);
    const float nf = static_cast<float>(n);

    float progress = 0.0f;
    switch (info.animationMode) {
        case kAnimInOut: {
            const int s = step % (2 * n);
            if (s <= n) {
                state.sequenceFrame = n - s;
                progress = static_cast<float>(s) / nf;
            } else {
                state.sequenceFrame = s - n;
                progress = 1.0f - static_cast<float>(s - n) / nf;
            }
            break;
        }
        case kAnimOutOnly:
            state.sequenceFrame = step < n ? step : n;
            progress = static_cast<float>(state.sequenceFrame) / nf;
            break;
        case kAnimOff:
            // The comparison form sends a value that is not a number to frame 0 as well,
            // so the truncation below only ever sees 0..n.
            if (!(info.unfoldAmount >= 0.0f)) {
                state.sequenceFrame = 0;
            } else {
                state.sequenceFrame = static_cast<int>(std::fmin(nf, info.unfoldAmount));
            }
            progress = 1.0f;
            break;
        default:
            state.sequenceFrame = n - (step < n ? step : n);
            progress = 1.0f - static_cast<float>(state.sequenceFrame) / nf;
            break;
    }
    state.progress = Clamp01(progress);
    return state;
}
