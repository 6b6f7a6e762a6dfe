// The two samplers: corner alignment, degenerate sizes, and zeros off the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "assets/cached_image.h"
#include "fixtures.h"

namespace {

// A picture whose pixel (x, y) holds (10x + y, 200 - 10x, 5y, 255): every pixel differs.
class SamplerImage : public ::testing::Test {
protected:
    // Rebuilds the pixels for one size and then points image_ at them. The record is assigned last
    // because resize may move the storage, so a pointer taken earlier could dangle. image_ only
    // borrows bytes_ and must not go to FreeImage. Columns up to 20 and rows up to 51 keep all
    // three colour formulas within a byte; beyond that Fill and Pixel would disagree.
    void Fill(uint64_t width, uint64_t height) {
        bytes_.resize(width * height * 4);
        for (uint64_t y = 0; y < height; ++y) {
            for (uint64_t x = 0; x < width; ++x) {
                uint8_t* p = bytes_.data() + (y * width + x) * 4;
                p[0] = static_cast<uint8_t>(10 * x + y);
                p[1] = static_cast<uint8_t>(200 - 10 * x);
                p[2] = static_cast<uint8_t>(5 * y);
                p[3] = 255;
            }
        }
        image_ = CachedImage{width, height, bytes_.data()};
    }
    // Repeats Fill's formulas and scales by 255, so Pixel(2, 1) is (21, 180, 5, 255) / 255. A
    // change to one of the two needs the same change in the other.
    static RGBA Pixel(uint64_t x, uint64_t y) {
        return RGBA{static_cast<float>(10 * x + y) / 255.0f, static_cast<float>(200 - 10 * x) / 255.0f,
                    static_cast<float>(5 * y) / 255.0f, 1.0f};
    }
    std::vector<uint8_t> bytes_;
    CachedImage image_{0, 0, nullptr};
};

// A tolerance of 0 demands exact equality, which the tests use wherever a sample should be a
// stored pixel and not a blend.
void ExpectRgba(const RGBA& got, const RGBA& want, float tolerance, const char* what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
    EXPECT_NEAR(got.a, want.a, tolerance) << what;
}

void ExpectZero(const RGBA& c, const char* what) {
    EXPECT_EQ(c.r, 0.0f) << what;
    EXPECT_EQ(c.g, 0.0f) << what;
    EXPECT_EQ(c.b, 0.0f) << what;
    EXPECT_EQ(c.a, 0.0f) << what;
}

TEST_F(SamplerImage, CornersAndCentresHitPixelsExactly) {
    Fill(5, 3);
    for (uint64_t y = 0; y < 3; ++y) {
        for (uint64_t x = 0; x < 5; ++x) {
            // Corner alignment divides by size - 1. With 5 x 3 pixels the divisors are 4 and 2, so
            // each u and v is exact in binary and scales back to a whole pixel index, leaving
            // nothing to blend. The loops include the last column and row, which have no neighbour
            // further on.
            const float u = static_cast<float>(x) / 4.0f;
            const float v = static_cast<float>(y) / 2.0f;
            ExpectRgba(SampleImageBilinear(&image_, u, v), Pixel(x, y), 0.0f, "bilinear at a pixel");
            ExpectRgba(SampleImageNearest(&image_, u, v), Pixel(x, y), 0.0f, "nearest at a pixel");
        }
    }
}

TEST_F(SamplerImage, BilinearBlendsNeighboursByDistance) {
    Fill(5, 3);
    // u = 0.3 lies at fx = 1.2, between columns 1 and 2; v = 0.75 at fy = 1.5.
    const RGBA got = SampleImageBilinear(&image_, 0.3f, 0.75f);
    // The weights are the fractions past column 1 and row 1, about 0.2 and 0.5. Red then blends
    // 11, 21, 12 and 22 into 13 * 0.5 + 14 * 0.5 = 13.5, over 255.
    const float tx = 0.3f * 4.0f - 1.0f;
    const float ty = 0.75f * 2.0f - 1.0f;
    auto mix = [&](float a, float b, float c, float d) {
        return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
    };
    const RGBA p00 = Pixel(1, 1), p10 = Pixel(2, 1), p01 = Pixel(1, 2), p11 = Pixel(2, 2);
    ExpectRgba(got,
               RGBA{mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g),
                    mix(p00.b, p10.b, p01.b, p11.b), 1.0f},
               1e-6f, "bilinear between pixels");
}

TEST_F(SamplerImage, NearestRoundsHalfwayUp) {
    Fill(3, 3);
    // Column centres at u = 0, 0.5, 1; the boundary between columns 0 and 1 is u = 0.25.
    ExpectRgba(SampleImageNearest(&image_, 0.2499f, 0.0f), Pixel(0, 0), 0.0f, "just left of the boundary");
    // 0.25 * (3 - 1) is exactly 0.5, and the tie goes to column 1; 0.2499 gives 0.4998 and stays
    // in column 0.
    ExpectRgba(SampleImageNearest(&image_, 0.25f, 0.0f), Pixel(1, 0), 0.0f, "on the boundary");
    ExpectRgba(SampleImageNearest(&image_, 0.0f, 0.7501f), Pixel(0, 2), 0.0f, "just below the last boundary");
}

