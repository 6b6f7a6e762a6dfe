// The two stacking operators and the six paper blend modes, in straight colour.
#pragma once

#include "common/rgba.h"

RGBA CompositeOver(const RGBA& base, const RGB& layer, float layerAlpha);
RGBA BlendLayer(const RGBA& base, const RGBA& layer, int mode, float amount);
float BlendChannel(float a, float b, int mode);
