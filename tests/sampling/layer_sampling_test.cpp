// Layer readers and media samplers on tiny worlds of every pixel format.

#include "sampling/layer_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "sampling_fixtures.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kUnknownFormat = 0;  // any tag other than the 16-bit and float ones reads as 8-bit

// The unknown tag runs through the same loops as the real formats, so the 8-bit fallback gets the
// same coverage.
const int kFormats[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128, kUnknownFormat};

// Stored value of a 0..1 fraction in the format's own units, and what a reader returns for it.
double Raw(int format, double f) {
    // Float values pass through without rounding or clamping. Integer formats round to the nearest
    // step, so 0.5 is stored as 16384 in 16 bits and as 128 in 8 bits.
    if (format == PF_PixelFormat_ARGB128) return f;
    if (format == PF_PixelFormat_ARGB64) return std::round(f * 32768.0);
    return std::round(f * 255.0);
}
// Expected values go through Raw and then Read, so they include the storage rounding: 0.5 in 8
// bits is expected back as 128 / 255 = 0.50196, not 0.5.
float Read(int format, double raw) {
    if (format == PF_PixelFormat_ARGB128) return float(raw);
    if (format == PF_PixelFormat_ARGB64) return float(raw) / 32768.0f;
    return float(raw) / 255.0f;
}

// The order is alpha first, matching the argument order of TestWorld::Set, while RGBA holds alpha
// last.
struct Channels {
    double a, r, g, b;  // 0..1 fractions
};

// A distinct premultiplied pixel for every position of a small world.
Channels PixelAt(int x, int y) {
    // Red over alpha depends only on x and green over alpha only on y, so a swapped or shifted
    // coordinate shows up. In the 4 x 3 world used below the largest alpha is 0.5 + 0.3 + 0.1 =
    // 0.9 and no colour exceeds its alpha, so the pixels are valid premultiplied ones.
    const double a = 0.5 + 0.1 * x + 0.05 * y;
    return Channels{a, a * 0.1 * (x + 1), a * 0.2 * (y + 1), a * 0.05 * (x + y)};
}

void Fill(TestWorld& w, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Channels c = PixelAt(x, y);
            const int f = w.format();
            w.Set(x, y, Raw(f, c.a), Raw(f, c.r), Raw(f, c.g), Raw(f, c.b));
        }
}

void ExpectPixel(const RGBA& got, int format, int x, int y) {
    const Channels c = PixelAt(x, y);
    EXPECT_FLOAT_EQ(got.r, Read(format, Raw(format, c.r)));
    EXPECT_FLOAT_EQ(got.g, Read(format, Raw(format, c.g)));
    EXPECT_FLOAT_EQ(got.b, Read(format, Raw(format, c.b)));
    EXPECT_FLOAT_EQ(got.a, Read(format, Raw(format, c.a)));
}

// The default tolerance suits plain reads. The green-screen cases pass 2e-5 because their expected
// numbers are rounded to a few decimals.
void ExpectRGBA(const RGBA& got, const RGBA& want, float tol = 1e-6f) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
    EXPECT_NEAR(got.a, want.a, tol);
}

// The colour must be zero as well as the alpha, so that a later blend or filter picks up nothing
// from outside the layer.
void ExpectTransparent(const RGBA& c) {
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_EQ(c.a, 0.0f);
}

struct Layout {
    const char* name;
    int padBytes;
    bool bottomUp;
};
// A padding of 3 is not a multiple of any pixel size (4, 8 or 16 bytes), so a reader has to step
// between rows in bytes and cannot count whole pixels.
const Layout kLayouts[] = {
    {"packed", 0, false},   {"padded", 12, false},          {"odd padding", 3, false},
    {"bottom-up", 0, true}, {"bottom-up padded", 20, true},
};

