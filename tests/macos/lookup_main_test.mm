// Lookup when no bundle with the effect's identifier is known: the pictures come from the
// host application's main bundle. Its own program, so that no test has announced a bundle.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "assets/asset_lookup.h"
#include "sequence_fixtures.h"

namespace fs = std::filesystem;

namespace {

TEST(MainBundleLookup, WithoutThePluginBundlePicturesComeFromTheMainBundle) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    ASSERT_EQ([NSBundle bundleWithIdentifier:[NSString stringWithUTF8String:PLEATWISE_BUNDLE_IDENTIFIER]],
              nil);
    NSString* mainResources = [[NSBundle mainBundle] resourcePath];
    ASSERT_NE(mainResources, nil);
    const fs::path resources = [mainResources fileSystemRepresentation];
    [pool release];

    CachedImage image{0, 0, nullptr};
    ASSERT_FALSE(fs::exists(resources / "paper.jpg")) << "left over from an earlier run: " << resources;
    EXPECT_EQ(LoadAsset(nullptr, "paper.jpg", &image), 0);

    std::vector<PixelRect> rects(static_cast<size_t>(kFirstLayout.count), PixelRect{2, 14, 1, 7});
    WritePaper(resources);
    WriteSequence(resources, kFirstLayout, rects, true);
    EXPECT_EQ(LoadAsset(nullptr, "paper.jpg", &image), 1);
    EXPECT_EQ(image.width, 12u);
    FreeImage(&image);
    RectSequenceCache first{};
    LoadRectSequence(&first, kFirstLayout.folder, kFirstLayout.framePattern, kFirstLayout.maskPattern,
                     kFirstLayout.firstNumber, kFirstLayout.count);
    EXPECT_EQ(first.state, 1);
    EXPECT_EQ(first.maskRects[0][1], 1.0f) << "the plain white first mask covers the whole picture";
    FreeSequence(&first);

    std::error_code ignored;
    fs::remove(resources / "paper.jpg", ignored);
    fs::remove_all(resources / kFirstLayout.folder, ignored);
}

}  // namespace
