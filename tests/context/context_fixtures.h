// Small builders shared by the context tests: parameter sets and host worlds.
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "common/param_indices.h"
#include "context/fill_info.h"
#include "context/render_context.h"
#include "pf_host.h"

// A full parameter list (index 0 the input layer) holding the effect's default values,
// with the classic path's pointer array beside the smart path's copies.
struct ParamSet {
    std::array<PF_ParamDef, kParamCount> defs{};
    // Holds addresses of this object's own defs, filled in by the constructor. A copied ParamSet
    // would still point at the defs of the original, so build a new one instead.
    std::array<PF_ParamDef*, kParamCount> ptrs{};

    ParamSet() {
        for (int i = 0; i < kParamCount; ++i) ptrs[i] = &defs[i];
        defs[kParamInput].param_type = PF_Param_LAYER;
        // Each pair is a parameter index and the raw integer the slider stores, before
        // FillPleatwiseInfo reads it.
        const int sliders[][2] = {
            {kParamSize, 70},
            {kParamAngle, 0},
            {kParamPositionX, 0},
            {kParamPositionY, 0},
            {kParamRotation, 0},
            {kParamRandomSeed, 4410},
            {kParamMediaSize, 100},
            {kParamMediaRotation, 0},
            {kParamMediaPositionX, 0},
            {kParamMediaPositionY, 0},
            {kParamThreshold, 18},
            {kParamSoftness, 22},
            {kParamDespill, 35},
            {kParamMatte, 0},
            {kParamPaperBlend, 100},
            {kParamBorderSize, 6},
            {kParamPaperHue, 0},
            {kParamPaperSaturation, 100},
            {kParamPaperTintAngle, 33},
            {kParamPaperTintAmount, 13},
            {kParamTextureStrength, 100},
            {kParamTextureBrightness, 0},
            {kParamShadowStrength, 70},
            {kParamShadowBlur, 40},
            {kParamUnfoldAmount, 7},
            {kParamFrameHold, 3},
            {kParamZoomAnimation, 75},
            {kParamZoomPivotX, 0},
            {kParamZoomPivotY, 0},
            {kParamInOutPosterize, 3},
            {kParamInOutShakeX, 50},
            {kParamInOutShakeY, 50},
            {kParamInOutShakeAngle, 20},
            {kParamGlobalPosterize, 6},
            {kParamShakeX, 10},
            {kParamShakeY, 10},
            {kParamShakeAngle, 2},
            {kParamOverallMix, 100},
        };
        for (const auto& s : sliders) Slider(s[0], s[1]);
        // Popup values count from 1 in the host, so 1 means the first entry.
        const int popups[][2] = {{kParamSourceMode, 1},
                                 {kParamPaperBlendMode, 1},
                                 {kParamAssembleStyle, 1},
                                 {kParamAnimationMode, 2}};
        for (const auto& p : popups) Popup(p[0], p[1]);
        const int boxes[][2] = {{kParamPosterize, 1}, {kParamFlipHorizontal, 0}, {kParamFlipVertical, 0},
                                {kParamBorder, 1},    {kParamTexture, 1},        {kParamBlackBackground, 0}};
        for (const auto& b : boxes) Checkbox(b[0], b[1]);
        // Color writes only the value, so the type has to be set here; the other setters write
        // both.
        defs[kParamKeyColor].param_type = PF_Param_COLOR;
        Color(kParamKeyColor, 255, 0, 255, 0);
    }

    // Setting the type along with the value lets a test override a default after construction with
    // one call.
    void Slider(int i, int v) {
        defs[i].param_type = PF_Param_SLIDER;
        defs[i].u.sd.value = v;
    }
    void Popup(int i, int v) {
        defs[i].param_type = PF_Param_POPUP;
        defs[i].u.pd.value = v;
    }
    void Checkbox(int i, int v) {
        defs[i].param_type = PF_Param_CHECKBOX;
        defs[i].u.bd.value = v;
    }
    // Arguments come alpha first, matching the member order of PF_Pixel. They are cut to 8 bits,
    // so keep them in 0..255.
    void Color(int i, int a, int r, int g, int b) {
        defs[i].u.cd.value = PF_Pixel{static_cast<A_u_char>(a), static_cast<A_u_char>(r),
                                      static_cast<A_u_char>(g), static_cast<A_u_char>(b)};
    }

    // Passing the pointer array selects the classic overload of FillPleatwiseInfo, while Smart
    // passes the definitions themselves. Both read the same values, so a test can compare the two
    // records.
    PleatwiseInfo Classic(int width = 1920, int height = 1080, int time = 0, int step = 100) const {
        PleatwiseInfo info{};
        FillPleatwiseInfo(&info, ptrs.data(), width, height, time, step);
        return info;
    }
    PleatwiseInfo Smart(int width = 1920, int height = 1080, int time = 0, int step = 100) const {
        PleatwiseInfo info{};
        FillPleatwiseInfo(&info, defs.data(), width, height, time, step);
        return info;
    }
};

