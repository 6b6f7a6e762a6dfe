// Sequence loading from a Resources folder of small fixture pictures, and mask bounds.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "assets/asset_lookup.h"
#include "sequence_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Eight rectangles that close in on the centre: slot 1 is columns 1 to 15 and rows 0 to 8, slot 7
// is columns 7 to 9 and rows 3 to 5. Slot 0 keeps its default because SetUp writes a plain white
// mask there.
std::vector<PixelRect> ShrinkingRects() {
    std::vector<PixelRect> rects(8);
    for (int i = 1; i < 8; ++i) {
        const int inset = i / 2 < 3 ? i / 2 : 3;
        rects[static_cast<size_t>(i)] = PixelRect{i, 16 - i, inset, 8 - inset};
    }
    return rects;
}

// The opposite course: from columns 7 to 9 and rows 3 to 5 in slot 0 to columns 1 to 15 and rows 0
// to 8 in slot 13. Integer division moves the columns every second slot and the rows every fourth.
// From slot 16 on the lower bounds would turn negative.
std::vector<PixelRect> GrowingRects() {
    std::vector<PixelRect> rects;
    for (int i = 0; i < 14; ++i) rects.push_back(PixelRect{7 - i / 2, 9 + i / 2, 3 - i / 4, 5 + i / 4});
    return rects;
}

// A record stores a rectangle as four floats in the order x0, x1, y0, y1. Exact comparison works
// because the fixture masks divide by 16 and 8.
void ExpectRect(const float* rect, const MaskBounds& want, const std::string& what) {
    EXPECT_EQ(rect[0], want.x0) << what;
    EXPECT_EQ(rect[1], want.x1) << what;
    EXPECT_EQ(rect[2], want.y0) << what;
    EXPECT_EQ(rect[3], want.y1) << what;
}

// Runs each TEST_P once per thread count. Both sequences are written to a fresh folder for each
// test, so a test may delete or overwrite pictures without affecting another.
class SequenceLoad : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        resources_ = temp_.path() / "Resources";
        // The loader is given the parent of Resources, because the search appends that folder name
        // itself.
        loader_.moduleDir = temp_.path().string();
        WritePaper(resources_);
        WriteSequence(resources_, kFirstLayout, ShrinkingRects(), true);
        WriteSequence(resources_, kSecondLayout, GrowingRects());
    }
    // Also runs after failed loads, which may have left some pictures in a record. A test that
    // puts borrowed pixels in first_ or second_ has to reset that record before it ends.
    void TearDown() override {
        FreeSequence(&first_);
        FreeSequence(&second_);
    }
    void Load(RectSequenceCache* cache, const SequenceLayout& layout, int threads) {
        LoadRectSequenceFrom(cache, DirectoryLoader::Load, &loader_, layout.folder, layout.framePattern,
                             layout.maskPattern, layout.firstNumber, layout.count, threads);
    }
    TempDir temp_;
    fs::path resources_;
    DirectoryLoader loader_;
    // Zeroed records matter: a load goes ahead only while state is 0, and the unused slots are
    // expected to hold null pixels.
    RectSequenceCache first_{};
    RectSequenceCache second_{};
};

TEST_P(SequenceLoad, BothSequencesLoadWithTheirRectangles) {
    const int threads = GetParam();
    Load(&first_, kFirstLayout, threads);
    Load(&second_, kSecondLayout, threads);

    // These are assertions, not expectations, because the checks below read through the pixel
    // pointers.
    ASSERT_EQ(first_.state, 1);
    ASSERT_EQ(first_.frameCount, 8);
    ASSERT_TRUE(ImageIsUsable(&first_.paper));
    EXPECT_EQ(first_.paper.width, 12u);
    EXPECT_EQ(first_.paper.pixels[3], 255);  // JPEG: opaque
    const std::vector<PixelRect> shrinking = ShrinkingRects();
    ExpectRect(first_.maskRects[0], MaskBounds{0.0f, 1.0f, 0.0f, 1.0f}, "white mask without alpha");
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(ImageIsUsable(&first_.frames[i]));
        ASSERT_TRUE(ImageIsUsable(&first_.masks[i]));
        EXPECT_EQ(first_.frames[i].width, kMaskWidth * 2);
        EXPECT_EQ(first_.masks[i].width, kMaskWidth);
        if (i > 0)
            ExpectRect(first_.maskRects[i], ExpectedBounds(shrinking[i]), "first, slot " + std::to_string(i));
    }
    // Slot 0 covers the whole picture with area 1. The next largest is slot 1, with 14/16 * 8/8 =
    // 0.875.
    ExpectRect(first_.largestMaskRect, MaskBounds{0.0f, 1.0f, 0.0f, 1.0f}, "first, largest");
    for (int i = 8; i < kMaxSequenceFrames; ++i) {
        EXPECT_EQ(first_.frames[i].pixels, nullptr) << "unused slot";
    }

    ASSERT_EQ(second_.state, 1);
    ASSERT_EQ(second_.frameCount, 14);
    const std::vector<PixelRect> growing = GrowingRects();
    for (int i = 0; i < 14; ++i) {
        ExpectRect(second_.maskRects[i], ExpectedBounds(growing[i]), "second, slot " + std::to_string(i));
    }
    // Slots 12 and 13 have the same rectangle; the strict comparison keeps 12, same values.
    ExpectRect(second_.largestMaskRect, ExpectedBounds(growing[13]), "second, largest");
    // The two sequences hold separate copies of the paper.
    EXPECT_NE(first_.paper.pixels, second_.paper.pixels);
}

