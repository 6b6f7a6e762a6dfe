// The hash behind all randomness and the two-layer whole-frame shake.
#include "context/shake.h"

#include <cmath>

float SinHash(float x) {
    const float v = std::sin(x) * 43758.547f;
    return v - std::floor(v);
}

namespace {

// One signed random term; the grouping (s + k) * 37.719 + (base + c) is part of the
// hash's definition, so it is kept exactly.
float ShakeTerm(float s, float k, float c, float base) {
    const float seedPart = (s + k) * 37.719f;
    const float timePart = base + c;
    return 2.0f * SinHash(seedPart + timePart) - 1.0f;
}

}  // namespace

ShakeResult ComputeShake(const PleatwiseInfo& info, int frameNumber, float progress) {
    const int gp = info.globalPosterize > 1 ? info.globalPosterize : 1;
    const int ip = info.inOutPosterize > 1 ? info.inOutPosterize : 1;
    const float frame = static_cast<float>(frameNumber);
    const float g = std::floor(frame / static_cast<float>(gp)) * 12.9898f;
    const float i = std::floor(frame / static_cast<float>(ip)) * 12.9898f;
    const float amp = info.animationMode == kAnimOff ? 0.0f : progress;
    const float s = static_cast<float>(info.randomSeed);

    ShakeResult r;
    r.offsetX = ShakeTerm(s, 13.0f, 1486.427f, i) * info.inOutShakeX * amp +
                ShakeTerm(s, 0.0f, 860.563f, g) * info.shakeX;
    r.offsetY = ShakeTerm(s, 47.0f, 2425.2231f, i) * info.inOutShakeY * amp +
                ShakeTerm(s, 29.0f, 1799.359f, g) * info.shakeY;
    r.rotation = ShakeTerm(s, 71.0f, 4146.349f, i) * info.inOutShakeAngle * amp +
                 ShakeTerm(s, 59.0f, 3207.553f, g) * info.shakeAngle;
    return r;
}
