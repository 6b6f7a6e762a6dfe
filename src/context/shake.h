// The effect's hash and the two-layer whole-frame shake.
#pragma once

#include "context/render_context.h"

// fract(sin(x) * 43758.547) in single precision, in [0, 1); only a tiny negative sine
// (x just below 0) can round the fraction up to exactly 1.
float SinHash(float x);

struct ShakeResult {
    float offsetX;
    float offsetY;
    float rotation;  // degrees
};

// Whole-frame shake: a global part held for Global Posterize frames plus an IN&OUT part
// held for IN&OUT Posterize frames and scaled by progress (0 in Off mode).
ShakeResult ComputeShake(const PleatwiseInfo& info, int frameNumber, float progress);