TEST_P(SequenceLoad, ThreadCountDoesNotChangeTheRecord) {
    // Both records get the same sequence, first with one thread as the reference and then with the
    // count under test.
    Load(&first_, kSecondLayout, 1);
    Load(&second_, kSecondLayout, GetParam());
    ASSERT_EQ(first_.state, 1);
    ASSERT_EQ(second_.state, 1);
    // Compares the whole arrays byte for byte, including slots past the fourteenth, which are zero
    // in both records.
    EXPECT_EQ(std::memcmp(first_.maskRects, second_.maskRects, sizeof(first_.maskRects)), 0);
    EXPECT_EQ(std::memcmp(first_.largestMaskRect, second_.largestMaskRect, sizeof(first_.largestMaskRect)),
              0);
    for (int i = 0; i < 14; ++i) {
        const CachedImage& a = first_.frames[i];
        const CachedImage& b = second_.frames[i];
        // Equal pixel counts are asserted first so that the memcmp below stays inside both
        // buffers.
        ASSERT_EQ(a.width * a.height, b.width * b.height);
        EXPECT_EQ(std::memcmp(a.pixels, b.pixels, a.width * a.height * 4), 0) << "frame " << i;
    }
}

TEST_P(SequenceLoad, MissingMaskFailsThatSequenceForGoodButNotTheOther) {
    // Numbering in the second sequence starts at 1, so file 7 belongs to slot 6. The failure falls
    // in the middle of the sequence.
    fs::remove(resources_ / kSecondLayout.folder / SequenceName(kSecondLayout.maskPattern, 7));
    Load(&second_, kSecondLayout, GetParam());
    Load(&first_, kFirstLayout, GetParam());
    EXPECT_EQ(second_.state, -1);
    EXPECT_EQ(first_.state, 1);

    // With the file back, the failed record is still not loaded again.
    WriteSequence(resources_, kSecondLayout, GrowingRects());
    // The unchanged call count shows that a record with state -1 is turned away before the loader
    // is asked for anything, even the paper.
    const size_t callsBefore = loader_.calls.size();
    Load(&second_, kSecondLayout, GetParam());
    EXPECT_EQ(second_.state, -1);
    EXPECT_EQ(loader_.calls.size(), callsBefore);
}

TEST_P(SequenceLoad, MissingPaperFailsBothSequences) {
    fs::remove(resources_ / "paper.jpg");
    Load(&first_, kFirstLayout, GetParam());
    Load(&second_, kSecondLayout, GetParam());
    EXPECT_EQ(first_.state, -1);
    EXPECT_EQ(second_.state, -1);
    // The paper comes first: nothing else was asked for.
    EXPECT_EQ(loader_.calls, (std::vector<std::string>{"/paper.jpg", "/paper.jpg"}));
    EXPECT_EQ(first_.frames[0].pixels, nullptr);
}

