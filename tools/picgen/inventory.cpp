#include "inventory.h"

#include <cstdio>

namespace picgen {

namespace {

std::string Name(const char* pattern, int number) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, number);
    return buffer;
}

// First sequence, frames 1..7: a flat sheet folding step by step into a crumpled ball.
// The face shrinks from 80 % to 20 % of the frame while the folded paper around it grows
// from 9 % to 31 %.
SheetPose FoldingPose(int frame) {
    const float k = static_cast<float>(frame - 1) / 6.0f;
    SheetPose p{};
    p.maskArea = 0.80f - 0.60f * k;
    p.paperArea = 0.09f + 0.22f * k;
    p.crumple = 0.12f + 0.88f * k;
    p.centreX = 0.5f + 0.02f * k;
    p.centreY = 0.5f - 0.015f * k;
    p.rotation = -0.12f * k;
    p.faceAspect = 16.0f / 9.0f - 0.40f * k;
    p.faceCreases = 0.03f + 0.12f * k;
    p.grey = 185.0f;
    p.greySpread = 30.0f;
    p.seed = 0x51A7E001u;
    return p;
}

// Second sequence, frames 1..13: a crumpled ball opening out into a flat sheet. The face
// grows from 5 % towards the 81 % of the open frame 14; the paper around it recedes.
SheetPose OpeningPose(int frame) {
    const float k = static_cast<float>(frame - 1) / 13.0f;
    const float c = 1.0f - k;
    SheetPose p{};
    p.maskArea = 0.05f + 0.76f * k;
    p.paperArea = 0.24f - 0.16f * static_cast<float>(frame - 1) / 12.0f;
    p.crumple = c;
    p.centreX = 0.5f - 0.03f * c;
    p.centreY = 0.5f + 0.02f * c;
    p.rotation = 0.14f * c;
    p.faceAspect = 16.0f / 9.0f - 0.45f * c;
    p.faceCreases = 0.10f + 0.08f * c;  // creases stay in paper that has been crumpled
    p.grey = 225.0f;
    p.greySpread = 20.0f;
    p.seed = 0x51A7E002u;
    return p;
}

}  // namespace

std::vector<PictureJob> BuildInventory() {
    std::vector<PictureJob> jobs;

    PictureJob paper{};
    paper.kind = JobKind::PaperTexture;
    paper.photo = {"paper.jpg", 0, 0};
    paper.photoWidth = kPaperWidth;
    paper.photoHeight = kPaperHeight;
    paper.photoChannels = 3;
    paper.cost = 2.0f;
    jobs.push_back(paper);

    for (int n = 0; n <= 7; ++n) {
        PictureJob j{};
        j.photo = {"RectSequence/" + Name("KAVO_Rect_%03d.png", n), 1, n};
        j.mask = {"RectSequence/" + Name("KAVO_Rect_M_%03d.png", n), 2, n};
        j.photoWidth = kFrameWidth;
        j.photoHeight = kFrameHeight;
        j.maskWidth = kFrameWidth;
        j.maskHeight = kFrameHeight;
        if (n == 0) {
            j.kind = JobKind::OpenFirst;
            j.photoChannels = 4;
            j.maskChannels = 3;
            // The open frame of the second sequence is the very same file.
            j.copies.push_back({"RectSequence-2/KAVO-2_Rect_0014.png", 4, 6});
            j.cost = 0.3f;
        } else {
            j.kind = JobKind::SheetFrame;
            j.photoChannels = 2;
            j.maskChannels = 2;
            j.pose = FoldingPose(n);
            j.cost = 1.0f + j.pose.paperArea + 0.5f * j.pose.maskArea;
        }
        jobs.push_back(j);
    }

    for (int n = 1; n <= 14; ++n) {
        PictureJob j{};
        const int row = n <= 7 ? 3 : 4;
        const int column = (n - 1) % 7;
        j.photo = {"RectSequence-2/" + Name("KAVO-2_Rect_%04d.png", n), row, column};
        j.mask = {"RectSequence-2/" + Name("KAVO-2_Rect_M_%04d.png", n), row + 2, column};
        j.maskWidth = kFrameWidth;
        j.maskHeight = kFrameHeight;
        j.maskChannels = 4;
        if (n == 14) {
            j.kind = JobKind::OpenSecondMask;
            j.cost = 0.1f;
        } else {
            j.kind = JobKind::SheetFrame;
            j.photoWidth = kLargeFrameWidth;
            j.photoHeight = kLargeFrameHeight;
            j.photoChannels = 4;
            j.pose = OpeningPose(n);
            j.cost = 1.6f * (1.0f + j.pose.paperArea + 0.5f * j.pose.maskArea);
        }
        jobs.push_back(j);
    }
    return jobs;
}

}  // namespace picgen