TEST(RawReaders, GridPointsReadTheirPixelInEveryFormatAndRowLayout) {
    const int w = 4, h = 3;
    for (int format : kFormats) {
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", " << layout.name);
            TestWorld world(format, w, h, layout.padBytes, layout.bottomUp);
            Fill(world, w, h);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // The grid is corner-aligned: 0 and 1 are the centres of the first and last
                    // pixels, hence the division by size - 1, which needs at least two pixels on
                    // each axis.
                    const float u = float(x) / float(w - 1), v = float(y) / float(h - 1);
                    SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                    ExpectPixel(SampleWorldNearest(world.def(), format, u, v), format, x, y);
                    // On a grid point the neighbours must carry no weight, so bilinear has to give
                    // the same pixel as nearest.
                    ExpectPixel(SampleWorldBilinear(world.def(), format, u, v), format, x, y);
                }
            }
        }
    }
}

TEST(RawReaders, OutsideOrNotANumberIsTransparent) {
    // 1.0001 is only 0.0002 of a pixel past the last column of a 3-wide world, so nearest would
    // round it back inside unless the range is tested first. NaN fails every ordered comparison,
    // and 1e30 does not fit an int index, so both must be turned away before any conversion.
    const float points[][2] = {{-0.0001f, 0.5f}, {1.0001f, 0.5f}, {0.5f, -0.0001f}, {0.5f, 1.0001f},
                               {kNaN, 0.5f},     {0.5f, kNaN},    {kInf, 0.5f},     {-kInf, 0.5f},
                               {0.5f, kInf},     {1e30f, 1e30f},  {-1e30f, 0.5f}};
    for (int format : kFormats) {
        TestWorld world(format, 3, 3);
        // Alpha, red and green are at full scale everywhere, so a stray read of any pixel cannot
        // pass for transparent.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) world.Set(x, y, Raw(format, 1), Raw(format, 1), Raw(format, 1), 0);
        for (const auto& p : points) {
            SCOPED_TRACE(testing::Message() << "format " << format << " at " << p[0] << "," << p[1]);
            ExpectTransparent(SampleWorldNearest(world.def(), format, p[0], p[1]));
            ExpectTransparent(SampleWorldBilinear(world.def(), format, p[0], p[1]));
        }
        // The edges themselves are inside.
        EXPECT_EQ(SampleWorldNearest(world.def(), format, 0.0f, 1.0f).a, 1.0f);
        EXPECT_EQ(SampleWorldBilinear(world.def(), format, 1.0f, 0.0f).a, 1.0f);
    }
}

TEST(RawReaders, AbsentWorldsAreTransparent) {
    // The pixels are opaque white, so a reader that missed a bad width or height and read them
    // anyway would fail the check.
    std::vector<PF_Pixel> pixels(4, PF_Pixel{255, 255, 255, 255});
    // The size here is valid, so only a test of the data pointer can catch this world.
    const PF_LayerDef noData{nullptr, 8, 2, 2, 0};
    const PF_LayerDef zeroWidth{pixels.data(), 8, 0, 2, 0};
    const PF_LayerDef negativeHeight{pixels.data(), 8, 2, -1, 0};
    const PF_LayerDef* worlds[] = {nullptr, &noData, &zeroWidth, &negativeHeight};
    for (const PF_LayerDef* world : worlds) {
        ExpectTransparent(SampleWorldNearest(world, PF_PixelFormat_ARGB32, 0.0f, 0.0f));
        ExpectTransparent(SampleWorldBilinear(world, PF_PixelFormat_ARGB32, 0.5f, 0.5f));
    }
}