// The record as the default parameters fill it.
inline PleatwiseInfo DefaultInfo() {
    // The temporary ParamSet lives until the end of the return expression, so its pointers are
    // still valid while the record is filled.
    return ParamSet().Classic();
}

// A context zero-filled on the heap, as the render entry prepares one.
inline std::unique_ptr<RenderContext> ZeroContext() {
    // make_unique without arguments value-initialises the object. That gives zeros as long as
    // RenderContext has no constructor or member initialisers of its own.
    return std::make_unique<RenderContext>();
}

// A host world in one of the three pixel formats. Channels are written as stored
// (premultiplied) values in 0..1; rows may run backwards (negative rowbytes) and carry
// padding, so row addressing is exercised as a host can lay it out.
class TestWorld {
public:
    TestWorld(int width, int height, int pixelFormat, bool bottomUp = false, int padBytes = 0)
        : format_(pixelFormat) {
        // Four channels of 4, 2 or 1 bytes. A format other than the two named ones is treated as 8
        // bits per channel.
        const int pixelBytes = pixelFormat == PF_PixelFormat_ARGB128  ? 16
                               : pixelFormat == PF_PixelFormat_ARGB64 ? 8
                                                                      : 4;
        // The padding counts towards the stride: 3 pixels of ARGB64 with 4 padding bytes give 3 *
        // 8 + 4 = 28.
        stride_ = width * pixelBytes + padBytes;
        // A height of 0 or less still reserves one row.
        buffer_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(height > 0 ? height : 1), 0xEE);
        // Padding bytes stay 0xEE; pixels start transparent black.
        for (int y = 0; y < height; ++y) {
            std::memset(buffer_.data() + static_cast<size_t>(y) * stride_, 0,
                        static_cast<size_t>(width) * pixelBytes);
        }
        def_.width = width;
        def_.height = height;
        // Row 0 is then the last row in memory and the negative rowbytes steps back from it. With
        // 3 rows of 28 bytes, data starts at offset 56 and row 2 is at 56 - 2 * 28 = 0.
        if (bottomUp && height > 0) {
            def_.data = buffer_.data() + static_cast<size_t>(height - 1) * stride_;
            def_.rowbytes = -stride_;
        } else {
            def_.data = buffer_.data();
            def_.rowbytes = stride_;
        }
    }

    // Stored channels of pixel (x, y), 0..1 (values outside are allowed for float worlds).
    void Set(int x, int y, float a, float r, float g, float b) {
        // The product must be signed, because rowbytes is negative for a bottom-up world. Neither
        // x nor y is checked, so the caller keeps them inside the world.
        unsigned char* row =
            static_cast<unsigned char*>(def_.data) + static_cast<std::ptrdiff_t>(y) * def_.rowbytes;
        if (format_ == PF_PixelFormat_ARGB128) {
            const PF_PixelFloat p{a, r, g, b};
            // Copied bytewise, since padding can start a row at an address that is not aligned for
            // the pixel type.
            std::memcpy(row + static_cast<size_t>(x) * sizeof p, &p, sizeof p);
        } else if (format_ == PF_PixelFormat_ARGB64) {
            const PF_Pixel16 p{To16(a), To16(r), To16(g), To16(b)};
            std::memcpy(row + static_cast<size_t>(x) * sizeof p, &p, sizeof p);
        } else {
            const PF_Pixel p{To8(a), To8(r), To8(g), To8(b)};
            std::memcpy(row + static_cast<size_t>(x) * sizeof p, &p, sizeof p);
        }
    }
    void Fill(float a, float r, float g, float b) {
        for (int y = 0; y < def_.height; ++y)
            for (int x = 0; x < def_.width; ++x) Set(x, y, a, r, g, b);
    }

    // The returned definition points into this object's buffer, so it must not be used after the
    // TestWorld is gone.
    const PF_LayerDef* World() const { return &def_; }
    PF_LayerDef* MutableWorld() { return &def_; }
    int Format() const { return format_; }

private:
    // Full scale for 16-bit host pixels is 32768, not 65535, so 0.5 is stored as 16384. Nothing is
    // clamped: 2.0 would become 65536 and wrap to 0.
    static A_u_short To16(float v) { return static_cast<A_u_short>(std::lround(v * 32768.0f)); }
    // Rounds to nearest, halves away from zero: 0.5 * 255 = 127.5 is stored as 128. Values must
    // stay in 0..1, as there is no clamp here either.
    static A_u_char To8(float v) { return static_cast<A_u_char>(std::lround(v * 255.0f)); }

    int format_;
    int stride_ = 0;
    // Sized once in the constructor; a later reallocation would leave def_.data dangling.
    std::vector<unsigned char> buffer_;
    PF_LayerDef def_{};
};

constexpr int kAllFormats[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128};
