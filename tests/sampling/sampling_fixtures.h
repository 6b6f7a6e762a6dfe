// Tiny host worlds and zeroed render contexts for the sampling tests.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "context/render_context.h"
#include "pf_host.h"

// A world of one pixel format whose rows may be padded or stored bottom-up (negative
// rowbytes, data pointing at row 0, which is then the last row in memory).
class TestWorld {
public:
    TestWorld(int pixelFormat, int width, int height, int padBytes = 0, bool bottomUp = false)
        : format_(pixelFormat), pixelSize_(PixelSize(pixelFormat)) {
        const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * pixelSize_ + padBytes;
        // Padding bytes are filled with garbage so that a read into them shows.
        bytes_.assign(static_cast<size_t>(stride * height), 0xA5);
        unsigned char* first = bytes_.data();
        if (bottomUp) first += stride * (height - 1);
        def_.data = first;
        def_.rowbytes = static_cast<A_long>(bottomUp ? -stride : stride);
        def_.width = width;
        def_.height = height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Set(x, y, 0, 0, 0, 0);
    }

    // Stored channel values in the format's own units (bytes, 16-bit words or floats).
    void Set(int x, int y, double a, double r, double g, double b) {
        unsigned char* p = static_cast<unsigned char*>(def_.data) +
                           static_cast<std::ptrdiff_t>(y) * def_.rowbytes +
                           static_cast<std::ptrdiff_t>(x) * pixelSize_;
        if (format_ == PF_PixelFormat_ARGB128) {
            const PF_PixelFloat px{float(a), float(r), float(g), float(b)};
            std::memcpy(p, &px, sizeof px);
        } else if (format_ == PF_PixelFormat_ARGB64) {
            const PF_Pixel16 px{A_u_short(a), A_u_short(r), A_u_short(g), A_u_short(b)};
            std::memcpy(p, &px, sizeof px);
        } else {
            const PF_Pixel px{A_u_char(a), A_u_char(r), A_u_char(g), A_u_char(b)};
            std::memcpy(p, &px, sizeof px);
        }
    }

    const PF_LayerDef* def() const { return &def_; }
    int format() const { return format_; }

    static std::ptrdiff_t PixelSize(int pixelFormat) {
        if (pixelFormat == PF_PixelFormat_ARGB128) return sizeof(PF_PixelFloat);
        if (pixelFormat == PF_PixelFormat_ARGB64) return sizeof(PF_Pixel16);
        return sizeof(PF_Pixel);
    }

private:
    int format_;
    std::ptrdiff_t pixelSize_;
    std::vector<unsigned char> bytes_;
    PF_LayerDef def_{};
};

// A value-initialised (all-zero) context; it is too large for the stack of a test.
inline std::unique_ptr<RenderContext> ZeroContext() {
    return std::make_unique<RenderContext>();
}

// The keyer controls and the per-frame values derived from them, as the frame
// preparation computes them.
inline void SetKeyControls(RenderContext* ctx, float keyR, float keyG, float keyB, float threshold = 0.18f,
                           float softness = 0.22f, float despill = 0.35f, float matte = 0.0f) {
    ctx->info.keyColorR = keyR;
    ctx->info.keyColorG = keyG;
    ctx->info.keyColorB = keyB;
    ctx->info.threshold = threshold;
    ctx->info.softness = softness;
    ctx->info.despill = despill;
    ctx->info.matte = matte;
    ctx->keyCb = -0.168736f * keyR - 0.331264f * keyG + 0.5f * keyB;
    ctx->keyCr = 0.5f * keyR - 0.418688f * keyG - 0.081312f * keyB;
    ctx->keyThresholdScaled = threshold * 0.35f + 0.015f;
    ctx->keySoftnessScaled = softness * 0.3f + 0.02f;
}

// A context reading `world` in `sourceMode`, with the default green key.
inline std::unique_ptr<RenderContext> MediaContext(int sourceMode, const TestWorld* world) {
    auto ctx = ZeroContext();
    ctx->info.sourceMode = sourceMode;
    ctx->input = world ? world->def() : nullptr;
    ctx->pixelFormat = world ? world->format() : PF_PixelFormat_ARGB32;
    SetKeyControls(ctx.get(), 0.0f, 1.0f, 0.0f);
    return ctx;
}