TEST(RawReaders, BilinearWeightsFollowTheCornerAlignedGrid) {
    TestWorld world(PF_PixelFormat_ARGB32, 2, 2);
    // The stored alphas read as 0 and 1 on the top row and 0.2 and 0.6 on the bottom row. All four
    // differ, so swapped axes or weights change the result.
    world.Set(0, 0, 0, 0, 0, 0);
    world.Set(1, 0, 255, 0, 0, 0);
    world.Set(0, 1, 51, 0, 0, 0);
    world.Set(1, 1, 153, 0, 0, 0);
    // top = 0.25, bottom = 0.2 + 0.4 * 0.25 = 0.3, value = 0.25 + 0.05 * 0.75.
    EXPECT_NEAR(SampleWorldBilinear(world.def(), PF_PixelFormat_ARGB32, 0.25f, 0.75f).a, 0.2875f, 1e-6f);
    // Nearest rounds the half-way point up to the next pixel.
    EXPECT_FLOAT_EQ(SampleWorldNearest(world.def(), PF_PixelFormat_ARGB32, 0.5f, 0.0f).a, 1.0f);
    EXPECT_FLOAT_EQ(SampleWorldNearest(world.def(), PF_PixelFormat_ARGB32, 0.4999f, 0.0f).a, 0.0f);
    // u stays in column 0 while v = 0.5 rounds up to row 1, which holds 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(SampleWorldNearest(world.def(), PF_PixelFormat_ARGB32, 0.4999f, 0.5f).a, 0.2f);
}

// float(width - 1) rounds up past the last column for this width, so u = 1 lands beyond
// the row unless the index is clamped before it is used.
TEST(RawReaders, VeryWideWorldClampsToItsLastColumn) {
    // width - 1 is 16777219, which a float cannot hold. It lies midway between 16777218 and
    // 16777220 and rounds to the even one, 16777220, which is one past the last column.
    const int width = (1 << 24) + 4;
    // Checks the premise of the test: if the conversion did not round up, the clamp would never be
    // exercised.
    ASSERT_GT(static_cast<double>(static_cast<float>(width - 1)), static_cast<double>(width - 1));
    std::vector<PF_Pixel> row(static_cast<size_t>(width), PF_Pixel{0, 0, 0, 0});
    // Only the last pixel is set, so a reader that stops one column short returns 0 and fails too.
    row.back() = PF_Pixel{255, 255, 0, 0};
    const PF_LayerDef world{row.data(), static_cast<A_long>(width * sizeof(PF_Pixel)), width, 1, 0};
    EXPECT_EQ(SampleWorldNearest(&world, PF_PixelFormat_ARGB32, 1.0f, 0.0f).r, 1.0f);
    // Both columns that bilinear blends must clamp to the last one for the result to be exactly 1.
    // With a height of 1 the row is 0 for any v in range.
    const RGBA b = SampleWorldBilinear(&world, PF_PixelFormat_ARGB32, 1.0f, 1.0f);
    EXPECT_EQ(b.r, 1.0f);
    EXPECT_EQ(b.a, 1.0f);
}

// One stored pixel with the result expected from each reader. The mode matters only to the media
// sampler, as the raw readers take just the world and its format.
struct PixelCase {
    const char* name;
    int format;
    int mode;
    double a, r, g, b;  // stored values in the format's units
    RGBA bilinear, nearest, media;
};

