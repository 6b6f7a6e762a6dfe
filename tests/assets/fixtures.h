// Pictures made in memory for the asset tests, and a temporary folder to lay them out in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/cached_image.h"
#include "shared/temp_dir.h"

using Bytes = std::vector<uint8_t>;

// One PNG to encode. `samples` holds the image's own sample values row by row, one entry
// per channel (a palette index for palette pictures), at the image's bit depth.
struct PngPicture {
    uint32_t width = 1;
    uint32_t height = 1;
    int colorType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;       // R, G, B per entry
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette picture
    bool hasTransparentColor = false;   // tRNS of a grey or RGB picture
    uint16_t transparentColor[3] = {0, 0, 0};
};

int ChannelCount(int colorType);

// Encodes picture; an encoder failure ends the test with an empty result.
Bytes EncodePng(const PngPicture& picture);

// 8-bit picture from straight R, G, B, A bytes (RGBA colour type).
Bytes EncodeRgbaPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);

// JPEG from interleaved samples with `components` channels (1 grey, 3 RGB, 4 CMYK).
Bytes EncodeJpeg(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& samples,
                 bool progressive, int quality = 95);

// Rewrites the width and height fields of a PNG's IHDR (fixing its CRC) or a JPEG's SOF.
void PatchPngSize(Bytes* png, uint32_t width, uint32_t height);
void PatchJpegSize(Bytes* jpeg, uint16_t width, uint16_t height);

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// Frees what a successful decode put into image and empties it.
void FreeImage(CachedImage* image);

// A fresh folder under the system's temporary folder, removed with everything in it.
using TempDir = test_support::TempDir;
