// Decoding: every PNG colour type and depth, JPEG flavours, premultiplication, and inputs
// that must fail without touching the record.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "assets/cached_image.h"
#include "fixtures.h"
#include "shared/decode_cases.h"

namespace {

uint8_t sentinelByte = 0;
// The width, height and pointer are all non-zero, so a decoder that clears or partly fills the
// record on failure is noticed. The pointer refers to a static byte, so a record still holding it
// must not go to FreeImage.
const CachedImage kSentinel{7, 9, &sentinelByte};

// Comparing the pointer as well as the sizes catches a buffer that was allocated and stored before
// the decode failed.
void ExpectUntouched(const CachedImage& image) {
    EXPECT_EQ(image.width, kSentinel.width);
    EXPECT_EQ(image.height, kSentinel.height);
    EXPECT_EQ(image.pixels, kSentinel.pixels);
}

using test_support::Premultiplied;

// The 8-bit value a sample of the given depth must decode to: bit replication below 8
// bits, exact rounding from 16 (not the high byte, and no gamma step).
unsigned To8(unsigned v, int depth) {
    // One 8-bit level spans 257 steps of a 16-bit sample, so 128 gives 256 / 257 = 0 and 129 gives
    // 257 / 257 = 1. Taking the high byte would give 0 for 255, where this gives 1.
    if (depth == 16) return (v + 128) / 257;
    if (depth == 8) return v;
    // The divisor is 1, 3 or 15, each of which divides 255 exactly, so nothing is lost. At depth 2
    // the sample 2 becomes 510 / 3 = 170.
    return v * 255 / ((1u << depth) - 1);
}

// Hashes the seed into a repeatable sample, so a failure shows the same pixels on the next run.
// The final mask keeps the low depth bits, for example h & 15 at depth 4, so the value always fits
// the depth.
uint16_t SampleAt(uint32_t seed, int depth) {
    uint32_t h = seed * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<uint16_t>(h & ((depth == 16 ? 0x10000u : (1u << depth)) - 1));
}

struct PngCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and made of
    // characters GoogleTest accepts there.
    const char* name;
    int colorType;
    int bitDepth;
    bool interlaced;
    bool transparency;  // tRNS: palette alphas, or one transparent grey/RGB colour
};

class PngColorTypes : public ::testing::TestWithParam<PngCase> {};

