/*
 * Builds the whole job list: the paper texture, then the first sequence's frames in number order,
 * then the second's. Each sheet job carries its own pose and those of the sheet frames before it,
 * because tuning follows that history to place the creases. Nothing is drawn here. The drawing and
 * the measuring both walk this list, so they agree on file names and order.
 */
#include "inventory.h"

#include "assets/picture_inventory.h"
#include "poses.h"

namespace picgen {

namespace {

// FOLDER/FILE of frame or mask number n of a sequence.
std::string Path(const PictureSequence& sequence, const char* pattern, int number) {
    char buffer[64];
    PictureFileName(pattern, number, buffer, sizeof buffer);
    return std::string(sequence.folder) + "/" + buffer;
}

}  // namespace

std::vector<PictureJob> BuildInventory() {
    std::vector<PictureJob> jobs;

    // Value-initialised, so fields this kind leaves alone, such as the mask's sizes, are zero and
    // not garbage.
    PictureJob paper{};
    paper.kind = JobKind::PaperTexture;
    paper.photo = {kPaperPicture.file, 0, 0};
    paper.photoWidth = kPaperWidth;
    paper.photoHeight = kPaperHeight;
    paper.photoChannels = 3;
    paper.cost = 2.0f;
    jobs.push_back(paper);

    const PictureSequence& first = kPaperUnfoldSequence;
    const PictureSequence& second = kPaperUnfold2Sequence;
    for (int n = first.firstNumber; n < first.firstNumber + first.frameCount; ++n) {
        PictureJob j{};
        j.photo = {Path(first, first.framePattern, n), 1, n};
        j.mask = {Path(first, first.maskPattern, n), 2, n};
        j.photoWidth = kFrameWidth;
        j.photoHeight = kFrameHeight;
        j.maskWidth = kFrameWidth;
        j.maskHeight = kFrameHeight;
        if (n == first.firstNumber) {
            j.kind = JobKind::OpenFirst;
            j.photoChannels = 4;
            j.maskChannels = 3;
            // The open frame of the second sequence is the very same file.
            const int lastOfSecond = second.firstNumber + LastFrameIndex(second);
            // Row 4, column 6 is the slot the second loop's formula gives number 14.
            j.copies.push_back({Path(second, second.framePattern, lastOfSecond), 4, 6});
            j.cost = 0.3f;
        } else {
            j.kind = JobKind::SheetFrame;
            j.photoChannels = 2;
            j.maskChannels = 2;
            j.pose = FoldingPose(n);
            // Skips the first number: that frame is open and has no pose. The first sheet frame
            // therefore has an empty history.
            for (int e = first.firstNumber + 1; e < n; ++e) j.earlier.push_back(FoldingPose(e));
            j.cost = 1.0f + j.pose.paperArea + 0.5f * j.pose.maskArea;
        }
        jobs.push_back(j);
    }

    for (int n = second.firstNumber; n < second.firstNumber + second.frameCount; ++n) {
        PictureJob j{};
        // Seven to a row: number 7 lands in row 3, column 6, and number 8 in row 4, column 0.
        // Masks go two rows lower.
        const int row = n <= 7 ? 3 : 4;
        const int column = (n - 1) % 7;
        j.photo = {Path(second, second.framePattern, n), row, column};
        j.mask = {Path(second, second.maskPattern, n), row + 2, column};
        j.maskWidth = kFrameWidth;
        j.maskHeight = kFrameHeight;
        j.maskChannels = 4;
        if (n == second.firstNumber + LastFrameIndex(second)) {
            j.kind = JobKind::OpenSecondMask;
            j.cost = 0.1f;
        } else {
            j.kind = JobKind::SheetFrame;
            j.photoWidth = kLargeFrameWidth;
            j.photoHeight = kLargeFrameHeight;
            j.photoChannels = 4;
            j.pose = OpeningPose(n);
            // Starts at the first number, since here the open frame comes last and every earlier
            // one has a pose.
            for (int e = second.firstNumber; e < n; ++e) j.earlier.push_back(OpeningPose(e));
            j.cost = 1.6f * (1.0f + j.pose.paperArea + 0.5f * j.pose.maskArea);
        }
        jobs.push_back(j);
    }
    return jobs;
}

}  // namespace picgen
