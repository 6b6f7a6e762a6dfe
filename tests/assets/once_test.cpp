// The process-wide records and their once-only loading. Each test here owns one of the two
// records, so they hold whether the tests run in one process or each in its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "sequence_fixtures.h"
#include "shared/decode_cases.h"

namespace fs = std::filesystem;

namespace {

using test_support::EnsureFromManyThreads;

TEST(EnsureRectSequence, LeavesARecordFilledBeforeFirstUseAlone) {
    // Other subsystems' tests fill the record themselves; the loader must not touch it.
    static uint8_t pixels[4] = {10, 20, 30, 255};
    g_rect_sequence_2.state = 1;
    g_rect_sequence_2.frameCount = 1;
    g_rect_sequence_2.frames[0] = CachedImage{1, 1, pixels};
    g_rect_sequence_2.masks[0] = CachedImage{1, 1, pixels};
    g_rect_sequence_2.paper = CachedImage{1, 1, pixels};
    g_rect_sequence_2.maskRects[0][0] = 0.25f;
    RectSequenceCache before;
    std::memcpy(&before, &g_rect_sequence_2, sizeof(before));

    std::vector<int> states;
    const auto seen = EnsureFromManyThreads(true, &states);
    for (size_t t = 0; t < seen.size(); ++t) {
        EXPECT_EQ(seen[t], &g_rect_sequence_2);
        EXPECT_EQ(states[t], 1);
    }
    EXPECT_EQ(std::memcmp(&before, &g_rect_sequence_2, sizeof(before)), 0);
}

// The first sequence, laid out beside this test program where LoadAsset looks for it.
class FirstSequenceBesideProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing else puts pictures beside the test program; a crashed run's are replaced.
        resources_ = fs::read_symlink("/proc/self/exe").parent_path() / "Resources";
        owned_ = true;
        WritePaper(resources_);
        WriteSequence(resources_, kFirstLayout, Rects(), true);
    }
    void TearDown() override { RemovePictures(); }
    void RemovePictures() {
        if (!owned_) return;
        std::error_code ignored;
        fs::remove(resources_ / "paper.jpg", ignored);
        fs::remove_all(resources_ / kFirstLayout.folder, ignored);
        // The Resources folder itself stays: another test may be using it at the same time.
        owned_ = false;
    }
    static std::vector<PixelRect> Rects() {
        std::vector<PixelRect> rects(8);
        for (int i = 1; i < 8; ++i) rects[static_cast<size_t>(i)] = PixelRect{i, 16 - i, 1, 7};
        return rects;
    }
    fs::path resources_;
    bool owned_ = false;
};

TEST_F(FirstSequenceBesideProgram, ConcurrentFirstUseLoadsOnceAndNeverAgain) {
    std::vector<int> states;
    const auto seen = EnsureFromManyThreads(false, &states);
    for (size_t t = 0; t < seen.size(); ++t) {
        EXPECT_EQ(seen[t], &g_rect_sequence);
        EXPECT_EQ(states[t], 1) << "caller " << t << " returned before the load finished";
    }
    ASSERT_EQ(g_rect_sequence.state, 1);
    EXPECT_EQ(g_rect_sequence.frameCount, 8);
    const std::vector<PixelRect> rects = Rects();
    for (int i = 1; i < 8; ++i) {
        const MaskBounds want = ExpectedBounds(rects[static_cast<size_t>(i)]);
        EXPECT_EQ(g_rect_sequence.maskRects[i][0], want.x0) << i;
        EXPECT_EQ(g_rect_sequence.maskRects[i][3], want.y1) << i;
    }
    EXPECT_EQ(g_rect_sequence.largestMaskRect[1], 1.0f);

    // With the pictures gone, later callers still get the same finished record.
    RectSequenceCache before;
    std::memcpy(&before, &g_rect_sequence, sizeof(before));
    RemovePictures();
    EXPECT_EQ(EnsureRectSequence(false), &g_rect_sequence);
    LoadRectSequenceOnce();
    EXPECT_EQ(std::memcmp(&before, &g_rect_sequence, sizeof(before)), 0);
}

}  // namespace
