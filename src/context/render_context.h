// The read-only render context every pixel reads; the parameter record it starts with is
// in common/pleatwise_info.h.
#pragma once

#include <cmath>
#include <cstdint>

#include "assets/cached_image.h"
#include "assets/rect_sequence.h"
#include "common/pleatwise_info.h"
#include "common/rgba.h"
#include "pf_host.h"

// Source modes, assemble styles, animation modes and blend modes as the popups read back.
enum : int32_t { kSourceStandard = 1, kSourceGreenScreen = 2, kSourceAlphaChannel = 3, kSourceText = 4 };
enum : int32_t { kAssemblePaperUnfold = 1, kAssemblePaperUnfold2 = 2, kAssembleExplodeBlocks = 3 };
enum : int32_t { kAnimInOut = 1, kAnimInOnly = 2, kAnimOutOnly = 3, kAnimOff = 4 };
enum : int32_t {
    kBlendNormal = 1,
    kBlendMultiply = 2,
    kBlendScreen = 3,
    kBlendOverlay = 4,
    kBlendDarken = 5,
    kBlendLighten = 6
};

constexpr int kMaxBlocks = 32;
constexpr int kBlockGridSize = 16;

struct ExplodeBlock {
    float homeX, homeY;
    float posX, posY;
    float cosRot, sinRot;
    float halfWidth, halfHeight;
    float extentX, extentY;
    float settle;
    float seed;
    // BlockDistance's terms that depend on the block alone, computed the same way at layout time.
    float wobbleSeedYa, wobbleSeedXa, wobbleOffsetA;
    float wobbleSeedXb, wobbleSeedYb, wobbleOffsetB;
    float safeHalfWidth, safeHalfHeight;
    uint8_t column;
    uint8_t row;
    // 1 when the wobble's sine arguments are finite for every point of the unit square, so
    // the wobble is a number within its bounds there; 0 when that is not known.
    uint8_t wobbleBounded;
    // The bounded searches' terms, derived from the fields above at layout time: the safe half
    // sizes' reciprocals (bounds on the squared distance without its divisions), the crack's
    // Smoothstep start, end and floored span with that span less a little (below it a margin is
    // not at the crack's top for certain), whether a gap of 1 is at the top, and the block's
    // neighbours in row order, with their homes and reciprocals side by side for lanes.
    float inverseHalfWidth, inverseHalfHeight;
    float crackStart, crackEnd, crackSpan, crackSpanBelow;
    float neighbourHomeX[8], neighbourHomeY[8];
    float neighbourInverseHalfWidth[8], neighbourInverseHalfHeight[8];
    uint8_t crackTopAtOne;
    uint8_t neighbourCount;
    uint8_t neighbours[8];
};

struct BlockCell {
    uint8_t count;
    uint8_t ids[kMaxBlocks];
};

// Which row kernel draws the frame, decided once per frame. Plain means the per-pixel
// reference path (the sequence is missing, or the context was never planned).
enum : int32_t { kKernelPlain = 0, kKernelStandard, kKernelKeyed, kKernelText, kKernelExplode };

// What the row kernels read that does not depend on the pixel, derived from the rest of the
// context by PlanPixelKernels once per frame. Each value is computed exactly as the per-pixel
// path computes it, so hoisting it changes no result.
struct KernelPlan {
    int32_t kernel;
    uint64_t frameSerial;  // distinct for every planned frame of the process
    // The sheet shown: the current frame, or the open first frame in Explode Blocks.
    const CachedImage* frame;
    const CachedImage* mask;
    const CachedImage* paper;
    const AlphaTiles* frameTiles;  // of frame, or null when not built
    // Output pixel to sheet.
    float width, height, outAspect;
    float pivotX, shiftX, pivotY, shiftY;  // zoom pivot and position (with shake) terms
    float cosA, sinA, scale;
    int32_t flipH, flipV;
    float halfW, halfH;  // the contained sheet's half extent, floored at 0.00001
    // Sheet to media.
    float rectCx, rectCy, rectHalfW, rectHalfH;
    float mediaShiftX, mediaShiftY, mediaSize;
    float srcCx, srcCy, srcW, srcH;
    // The media rectangle's soft edge: Smoothstep's start and floored span.
    float fadeStart, fadeSpan;
    float fillSpan;        // the paper fill's soft edge, from 1 to edgeOuterScale
    bool controlsNeutral;  // the controls as the recolouring tests them (paperColorNeutral in a prepared
                           // frame)
    // Styled paper greys need no HSV round trip (finite controls that do not colourise).
    bool greyDirect;
    RGB tint;
    // The recoloured frame photo of each grey byte (r = g = b), filled when the controls are not
    // neutral: the sheet photographs are grey, and the recolouring of a grey depends on its byte alone.
    bool greyPhotoReady;
    RGB greyPhoto[256];
    float blur, blurDiagonal;
    bool textBorder;  // Text draws its paper border
};

struct RenderContext {
    PleatwiseInfo info;
    const PF_LayerDef* input;
    int32_t pixelFormat;
    int32_t sequenceFrame;
    int32_t frameNumber;
    float progress;
    float cosAngle;
    float sinAngle;
    float cosBaseAngle;
    float sinBaseAngle;
    float cosMediaRotation;
    float sinMediaRotation;
    float borderScaleInverse;
    float edgeOuterScale;
    float borderWidthX;
    float borderWidthY;
    float fitScaleX;
    float fitScaleY;
    float shakeOffsetX;
    float shakeOffsetY;
    float shakeRotation;
    float shadowAmount;
    float textureAmount;
    float mixAmount;
    float paperBlendAmount;
    int32_t blendMode;
    const RectSequenceCache* sequence;
    const CachedImage* frameImage;
    const CachedImage* maskImage;
    const float (*frameRect)[4];
    const float (*mediaRect)[4];
    float contentBounds[4];
    RGBA textColor;
    float keyCb;
    float keyCr;
    float keyThresholdScaled;
    float keySoftnessScaled;
    float layerAspect;
    float paperAspect;
    bool hasMatte;
    bool useContentBounds;
    bool textureOn;
    bool blackBackgroundOn;
    bool isKeyedOrAlpha;
    bool shadowActive;
    bool textureActive;
    bool paperColorNeutral;
    bool paperBlendActive;
    float borderScale;
    float edgeSoftness;
    bool blocksReady;
    int32_t blockRows;
    float blockWidth;
    float blockHeight;
    ExplodeBlock blocks[kMaxBlocks];
    BlockCell shardGrid[kBlockGridSize][kBlockGridSize];
    BlockCell homeGrid[kBlockGridSize][kBlockGridSize];
    // What a missing sequence draws: the untouched layer, or transparent black (the platform's choice).
    bool missingSequenceShowsLayer;
    KernelPlan plan;
};
static_assert(sizeof(bool) == 1, "context booleans are one byte");
static_assert(sizeof(BlockCell) == 33, "a cell is a count and 32 block ids");

// Whether the paper colour controls change nothing.
inline bool PaperControlsAreNeutral(const PleatwiseInfo& info) {
    return std::fabs(info.paperHue) <= 0.0001f && std::fabs(info.paperSaturation - 1.0f) <= 0.0001f &&
           std::fabs(info.textureBrightness) <= 0.0001f && info.paperTintAmount <= 0.0001f;
}

// Animation state of one frame.
struct FrameState {
    int32_t sequenceFrame;
    int32_t frameNumber;
    float progress;
};
