// Small stand-ins for the two built-in sequences, laid out as a Resources folder.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "assets/rect_sequence.h"
#include "fixtures.h"

// Inclusive pixel bounds of a mask's opaque white area; none leaves the mask transparent.
struct PixelRect {
    int x0, x1, y0, y1;
    bool none = false;
};

// Masks are 17 x 9 so that column / 16 and row / 8 are exact in single precision and equal
// areas compare equal.
constexpr uint32_t kMaskWidth = 17;
constexpr uint32_t kMaskHeight = 9;

struct SequenceLayout {
    const char* folder;
    const char* framePattern;
    const char* maskPattern;
    int firstNumber;
    int count;
};

constexpr SequenceLayout kFirstLayout{"RectSequence", "KAVO_Rect_%03d.png", "KAVO_Rect_M_%03d.png", 0, 8};
constexpr SequenceLayout kSecondLayout{"RectSequence-2", "KAVO-2_Rect_%04d.png", "KAVO-2_Rect_M_%04d.png", 1,
                                       14};

std::string SequenceName(const char* pattern, int number);

// paper.jpg directly in resources.
void WritePaper(const std::filesystem::path& resources);

// Frames (grey + alpha, 2 x 1 of each mask size) and masks with the given rectangles, one per
// slot; a slot flagged by `plainWhiteFirst` gets an all-white RGB mask without alpha.
void WriteSequence(const std::filesystem::path& resources, const SequenceLayout& layout,
                   const std::vector<PixelRect>& rects, bool plainWhiteFirst = false);

// The rectangle ComputeMaskBounds must give for a fixture mask.
MaskBounds ExpectedBounds(const PixelRect& r);

// A loader over LoadAssetFromDirectory that also records the names asked for.
struct DirectoryLoader {
    std::string moduleDir;
    std::mutex mutex;
    std::vector<std::string> calls;
    static int Load(void* self, const char* folder, const char* file, CachedImage* image);
};

void FreeSequence(RectSequenceCache* cache);
