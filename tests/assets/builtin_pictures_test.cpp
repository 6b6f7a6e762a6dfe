// The generated built-in pictures, when the build has made them: both sequences load from
// the module's Resources folder and meet the inventory (sizes, channels, mask windows).
#include <gtest/gtest.h>

#include <filesystem>

#include "sequence_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own fixture object, so cache_ starts zeroed. TearDown also runs after a
// failed assertion or a skip in SetUp, and then hands FreeSequence whatever state cache_ has
// reached.
class BuiltinPictures : public ::testing::Test {
protected:
    void SetUp() override {
        loader_.moduleDir = PLEATWISE_MODULE_DIR;
        // One picture of the second sequence stands for the whole generated set. If it is absent
        // the test bodies are skipped rather than failed.
        if (!fs::exists(fs::path(PLEATWISE_RESOURCES_DIR) / "RectSequence-2" / "KAVO-2_Rect_M_0014.png")) {
            GTEST_SKIP() << "the built-in pictures have not been generated in " << PLEATWISE_RESOURCES_DIR;
        }
    }
    void TearDown() override { FreeSequence(&cache_); }
    void Load(const SequenceLayout& layout) {
        LoadRectSequenceFrom(&cache_, DirectoryLoader::Load, &loader_, layout.folder, layout.framePattern,
                             layout.maskPattern, layout.firstNumber, layout.count, 4);
    }
    // A window is stored as two minimum and maximum pairs, horizontal first and then vertical, so
    // {0, 1, 0, 1} has area 1.
    static float Area(const float* r) { return (r[1] - r[0]) * (r[3] - r[2]); }
    void ExpectLargestIsAmongSlots() {
        // Starting below zero lets even an empty window of area 0 become the best.
        float best = -1.0f;
        for (int i = 0; i < cache_.frameCount; ++i) best = std::max(best, Area(cache_.maskRects[i]));
        // Areas are compared, not coordinates, so when two slots tie either window is accepted.
        EXPECT_EQ(Area(cache_.largestMaskRect), best);
    }
    DirectoryLoader loader_;
    RectSequenceCache cache_{};
};

TEST_F(BuiltinPictures, FirstSequenceOpensFromTheWholePicture) {
    Load(kFirstLayout);
    ASSERT_EQ(cache_.state, 1);
    EXPECT_EQ(cache_.paper.width, 1920u);
    EXPECT_EQ(cache_.paper.height, 1280u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(cache_.frames[i].width, 1920u) << i;
        EXPECT_EQ(cache_.frames[i].height, 1080u) << i;
        EXPECT_EQ(cache_.masks[i].width, 1920u) << i;
        EXPECT_EQ(cache_.masks[i].height, 1080u) << i;
    }
    // Slot 0: no photograph, and an all-white mask without alpha.
    EXPECT_EQ(cache_.frames[0].pixels[3], 0);
    EXPECT_EQ(cache_.masks[0].pixels[3], 255);
    const float whole[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(cache_.maskRects[0][k], whole[k]);
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(cache_.largestMaskRect[k], whole[k]);
    }
    // The window shrinks from slot 1 to slot 7.
    EXPECT_LT(Area(cache_.maskRects[7]), Area(cache_.maskRects[1]));
    ExpectLargestIsAmongSlots();
}

TEST_F(BuiltinPictures, SecondSequenceEndsInTheInsetRectangle) {
    Load(kSecondLayout);
    ASSERT_EQ(cache_.state, 1);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(cache_.frames[i].width, 2400u) << i;
        EXPECT_EQ(cache_.frames[i].height, 1350u) << i;
    }
    EXPECT_EQ(cache_.frames[13].width, 1920u);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(cache_.masks[i].width, 1920u) << i;
    }
    // Inset by 5 % on every side, to within a pixel of rounding.
    const float* last = cache_.maskRects[13];
    // A pixel step is 1/1919 across and 1/1079 down, so the horizontal tolerance is about 0.00078.
    // Column 96, for instance, lies at 96 / 1919 = 0.05003, well inside it.
    EXPECT_NEAR(last[0], 0.05f, 1.5f / 1919.0f);
    EXPECT_NEAR(last[1], 0.95f, 1.5f / 1919.0f);
    EXPECT_NEAR(last[2], 0.05f, 1.5f / 1079.0f);
    EXPECT_NEAR(last[3], 0.95f, 1.5f / 1079.0f);
    // The window grows here, the reverse of the first sequence.
    EXPECT_LT(Area(cache_.maskRects[0]), Area(cache_.maskRects[13]));
    ExpectLargestIsAmongSlots();
}

}  // namespace
