// Small PNG files for decoder tests, written without a library (stored deflate blocks), so
// the Windows tests need nothing the platform does not have.
#pragma once

#include <cstdint>
#include <vector>

// colorType: 0 grey, 2 RGB, 4 grey + alpha, 6 RGBA; 8 bits per channel, not interlaced.
// samples holds width * height * channels bytes, rows top first.
std::vector<uint8_t> WritePng(uint32_t width, uint32_t height, int colorType,
                              const std::vector<uint8_t>& samples);

// Only a signature and a header chunk that claims the given size, with no image data.
std::vector<uint8_t> WritePngHeaderOnly(uint32_t width, uint32_t height);
