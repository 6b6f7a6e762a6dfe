// The macOS decoder, driven through the ImageIO/CoreGraphics stand-in: the calls it makes
// and their arguments, what it leaves behind when any of them fails, the row order and
// premultiplication of what it stores.
#include <gtest/gtest.h>
#include <malloc.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/cached_image.h"
#include "fixtures.h"
#include "macos_standin/recorder.h"
#include "shared/decode_cases.h"

namespace {

using macos_standin::Call;
using macos_standin::Kind;

// Only the address of this byte matters. It gives kSentinel a pixel pointer that is neither null
// nor an allocation, so a refused decode that sets, clears or replaces the pointer is caught by a
// plain comparison.
uint8_t sentinelByte = 0;
const CachedImage kSentinel{7, 9, &sentinelByte};

using test_support::Premultiplied;

// Straight R, G, B, A of a width x height picture in which every pixel differs, with a
// spread of alphas, transparent ones included.
std::vector<uint8_t> DistinctPixels(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba;
    for (uint32_t i = 0; i < width * height; ++i) {
        // The casts keep the low eight bits, so values wrap instead of clamping: alpha for i = 14
        // is 255 - 266 = -11, stored as 245. Red moves by 23, an odd step, so it does not repeat
        // within 256 pixels, more than the sizes used here need. Pixel 3 becomes (89, 167, 111,
        // 0): colour under zero alpha, which premultiplying has to erase.
        rgba.insert(rgba.end(),
                    {static_cast<uint8_t>(20 + i * 23), static_cast<uint8_t>(200 - i * 11),
                     static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i % 4 == 3 ? 0 : 255 - i * 19)});
    }
    return rgba;
}

// Keeps order and repeats but drops the arguments, so one comparison with a list of names checks
// the whole sequence, including calls that should not be there.
std::vector<std::string> Functions(const std::vector<Call>& calls) {
    std::vector<std::string> names;
    for (const Call& c : calls) names.push_back(c.function);
    return names;
}

// Gives the first match, or null when the function was not called. The pointer leads into the
// caller's vector, so it is good only while that vector lives unchanged.
const Call* Find(const std::vector<Call>& calls, const std::string& function) {
    for (const Call& c : calls) {
        if (c.function == function) return &c;
    }
    return nullptr;
}

// Objects of every kind created and destroyed since the process started.
std::vector<macos_standin::Census> CensusNow() {
    std::vector<macos_standin::Census> all;
    // The fixed order lets two snapshots be compared index by index. The k printed by the failure
    // test is a position in this list: 0 image source, 1 image, 2 colour space, 3 context.
    for (Kind k : {Kind::kImageSource, Kind::kImage, Kind::kColorSpace, Kind::kContext}) {
        all.push_back(macos_standin::CensusOf(k));
    }
    return all;
}