TEST_P(SequenceLoad, UndecodableFrameFailsTheSequence) {
    // The file exists and begins with a full PNG signature, so a test for presence or file type
    // would pass. Only the decoding can fail.
    WriteFile(resources_ / kFirstLayout.folder / SequenceName(kFirstLayout.framePattern, 5),
              Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
    Load(&first_, kFirstLayout, GetParam());
    EXPECT_EQ(first_.state, -1);
}

// 16 is more than the number of slots in either sequence, so it covers threads that find no slot
// to work on.
INSTANTIATE_TEST_SUITE_P(Threads, SequenceLoad, ::testing::Values(1, 2, 4, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // The returned text becomes part of the test name, which must be
                             // unique and made of letters, digits or underscores.
                             return std::to_string(info.param) + "Threads";
                         });

// GoogleTest does not allow TEST_F and TEST_P in one suite, so tests that choose their own thread
// count use this subclass. They must not call GetParam, since no parameter is set.
class SequenceLoadSerial : public SequenceLoad {};

TEST_F(SequenceLoadSerial, OneThreadAsksInFileOrderAndStopsAtTheFirstFailure) {
    fs::remove(resources_ / kFirstLayout.folder / SequenceName(kFirstLayout.maskPattern, 2));
    Load(&first_, kFirstLayout, 1);
    EXPECT_EQ(first_.state, -1);
    // Within a slot the frame is requested before its mask. Mask 2 is missing, so its request is
    // the last one and slot 3 is never reached. The exact order can be compared only with one
    // thread; several threads may log in any order.
    const std::vector<std::string> want = {
        "/paper.jpg",
        "RectSequence/KAVO_Rect_000.png",
        "RectSequence/KAVO_Rect_M_000.png",
        "RectSequence/KAVO_Rect_001.png",
        "RectSequence/KAVO_Rect_M_001.png",
        "RectSequence/KAVO_Rect_002.png",
        "RectSequence/KAVO_Rect_M_002.png",
    };
    EXPECT_EQ(loader_.calls, want);
}

TEST_F(SequenceLoadSerial, EqualLargestAreasGoToTheLowerSlot) {
    // Slots 2 and 5 share the largest area at different places; 1/16 and 1/8 steps keep
    // the areas exactly equal in single precision.
    std::vector<PixelRect> rects(8, PixelRect{4, 6, 2, 3});
    // Both areas are 8/16 * 4/8 = 0.25, against 2/16 * 1/8 for the ordinary slots.
    rects[2] = PixelRect{0, 8, 0, 4};
    rects[5] = PixelRect{8, 16, 4, 8};
    rects[6] = PixelRect{0, 16, 4, 4};  // full width, zero height: area 0
    // Replaces the pictures from SetUp. plainWhiteFirst stays off here, as a white slot 0 would
    // have area 1 and win over both candidates.
    WriteSequence(resources_, kFirstLayout, rects);
    // With four threads slot 5 may finish before slot 2, yet the choice must still follow slot
    // order.
    Load(&first_, kFirstLayout, 4);
    ASSERT_EQ(first_.state, 1);
    ExpectRect(first_.maskRects[5], ExpectedBounds(rects[5]), "slot 5");
    ExpectRect(first_.largestMaskRect, ExpectedBounds(rects[2]), "largest");
}

TEST_F(SequenceLoadSerial, TransparentMaskCountsAsTheWholePicture) {
    std::vector<PixelRect> rects(8, PixelRect{4, 6, 2, 3});
    // With no opaque pixel the bounds fall back to the full picture. Its area of 1 then beats
    // every painted rectangle, so this slot also decides the largest one.
    rects[3].none = true;
    WriteSequence(resources_, kFirstLayout, rects);
    Load(&first_, kFirstLayout, 2);
    ASSERT_EQ(first_.state, 1);
    ExpectRect(first_.maskRects[3], MaskBounds{0.0f, 1.0f, 0.0f, 1.0f}, "transparent mask");
    ExpectRect(first_.largestMaskRect, MaskBounds{0.0f, 1.0f, 0.0f, 1.0f}, "largest");
}

TEST_F(SequenceLoadSerial, RecordThatLeftStateZeroIsLeftAlone) {
    first_.state = -1;
    Load(&first_, kFirstLayout, 4);
    EXPECT_EQ(first_.state, -1);
    EXPECT_TRUE(loader_.calls.empty());

    static uint8_t pixel[4] = {1, 2, 3, 4};
    // A record that looks loaded but holds values no load of the fixtures would give, such as a
    // frame count of 1, so any write to it shows in the memcmp.
    second_.state = 1;
    second_.frameCount = 1;
    second_.paper = CachedImage{1, 1, pixel};
    second_.maskRects[0][1] = 0.5f;
    RectSequenceCache before;
    std::memcpy(&before, &second_, sizeof(before));
    Load(&second_, kSecondLayout, 4);
    EXPECT_EQ(std::memcmp(&before, &second_, sizeof(before)), 0);
    EXPECT_TRUE(loader_.calls.empty());
    // This has to happen before TearDown, whose FreeSequence would pass the static pixel to
    // FreeImage.
    second_ = RectSequenceCache{};  // not ours to free
}

TEST_F(SequenceLoadSerial, CountsAndNamesThatCannotBeHonouredFail) {
    // Bad counts and number ranges are refused before the paper is requested. The third case would
    // need INT32_MAX + 1 for its last slot. A name that is too long shows up only when it is
    // built, after the paper: 60 digits plus "_frame.png" make 70 characters.
    struct Case {
        const char* what;
        const char* framePattern;
        int firstNumber;
        int count;
        size_t callsExpected;  // only the paper, or nothing at all
    } cases[] = {
        {"more slots than the record has", kFirstLayout.framePattern, 0, kMaxSequenceFrames + 1, 0},
        {"negative count", kFirstLayout.framePattern, 0, -1, 0},
        {"numbers past INT32_MAX", kFirstLayout.framePattern, INT32_MAX - 1, 3, 0},
        {"name longer than its 64-byte buffer", "%060d_frame.png", 0, 8, 1},
    };
    for (const Case& c : cases) {
        // Each case needs a new record, because the state of -1 left by the previous one would
        // stop the load at once.
        RectSequenceCache cache{};
        loader_.calls.clear();
        LoadRectSequenceFrom(&cache, DirectoryLoader::Load, &loader_, kFirstLayout.folder, c.framePattern,
                             kFirstLayout.maskPattern, c.firstNumber, c.count, 4);
        EXPECT_EQ(cache.state, -1) << c.what;
        EXPECT_EQ(loader_.calls.size(), c.callsExpected) << c.what;
        // The long-name case fails after its paper has been loaded, so a failed record can still
        // own pixels.
        FreeSequence(&cache);
    }
    // The last number that still fits is fine: INT32_MAX itself, as one slot.
    RectSequenceCache cache{};
    // One slot starting at INT32_MAX also ends there, so the range check must not reject it by
    // computing first number plus count, which overflows.
    LoadRectSequenceFrom(&cache, DirectoryLoader::Load, &loader_, kFirstLayout.folder, "f%d.png", "m%d.png",
                         INT32_MAX, 1, 1);
    EXPECT_EQ(cache.state, -1);  // no such file, but asked for by its full name
    EXPECT_EQ(loader_.calls.back(), "RectSequence/f2147483647.png");
    FreeSequence(&cache);
    // A null record has no state to report, so the test only requires the call to return.
    LoadRectSequenceFrom(nullptr, DirectoryLoader::Load, &loader_, kFirstLayout.folder, "f%d.png", "m%d.png",
                         0, 1, 1);
}

TEST_F(SequenceLoadSerial, ZeroCountLoadsOnlyThePaper) {
    LoadRectSequenceFrom(&first_, DirectoryLoader::Load, &loader_, kFirstLayout.folder,
                         kFirstLayout.framePattern, kFirstLayout.maskPattern, 0, 0, 4);
    // An empty sequence counts as a success as long as the paper loads, even when four threads are
    // requested.
    EXPECT_EQ(first_.state, 1);
    EXPECT_EQ(first_.frameCount, 0);
    EXPECT_EQ(loader_.calls.size(), 1u);
}

// Mask bounds on hand-made records.
class MaskBoundsTest : public ::testing::Test {
protected:
    // Returns a record that borrows bytes_, with black colour and one alpha throughout. The next
    // Make overwrites or moves that storage, so a test must finish with one mask before making
    // another.
    CachedImage Make(uint64_t width, uint64_t height, uint8_t alpha) {
        bytes_.assign(width * height * 4, 0);
        for (uint64_t i = 0; i < width * height; ++i) bytes_[i * 4 + 3] = alpha;
        return CachedImage{width, height, bytes_.data()};
    }
    // Writes through bytes_ and takes only the row width from the record, which must therefore be
    // the latest one from Make.
    void SetAlpha(const CachedImage& image, uint64_t x, uint64_t y, uint8_t alpha) {
        bytes_[(y * image.width + x) * 4 + 3] = alpha;
    }
    std::vector<uint8_t> bytes_;
};

// Compares exactly, so expected values must round as a single division does: 0.3f equals 3.0f /
// 10.0f.
void ExpectBounds(const MaskBounds& got, const MaskBounds& want, const char* what) {
    EXPECT_EQ(got.x0, want.x0) << what;
    EXPECT_EQ(got.x1, want.x1) << what;
    EXPECT_EQ(got.y0, want.y0) << what;
    EXPECT_EQ(got.y1, want.y1) << what;
}

constexpr MaskBounds kWhole{0.0f, 1.0f, 0.0f, 1.0f};

TEST_F(MaskBoundsTest, UnusableOrEmptyMasksGiveTheWholePicture) {
    ExpectBounds(ComputeMaskBounds(nullptr, 0.02f), kWhole, "null");
    const CachedImage empty{0, 0, nullptr};
    ExpectBounds(ComputeMaskBounds(&empty, 0.02f), kWhole, "empty record");
    const CachedImage clear = Make(40, 30, 5);  // 5 / 255 is below 0.02
    ExpectBounds(ComputeMaskBounds(&clear, 0.02f), kWhole, "nothing above the threshold");
    const CachedImage opaque = Make(40, 30, 255);  // no alpha channel decodes as 255
    ExpectBounds(ComputeMaskBounds(&opaque, 0.02f), kWhole, "all opaque");
    // No alpha compares greater than NaN, so no pixel counts and the result is the same as for an
    // empty mask.
    ExpectBounds(ComputeMaskBounds(&opaque, std::numeric_limits<float>::quiet_NaN()), kWhole,
                 "NaN threshold");
}

TEST_F(MaskBoundsTest, SinglePixelInAFullHdMask) {
    const CachedImage mask = Make(1920, 1080, 0);
    SetAlpha(mask, 100, 50, 255);
    // One pixel is both the first and the last on each axis, so the rectangle has zero size. The
    // divisors are 1920 - 1 and 1080 - 1.
    const MaskBounds want{100.0f / 1919.0f, 100.0f / 1919.0f, 50.0f / 1079.0f, 50.0f / 1079.0f};
    ExpectBounds(ComputeMaskBounds(&mask, 0.02f), want, "one pixel at (100, 50)");
}

TEST_F(MaskBoundsTest, ThresholdIsStrictAtSixAndFive) {
    const CachedImage mask = Make(11, 7, 5);
    // 6 / 255 is about 0.0235, just over the threshold, while the background's 5 / 255 is about
    // 0.0196. Columns 3 and 8 divide by 10, rows 2 and 5 by 6.
    SetAlpha(mask, 3, 2, 6);
    SetAlpha(mask, 8, 5, 6);
    ExpectBounds(ComputeMaskBounds(&mask, 0.02f), MaskBounds{0.3f, 0.8f, 2.0f / 6.0f, 5.0f / 6.0f},
                 "alpha 6 counts");
    // The threshold itself does not count: alpha 51 is exactly 0.2 after the division.
    const CachedImage edge = Make(11, 7, 51);
    SetAlpha(edge, 10, 6, 52);
    // Only the last pixel, at 52, passes, so all four bounds are 1. If equality counted, the
    // background would pass too and the result would be the whole picture.
    ExpectBounds(ComputeMaskBounds(&edge, 51.0f / 255.0f), MaskBounds{1.0f, 1.0f, 1.0f, 1.0f},
                 "strictly greater");
}

TEST_F(MaskBoundsTest, SpreadAcrossRowsAndOneWideMasks) {
    // The leftmost pixel lies in a later row than the rightmost, so the column bounds must keep
    // being updated through all rows. Columns 2 and 6 over 8 give 0.25 and 0.75, as do rows 1 and
    // 3 over 4.
    const CachedImage mask = Make(9, 5, 0);
    SetAlpha(mask, 6, 1, 200);  // rightmost, top
    SetAlpha(mask, 2, 3, 200);  // leftmost, bottom
    SetAlpha(mask, 4, 2, 200);
    ExpectBounds(ComputeMaskBounds(&mask, 0.02f), MaskBounds{0.25f, 0.75f, 0.25f, 0.75f}, "spread");
    // Width - 1 is 0 here, so the divisor is raised to 1 and column 0 gives 0 / 1 = 0 instead of
    // NaN.
    const CachedImage column = Make(1, 5, 0);
    SetAlpha(column, 0, 3, 255);
    ExpectBounds(ComputeMaskBounds(&column, 0.02f), MaskBounds{0.0f, 0.0f, 0.75f, 0.75f},
                 "1 wide: divide by 1");
    // The one pixel is found at index 0 on both axes, which gives all zeros. That differs from a
    // mask where nothing is found, which reports the whole picture.
    const CachedImage dot = Make(1, 1, 255);
    ExpectBounds(ComputeMaskBounds(&dot, 0.02f), MaskBounds{0.0f, 0.0f, 0.0f, 0.0f}, "1 x 1");
}

}  // namespace
