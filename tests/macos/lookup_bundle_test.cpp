// Lookup by bundle identifier: a bundle of small test pictures, with the built bundle's
// Info.plist, made known to Foundation as the reference host does it. It has no
// RectSequence folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "assets/asset_lookup.h"
#include "bundle.h"
#include "sequence_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Both the pictures on disk and the expected bounds in MissingSequenceFolderFailsThatSequenceOnly
// come from this function, so the two cannot drift apart. Integer division makes the first pair
// step outwards every second frame and the second pair every fourth: i = 0 gives 8, 8, 4, 4, and i
// = 5 gives 6, 10, 3, 5.
std::vector<PixelRect> GrowingRects(int count) {
    std::vector<PixelRect> rects;
    for (int i = 0; i < count; ++i) rects.push_back(PixelRect{8 - i / 2, 8 + i / 2, 4 - i / 4, 4 + i / 4});
    return rects;
}

class BundleLookup : public ::testing::Test {
protected:
    // Runs once, before the first test, so the tests share one folder and one announced bundle.
    // The pictures are written first and the bundle is announced last. An ASSERT here returns from
    // this function only.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const fs::path bundle = dir_->path() / "Pleatwise.plugin";
        fs::create_directories(bundle / "Contents" / "Resources");
        // The plist is the built bundle's own, so the identifier that ReadBundle finds is the one
        // the build wrote. The check against PLEATWISE_BUNDLE_IDENTIFIER below relies on that.
        fs::copy_file(fs::path(PLEATWISE_BUNDLE_DIR) / "Contents" / "Info.plist",
                      bundle / "Contents" / "Info.plist");
        resources_ = new fs::path(bundle / "Contents" / "Resources");
        WritePaper(*resources_);
        // Only the second layout is written. Tests below depend on RectSequence being absent.
        WriteSequence(*resources_, kSecondLayout, GrowingRects(kSecondLayout.count));

        refhost::BundleFiles files;
        std::string error;
        ASSERT_TRUE(refhost::ReadBundle(bundle.string(), files, error)) << error;
        ASSERT_EQ(files.identifier, PLEATWISE_BUNDLE_IDENTIFIER);
        ASSERT_TRUE(refhost::AnnounceBundle(files, error)) << error;
    }
    static void TearDownTestSuite() {
        delete resources_;
        delete dir_;
    }
    // Static because gtest makes a new fixture object for each test, while these must last from
    // SetUpTestSuite to TearDownTestSuite.
    static TempDir* dir_;
    static fs::path* resources_;
};

TempDir* BundleLookup::dir_ = nullptr;
fs::path* BundleLookup::resources_ = nullptr;

TEST_F(BundleLookup, PicturesComeFromTheBundlesResourceFolder) {
    struct Case {
        const char* folder;
        const char* file;
        uint64_t width, height;
    } cases[] = {
        {nullptr, "paper.jpg", 12, 8},
        {"", "paper.jpg", 12, 8},
        {"RectSequence-2", "KAVO-2_Rect_0001.png", kMaskWidth * 2, kMaskHeight * 2},
        {"RectSequence-2", "KAVO-2_Rect_M_0014.png", kMaskWidth, kMaskHeight},
    };
    for (const Case& c : cases) {
        CachedImage image{0, 0, nullptr};
        ASSERT_EQ(LoadAsset(c.folder, c.file, &image), 1)
            << (c.folder ? c.folder : "(null)") << "/" << c.file;
        EXPECT_EQ(image.width, c.width) << c.file;
        EXPECT_EQ(image.height, c.height) << c.file;
        FreeImage(&image);
    }
}

