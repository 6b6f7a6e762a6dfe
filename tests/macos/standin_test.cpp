// The stand-in's CoreGraphics semantics, on which the decoder tests rely: where a drawn
// image lands in the bitmap under each transform, source-over compositing, the formats a
// context accepts, and reference counting of what the calls create.
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>
#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "macos_standin/recorder.h"
#include "standin_data.h"

namespace {

constexpr CGBitmapInfo kRgbaPremultiplied = static_cast<CGBitmapInfo>(kCGImageAlphaPremultipliedLast) |
                                            static_cast<CGBitmapInfo>(kCGBitmapByteOrder32Big);

// An opaque picture whose pixel (x, y) has red 10 + x and green 10 + y.
std::vector<uint8_t> Coordinates(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            rgba.insert(rgba.end(), {static_cast<uint8_t>(10 + x), static_cast<uint8_t>(10 + y), 0, 255});
        }
    }
    return rgba;
}

CGImageRef CreateImage(const Bytes& encoded) {
    CFDataRef data = CreateBridgedData(encoded);
    CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
    ReleaseBridgedData(data);
    if (source == nullptr) return nullptr;
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    CFRelease(source);
    return image;
}

// A width x height bitmap of opaque white pixels and a context over it.
struct Bitmap {
    Bitmap(size_t w, size_t h, uint8_t fill = 255) : width(w), height(h), bytes(w * h * 4, fill) {
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        context = CGBitmapContextCreate(bytes.data(), w, h, 8, w * 4, space, kRgbaPremultiplied);
        CGColorSpaceRelease(space);
    }
    ~Bitmap() { CGContextRelease(context); }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    const uint8_t* At(size_t column, size_t row) const { return bytes.data() + (row * width + column) * 4; }
    size_t width, height;
    std::vector<uint8_t> bytes;
    CGContextRef context = nullptr;
};

enum class Transform { kNone, kVerticalFlip, kHorizontalFlip };

TEST(StandinDrawing, ImagePixelsLandWhereCoreGraphicsPutsThem) {
    constexpr uint32_t kW = 3, kH = 4;
    struct Case {
        const char* name;
        Transform transform;
        bool rowsReversed;
        bool columnsReversed;
    } cases[] = {
        // The first buffer row is the top of the drawing, and an image drawn into the full
        // rectangle has its top row at the top.
        {"identity", Transform::kNone, false, false},
        // translate (0, height), scale (1, -1): the classic flip mirrors top to bottom.
        {"vertical flip", Transform::kVerticalFlip, true, false},
        {"horizontal flip", Transform::kHorizontalFlip, false, true},
    };
    const Bytes png = EncodeRgbaPng(kW, kH, Coordinates(kW, kH));
    for (const Case& c : cases) {
        CGImageRef image = CreateImage(png);
        ASSERT_NE(image, nullptr);
        Bitmap bitmap(kW, kH);
        ASSERT_NE(bitmap.context, nullptr);
        if (c.transform == Transform::kVerticalFlip) {
            CGContextTranslateCTM(bitmap.context, 0, kH);
            CGContextScaleCTM(bitmap.context, 1, -1);
        } else if (c.transform == Transform::kHorizontalFlip) {
            CGContextTranslateCTM(bitmap.context, kW, 0);
            CGContextScaleCTM(bitmap.context, -1, 1);
        }
        CGContextDrawImage(bitmap.context, CGRectMake(0, 0, kW, kH), image);
        CGImageRelease(image);
        for (uint32_t row = 0; row < kH; ++row) {
            for (uint32_t column = 0; column < kW; ++column) {
                const uint32_t x = c.columnsReversed ? kW - 1 - column : column;
                const uint32_t y = c.rowsReversed ? kH - 1 - row : row;
                EXPECT_EQ(bitmap.At(column, row)[0], 10 + x)
                    << c.name << " column " << column << " row " << row;
                EXPECT_EQ(bitmap.At(column, row)[1], 10 + y)
                    << c.name << " column " << column << " row " << row;
            }
        }
    }
}

TEST(StandinDrawing, UserSpaceStartsAtTheBottomLeft) {
    // A 1 x 1 image drawn at (1, 0) in a 2 x 2 bitmap fills the bottom right pixel: the last
    // buffer row.
    const Bytes png = EncodeRgbaPng(1, 1, {200, 100, 50, 255});
    CGImageRef image = CreateImage(png);
    Bitmap bitmap(2, 2, 0);
    CGContextDrawImage(bitmap.context, CGRectMake(1, 0, 1, 1), image);
    CGImageRelease(image);
    const std::vector<uint8_t> want = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 100, 50, 255};
    EXPECT_EQ(bitmap.bytes, want);
}

