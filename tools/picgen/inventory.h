// The 45 built-in pictures: names, formats, and the pose of the sheet in every frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    float cost;  // rough relative run time, to start the slow jobs first
};

std::vector<PictureJob> BuildInventory();

// Sizes fixed by the effect's asset contract.
constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr int kLargeFrameWidth = 2400;
constexpr int kLargeFrameHeight = 1350;
constexpr int kPaperWidth = 1920;
constexpr int kPaperHeight = 1280;

}  // namespace picgen