TEST_F(BundleLookup, NamesThatAreNotThereGiveNothing) {
    // Gives the image a recognisable pixel pointer. A failed load must leave the caller's struct
    // as it was, so the pointer and the width of 3 are compared afterwards. FreeImage is not
    // called here, since the pointer refers to this local variable.
    uint8_t byte = 0;
    struct Case {
        const char* folder;
        const char* file;
    } cases[] = {
        {nullptr, "nothing.png"},      {"RectSequence", "KAVO_Rect_000.png"},  // the folder is missing
        {"RectSequence", "paper.jpg"}, {nullptr, "RectSequence-2"},            // a folder, not a picture
        {"RectSequence-2", ""},        {"RectSequence-2", nullptr},
    };
    for (const Case& c : cases) {
        CachedImage image{3, 4, &byte};
        EXPECT_EQ(LoadAsset(c.folder, c.file, &image), 0)
            << (c.folder ? c.folder : "(null)") << "/" << (c.file ? c.file : "(null)");
        EXPECT_EQ(image.pixels, &byte);
        EXPECT_EQ(image.width, 3u);
    }
    // The picture exists, so the 0 here comes from the null output pointer and not from a failed
    // lookup.
    EXPECT_EQ(LoadAsset(nullptr, "paper.jpg", nullptr), 0);
}

TEST_F(BundleLookup, MissingSequenceFolderFailsThatSequenceOnly) {
    // The loads run on several threads of their own, none of them known to Foundation.
    RectSequenceCache first{};
    LoadRectSequence(&first, kFirstLayout.folder, kFirstLayout.framePattern, kFirstLayout.maskPattern,
                     kFirstLayout.firstNumber, kFirstLayout.count);
    // A failed load ends in state -1 and a finished one in state 1. FreeSequence is called after
    // either.
    EXPECT_EQ(first.state, -1);
    FreeSequence(&first);

    RectSequenceCache second{};
    LoadRectSequence(&second, kSecondLayout.folder, kSecondLayout.framePattern, kSecondLayout.maskPattern,
                     kSecondLayout.firstNumber, kSecondLayout.count);
    // Fatal on purpose: the loop below reads maskRects, which is worth comparing only once the
    // sequence has loaded.
    ASSERT_EQ(second.state, 1);
    EXPECT_EQ(second.frameCount, kSecondLayout.count);
    const std::vector<PixelRect> rects = GrowingRects(kSecondLayout.count);
    for (int i = 0; i < kSecondLayout.count; ++i) {
        const MaskBounds want = ExpectedBounds(rects[static_cast<size_t>(i)]);
        // Each maskRects entry is ordered x0, x1, y0, y1, with both horizontal bounds before the
        // vertical ones.
        EXPECT_EQ(second.maskRects[i][0], want.x0) << i;
        EXPECT_EQ(second.maskRects[i][1], want.x1) << i;
        EXPECT_EQ(second.maskRects[i][2], want.y0) << i;
        EXPECT_EQ(second.maskRects[i][3], want.y1) << i;
    }
    FreeSequence(&second);
}

TEST_F(BundleLookup, APictureThatFailedOnceIsFoundWhenItAppears) {
    // Nothing is remembered between calls.
    CachedImage image{0, 0, nullptr};
    const fs::path late = *resources_ / "RectSequence" / "KAVO_Rect_000.png";
    // Guards the premise: if the picture were already there, the first lookup would prove nothing
    // about a failure followed by a success.
    ASSERT_FALSE(fs::exists(late));
    EXPECT_EQ(LoadAsset("RectSequence", "KAVO_Rect_000.png", &image), 0);
    // A 2 x 2 RGBA picture takes 2 * 2 * 4 = 16 bytes, here all 255.
    WriteFile(late, EncodeRgbaPng(2, 2, std::vector<uint8_t>(16, 255)));
    EXPECT_EQ(LoadAsset("RectSequence", "KAVO_Rect_000.png", &image), 1);
    FreeImage(&image);
    // The folder is shared by the whole suite, and other tests expect RectSequence to be missing,
    // so it has to go again. The checks above are EXPECTs, which do not return early, so a failed
    // lookup still reaches this line.
    fs::remove_all(late.parent_path());
}

}  // namespace