// Encodes generated samples, decodes the file, and then works out each expected pixel again from
// the samples rather than from a stored reference picture.
TEST_P(PngColorTypes, DecodesToPremultipliedRgbaTopRowFirst) {
    const PngCase& c = GetParam();
    PngPicture picture;
    picture.width = 13;  // odd sizes so that every Adam7 pass is partial
    picture.height = 11;
    picture.colorType = c.colorType;
    picture.bitDepth = c.bitDepth;
    picture.interlaced = c.interlaced;
    const int channels = ChannelCount(c.colorType);
    // Below 8 bits the palette has an entry for every index the depth can express, such as 16 at
    // depth 4. At 8 bits it also stops at 16 entries.
    const int paletteSize = 1 << (c.bitDepth < 8 ? c.bitDepth : 4);
    // Seeds start at 1 because SampleAt turns seed 0 into 0 at any depth.
    for (uint32_t i = 0; i < picture.width * picture.height * channels; ++i) {
        uint16_t s = SampleAt(i + 1, c.bitDepth);
        // An 8-bit sample could point past the 16 entries, so it is wrapped into the palette: 200
        // becomes 200 % 16 = 8. At lower depths this changes nothing.
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) s = static_cast<uint16_t>(s % paletteSize);
        picture.samples.push_back(s);
    }
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        // Seeds from 900 up stay clear of those used for the samples, which end at 13 * 11 = 143
        // for a palette picture.
        for (int i = 0; i < paletteSize * 3; ++i)
            picture.palette.push_back(static_cast<uint8_t>(SampleAt(900 + i, 8)));
        // Alphas step by 37 and wrap at 256: entry 0 is fully transparent, entry 6 gets 222 and
        // entry 7 gets 259 - 256 = 3.
        if (c.transparency) {
            // Fewer alphas than entries: the rest are opaque.
            for (int i = 0; i < paletteSize - 1; ++i)
                picture.paletteAlpha.push_back(static_cast<uint8_t>(i * 37));
        }
    } else if (c.transparency) {
        // Make the colour of pixel 2 the transparent one; it then occurs at least once.
        picture.hasTransparentColor = true;
        // Samples are interleaved, so pixel 2 starts at index 2 * channels. The colour is kept at
        // the picture's own depth, as tRNS stores it.
        for (int k = 0; k < channels; ++k) picture.transparentColor[k] = picture.samples[2 * channels + k];
    }

    const Bytes png = EncodePng(picture);
    CachedImage image{0, 0, nullptr};
    ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image));
    ASSERT_EQ(image.width, picture.width);
    ASSERT_EQ(image.height, picture.height);
    ASSERT_NE(image.pixels, nullptr);

    // Counts the pixels expected to be transparent, so the check after the loop can show that the
    // colour key was exercised.
    int transparentSeen = 0;
    for (uint32_t p = 0; p < picture.width * picture.height; ++p) {
        const uint16_t* s = picture.samples.data() + p * channels;
        unsigned r, g, b, a = 255;
        switch (c.colorType) {
            case PNG_COLOR_TYPE_PALETTE:
                r = picture.palette[s[0] * 3];
                g = picture.palette[s[0] * 3 + 1];
                b = picture.palette[s[0] * 3 + 2];
                // An index past the end of the alpha list keeps the 255 set above. With 16 entries
                // and 15 alphas, that is index 15.
                if (s[0] < picture.paletteAlpha.size()) a = picture.paletteAlpha[s[0]];
                break;
            case PNG_COLOR_TYPE_GRAY:
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                r = g = b = To8(s[0], c.bitDepth);
                if (channels == 2) a = To8(s[1], c.bitDepth);
                // The raw sample is compared, not its 8-bit value. At 16 bits 256 and 257 both
                // convert to 1, yet just the one equal to the key may turn transparent.
                if (picture.hasTransparentColor && s[0] == picture.transparentColor[0]) a = 0;
                break;
            default:
                r = To8(s[0], c.bitDepth);
                g = To8(s[1], c.bitDepth);
                b = To8(s[2], c.bitDepth);
                if (channels == 4) a = To8(s[3], c.bitDepth);
                // All three channels must match; a pixel that shares one or two of them with the
                // key stays opaque.
                if (picture.hasTransparentColor && s[0] == picture.transparentColor[0] &&
                    s[1] == picture.transparentColor[1] && s[2] == picture.transparentColor[2]) {
                    a = 0;
                }
                break;
        }
        if (a == 0) ++transparentSeen;
        const uint8_t* got = image.pixels + p * 4;
        // Colour and alpha are brought to 8 bits first and multiplied afterwards. For 16-bit
        // pictures the other order could round differently.
        const uint8_t want[4] = {Premultiplied(r, a), Premultiplied(g, a), Premultiplied(b, a),
                                 static_cast<uint8_t>(a)};
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(got[k], want[k])
                << "pixel (" << p % picture.width << ", " << p / picture.width << ") channel " << k;
        }
    }
    // Pixel 2 carries the key colour, so a count of zero would mean the expectation itself is
    // broken. Palette pictures are left out because their transparent entry may not occur among
    // the samples.
    if (c.transparency && c.colorType != PNG_COLOR_TYPE_PALETTE) {
        EXPECT_GT(transparentSeen, 0);
    }
    FreeImage(&image);
}

