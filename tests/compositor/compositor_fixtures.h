// Small synthetic pictures, layers and contexts for the compositor tests.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "assets/cached_image.h"
#include "assets/rect_sequence.h"
#include "common/rgba.h"
#include "context/render_context.h"
#include "pf_host.h"

namespace pwtest {

inline uint8_t Byte(float v) {
    const float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return static_cast<uint8_t>(std::lround(c * 255.0f));
}

// A picture whose buffer the test owns; image points into it.
struct TestImage {
    std::vector<uint8_t> bytes;
    CachedImage image{};

    // Fills from a straight colour per pixel, stored premultiplied as the decoders do.
    void Fill(uint64_t w, uint64_t h, const std::function<RGBA(int, int)>& colour) {
        bytes.assign(w * h * 4, 0);
        for (uint64_t y = 0; y < h; ++y) {
            for (uint64_t x = 0; x < w; ++x) {
                const RGBA c = colour(static_cast<int>(x), static_cast<int>(y));
                uint8_t* p = &bytes[(y * w + x) * 4];
                const uint8_t a = Byte(c.a);
                p[0] = static_cast<uint8_t>((Byte(c.r) * a + 127) / 255);
                p[1] = static_cast<uint8_t>((Byte(c.g) * a + 127) / 255);
                p[2] = static_cast<uint8_t>((Byte(c.b) * a + 127) / 255);
                p[3] = a;
            }
        }
        image = CachedImage{w, h, bytes.data()};
    }
    void Uniform(uint64_t w, uint64_t h, RGBA c) {
        Fill(w, h, [c](int, int) { return c; });
    }
};

// An 8-bit host world (alpha, red, green, blue, premultiplied) built from straight colours.
struct TestWorld {
    std::vector<PF_Pixel> pixels;
    PF_LayerDef world{};

    void Fill(int w, int h, const std::function<RGBA(int, int)>& colour) {
        pixels.assign(static_cast<size_t>(w) * h, PF_Pixel{0, 0, 0, 0});
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const RGBA c = colour(x, y);
                const uint8_t a = Byte(c.a);
                PF_Pixel& p = pixels[static_cast<size_t>(y) * w + x];
                p.alpha = a;
                p.red = static_cast<uint8_t>((Byte(c.r) * a + 127) / 255);
                p.green = static_cast<uint8_t>((Byte(c.g) * a + 127) / 255);
                p.blue = static_cast<uint8_t>((Byte(c.b) * a + 127) / 255);
            }
        }
        world = PF_LayerDef{pixels.data(), static_cast<A_long>(w * sizeof(PF_Pixel)), w, h, 0};
    }
    void Uniform(int w, int h, RGBA c) {
        Fill(w, h, [c](int, int) { return c; });
    }
};

// A loaded one-frame sequence: frame photo, mask and paper, each replaceable by the test.
struct TestSequence {
    TestImage frame, mask, paper;
    std::unique_ptr<RectSequenceCache> cache = std::make_unique<RectSequenceCache>();

    TestSequence() {
        frame.Uniform(4, 4, RGBA{0, 0, 0, 0});
        mask.Uniform(4, 4, RGBA{1, 1, 1, 1});
        paper.Uniform(4, 4, RGBA{0.6f, 0.6f, 0.6f, 1});
        Publish({0, 1, 0, 1});
    }
    // Copies the pictures' records into the cache with the given mask rectangle.
    void Publish(std::array<float, 4> rect) {
        RectSequenceCache& c = *cache;
        c.state = 1;
        c.frameCount = 1;
        c.frames[0] = frame.image;
        c.masks[0] = mask.image;
        c.paper = paper.image;
        for (int i = 0; i < 4; ++i) {
            c.maskRects[0][i] = rect[i];
            c.largestMaskRect[i] = rect[i];
        }
    }
};

