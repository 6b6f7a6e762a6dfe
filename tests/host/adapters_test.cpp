// The depth adapters' conversion from a straight colour to each host pixel type.
#include "host/adapters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Feeds straight colours to ToPixel8, ToPixel16 and ToPixelFloat and checks the premultiplied
// pixels that come back. One table drives three parameterised tests, so a colour carries its
// expected result at every depth, and a separate sweep checks rules that must hold for awkward
// inputs too. The expected values clamp channels to 0..1, count NaN as 0 and multiply colour by
// alpha; the integer depths then scale to 255 or 32768 and truncate.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The input is in red, green, blue, alpha order, while the expected pixels start with alpha.
struct ConversionCase {
    const char* what;
    RGBA in;
    PF_Pixel p8;  // alpha, red, green, blue
    PF_Pixel16 p16;
    PF_PixelFloat pf;
};

// In the first row alpha is 0.5 * 255 = 127.5, cut to 127, and green is 0.5 * 0.5 * 255 = 63.75,
// cut to 63. In the out of range row blue is 0.5 with alpha 2.0: clamping alpha to 1 first gives
// 127, while multiplying first would give 255.
const ConversionCase kCases[] = {
    {"half-transparent orange",
     {1.0f, 0.5f, 0.0f, 0.5f},
     {127, 127, 63, 0},
     {16384, 16384, 8192, 0},
     {0.5f, 0.5f, 0.25f, 0.0f}},
    {"opaque white", {1, 1, 1, 1}, {255, 255, 255, 255}, {32768, 32768, 32768, 32768}, {1, 1, 1, 1}},
    {"opaque black", {0, 0, 0, 1}, {255, 0, 0, 0}, {32768, 0, 0, 0}, {1, 0, 0, 0}},
    {"zero alpha drops colour", {1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"negative alpha drops colour", {0.7f, 0.2f, 1, -0.5f}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"out of range clamped before premultiplying",
     {1.5f, -0.2f, 0.5f, 2.0f},
     {255, 255, 0, 127},
     {32768, 32768, 0, 16384},
     {1, 1, 0, 0.5f}},
    // 0.999 * 255 = 254.745: truncated, never rounded up.
    {"truncation toward zero",
     {0.999f, 0.999f, 0.999f, 1},
     {255, 254, 254, 254},
     {32768, 32735, 32735, 32735},
     {1, 0.999f, 0.999f, 0.999f}},
    {"NaN red", {kNaN, 1, 1, 1}, {255, 0, 255, 255}, {32768, 0, 32768, 32768}, {1, 0, 1, 1}},
    {"NaN green", {1, kNaN, 1, 1}, {255, 255, 0, 255}, {32768, 32768, 0, 32768}, {1, 1, 0, 1}},
    {"NaN blue", {1, 1, kNaN, 1}, {255, 255, 255, 0}, {32768, 32768, 32768, 0}, {1, 1, 1, 0}},
    {"NaN alpha", {1, 1, 1, kNaN}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"all NaN", {kNaN, kNaN, kNaN, kNaN}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"infinities clamp",
     {kInf, -kInf, 0.5f, kInf},
     {255, 255, 0, 127},
     {32768, 32768, 0, 16384},
     {1, 1, 0, 0.5f}},
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, EightBit) {
    const ConversionCase& c = GetParam();
    const PF_Pixel p = ToPixel8(c.in);
    EXPECT_EQ(p.alpha, c.p8.alpha);
    EXPECT_EQ(p.red, c.p8.red);
    EXPECT_EQ(p.green, c.p8.green);
    EXPECT_EQ(p.blue, c.p8.blue);
}

TEST_P(ConversionTest, SixteenBit) {
    const ConversionCase& c = GetParam();
    const PF_Pixel16 p = ToPixel16(c.in);
    EXPECT_EQ(p.alpha, c.p16.alpha);
    EXPECT_EQ(p.red, c.p16.red);
    EXPECT_EQ(p.green, c.p16.green);
    EXPECT_EQ(p.blue, c.p16.blue);
}

TEST_P(ConversionTest, Float) {
    const ConversionCase& c = GetParam();
    const PF_PixelFloat p = ToPixelFloat(c.in);
    // Exact: the float path multiplies once and does not quantise.
    EXPECT_EQ(p.alpha, c.pf.alpha);
    EXPECT_EQ(p.red, c.pf.red);
    EXPECT_EQ(p.green, c.pf.green);
    EXPECT_EQ(p.blue, c.pf.blue);
}

INSTANTIATE_TEST_SUITE_P(Adapters, ConversionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                             // gtest names may hold only letters, digits and underscores, so
                             // "half-transparent orange" becomes half_transparent_orange.
                             // Descriptions that differ only in punctuation would clash.
                             std::string name;
                             for (const char* p = info.param.what; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// Every combination of awkward channel values stays a valid premultiplied pixel: finite,
// within full scale, colour never above alpha.
TEST(Conversion, AwkwardValuesGiveValidPremultipliedPixels) {
    // 1e-45f becomes the smallest denormal, 1.0000001f the next float above 1, and 3e38f is near
    // the largest finite float, so a product taken before clamping would overflow to infinity.
    const float values[] = {kNaN,   -kNaN, kInf, -kInf,      -0.0f, 0.0f,
                            1e-45f, 0.5f,  1.0f, 1.0000001f, 3e38f, -3e38f};
    for (float r : values) {
        for (float a : values) {
            const RGBA in{r, r, r, a};
            const PF_PixelFloat f = ToPixelFloat(in);
            ASSERT_TRUE(std::isfinite(f.alpha) && std::isfinite(f.red)) << r << " " << a;
            EXPECT_GE(f.alpha, 0.0f);
            EXPECT_LE(f.alpha, 1.0f);
            EXPECT_GE(f.red, 0.0f);
            EXPECT_LE(f.red, f.alpha);
            const PF_Pixel p8 = ToPixel8(in);
            EXPECT_LE(p8.red, p8.alpha) << r << " " << a;
            const PF_Pixel16 p16 = ToPixel16(in);
            // Full scale is 32768 and a 16-bit channel can hold more, so the upper bound needs its
            // own check; an 8-bit alpha cannot exceed 255.
            EXPECT_LE(p16.alpha, 32768);
            EXPECT_LE(p16.red, p16.alpha) << r << " " << a;
        }
    }
}

}  // namespace