// The expected list also pins down ownership. The source goes as soon as the image exists, the
// colour space as soon as the context exists, and the context and image only after the drawing
// that uses them both.
TEST(MacosDecode, CallsTheStepsInOrderWithTheirArguments) {
    const Bytes png = EncodeRgbaPng(3, 2, DistinctPixels(3, 2));
    CachedImage image{0, 0, nullptr};
    macos_standin::StartRecording();
    ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image));
    const std::vector<Call> calls = macos_standin::StopRecording();

    // No transform is set up before drawing: the picture is drawn as it is.
    const std::vector<std::string> want = {"CGImageSourceCreateWithData",
                                           "CGImageSourceCreateImageAtIndex",
                                           "CFRelease",
                                           "CGImageGetWidth",
                                           "CGImageGetHeight",
                                           "CGColorSpaceCreateDeviceRGB",
                                           "CGBitmapContextCreate",
                                           "CGColorSpaceRelease",
                                           "CGContextDrawImage",
                                           "CGContextRelease",
                                           "CGImageRelease"};
    EXPECT_EQ(Functions(calls), want);
    // This has to be an ASSERT: the checks below index calls up to 8, and the EXPECT above lets
    // the test run on with a shorter list.
    ASSERT_EQ(calls.size(), want.size());
    EXPECT_EQ(calls[0].arguments, "data=" + std::to_string(png.size()) + " bytes options=NULL");
    EXPECT_EQ(calls[1].arguments, "index=0 options=NULL");
    EXPECT_EQ(calls[2].arguments, "CGImageSource");
    // A row takes 3 * 4 = 12 bytes, so there is no padding between rows. The other tests rely on
    // that when they find pixel p at p * 4.
    EXPECT_EQ(calls[6].arguments,
              "data=set width=3 height=2 bitsPerComponent=8 bytesPerRow=12 space=set bitmapInfo=0x4001");
    // The rectangle starts at the origin and has the picture's own size, so each source pixel
    // lands on one buffer pixel without scaling.
    EXPECT_EQ(calls[8].arguments, "0 0 3 2");
    // Checked before FreeImage on purpose: the decoder must have let go of its own objects by the
    // time it returns, while the pixels still belong to the caller.
    EXPECT_EQ(macos_standin::LiveObjects(), 0);
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    FreeImage(&image);
}

// Since every pixel differs, a flipped or shifted result cannot pass by chance. The 1 x 5 picture
// shows row order by itself, the 6 x 1 one column order by itself.
TEST(MacosDecode, RowZeroIsThePicturesTopRowAndColourIsPremultiplied) {
    struct Size {
        uint32_t width, height;
    } sizes[] = {{3, 2}, {1, 5}, {6, 1}, {7, 4}};
    for (const Size& s : sizes) {
        const std::vector<uint8_t> rgba = DistinctPixels(s.width, s.height);
        const Bytes png = EncodeRgbaPng(s.width, s.height, rgba);
        CachedImage image{0, 0, nullptr};
        ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image)) << s.width << " x " << s.height;
        // The size must be right before the loop below, which walks the buffer by the expected
        // width and height and would otherwise read outside it.
        ASSERT_EQ(image.width, s.width);
        ASSERT_EQ(image.height, s.height);
        for (uint32_t p = 0; p < s.width * s.height; ++p) {
            const uint8_t* in = rgba.data() + p * 4;
            const uint8_t want[4] = {Premultiplied(in[0], in[3]), Premultiplied(in[1], in[3]),
                                     Premultiplied(in[2], in[3]), in[3]};
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(image.pixels[p * 4 + k], want[k])
                    << s.width << " x " << s.height << " pixel (" << p % s.width << ", " << p / s.width
                    << ") channel " << k;
            }
        }
        FreeImage(&image);
    }
}

TEST(MacosDecode, PremultipliesEveryColourAndAlphaAsTheLinuxDecoderRounds) {
    // The 65536 pixels are as many as there are pairs of a colour byte and an alpha byte. The
    // shared helpers supply both the picture and the check, so input and expectation must keep the
    // same layout.
    const Bytes png = EncodeRgbaPng(256, 256, test_support::EveryColourAtEveryAlpha());
    CachedImage image{0, 0, nullptr};
    ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image));
    EXPECT_TRUE(test_support::PremultipliedEveryColourAtEveryAlpha(image.pixels));
    FreeImage(&image);
}