// A prepared context for a neutral frame: identity sheet mapping onto a layer of the
// output's size, no shake, no border, no shadow or texture, neutral paper colours, Normal
// paper blend at full amount, full mix. Tests change what they examine.
inline std::unique_ptr<RenderContext> MakeContext(const TestSequence& seq, const PF_LayerDef* input,
                                                  int width, int height, int sourceMode = kSourceStandard) {
    auto ctx = std::make_unique<RenderContext>();
    PleatwiseInfo& info = ctx->info;
    info.sourceMode = sourceMode;
    info.size = 1.0f;
    info.mediaSize = 1.0f;
    info.zoomAnimation = 1.0f;
    info.paperBlendMode = kBlendNormal;
    info.paperBlend = 1.0f;
    info.paperSaturation = 1.0f;
    info.assembleStyle = kAssemblePaperUnfold;
    info.animationMode = kAnimOff;
    info.overallMix = 1.0f;
    info.outputWidth = width;
    info.outputHeight = height;
    info.keyColorG = 1.0f;

    ctx->input = input;
    ctx->pixelFormat = PF_PixelFormat_ARGB32;
    ctx->progress = 1.0f;
    ctx->cosAngle = ctx->cosBaseAngle = ctx->cosMediaRotation = 1.0f;
    ctx->borderScale = 1.0f;
    ctx->borderScaleInverse = 1.0f;
    ctx->edgeOuterScale = 1.0075f;
    ctx->edgeSoftness = 0.0075f;
    ctx->borderWidthX = ctx->borderWidthY = 0.006f;
    ctx->fitScaleX = ctx->fitScaleY = 1.0f;
    ctx->mixAmount = 1.0f;
    ctx->paperBlendAmount = 1.0f;
    ctx->paperBlendActive = true;
    ctx->blendMode = kBlendNormal;
    ctx->paperColorNeutral = true;
    ctx->textColor = RGBA{1, 1, 1, 1};
    ctx->layerAspect = static_cast<float>(width) / static_cast<float>(height);
    ctx->paperAspect = 1.0f;
    ctx->hasMatte = sourceMode != kSourceStandard;
    ctx->isKeyedOrAlpha = sourceMode == kSourceGreenScreen || sourceMode == kSourceAlphaChannel;
    ctx->useContentBounds = sourceMode == kSourceAlphaChannel || sourceMode == kSourceText;
    // Green key: the chroma of (0, 1, 0), default tolerance of Threshold 30 and Softness 20.
    ctx->keyCb = -0.331264f;
    ctx->keyCr = -0.418688f;
    ctx->keyThresholdScaled = 0.3f * 0.35f + 0.015f;
    ctx->keySoftnessScaled = 0.2f * 0.3f + 0.02f;
    ctx->blockWidth = ctx->blockHeight = 1.0f;

    ctx->sequence = seq.cache.get();
    ctx->frameImage = &seq.cache->frames[0];
    ctx->maskImage = &seq.cache->masks[0];
    ctx->frameRect = &seq.cache->maskRects[0];
    ctx->mediaRect = &seq.cache->largestMaskRect;
    ctx->missingSequenceShowsLayer = true;
    return ctx;
}

// Files every block of ctx->blocks[0 .. 4 * blockRows) into both grids the way the layout does:
// by its displaced extent and by its home area, in index order.
inline void FileBlocks(RenderContext* ctx) {
    auto cell = [](float c) {
        const float f = std::floor(c * 16.0f);
        return f < 0.0f ? 0 : (f > 15.0f ? 15 : static_cast<int>(f));
    };
    auto append = [](BlockCell& bc, int k) {
        if (bc.count < kMaxBlocks) bc.ids[bc.count++] = static_cast<uint8_t>(k);
    };
    for (auto& row : ctx->shardGrid)
        for (auto& c : row) c.count = 0;
    for (auto& row : ctx->homeGrid)
        for (auto& c : row) c.count = 0;
    for (int k = 0; k < 4 * ctx->blockRows; ++k) {
        const ExplodeBlock& b = ctx->blocks[k];
        const float ex = b.extentX / 1.24f;
        const float ey = b.extentY / 1.24f;
        for (int cy = cell(b.posY - ey); cy <= cell(b.posY + ey); ++cy)
            for (int cx = cell(b.posX - ex); cx <= cell(b.posX + ex); ++cx) append(ctx->shardGrid[cy][cx], k);
        const float hw = 0.95f * ctx->blockWidth;
        const float hh = 0.95f * ctx->blockHeight;
        for (int cy = cell(b.homeY - hh); cy <= cell(b.homeY + hh); ++cy)
            for (int cx = cell(b.homeX - hw); cx <= cell(b.homeX + hw); ++cx)
                append(ctx->homeGrid[cy][cx], k);
    }
}

// A regular layout of 4 columns and `rows` rows: every home at its cell centre, every block
// with the same seed (so only geometry decides the regions), in place and unturned.
inline void LayOutBlocks(RenderContext* ctx, int rows, float settle, float seed = 5.0f) {
    ctx->blocksReady = true;
    ctx->blockRows = rows;
    ctx->blockWidth = 0.25f;
    ctx->blockHeight = 1.0f / static_cast<float>(rows);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < 4; ++j) {
            ExplodeBlock& b = ctx->blocks[4 * i + j];
            b = ExplodeBlock{};
            b.homeX = b.posX = (static_cast<float>(j) + 0.5f) * ctx->blockWidth;
            b.homeY = b.posY = (static_cast<float>(i) + 0.5f) * ctx->blockHeight;
            b.cosRot = 1.0f;
            b.sinRot = 0.0f;
            b.halfWidth = ctx->blockWidth * 0.5f;
            b.halfHeight = ctx->blockHeight * 0.5f;
            b.extentX = b.halfWidth * 1.24f;
            b.extentY = b.halfHeight * 1.24f;
            b.settle = settle;
            b.seed = seed;
            b.column = static_cast<uint8_t>(j);
            b.row = static_cast<uint8_t>(i);
        }
    }
    FileBlocks(ctx);
}

// Moves and turns block k, keeping its extents consistent, and refiles the grids.
inline void DisplaceBlock(RenderContext* ctx, int k, float posX, float posY, float radians) {
    ExplodeBlock& b = ctx->blocks[k];
    b.posX = posX;
    b.posY = posY;
    b.cosRot = std::cos(radians);
    b.sinRot = std::sin(radians);
    const float ex =
        std::fabs(b.sinRot) * ctx->blockHeight * 0.5f + std::fabs(b.cosRot) * ctx->blockWidth * 0.5f;
    const float ey =
        std::fabs(b.cosRot) * ctx->blockHeight * 0.5f + std::fabs(b.sinRot) * ctx->blockWidth * 0.5f;
    b.extentX = ex * 1.24f;
    b.extentY = ey * 1.24f;
    FileBlocks(ctx);
}

}  // namespace pwtest