TEST(Readers, WorkedPixels) {
    const float a128 = 128.0f / 255.0f;
    // The raw readers return premultiplied colour, bilinear clamped to 0..1 and nearest unclamped,
    // while the media sampler divides by alpha and clamps: 64/255 over 128/255 gives 0.5. With an
    // alpha of 0.0000005 a division would turn 0.3 into 600000 and clamp it to 1, so the expected
    // 0.3 shows that it was skipped.
    const PixelCase cases[] = {
        {"16-bit alpha 32768 red 16384",
         PF_PixelFormat_ARGB64,
         kSourceStandard,
         32768,
         16384,
         0,
         0,
         {0.5f, 0, 0, 1},
         {0.5f, 0, 0, 1},
         {0.5f, 0, 0, 1}},
        {"16-bit above 32768 is not clamped by nearest",
         PF_PixelFormat_ARGB64,
         kSourceStandard,
         32768,
         49152,
         0,
         0,
         {1, 0, 0, 1},
         {1.5f, 0, 0, 1},
         {1, 0, 0, 1}},
        {"float red 2.5",
         PF_PixelFormat_ARGB128,
         kSourceStandard,
         1,
         2.5,
         0,
         0,
         {1, 0, 0, 1},
         {2.5f, 0, 0, 1},
         {1, 0, 0, 1}},
        {"float red 2.5, text",
         PF_PixelFormat_ARGB128,
         kSourceText,
         1,
         2.5,
         0,
         0,
         {1, 0, 0, 1},
         {2.5f, 0, 0, 1},
         {1, 0, 0, 1}},
        {"8-bit premultiplied",
         PF_PixelFormat_ARGB32,
         kSourceStandard,
         128,
         64,
         0,
         0,
         {64.0f / 255.0f, 0, 0, a128},
         {64.0f / 255.0f, 0, 0, a128},
         {0.5f, 0, 0, a128}},
        {"alpha 0.0000005 is not divided",
         PF_PixelFormat_ARGB128,
         kSourceAlphaChannel,
         0.0000005,
         0.3,
         1.5,
         -0.2,
         {0.3f, 1, 0, 0.0000005f},
         {0.3f, 1.5f, -0.2f, 0.0000005f},
         {0.3f, 1, 0, 0.0000005f}},
        {"alpha 0.9999995 is not divided",
         PF_PixelFormat_ARGB128,
         kSourceStandard,
         0.9999995,
         0.5,
         0,
         0,
         {0.5f, 0, 0, 0.9999995f},
         {0.5f, 0, 0, 0.9999995f},
         {0.5f, 0, 0, 0.9999995f}},
        {"unknown tag reads bytes",
         kUnknownFormat,
         kSourceStandard,
         255,
         51,
         102,
         204,
         {0.2f, 0.4f, 0.8f, 1},
         {0.2f, 0.4f, 0.8f, 1},
         {0.2f, 0.4f, 0.8f, 1}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // In a 1 x 1 world each coordinate in range reads the single pixel, so one stored value
        // can be followed through all the readers without any interpolation.
        TestWorld world(c.format, 1, 1);
        world.Set(0, 0, c.a, c.r, c.g, c.b);
        ExpectRGBA(SampleWorldBilinear(world.def(), c.format, 0.0f, 0.0f), c.bilinear);
        ExpectRGBA(SampleWorldNearest(world.def(), c.format, 1.0f, 1.0f), c.nearest);
        const auto ctx = MediaContext(c.mode, &world);
        ExpectRGBA(SampleWorldMedia(ctx.get(), 0.0f, 0.0f), c.media);
        // The alpha-only sampler has to report the same opacity as the full one.
        EXPECT_NEAR(SampleWorldMediaAlpha(ctx.get(), 0.0f, 0.0f), c.media.a, 1e-6f);
    }
}

TEST(Media, TextModeInterpolatesStraightColour) {
    TestWorld world(PF_PixelFormat_ARGB32, 2, 1);
    world.Set(0, 0, 0, 0, 0, 0);
    world.Set(1, 0, 255, 255, 255, 255);
    const auto text = MediaContext(kSourceText, &world);
    // The blend is done on premultiplied values and divided afterwards: (0.5, 0.5, 0.5, 0.5)
    // becomes white at alpha 0.5. Dividing each pixel before the blend would mix in the black of
    // the transparent pixel and leave a grey 0.5 fringe.
    ExpectRGBA(SampleWorldMedia(text.get(), 0.5f, 0.0f), RGBA{1, 1, 1, 0.5f});
    EXPECT_FLOAT_EQ(SampleWorldMediaAlpha(text.get(), 0.5f, 0.0f), 0.5f);
    // Every other mode takes the nearest pixel at the same point.
    const auto standard = MediaContext(kSourceStandard, &world);
    ExpectRGBA(SampleWorldMedia(standard.get(), 0.5f, 0.0f), RGBA{1, 1, 1, 1});
}

TEST(Media, AbsentInputIsTransparentInEveryMode) {
    std::vector<PF_Pixel> pixels(4, PF_Pixel{255, 0, 255, 0});
    const PF_LayerDef noData{nullptr, 8, 2, 2, 0};
    const PF_LayerDef zeroHeight{pixels.data(), 8, 2, 0, 0};
    const PF_LayerDef* worlds[] = {nullptr, &noData, &zeroHeight};
    // 0 and 9 are bare numbers next to the named modes, so the result must not depend on the mode
    // being a known one.
    const int modes[] = {0, kSourceStandard, kSourceGreenScreen, kSourceAlphaChannel, kSourceText, 9};
    for (const PF_LayerDef* world : worlds) {
        for (int mode : modes) {
            // Matte -1 makes the keyer return 0.5 for any colour, so it would give a missing layer
            // some opacity if the key alpha were used without the layer's own alpha.
            for (float matte : {0.0f, -1.0f}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " matte " << matte);
                auto ctx = MediaContext(mode, nullptr);
                // The input is set directly because these worlds are bare PF_LayerDef values
                // rather than TestWorld objects.
                ctx->input = world;
                ctx->info.matte = matte;
                ExpectTransparent(SampleWorldMedia(ctx.get(), 0.5f, 0.5f));
                EXPECT_EQ(SampleWorldMediaAlpha(ctx.get(), 0.5f, 0.5f), 0.0f);
                // The -1 start values lie outside the opacity range, so they reveal an output that
                // was never written.
                float mn = -1, mx = -1;
                // The samples all read 0, so the minimum drops to 0 while the maximum stays at the
                // centre opacity of 0.7 passed in.
                SampleKeyedAlphaRange(ctx.get(), 0.5f, 0.5f, 0.1f, 0.1f, 0.2f, 0.2f, 0.7f, &mn, &mx);
                EXPECT_EQ(mn, 0.0f);
                EXPECT_EQ(mx, 0.7f);
            }
        }
    }
}