TEST(MacosDecode, EveryKindOfBuiltInPictureComesOutAsRgba) {
    // The kinds the built-in pictures use: grey + alpha frames and masks, RGBA, RGB, and
    // JPEG; plus grey and palette with transparency.
    struct Case {
        const char* name;
        int colorType;
        // Samples per pixel in the encoded file, not in the result, which has four bytes per pixel
        // for every kind. A palette picture counts as one because it stores just an index.
        int channels;
    } cases[] = {{"grey", PNG_COLOR_TYPE_GRAY, 1},
                 {"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2},
                 {"rgb", PNG_COLOR_TYPE_RGB, 3},
                 {"rgba", PNG_COLOR_TYPE_RGBA, 4},
                 {"palette+alpha", PNG_COLOR_TYPE_PALETTE, 1}};
    for (const Case& c : cases) {
        PngPicture picture;
        picture.width = 5;
        picture.height = 3;
        picture.colorType = c.colorType;
        // The picture has 5 * 3 = 15 pixels. Palette samples cycle through 0 to 3 because the
        // palette has four entries; other kinds step by 53 modulo 256, giving 0, 53, 106, 159,
        // 212, 9 and so on.
        for (uint32_t i = 0; i < 15 * static_cast<uint32_t>(c.channels); ++i) {
            picture.samples.push_back(
                static_cast<uint16_t>(c.colorType == PNG_COLOR_TYPE_PALETTE ? i % 4 : (i * 53) % 256));
        }
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
            picture.palette = {10, 20, 30, 200, 100, 50, 0, 255, 128, 90, 90, 90};
            picture.paletteAlpha = {255, 0, 128};  // the fourth entry stays opaque
        }
        const Bytes png = EncodePng(picture);
        CachedImage image{0, 0, nullptr};
        ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image)) << c.name;
        for (uint32_t p = 0; p < 15; ++p) {
            const uint16_t* s = picture.samples.data() + p * static_cast<uint32_t>(c.channels);
            // The expected colour is rebuilt from the samples that were encoded. Alpha starts at
            // 255 and is replaced only where the kind carries transparency.
            unsigned r, g, b, a = 255;
            if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
                r = picture.palette[s[0] * 3];
                g = picture.palette[s[0] * 3 + 1];
                b = picture.palette[s[0] * 3 + 2];
                // Index 1 has alpha 0, so (200, 100, 50) is expected as four zeros. Index 3 lies
                // past the three alpha entries and keeps 255, so it stays (90, 90, 90, 255).
                if (s[0] < picture.paletteAlpha.size()) a = picture.paletteAlpha[s[0]];
            } else if (c.channels <= 2) {
                r = g = b = s[0];
                if (c.channels == 2) a = s[1];
            } else {
                r = s[0];
                g = s[1];
                b = s[2];
                if (c.channels == 4) a = s[3];
            }
            const uint8_t want[4] = {Premultiplied(r, a), Premultiplied(g, a), Premultiplied(b, a),
                                     static_cast<uint8_t>(a)};
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(image.pixels[p * 4 + k], want[k]) << c.name << " " << p << " " << k;
        }
        FreeImage(&image);
    }

    // JPEG is lossy, so these pictures are compared within a tolerance rather than byte for byte.
    for (int components : {1, 3}) {
        std::vector<uint8_t> samples;
        // Dividing by components turns the sample index into a pixel index, and % 16 turns that
        // into a column. Each row is the same grey ramp from 100 to 160 in steps of 4, smooth
        // enough for compression to stay close.
        for (int i = 0; i < 16 * 8 * components; ++i)
            samples.push_back(static_cast<uint8_t>(100 + (i / components) % 16 * 4));
        const Bytes jpeg = EncodeJpeg(16, 8, components, samples, false);
        CachedImage image{0, 0, nullptr};
        ASSERT_TRUE(DecodeCachedImage(jpeg.data(), jpeg.size(), &image)) << components;
        ASSERT_EQ(image.width, 16u);
        ASSERT_EQ(image.height, 8u);
        for (int p = 0; p < 16 * 8; ++p) {
            const uint8_t* got = image.pixels + p * 4;
            ASSERT_EQ(got[3], 255);
            // Exact equality of the channels is asked only of the one-component file, where a
            // single grey value feeds all three. With three components, colour conversion may
            // round them apart.
            if (components == 1) {
                ASSERT_EQ(got[0], got[1]);
                ASSERT_EQ(got[1], got[2]);
            }
            EXPECT_NEAR(got[0], samples[static_cast<size_t>(p * components)], 6) << p;
        }
        FreeImage(&image);
    }
}

