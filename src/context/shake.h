// The effect's hash and the two-layer whole-frame shake.
#pragma once

#include "context/render_context.h"

// fract(sin(x) * 43758.547) in single precision, in [0, 1).
float SinHash(float x);

struct ShakeResult {
    float offsetX;
    float offsetY;
    float rotation;  // degrees
};

ShakeResult ComputeShake(const PleatwiseInfo& info, int frameNumber, float progress);