TEST(Media, GreenScreenTransparentPixelsStayTransparent) {
    struct Case {
        int format;
        double r, g, b;  // colour stored under alpha 0
    };
    // The colours under alpha 0 include the key colour, white and float values outside 0..1, none
    // of which may affect the opacity.
    const Case cases[] = {
        {PF_PixelFormat_ARGB32, 0, 0, 0},        {PF_PixelFormat_ARGB32, 255, 255, 255},
        {PF_PixelFormat_ARGB32, 0, 255, 0},      {PF_PixelFormat_ARGB32, 200, 10, 30},
        {PF_PixelFormat_ARGB64, 32768, 0, 9000}, {PF_PixelFormat_ARGB128, 0.3, 2.0, -1.0},
    };
    for (const Case& c : cases) {
        for (float matte : {0.0f, 1.0f, -1.0f}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " colour " << c.r << "," << c.g << ","
                                            << c.b << " matte " << matte);
            TestWorld world(c.format, 1, 1);
            world.Set(0, 0, 0, c.r, c.g, c.b);
            auto ctx = MediaContext(kSourceGreenScreen, &world);
            ctx->info.matte = matte;
            // The output alpha is the layer alpha times the key alpha, so 0 * 0.5 is still 0 at
            // matte -1.
            EXPECT_EQ(SampleWorldMedia(ctx.get(), 0.0f, 0.0f).a, 0.0f);
            EXPECT_EQ(SampleWorldMediaAlpha(ctx.get(), 0.0f, 0.0f), 0.0f);
        }
    }
}