// Drawing composites over the buffer, so a buffer with leftovers of earlier allocations
// would show through transparent and half-transparent pixels.
TEST(MacosDecode, TransparentPartsAreZeroWhateverTheAllocatorHandsBack) {
    constexpr uint32_t kSide = 16;
    std::vector<uint8_t> rgba(kSide * kSide * 4, 0);
    for (uint32_t p = 0; p < kSide * kSide; ++p) {
        if (p % 3 == 1) rgba[p * 4 + 3] = 100;  // half-transparent black, stored as (0, 0, 0, 100)
    }
    const Bytes png = EncodeRgbaPng(kSide, kSide, rgba);
    // Leave plenty of freed, dirty blocks of the buffer's size for the allocator to reuse.
    std::vector<void*> dirty;
    for (int i = 0; i < 64; ++i) {
        void* block = std::malloc(kSide * kSide * 4);
        // A non-zero fill is needed, as leftovers of zero would look just like a cleared buffer.
        std::memset(block, 0xA5, kSide * kSide * 4);
        dirty.push_back(block);
    }
    // Freed only once all 64 are held. Freeing inside the loop could hand the same block out again
    // and leave a single dirty one.
    for (void* block : dirty) std::free(block);

    CachedImage image{0, 0, nullptr};
    ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image));
    for (uint32_t p = 0; p < kSide * kSide; ++p) {
        // Black premultiplies to zero at either alpha, so any other colour value must have come
        // from what the buffer held before the drawing.
        const uint8_t want[4] = {0, 0, 0, static_cast<uint8_t>(p % 3 == 1 ? 100 : 0)};
        for (int k = 0; k < 4; ++k) ASSERT_EQ(image.pixels[p * 4 + k], want[k]) << p << " " << k;
    }
    FreeImage(&image);
}

// Memory the process holds in its own mappings: with the threshold fixed, every buffer of a
// 512 x 512 picture is one, so a buffer that is not freed shows here.
size_t MappedBytes() {
    // In glibc, hblkhd counts the bytes of blocks that malloc mapped separately, for the whole
    // process. Smaller blocks from the heap are not in it, so strings and vectors of recorded
    // calls do not disturb the comparisons.
    return mallinfo2().hblkhd;
}

TEST(MacosDecodeFailures, EachFailingStepReleasesWhatWasCreatedAndKeepsNoMemory) {
    // A 512 x 512 buffer takes 1048576 bytes, four times this threshold. Setting it explicitly
    // also stops glibc from raising it after a mapped block is freed, which could move later
    // buffers to the heap and out of the count. The setting lasts for the rest of the process.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    const Bytes png = EncodeRgbaPng(512, 512, std::vector<uint8_t>(512 * 512 * 4, 77));
    struct Case {
        const char* failing;
        // A failed source leaves nothing to release, so the failing call is itself the last. A
        // failed image still requires the source to be released, and the two later failures still
        // require the image to be.
        const char* lastCall;  // what the decoder does last before giving up
    } cases[] = {
        {"CGImageSourceCreateWithData", "CGImageSourceCreateWithData"},
        {"CGImageSourceCreateImageAtIndex", "CFRelease"},
        {"CGColorSpaceCreateDeviceRGB", "CGImageRelease"},
        {"CGBitmapContextCreate", "CGImageRelease"},
    };
    for (const Case& c : cases) {
        const std::vector<macos_standin::Census> before = CensusNow();
        const size_t mappedBefore = MappedBytes();
        CachedImage image = kSentinel;
        macos_standin::StartRecording();
        macos_standin::FailNextCall(c.failing);
        EXPECT_FALSE(DecodeCachedImage(png.data(), png.size(), &image)) << c.failing;
        const std::vector<Call> calls = macos_standin::StopRecording();

        EXPECT_EQ(image.width, kSentinel.width) << c.failing;
        EXPECT_EQ(image.pixels, kSentinel.pixels) << c.failing;
        const Call* failed = Find(calls, c.failing);
        // Shows that the injected failure was really reached; otherwise a decode refused for some
        // other reason would pass the case.
        ASSERT_NE(failed, nullptr) << c.failing;
        EXPECT_TRUE(failed->failed) << c.failing;
        EXPECT_EQ(Find(calls, "CGContextDrawImage"), nullptr) << c.failing;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().function, c.lastCall) << c.failing;
        const std::vector<macos_standin::Census> after = CensusNow();
        // The counts run on from earlier tests and cases, so only their growth during this decode
        // is compared.
        for (size_t k = 0; k < after.size(); ++k) {
            EXPECT_EQ(after[k].created - before[k].created, after[k].destroyed - before[k].destroyed)
                << c.failing << ": objects of kind " << k << " left alive";
        }
        EXPECT_EQ(macos_standin::LiveObjects(), 0) << c.failing;
        EXPECT_EQ(MappedBytes(), mappedBefore) << c.failing << ": a pixel buffer was kept";
    }
    // And the same picture decodes when nothing fails, holding exactly its own buffer.
    const size_t mappedBefore = MappedBytes();
    CachedImage image{0, 0, nullptr};
    ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image));
    // At least, not exactly: a mapping also holds malloc's header and is rounded up to whole
    // pages. This growth also proves that MappedBytes sees the pixel buffer, without which the
    // equal counts in the failure cases would mean nothing.
    EXPECT_GE(MappedBytes(), mappedBefore + 512 * 512 * 4);
    FreeImage(&image);
    EXPECT_EQ(MappedBytes(), mappedBefore);
}