TEST(StandinDrawing, CompositesPremultipliedSourceOverTheBuffer) {
    // Half-transparent red over opaque white, and a transparent pixel that leaves white.
    const Bytes png = EncodeRgbaPng(2, 1, {255, 0, 0, 128, 9, 9, 9, 0});
    CGImageRef image = CreateImage(png);
    Bitmap bitmap(2, 1);
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 2, 1), image);
    CGImageRelease(image);
    // red: 128 + (255 * 127 + 127) / 255 = 255; green and blue: 0 + 127; alpha 255.
    const std::vector<uint8_t> want = {255, 127, 127, 255, 255, 255, 255, 255};
    EXPECT_EQ(bitmap.bytes, want);
}

TEST(StandinContexts, OnlyTheModelledFormatGivesAContext) {
    std::vector<uint8_t> buffer(4 * 4 * 4);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    struct Case {
        const char* name;
        void* data;
        size_t bitsPerComponent;
        size_t bytesPerRow;
        CGColorSpaceRef space;
        CGBitmapInfo info;
        bool ok;
    } cases[] = {
        {"rgba premultiplied", buffer.data(), 8, 16, space, kRgbaPremultiplied, true},
        {"wider rows", buffer.data(), 8, 20, space, kRgbaPremultiplied, true},
        {"no buffer", nullptr, 8, 16, space, kRgbaPremultiplied, false},
        {"16 bits", buffer.data(), 16, 32, space, kRgbaPremultiplied, false},
        {"rows too short", buffer.data(), 8, 15, space, kRgbaPremultiplied, false},
        {"no colour space", buffer.data(), 8, 16, nullptr, kRgbaPremultiplied, false},
        {"alpha first, little-endian", buffer.data(), 8, 16, space, 0x2002, false},
        {"straight alpha", buffer.data(), 8, 16, space, 0x4003, false},
    };
    for (const Case& c : cases) {
        CGContextRef context =
            CGBitmapContextCreate(c.data, 4, 4, c.bitsPerComponent, c.bytesPerRow, c.space, c.info);
        EXPECT_EQ(context != nullptr, c.ok) << c.name;
        CGContextRelease(context);
    }
    CGColorSpaceRelease(space);
    EXPECT_EQ(macos_standin::LiveObjects(), 0);
}

TEST(StandinObjects, ReferencesKeepObjectsAliveUntilTheLastRelease) {
    const auto spaces = [] { return macos_standin::CensusOf(macos_standin::Kind::kColorSpace); };
    const long destroyedBefore = spaces().destroyed;
    std::vector<uint8_t> buffer(16);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = CGBitmapContextCreate(buffer.data(), 2, 2, 8, 8, space, kRgbaPremultiplied);
    ASSERT_NE(context, nullptr);
    CGColorSpaceRelease(space);
    EXPECT_EQ(spaces().destroyed, destroyedBefore) << "the context holds the colour space";
    CGContextRelease(context);
    EXPECT_EQ(spaces().destroyed, destroyedBefore + 1);

    // The source keeps its data: released by the caller at once, it still decodes.
    CFDataRef data = CreateBridgedData(EncodeRgbaPng(1, 1, {1, 2, 3, 255}));
    CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
    EXPECT_EQ(BridgedDataReferences(data), 2u);
    ReleaseBridgedData(data);
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), 1u);
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 1, nullptr), nullptr) << "PNG holds one image";
    CFRelease(source);
    CGImageRelease(image);
    EXPECT_EQ(macos_standin::LiveObjects(), 0);

    // Data that is not a picture gives a source but no image.
    CFDataRef junk = CreateBridgedData({1, 2, 3, 4, 5, 6, 7, 8, 9});
    CGImageSourceRef junkSource = CGImageSourceCreateWithData(junk, nullptr);
    ReleaseBridgedData(junk);
    ASSERT_NE(junkSource, nullptr);
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(junkSource, 0, nullptr), nullptr);
    CFRelease(junkSource);
    EXPECT_EQ(macos_standin::LiveObjects(), 0);
}

TEST(StandinObjectsDeathTest, ReleasingWhatIsNotLiveStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CFRelease(nullptr), "CFRelease: NULL");
    EXPECT_DEATH(
        {
            CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
            CGColorSpaceRelease(space);
            CGColorSpaceRelease(space);
        },
        "CGColorSpaceRelease: not a live object");
}

}  // namespace