TEST(Media, GreenScreenKeysAndDespillsOnTheWayOut) {
    struct Case {
        const char* name;
        int format;
        double a, r, g, b;
        float matte;
        RGBA media;
    };
    // The colour is divided by alpha before keying, so 0.4 at alpha 0.5 keys like 0.8: it gets the
    // same despilled green 0.593074, and its alpha is 0.5 * 0.26098 = 0.13049. The exact key
    // colour has key alpha 0 and despills to 1 - 0.35 = 0.65, so its colour is not zero although
    // its alpha is.
    const Case cases[] = {
        {"exact key colour", PF_PixelFormat_ARGB32, 255, 0, 255, 0, 0.0f, {0, 0.65f, 0, 0}},
        {"exact key colour, matte 50", PF_PixelFormat_ARGB32, 255, 0, 255, 0, 0.5f, {0, 0.65f, 0, 0}},
        {"exact key colour, matte 100", PF_PixelFormat_ARGB128, 1, 0, 1, 0, 1.0f, {0, 0.65f, 0, 0}},
        // Half keyed: green pulled down towards max(r, b) = 0 by 0.5 * 0.35.
        {"exact key colour, matte -100", PF_PixelFormat_ARGB128, 1, 0, 1, 0, -1.0f, {0, 0.825f, 0, 0.5f}},
        {"premultiplied half-transparent key", PF_PixelFormat_ARGB32, 128, 0, 128, 0, 0.0f, {0, 0.65f, 0, 0}},
        {"dark green", PF_PixelFormat_ARGB128, 1, 0, 0.8, 0, 0.0f, {0, 0.593074f, 0, 0.26098f}},
        {"dark green at half opacity",
         PF_PixelFormat_ARGB128,
         0.5,
         0,
         0.4,
         0,
         0.0f,
         {0, 0.593074f, 0, 0.13049f}},
        {"white is kept", PF_PixelFormat_ARGB64, 32768, 32768, 32768, 32768, 0.0f, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world(c.format, 1, 1);
        world.Set(0, 0, c.a, c.r, c.g, c.b);
        auto ctx = MediaContext(kSourceGreenScreen, &world);
        ctx->info.matte = c.matte;
        ExpectRGBA(SampleWorldMedia(ctx.get(), 0.0f, 0.0f), c.media, 2e-5f);
        EXPECT_NEAR(SampleWorldMediaAlpha(ctx.get(), 0.0f, 0.0f), c.media.a, 2e-5f);
    }
}

// The opacity sampler and the border probe have their own per-format paths; they must
// agree with the full media sampler everywhere, in and out of the layer.
TEST(Media, OpacityPathsAgreeWithTheMediaSampler) {
    // The fixed seed makes a failure repeatable. The values themselves need no table, since the
    // samplers are only compared with one another.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int w = 5, h = 4;
    const int modes[] = {kSourceStandard, kSourceGreenScreen, kSourceAlphaChannel, kSourceText};
    for (int format : kFormats) {
        TestWorld world(format, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // About a fifth of the pixels are fully transparent, so the comparison also covers
                // the case where the colour is not divided by alpha.
                const double a = unit(rng) < 0.2 ? 0.0 : unit(rng);
                // Greenish colours so that the keyer produces partial alphas.
                world.Set(x, y, Raw(format, a), Raw(format, a * unit(rng) * 0.4),
                          Raw(format, a * (0.5 + 0.5 * unit(rng))), Raw(format, a * unit(rng) * 0.4));
            }
        for (int mode : modes) {
            const auto ctx = MediaContext(mode, &world);
            // The sweep starts and ends outside the layer and uses different steps on the two
            // axes, so it crosses all four borders and mostly falls between pixel centres.
            for (float v = -0.1f; v <= 1.1f; v += 0.0625f) {
                for (float u = -0.1f; u <= 1.1f; u += 0.046875f) {
                    SCOPED_TRACE(testing::Message()
                                 << "format " << format << " mode " << mode << " at " << u << "," << v);
                    const float alpha = SampleWorldMedia(ctx.get(), u, v).a;
                    // Equality is exact because both paths should do the same arithmetic. ASSERT
                    // stops at the first mismatch, which keeps one fault from printing thousands
                    // of failures.
                    ASSERT_EQ(SampleWorldMediaAlpha(ctx.get(), u, v), alpha);
                    for (float a0 : {0.0f, 0.5f, 1.0f}) {
                        float mn, mx;
                        // With all radii at 0 each probe point falls on the centre, so the range
                        // can only span a0 and the opacity at that one point.
                        SampleKeyedAlphaRange(ctx.get(), u, v, 0, 0, 0, 0, a0, &mn, &mx);
                        ASSERT_EQ(mn, std::fmin(a0, alpha));
                        ASSERT_EQ(mx, std::fmax(a0, alpha));
                    }
                }
            }
        }
    }
}

// The samplers keep no state of their own: render threads reading one context at once see
// exactly what a single thread sees.
TEST(Media, ConcurrentReadersMatchASerialPass) {
    const int w = 16, h = 9;
    TestWorld world(PF_PixelFormat_ARGB64, w, h);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> word(0, 32768);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = word(rng);
            // Green equals alpha while red and blue are fractions of it, so the pixels are valid
            // premultiplied ones with a green lean, and the keyer and despill have work to do.
            world.Set(x, y, a, a * (word(rng) / 32768.0), a, a * (word(rng) / 65536.0));
        }
    const auto ctx = MediaContext(kSourceGreenScreen, &world);
    const int n = 64;
    // Walks a 64 x 64 grid and stores six floats per point. The context and world are only read
    // and each run writes to its own vector, so any difference between runs must come from the
    // samplers.
    auto pass = [&](std::vector<float>& out) {
        out.clear();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // The grid includes 0 and 1 exactly, so at the borders the probe ellipses reach
                // outside the layer.
                const float u = float(i) / float(n - 1), v = float(j) / float(n - 1);
                const RGBA c = SampleWorldMedia(ctx.get(), u, v);
                float mn, mx;
                SampleKeyedAlphaRange(ctx.get(), u, v, 0.02f, 0.03f, 0.05f, 0.06f, c.a, &mn, &mx);
                out.insert(out.end(), {c.r, c.g, c.b, c.a, mn, mx});
            }
    };
    std::vector<float> serial;
    pass(serial);
    // The vector is sized before the threads start, because each thread holds a reference to its
    // element and growing the vector would leave those references dangling.
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    // std::ref is needed since std::thread copies its arguments, and pass takes its output by
    // non-const reference.
    for (auto& r : results) threads.emplace_back(pass, std::ref(r));
    for (auto& t : threads) t.join();
    // The results are compared only after every thread has been joined, and must match the serial
    // pass exactly.
    for (const auto& r : results) EXPECT_EQ(r, serial);
}