TEST_F(SamplerImage, EdgesAreInsideAndBeyondIsTransparent) {
    Fill(4, 4);
    ExpectRgba(SampleImageBilinear(&image_, 1.0f, 1.0f), Pixel(3, 3), 0.0f, "u = v = 1 is the last pixel");
    // Negative zero compares equal to zero, so a range check must let it through.
    ExpectRgba(SampleImageBilinear(&image_, -0.0f, 0.0f), Pixel(0, 0), 0.0f, "negative zero is inside");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each pair spoils one coordinate and keeps the other at 0.5, so both axes are checked
    // separately. Comparisons with NaN are false, so a check that only rejects u < 0 or u > 1
    // would let it in.
    const float outside[][2] = {{1.0001f, 0.5f}, {0.5f, 1.0001f}, {-0.0001f, 0.5f}, {0.5f, -0.0001f},
                                {nan, 0.5f},     {0.5f, nan},     {inf, 0.5f},      {0.5f, -inf}};
    for (const auto& uv : outside) {
        ExpectZero(SampleImageBilinear(&image_, uv[0], uv[1]), "bilinear outside");
        ExpectZero(SampleImageNearest(&image_, uv[0], uv[1]), "nearest outside");
    }
}

TEST_F(SamplerImage, OnePixelWideOrTallUsesThatPixel) {
    // With one column, width - 1 is 0 and each u lands on column 0, while v still selects among
    // three rows: 0.5 is row 1 and 1.0 is row 2.
    Fill(1, 3);
    for (float u : {0.0f, 0.37f, 1.0f}) {
        ExpectRgba(SampleImageBilinear(&image_, u, 0.5f), Pixel(0, 1), 0.0f, "1 wide, bilinear");
        ExpectRgba(SampleImageNearest(&image_, u, 1.0f), Pixel(0, 2), 0.0f, "1 wide, nearest");
    }
    Fill(1, 1);
    for (float u : {0.0f, 0.5f, 1.0f}) {
        for (float v : {0.0f, 0.25f, 1.0f}) {
            ExpectRgba(SampleImageBilinear(&image_, u, v), Pixel(0, 0), 0.0f, "1 x 1, bilinear");
            ExpectRgba(SampleImageNearest(&image_, u, v), Pixel(0, 0), 0.0f, "1 x 1, nearest");
        }
    }
}

TEST(Samplers, UnusableRecordsReadAsTransparent) {
    uint8_t pixel[4] = {255, 255, 255, 255};
    // Either a null pointer or a zero dimension makes a record unusable. The pixel is white, so
    // reading it by mistake would give ones instead of the expected zeros.
    const CachedImage records[] = {{0, 0, nullptr}, {1, 1, nullptr}, {0, 1, pixel}, {1, 0, pixel}};
    for (const CachedImage& record : records) {
        ExpectZero(SampleImageBilinear(&record, 0.5f, 0.5f), "unusable, bilinear");
        ExpectZero(SampleImageNearest(&record, 0.0f, 0.0f), "unusable, nearest");
    }
    ExpectZero(SampleImageBilinear(nullptr, 0.5f, 0.5f), "null, bilinear");
    ExpectZero(SampleImageNearest(nullptr, 0.5f, 0.5f), "null, nearest");
}

TEST(Samplers, DecodedHalfTransparentWhiteReadsPremultiplied) {
    // Decoding multiplies colour by alpha: white at alpha 128 is stored as 128 in all four bytes,
    // and white at alpha 0 as four zeros.
    const Bytes png = EncodeRgbaPng(2, 1, {255, 255, 255, 128, 255, 255, 255, 0});
    CachedImage image{0, 0, nullptr};
    ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image));
    const RGBA half = SampleImageNearest(&image, 0.0f, 0.0f);
    ExpectRgba(half, RGBA{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f}, 0.0f,
               "half white");
    EXPECT_NEAR(half.r, 0.502f, 0.0005f);
    ExpectZero(SampleImageNearest(&image, 1.0f, 0.0f), "transparent pixel");
    // Halfway between them premultiplied colour and alpha fall together.
    const RGBA mid = SampleImageBilinear(&image, 0.5f, 0.0f);
    // (128 + 0) / 2 = 64 for colour and alpha alike. Blending unmultiplied white would have kept
    // red at 1.0.
    EXPECT_FLOAT_EQ(mid.r, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(mid.a, 64.0f / 255.0f);
    // These pixels were allocated by the decoder, unlike the fixture's borrowed ones, so they are
    // released here.
    FreeImage(&image);
}

}  // namespace
