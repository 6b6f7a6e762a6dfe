/*
 * Opens picture sequences, single stills and generated demo layers through OpenFrameSource and
 * checks their size, frame count and pixels. Sequence tests write numbered PNGs whose red value is
 * the frame number, so reading a pixel tells which file was served. Indices count from the first
 * file found and are clamped at both ends. Inputs that cannot be opened must give a null source
 * and an error text.
 */
#include <gtest/gtest.h>

#include "io/frame_io.h"
#include "io_test_util.h"

using pwio::FrameSource;
using pwio::Image;
using pwio::OpenFrameSource;
using pwio_test::TempDir;
using pwio_test::WriteSolidPng;

namespace {

// A sequence whose frame n is a 4x3 picture with red = n, so every frame is recognisable.
class SequenceTest : public testing::Test {
protected:
    void Write(int n, int width = 4, int height = 3) {
        char name[32];
        std::snprintf(name, sizeof name, "seq_%04d.png", n);
        WriteSolidPng(dir.File(name), width, height, static_cast<uint8_t>(n), 7, 9);
    }
    std::unique_ptr<FrameSource> Open(std::string& error) {
        return OpenFrameSource(dir.File("seq_%04d.png"), 24.0, error);
    }
    // Tells which file an index was served from by undoing the scaling to 0..1: red 7 is read as 7
    // / 255 and rounded back to 7. An empty picture gives -1, which no frame number equals.
    int RedOf(FrameSource& source, int index) {
        Image img;
        std::string error;
        EXPECT_TRUE(source.Frame(index, img, error)) << error;
        return img.rgba.empty() ? -1 : static_cast<int>(img.rgba[0] * 255.0f + 0.5f);
    }
    TempDir dir;
};

}  // namespace

TEST_F(SequenceTest, StartsAtTheFirstNumberAndClampsIndices) {
    for (int n = 3; n <= 7; ++n) Write(n);
    std::string error;
    auto source = Open(error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->FrameCount(), 5);
    EXPECT_EQ(source->Width(), 4);
    EXPECT_EQ(source->Height(), 3);
    // Five files from 3 to 7: index 2 is file 5, -5 clamps to file 3 and 100 to file 7. Asking for
    // index 1 twice checks that a repeated read gives the same frame.
    const int expected[][2] = {{0, 3}, {2, 5}, {4, 7}, {-5, 3}, {100, 7}, {1, 4}, {1, 4}};
    for (const auto& e : expected) EXPECT_EQ(RedOf(*source, e[0]), e[1]) << "index " << e[0];
}

TEST_F(SequenceTest, CountsOnlyConsecutiveFiles) {
    // The gap at 1002 ends the sequence, so 1003 is not counted. Red is one byte, which makes file
    // 1001 read as 233.
    for (int n : {1000, 1001, 1003}) Write(n);
    std::string error;
    auto source = Open(error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->FrameCount(), 2);
    EXPECT_EQ(RedOf(*source, 5), 1001 % 256);
}

TEST_F(SequenceTest, UnpaddedPatternFindsUnpaddedNames) {
    WriteSolidPng(dir.File("f9.png"), 2, 2, 9, 0, 0);
    WriteSolidPng(dir.File("f10.png"), 2, 2, 10, 0, 0);
    std::string error;
    auto source = OpenFrameSource(dir.File("f%d.png"), 24.0, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->FrameCount(), 2);
    EXPECT_EQ(RedOf(*source, 1), 10);
}

TEST_F(SequenceTest, MissingOrOutOfReachFramesAreReported) {
    std::string error;
    EXPECT_EQ(Open(error), nullptr);
    EXPECT_NE(error.find("no frames found"), std::string::npos) << error;
    Write(5000);  // beyond the range searched for a first frame
    error.clear();
    EXPECT_EQ(Open(error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(SequenceTest, AFrameOfAnotherSizeIsAnErrorNotAResize) {
    // The size is taken from the first file, so opening succeeds and the 5x3 picture fails only
    // when it is read.
    Write(0);
    Write(1, 5, 3);
    std::string error;
    auto source = Open(error);
    ASSERT_NE(source, nullptr) << error;
    Image img;
    EXPECT_FALSE(source->Frame(1, img, error));
    EXPECT_NE(error.find("seq_0001.png"), std::string::npos) << error;
}

TEST(StillSource, SamePictureForEveryFrame) {
    TempDir dir;
    WriteSolidPng(dir.File("still.png"), 3, 2, 255, 0, 0, 128);
    std::string error;
    auto source = OpenFrameSource(dir.File("still.png"), 24.0, error);
    ASSERT_NE(source, nullptr) << error;
    // -1 stands for a source without an end; the same picture answers index 0, 17 and -4.
    EXPECT_EQ(source->FrameCount(), -1);
    for (int index : {0, 17, -4}) {
        Image img;
        ASSERT_TRUE(source->Frame(index, img, error)) << error;
        ASSERT_EQ(img.rgba.size(), 24u);
        EXPECT_EQ(img.rgba[0], 1.0f);
        EXPECT_EQ(img.rgba[3], 128.0f / 255.0f);
    }
}

TEST(StillSource, FileNameWithPercentOpensAsItIs) {
    TempDir dir;
    WriteSolidPng(dir.File("100%.png"), 2, 2, 1, 2, 3);
    std::string error;
    auto source = OpenFrameSource(dir.File("100%.png"), 24.0, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->Width(), 2);
}

TEST(OpenFrameSource, RejectsWhatItCannotOpen) {
    TempDir dir;
    // Demo sizes must be whole: a zero, negative or huge side, an absent height and trailing text
    // are each refused.
    const std::string inputs[] = {
        "",
        dir.File("missing.png"),
        dir.File("seq_%s.png"),
        dir.File("seq_%d_%d.png"),
        dir.File("f_%x.png"),
        dir.Path(),
        "demo:nothing",
        "demo:alpha@0x10",
        "demo:alpha@10",
        "demo:alpha@99999x10",
        "demo:alpha@10x10x",
        "demo:text@-5x5",
    };
    for (const std::string& input : inputs) {
        std::string error;
        EXPECT_EQ(OpenFrameSource(input, 24.0, error), nullptr) << input;
        EXPECT_FALSE(error.empty()) << input;
    }
}

TEST(OpenFrameSource, DemoLayersTakeTheirSize) {
    struct Case {
        const char* input;
        int width, height;
    };
    // Without a size after @ the layer is 1920x1080; given sizes are kept even when odd or a
    // single pixel.
    const Case cases[] = {{"demo:standard", 1920, 1080},
                          {"demo:greenscreen@640x360", 640, 360},
                          {"demo:alpha@7x3", 7, 3},
                          {"demo:text@1x1", 1, 1}};
    for (const Case& c : cases) {
        std::string error;
        auto source = OpenFrameSource(c.input, 24.0, error);
        ASSERT_NE(source, nullptr) << c.input << ": " << error;
        EXPECT_EQ(source->Width(), c.width);
        EXPECT_EQ(source->Height(), c.height);
        EXPECT_EQ(source->FrameCount(), -1);
    }
}
