// The paper texture: a photograph-like close view of plain paper.
#pragma once

#include <cstdint>

#include "raster.h"

namespace picgen {

// RGB picture of off-white paper: faint blotches, cloudy formation, scattered fibres and
// fine grain, all of low contrast so that it reads as paper when multiplied over media.
Raster RenderPaperTexture(int width, int height, uint32_t seed);

}  // namespace picgen
