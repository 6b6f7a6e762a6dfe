// Reading the generated pictures back: raw PNG header fields, decoded pixels, JPEG facts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The IHDR fields exactly as stored in the file.
struct PngHeader {
    bool valid = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
};

PngHeader ReadPngHeader(const std::string& path);

// Straight 8-bit RGBA, top row first; grey is expanded and missing alpha reads as 255.
struct Rgba8 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    const uint8_t* At(int x, int y) const {
        return pixels.data() +
               (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
    // Nearest pixel at the centre-aligned normalised position (u, v).
    const uint8_t* AtNormalised(float u, float v) const;
};

bool DecodePng(const std::string& path, Rgba8* out);

struct JpegInfo {
    bool valid = false;
    int width = 0;
    int height = 0;
    int components = 0;
    bool ycbcr = false;
    bool fullChroma = false;       // every component sampled at full resolution (4:4:4)
    int largestLumaQuantiser = 0;  // of the first quantisation table
    std::vector<uint8_t> rgb;
};

JpegInfo DecodeJpeg(const std::string& path);

std::vector<uint8_t> ReadBytes(const std::string& path);
