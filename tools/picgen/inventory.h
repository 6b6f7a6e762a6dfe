// The 45 built-in pictures as jobs: names and sizes from the effect's picture inventory,
// formats, and the pose of the sheet in every frame (poses.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/picture_inventory.h"
#include "folded_sheet.h"

namespace picgen {

enum class JobKind {
    PaperTexture,   // paper.jpg
    OpenFirst,      // frame 000 (transparent, also written as KAVO-2_Rect_0014) and its white mask
    SheetFrame,     // a photograph and its mask
    OpenSecondMask  // KAVO-2_Rect_M_0014: the inset rectangle
};

struct OutputFile {
    std::string path;  // relative to the Resources folder
    int row, column;   // place on the contact sheet
};

// One unit of work: every file of one frame number (or the texture).
struct PictureJob {
    JobKind kind;
    OutputFile photo;                // the frame picture (or the texture)
    OutputFile mask;                 // its mask (unused for the texture)
    std::vector<OutputFile> copies;  // further names for the same photo bytes
    int photoWidth, photoHeight, photoChannels;
    int maskWidth, maskHeight, maskChannels;
    SheetPose pose;
    std::vector<SheetPose> earlier;  // the poses of the sequence's frames before this one
    float cost;                      // rough relative run time, to start the slow jobs first
};

std::vector<PictureJob> BuildInventory();

// Sizes fixed by the effect's asset contract, from its picture inventory.
constexpr int kFrameWidth = kPaperUnfoldSequence.frameSize.width;
constexpr int kFrameHeight = kPaperUnfoldSequence.frameSize.height;
constexpr int kLargeFrameWidth = kPaperUnfold2Sequence.frameSize.width;
constexpr int kLargeFrameHeight = kPaperUnfold2Sequence.frameSize.height;
constexpr int kPaperWidth = kPaperPicture.size.width;
constexpr int kPaperHeight = kPaperPicture.size.height;
static_assert(kPaperUnfoldSequence.maskSize.width == kFrameWidth &&
                  kPaperUnfold2Sequence.maskSize.width == kFrameWidth &&
                  kPaperUnfoldSequence.maskSize.height == kFrameHeight &&
                  kPaperUnfold2Sequence.maskSize.height == kFrameHeight,
              "every mask has the first sequence's frame size");

}  // namespace picgen
