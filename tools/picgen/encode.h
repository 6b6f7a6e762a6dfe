// Encoding rasters into PNG and JPEG files held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster.h"

namespace picgen {

// 8-bit, non-interlaced PNG of the raster's colour type (grey, grey + alpha, RGB, RGBA),
// with no time or text chunks, so equal rasters always give equal bytes. False on failure.
bool EncodePng(const Raster& raster, std::vector<uint8_t>* out);

// Baseline colour JPEG (YCbCr) of an RGB raster at the given quality. False on failure.
bool EncodeJpeg(const Raster& raster, int quality, std::vector<uint8_t>* out);

// Writes bytes to path, replacing the file. False on failure.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace picgen