TEST(MacosDecodeFailures, OversizedPictureIsRefusedBeforeAnyBufferOrContext) {
    // A picture ImageIO reads happily but wider than the decoders accept.
    PngPicture picture;
    // One pixel too wide but a single row high, so the picture stays small and the side limit is
    // what refuses it.
    picture.width = static_cast<uint32_t>(kMaxImageSide + 1);
    picture.height = 1;
    picture.colorType = PNG_COLOR_TYPE_GRAY;
    picture.samples.assign(picture.width, 9);
    const Bytes png = EncodePng(picture);
    CachedImage image = kSentinel;
    macos_standin::StartRecording();
    EXPECT_FALSE(DecodeCachedImage(png.data(), png.size(), &image));
    const std::vector<Call> calls = macos_standin::StopRecording();
    EXPECT_EQ(image.pixels, kSentinel.pixels);
    // The size is known only from the created image, so that image must still be released on
    // refusal. No colour space or context appears, as the check comes before them.
    const std::vector<std::string> want = {"CGImageSourceCreateWithData",
                                           "CGImageSourceCreateImageAtIndex",
                                           "CFRelease",
                                           "CGImageGetWidth",
                                           "CGImageGetHeight",
                                           "CGImageRelease"};
    EXPECT_EQ(Functions(calls), want);
    EXPECT_EQ(macos_standin::LiveObjects(), 0);
}

TEST(MacosDecodeFailures, MissingArgumentsAndNonPicturesLeaveTheRecordAlone) {
    const Bytes png = EncodeRgbaPng(4, 4, std::vector<uint8_t>(64, 200));
    for (const test_support::UndecodableInput& c : test_support::UndecodableInputs(png)) {
        CachedImage image = kSentinel;
        EXPECT_FALSE(DecodeCachedImage(c.data, c.size, &image)) << c.name;
        EXPECT_EQ(image.pixels, kSentinel.pixels) << c.name;
        EXPECT_EQ(image.width, kSentinel.width) << c.name;
        EXPECT_EQ(macos_standin::LiveObjects(), 0) << c.name;
    }
    // The bytes are a valid picture here, so the missing record alone must cause the refusal.
    EXPECT_FALSE(DecodeCachedImage(png.data(), png.size(), nullptr));
}

}  // namespace
