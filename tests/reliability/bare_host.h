// A host of the tests' own that calls EffectMain directly with worlds and values built by
// hand: empty and one-pixel worlds, padded and negative strides, NaN pixels, parameter
// values outside their ranges, an absent layer. The reference host refuses to create most
// of these, which is right for a host and wrong for these tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pf_host.h"

namespace reliability {

// A world whose pixel rows lie inside guard bytes: everything the effect may not write
// (the bytes before the first row, the padding after each row, the bytes after the last
// row) starts as the guard pattern, so a stray write shows in GuardsIntact().
class BareWorld {
public:
    // rowbytes 0 means packed rows; a value below width x pixel size is raised to it.
    // bottomUp stores the rows last first and gives the world a negative rowbytes.
    BareWorld(int width, int height, int depth, long rowbytes = 0, bool bottomUp = false);

    PF_LayerDef* Def() { return &def_; }
    const PF_LayerDef& Def() const { return def_; }
    int Width() const { return def_.width; }
    int Height() const { return def_.height; }
    int Depth() const { return depth_; }
    PF_PixelFormat Format() const;

    template <typename Pixel>
    Pixel* At(int x, int y) {
        return reinterpret_cast<Pixel*>(static_cast<uint8_t*>(def_.data) +
                                        std::ptrdiff_t(y) * def_.rowbytes) +
               x;
    }
    template <typename Pixel>
    const Pixel* At(int x, int y) const {
        return reinterpret_cast<const Pixel*>(static_cast<const uint8_t*>(def_.data) +
                                              std::ptrdiff_t(y) * def_.rowbytes) +
               x;
    }

    // Every pixel byte set to value (guards untouched).
    void FillPixels(uint8_t value);
    bool GuardsIntact() const;
    // The pixel bytes of row y, packed.
    std::vector<uint8_t> RowBytes(int y) const;

private:
    bool IsPixelByte(size_t offset) const;
    std::vector<uint8_t> storage_;
    size_t guard_ = 0;
    size_t stride_ = 0;
    size_t pixelBytes_ = 0;
    int depth_ = 8;
    PF_LayerDef def_{};
};

// Straight colour written premultiplied into a world of any depth (16-bit full scale 32768;
// float channels as given, so NaN and infinity go in unchanged).
void PutPixel(BareWorld& world, int x, int y, float r, float g, float b, float a);

// Parameter values by index, 0 being the input layer; filled with the declared defaults.
using Values = std::vector<PF_ParamDef>;

struct BareRender {
    Values values;
    // The layer handed out when the effect checks out parameter 0; null makes that checkout
    // fail with layerError, as a host does when it cannot produce the frame.
    PF_LayerDef* layer = nullptr;
    PF_Err layerError = 512;
    long long frame = 0;  // current_time = frame x 1001 at time scale 30000
};

class BareHost {
public:
    // dlopens the module (each distinct path is its own instance with its own picture
    // caches), runs global setup and parameter setup and keeps the declared defaults.
    bool Open(const std::string& modulePath, std::string& error);

    const Values& Defaults() const { return defaults_; }
    Values DefaultValues() const { return defaults_; }

    // Classic render into output (8 or 16 bits by its deep flag).
    PF_Err RenderClassic(const BareRender& r, BareWorld& output);
    // Smart pre-render and smart render into output at its own depth.
    PF_Err RenderSmart(const BareRender& r, BareWorld& output);

    // Pixel function calls of the last render, and checkouts left unreturned.
    long long PixelCalls() const { return pixelCalls_; }
    int Outstanding() const { return outstanding_; }

private:
    PF_EffectMainFunc main_ = nullptr;
    Values defaults_;
    long long pixelCalls_ = 0;
    int outstanding_ = 0;
};

// True when every pixel of an output world is a premultiplied pixel of its depth: float
// channels finite and in 0..1, integer channels within full scale, colour never above
// alpha. Describes the first offending pixel in why.
bool ValidPremultiplied(const BareWorld& world, std::string& why);

// The pixel bytes of two worlds of the same size and depth, compared row by row
// (their strides may differ).
bool SamePixels(const BareWorld& a, const BareWorld& b);

}  // namespace reliability