// A 5 x 5 world probed at its centre pixel with radius 0.5, two pixels on the grid: the
// four axis points land on (0,2), (4,2), (2,0), (2,4), the diagonal ones on (1,1), (3,1),
// (1,3), (3,3).
TEST(KeyedAlphaRange, SamplesEachEllipsePoint) {
    struct Case {
        int px, py;
        bool sampled;
    };
    // A diagonal point lies 2 * 0.7071 = 1.414 pixels from the centre on each axis, so it falls at
    // 0.586 or 3.414 and rounds to 1 or 3. The unsampled pixels include the centre, the corners
    // and neighbours of the sampled ones, so a square pattern or a filled disc would fail.
    const Case cases[] = {{0, 2, true},  {4, 2, true},  {2, 0, true},  {2, 4, true},  {1, 1, true},
                          {3, 1, true},  {1, 3, true},  {3, 3, true},  {2, 2, false}, {0, 0, false},
                          {4, 4, false}, {1, 2, false}, {2, 1, false}, {4, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel " << c.px << "," << c.py);
        // Inner ellipse: one transparent pixel in an opaque layer pulls the minimum to 0.
        TestWorld hole(PF_PixelFormat_ARGB32, 5, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) hole.Set(x, y, 255, 0, 0, 0);
        hole.Set(c.px, c.py, 0, 0, 0, 0);
        const auto holeCtx = MediaContext(kSourceAlphaChannel, &hole);
        float mn = -1, mx = -1;
        // The outer radius of 0.1 is 0.4 of a pixel and rounds back to the centre. With the hole
        // at (2, 2) the outer samples therefore read 0, yet the minimum must stay 1, which shows
        // that they feed only the maximum.
        SampleKeyedAlphaRange(holeCtx.get(), 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 0.1f, 1.0f, &mn, &mx);
        EXPECT_EQ(mn, c.sampled ? 0.0f : 1.0f);

        // Outer ellipse: one opaque pixel in a transparent layer lifts the maximum to 1.
        TestWorld spot(PF_PixelFormat_ARGB32, 5, 5);
        spot.Set(c.px, c.py, 255, 0, 0, 0);
        const auto spotCtx = MediaContext(kSourceAlphaChannel, &spot);
        // The roles are swapped: the inner samples now stay on the centre pixel and must not raise
        // the maximum. The centre opacity passed in is 0, so only an outer sample can lift it.
        SampleKeyedAlphaRange(spotCtx.get(), 0.5f, 0.5f, 0.1f, 0.1f, 0.5f, 0.5f, 0.0f, &mn, &mx);
        EXPECT_EQ(mx, c.sampled ? 1.0f : 0.0f);
    }
}

TEST(KeyedAlphaRange, EdgesAndNotANumber) {
    TestWorld opaque(PF_PixelFormat_ARGB128, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) opaque.Set(x, y, 1, 0, 0, 0);
    // A pixel whose opacity is not a number, probed by the "NaN sample" case at (x + r, y).
    opaque.Set(7, 3, kNaN, 0, 0, 0);
    const auto ctx = MediaContext(kSourceStandard, &opaque);
    struct Case {
        const char* name;
        float x, y, r1, r2, a0;
        float min, max;
    };
    // Points outside the layer count as 0: the inner ellipse at 0.05 - 0.1 = -0.05 pulls the
    // minimum to 0. An outer radius of 0.9 puts even the diagonal points at -0.136 or 1.136, so
    // nothing raises the maximum above a0 = 0.2. A NaN opacity is dropped the way fmin and fmax
    // drop it, whereas a NaN position counts as outside and reads 0.
    const Case cases[] = {
        {"inner ellipse leaves the layer", 0.05f, 0.5f, 0.1f, 0.2f, 1.0f, 0.0f, 1.0f},
        {"outer ellipse leaves the layer", 0.5f, 0.5f, 0.01f, 0.9f, 0.2f, 0.2f, 0.2f},
        {"whole probe outside", -2.0f, 0.5f, 0.1f, 0.2f, 0.4f, 0.0f, 0.4f},
        {"NaN centre opacity is ignored", 0.3f, 0.3f, 0.05f, 0.1f, kNaN, 1.0f, 1.0f},
        {"NaN sample is ignored", 6.0f / 7.0f, 3.0f / 7.0f, 1.0f / 7.0f, 1.0f / 7.0f, 1.0f, 1.0f, 1.0f},
        {"NaN centre point reads outside", kNaN, 0.5f, 0.1f, 0.2f, 0.6f, 0.0f, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float mn = -1, mx = -1;
        // Each radius is passed for both axes, so the probes here are circles in layer
        // coordinates.
        SampleKeyedAlphaRange(ctx.get(), c.x, c.y, c.r1, c.r1, c.r2, c.r2, c.a0, &mn, &mx);
        EXPECT_EQ(mn, c.min);
        EXPECT_EQ(mx, c.max);
    }
}

}  // namespace