// The last argument turns each case's name into the test suffix, so a failure names the picture
// kind instead of an index.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, PngColorTypes,
    ::testing::Values(PngCase{"Grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                      PngCase{"Grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
                      PngCase{"Grey4", PNG_COLOR_TYPE_GRAY, 4, false, false},
                      PngCase{"Grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
                      PngCase{"Grey8Trns", PNG_COLOR_TYPE_GRAY, 8, false, true},
                      PngCase{"Grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
                      PngCase{"Grey16Trns", PNG_COLOR_TYPE_GRAY, 16, false, true},
                      PngCase{"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                      PngCase{"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
                      PngCase{"Rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                      PngCase{"Rgb8Trns", PNG_COLOR_TYPE_RGB, 8, false, true},
                      PngCase{"Rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
                      PngCase{"Rgba8", PNG_COLOR_TYPE_RGBA, 8, false, false},
                      PngCase{"Rgba16", PNG_COLOR_TYPE_RGBA, 16, false, false},
                      PngCase{"Palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
                      PngCase{"Palette4Trns", PNG_COLOR_TYPE_PALETTE, 4, false, true},
                      PngCase{"Palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
                      PngCase{"Palette8Trns", PNG_COLOR_TYPE_PALETTE, 8, false, true},
                      PngCase{"InterlacedGrey2", PNG_COLOR_TYPE_GRAY, 2, true, false},
                      PngCase{"InterlacedRgba8", PNG_COLOR_TYPE_RGBA, 8, true, false},
                      PngCase{"InterlacedPalette8Trns", PNG_COLOR_TYPE_PALETTE, 8, true, true},
                      PngCase{"InterlacedRgba16", PNG_COLOR_TYPE_RGBA, 16, true, false}),
    [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// A single 256 x 256 picture holds all 65536 pairs: the row is the alpha and the column is the
// colour, so a pair's pixel is at (alpha * 256 + colour) * 4.
TEST(Premultiply, EveryColourAndAlphaRoundsToNearest) {
    const Bytes png = EncodeRgbaPng(256, 256, test_support::EveryColourAtEveryAlpha());
    CachedImage image{0, 0, nullptr};
    ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image));
    EXPECT_TRUE(test_support::PremultipliedEveryColourAtEveryAlpha(image.pixels));
    // The two landmarks: transparent is all zero, half-transparent white is 128 everywhere.
    EXPECT_EQ(image.pixels[(0 * 256 + 255) * 4], 0);
    EXPECT_EQ(image.pixels[(128 * 256 + 255) * 4], 128);
    FreeImage(&image);
}

TEST(PremultiplyPixels, LeavesOpaqueAndClearsTransparent) {
    // Three pixels: opaque, fully transparent with colour left in it, and white at alpha 128. The
    // count passed on is in pixels, not bytes.
    uint8_t pixels[12] = {200, 100, 50, 255, 200, 100, 50, 0, 255, 255, 255, 128};
    PremultiplyPixels(pixels, 3);
    const uint8_t want[12] = {200, 100, 50, 255, 0, 0, 0, 0, 128, 128, 128, 128};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(pixels[i], want[i]) << i;
    }
}

// Both sides must be at least 2, since the code divides by width - 1 and height - 1. The largest
// value, at the far corner of a fourth channel, is 60 + 100 + 40 + 45 = 245, so no sample wraps
// and breaks the smoothness.
std::vector<uint8_t> Gradient(uint32_t width, uint32_t height, int components) {
    std::vector<uint8_t> samples;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int k = 0; k < components; ++k) {
                // Smooth, with a constant offset between channels, so chroma subsampling
                // loses almost nothing.
                samples.push_back(
                    static_cast<uint8_t>(60 + x * 100 / (width - 1) + y * 40 / (height - 1) + k * 15));
            }
        }
    }
    return samples;
}

struct JpegCase {
    const char* name;
    int components;
    bool progressive;
};

class JpegKinds : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegKinds, DecodesOpaqueAndCloseToTheSource) {
    const JpegCase& c = GetParam();
    // Neither side is a multiple of 8, so the blocks at the right and bottom edges are partly
    // padding that must not reach the result.
    const uint32_t width = 37, height = 21;
    const std::vector<uint8_t> source = Gradient(width, height, c.components);
    const Bytes jpeg = EncodeJpeg(width, height, c.components, source, c.progressive);
    CachedImage image{0, 0, nullptr};
    ASSERT_TRUE(DecodeCachedImage(jpeg.data(), jpeg.size(), &image));
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    int worst = 0;
    for (uint32_t p = 0; p < width * height; ++p) {
        const uint8_t* got = image.pixels + p * 4;
        ASSERT_EQ(got[3], 255);
        // A grey source must spread to three equal channels. Exact equality is required here
        // although the values themselves may be slightly off.
        if (c.components == 1) {
            ASSERT_EQ(got[0], got[1]);
            ASSERT_EQ(got[1], got[2]);
        }
        for (int k = 0; k < 3; ++k) {
            // A grey source has one sample per pixel, so all three decoded channels are compared
            // with that same sample.
            const int want = source[p * c.components + (c.components == 1 ? 0 : k)];
            worst = std::max(worst, std::abs(got[k] - want));
        }
    }
    // Lossy, but a smooth gradient at quality 95 stays within a few levels; a wrong row
    // order or channel order would be off by far more.
    EXPECT_LE(worst, 8);
    FreeImage(&image);
}

INSTANTIATE_TEST_SUITE_P(
    Flavours, JpegKinds,
    ::testing::Values(JpegCase{"BaselineGrey", 1, false}, JpegCase{"BaselineRgb", 3, false},
                      JpegCase{"ProgressiveGrey", 1, true}, JpegCase{"ProgressiveRgb", 3, true}),
    [](const ::testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

TEST(DecodeFailures, CmykJpegIsRefused) {
    // Four components make EncodeJpeg write a well-formed CMYK file, so the refusal is about the
    // colour space and not about damage.
    const Bytes jpeg = EncodeJpeg(16, 8, 4, Gradient(16, 8, 4), false);
    CachedImage image = kSentinel;
    EXPECT_FALSE(DecodeCachedImage(jpeg.data(), jpeg.size(), &image));
    ExpectUntouched(image);
}

TEST(DecodeFailures, MissingArgumentsAndNonPictures) {
    const Bytes png = EncodeRgbaPng(2, 2, std::vector<uint8_t>(16, 200));
    for (const test_support::UndecodableInput& c : test_support::UndecodableInputs(png)) {
        // A fresh sentinel for each input keeps a change made by one case from hiding or causing a
        // failure in the next.
        CachedImage image = kSentinel;
        EXPECT_FALSE(DecodeCachedImage(c.data, c.size, &image)) << c.name;
        ExpectUntouched(image);
    }
    // The picture is valid here, so the missing output record is the sole reason to fail.
    EXPECT_FALSE(DecodeCachedImage(png.data(), png.size(), nullptr));
}

TEST(DecodeFailures, TruncatedPicturesFail) {
    std::vector<uint8_t> rgba(64 * 48 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + i / 13);
    const Bytes png = EncodeRgbaPng(64, 48, rgba);
    // Everything up to the end of the image data is needed; only the closing IEND chunk
    // (12 bytes) is never read.
    for (size_t cut = 1; cut + 12 < png.size(); cut += 1 + cut / 64) {
        // The cut advances by 1 + cut / 64: one byte at a time up to 64, then for example 11 bytes
        // at 640. Short prefixes, which end inside the headers, are all tried, while longer ones
        // are sampled to keep the test quick.
        CachedImage image = kSentinel;
        ASSERT_FALSE(DecodeCachedImage(png.data(), cut, &image))
            << "png cut at " << cut << " of " << png.size();
        ExpectUntouched(image);
    }
    // Both kinds are cut because a progressive file spreads the picture over several scans, so a
    // prefix may already hold a complete coarse version. The loop stops short of removing just the
    // two-byte end marker.
    for (bool progressive : {false, true}) {
        const Bytes jpeg = EncodeJpeg(64, 48, 3, Gradient(64, 48, 3), progressive);
        // A stream that ends before its last scan is complete makes libjpeg warn; that is
        // a failure, not a picture padded with grey.
        for (size_t cut = 1; cut + 2 < jpeg.size(); cut += 1 + cut / 64) {
            CachedImage image = kSentinel;
            ASSERT_FALSE(DecodeCachedImage(jpeg.data(), cut, &image))
                << (progressive ? "progressive" : "baseline") << " jpeg cut at " << cut << " of "
                << jpeg.size();
            ExpectUntouched(image);
        }
    }
}

TEST(DecodeFailures, OversizedHeadersAreRefused) {
    // The image data stays that of a 4 x 4 picture, and just the header is rewritten for each
    // case.
    const Bytes small = EncodeRgbaPng(4, 4, std::vector<uint8_t>(64, 90));
    struct Size {
        uint32_t width, height;
    } pngSizes[] = {{100000, 100000},
                    {kMaxImageSide + 1, 1},
                    {1, kMaxImageSide + 1},
                    {0x7fffffff, 0x7fffffff},
                    // Sides within the limit, pixels past the cap.
                    {kMaxImageSide, kMaxImageSide},
                    {kMaxImageSide, kMaxImagePixels / kMaxImageSide + 1}};
    for (const Size& s : pngSizes) {
        Bytes png = small;
        // The CRC is recomputed along with the sizes, so the header cannot be refused merely for a
        // bad checksum.
        PatchPngSize(&png, s.width, s.height);
        CachedImage image = kSentinel;
        EXPECT_FALSE(DecodeCachedImage(png.data(), png.size(), &image)) << s.width << " x " << s.height;
        ExpectUntouched(image);
    }
    const Bytes jpeg = EncodeJpeg(16, 16, 3, Gradient(16, 16, 3), false);
    // 15120 x 15163 is what a 207-byte arithmetic-coded file declares (fuzz/regressions):
    // refused at the header, not after decoding 917 MB of nothing.
    const uint16_t jpegSizes[][2] = {{60000, 60000}, {65500, 65500}, {16385, 8}, {15120, 15163}};
    for (const auto& s : jpegSizes) {
        Bytes patched = jpeg;
        // JPEG stores each side in 16 bits, so these cases cannot reach the extremes used for PNG
        // above.
        PatchJpegSize(&patched, s[0], s[1]);
        CachedImage image = kSentinel;
        EXPECT_FALSE(DecodeCachedImage(patched.data(), patched.size(), &image)) << s[0] << " x " << s[1];
        ExpectUntouched(image);
    }
}

// Pairs with the refusals of kMaxImageSide + 1: together they pin the limit as inclusive. A height
// of 1 keeps the pixel count far below the cap.
TEST(DecodeLimits, LargestAllowedSideStillDecodes) {
    PngPicture picture;
    picture.width = static_cast<uint32_t>(kMaxImageSide);
    picture.height = 1;
    picture.colorType = PNG_COLOR_TYPE_GRAY;
    picture.samples.assign(picture.width, 77);
    const Bytes png = EncodePng(picture);
    CachedImage image{0, 0, nullptr};
    ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image));
    EXPECT_EQ(image.width, kMaxImageSide);
    // The last pixel of the row is read, so a row cut short would show. Grey without transparency
    // is opaque, which leaves 77 unchanged by premultiplication.
    EXPECT_EQ(image.pixels[(kMaxImageSide - 1) * 4], 77);
    FreeImage(&image);
}

TEST(ImageByteCount, RefusesZeroOversizedAndAcceptsTheLimits) {
    struct Case {
        uint64_t width, height;
        bool ok;
        size_t bytes;
    } cases[] = {
        {0, 10, false, 0},
        {10, 0, false, 0},
        {1, 1, true, 4},
        {1920, 1080, true, 1920u * 1080u * 4u},
        // The widest picture at the pixel cap, and one row more.
        {kMaxImageSide, kMaxImagePixels / kMaxImageSide, true,
         static_cast<size_t>(kMaxImageSide * (kMaxImagePixels / kMaxImageSide) * 4)},
        {kMaxImageSide, kMaxImagePixels / kMaxImageSide + 1, false, 0},
        {kMaxImageSide, kMaxImageSide, false, 0},
        {kMaxImageSide + 1, 1, false, 0},
        {1, kMaxImageSide + 1, false, 0},
        {UINT64_MAX, UINT64_MAX, false, 0},
        {(1ull << 32) + 1, (1ull << 32) + 1, false, 0},  // product wraps in 64 bits
    };
    // In the last case the true product is 2^64 + 2^33 + 1, which wraps to 2^33 + 1. If the sides
    // were cut to 32 bits they would look like 1 x 1 and pass, so both shortcuts are covered.
    for (const Case& c : cases) {
        // An arbitrary marker: a refused size must leave the output as it was, while an accepted
        // one must replace it.
        size_t bytes = 12345;
        EXPECT_EQ(ImageByteCount(c.width, c.height, &bytes), c.ok) << c.width << " x " << c.height;
        EXPECT_EQ(bytes, c.ok ? c.bytes : 12345u) << c.width << " x " << c.height;
    }
}

// Damaged copies of valid pictures: any outcome is fine except a crash, a sanitizer
// report, a touched record on failure, or an implausible record on success.
TEST(DecodeFuzz, MutatedPicturesFailCleanlyOrDecodeSanely) {
    std::vector<uint8_t> rgba(24 * 16 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 31);
    // A palette picture with Adam7 passes and fewer alphas than entries, so that damage can also
    // land in the PLTE and tRNS chunks.
    PngPicture interlaced;
    interlaced.width = 19;
    interlaced.height = 7;
    interlaced.colorType = PNG_COLOR_TYPE_PALETTE;
    interlaced.interlaced = true;
    for (int i = 0; i < 16 * 3; ++i) interlaced.palette.push_back(static_cast<uint8_t>(i * 5));
    interlaced.paletteAlpha = {0, 40, 255, 128};
    for (uint32_t i = 0; i < 19 * 7; ++i) interlaced.samples.push_back(static_cast<uint16_t>(i % 16));
    const Bytes seeds[] = {EncodeRgbaPng(24, 16, rgba), EncodePng(interlaced),
                           EncodeJpeg(24, 16, 3, Gradient(24, 16, 3), false),
                           EncodeJpeg(24, 16, 1, Gradient(24, 16, 1), true)};
    // A fixed start makes the whole run repeatable, so a failing round can be reproduced. Changing
    // the number of next() calls in a round shifts all the damage that follows.
    uint32_t state = 2024;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest 8 are dropped
        // before the callers take remainders.
        return state >> 8;
    };
    int decoded = 0, refused = 0;
    for (const Bytes& seed : seeds) {
        for (int round = 0; round < 1500; ++round) {
            Bytes damaged = seed;
            const int edits = 1 + static_cast<int>(next() % 4);
            // From C++17 on, the right side of an assignment is evaluated first, so the new byte
            // is drawn before its position. Edits may hit the same place twice or write the value
            // already there.
            for (int e = 0; e < edits; ++e) damaged[next() % damaged.size()] = static_cast<uint8_t>(next());
            // About one copy in four is also shortened, to a length from 8 up to one byte less
            // than the original. This needs seeds longer than 8 bytes, or the remainder would
            // divide by zero.
            if (next() % 4 == 0) damaged.resize(8 + next() % (damaged.size() - 8));
            CachedImage image = kSentinel;
            if (DecodeCachedImage(damaged.data(), damaged.size(), &image)) {
                // The record must be plausible before the last byte is read, because that index is
                // computed from its sizes.
                ASSERT_TRUE(ImageIsUsable(&image));
                ASSERT_LE(image.width, kMaxImageSide);
                ASSERT_LE(image.height, kMaxImageSide);
                // Touch the last byte so that a short buffer shows under the sanitizer.
                volatile uint8_t last = image.pixels[image.width * image.height * 4 - 1];
                (void)last;
                FreeImage(&image);
                ++decoded;
            } else {
                ExpectUntouched(image);
                ++refused;
            }
        }
    }
    // Both outcomes must occur in the 6000 rounds. Otherwise the loop would have checked just one
    // of its two branches.
    EXPECT_GT(refused, 0);
    EXPECT_GT(decoded, 0);
}

}  // namespace
