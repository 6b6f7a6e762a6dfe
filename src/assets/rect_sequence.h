// The two built-in frame/mask sequences, loaded once per process on first use.
#pragma once

#include <cstdint>

#include "assets/cached_image.h"
#include "assets/picture_inventory.h"

// The longer sequence's frame count: every record has room for either sequence.
constexpr int kMaxSequenceFrames = kPaperUnfoldSequence.frameCount > kPaperUnfold2Sequence.frameCount
                                       ? kPaperUnfoldSequence.frameCount
                                       : kPaperUnfold2Sequence.frameCount;

// RectSequenceCache::state. Zero-filled static storage starts as kSequenceNotLoaded.
enum : int32_t { kSequenceNotLoaded = 0, kSequenceLoaded = 1, kSequenceFailed = -1 };

// Which tiles of a picture, on a kAlphaTiles x kAlphaTiles grid, hold a pixel whose alpha byte
// is not 0: areas that are clear of it can be known so without reading them.
constexpr int kAlphaTiles = 64;
struct AlphaTiles {
    uint32_t tileW, tileH;                  // pixels a tile, 0 when not built
    uint8_t any[kAlphaTiles][kAlphaTiles];  // [tile row][tile column]
};

// Fills tiles from image; an unusable image leaves them not built.
void BuildAlphaTiles(const CachedImage* image, AlphaTiles* tiles);

struct RectSequenceCache {
    int32_t state;       // kSequenceNotLoaded, then kSequenceLoaded or kSequenceFailed for good
    int32_t frameCount;  // frame/mask pairs asked for
    CachedImage frames[kMaxSequenceFrames];
    CachedImage masks[kMaxSequenceFrames];
    CachedImage paper;
    float maskRects[kMaxSequenceFrames][4];  // x0, x1, y0, y1 per slot
    float largestMaskRect[4];
    AlphaTiles frameTiles[kMaxSequenceFrames];  // of frames[i]
};

// Process-wide records, zero-initialised at module load. Never released.
extern RectSequenceCache g_rect_sequence;    // kPaperUnfoldSequence
extern RectSequenceCache g_rect_sequence_2;  // kPaperUnfold2Sequence

struct MaskBounds {
    float x0, x1, y0, y1;
};

// Bounding rectangle of the mask's pixels whose alpha byte / 255 exceeds threshold,
// normalised by (size - 1); {0, 1, 0, 1} for an unusable mask or one with no such pixel.
MaskBounds ComputeMaskBounds(const CachedImage* mask, float threshold);

// Fills cache (still in state 0) from the named pictures found by LoadAsset and records
// the outcome in its state: 1 when the paper and every frame and mask loaded, else -1.
void LoadRectSequence(RectSequenceCache* cache, const char* folder, const char* framePattern,
                      const char* maskPattern, int32_t firstNumber, int32_t count);

// Where a sequence load takes its pictures from: decodes the named picture into image and
// returns 1, or returns 0 (the contract of LoadAsset, which LoadRectSequence uses).
using AssetLoader = int (*)(void* context, const char* folder, const char* file, CachedImage* image);

// LoadRectSequence with pictures from loader, decoded on up to `threads` threads (the
// caller's among them), all joined before it returns. A record whose state has left 0,
// or a count outside 0..kMaxSequenceFrames, is not loaded (the latter fails the record).
void LoadRectSequenceFrom(RectSequenceCache* cache, AssetLoader loader, void* context, const char* folder,
                          const char* framePattern, const char* maskPattern, int32_t firstNumber,
                          int32_t count, int threads);

// LoadRectSequenceFrom with one sequence of the picture inventory.
void LoadRectSequenceFrom(RectSequenceCache* cache, AssetLoader loader, void* context,
                          const PictureSequence& sequence, int threads);

// The inventory's two sequences (picture_inventory.h); each leaves alone a record whose
// state has left 0.
void LoadRectSequenceOnce();
void LoadRectSequence2Once();

// Runs the once-only loader of the requested sequence (the second when `second`) through
// its process-wide once flag: the first caller loads, concurrent callers wait, later
// callers return at once. Returns the record, loaded or failed.
const RectSequenceCache* EnsureRectSequence(bool second);
