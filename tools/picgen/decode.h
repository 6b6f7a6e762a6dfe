// Reading PNG and JPEG files back, for the measuring mode.
#pragma once

#include <string>

#include "raster.h"

namespace picgen {

// Any 8-bit PNG as straight RGBA (grey expanded, missing alpha 255). False on failure.
bool DecodePngFile(const std::string& path, Raster* out);

// A JPEG as RGB. False on failure.
bool DecodeJpegFile(const std::string& path, Raster* out);

}  // namespace picgen
