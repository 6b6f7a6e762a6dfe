#include "inventory.h"

#include <cstdio>

#include "poses.h"

namespace picgen {

namespace {

std::string Name(const char* pattern, int number) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, number);
    return buffer;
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
