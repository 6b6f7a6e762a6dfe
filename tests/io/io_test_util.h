// Fixtures shared by the frame input/output tests: a scratch folder, and PNG and JPEG
// writers that do not go through the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/frame_io.h"
#include "shared/temp_dir.h"

namespace pwio_test {

using TempDir = test_support::TempDir;

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A PNG built chunk by chunk with zlib: rows are the packed scanlines as the format
// stores them (no filter byte). palette is RGB triples; trns is the raw tRNS payload.
std::vector<uint8_t> EncodeTestPng(int width, int height, int bitDepth, int colorType,
                                   const std::vector<std::vector<uint8_t>>& rows,
                                   const std::vector<uint8_t>& palette = {},
                                   const std::vector<uint8_t>& trns = {});

// An 8-bit RGBA PNG from straight 0..255 values (for sequences and sources).
void WriteSolidPng(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b,
                   uint8_t a = 255);

// A JPEG through libjpeg; components 1 (grey) or 3 (RGB), samples packed.
void WriteTestJpeg(const std::string& path, int width, int height, int components,
                   const std::vector<uint8_t>& samples, int quality);

// An 8-bit Adam7-interlaced RGB PNG written with libpng.
void WriteInterlacedPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

// A world buffer with its view.
struct World {
    std::vector<unsigned char> bytes;
    pwio::WorldView view;
};
World MakeWorld(int width, int height, int depth, long padding = 0);

// Straight image with every pixel the same.
pwio::Image SolidImage(int width, int height, float r, float g, float b, float a);

}  // namespace pwio_test
