#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "io/frame_io.h"
#include "io_test_util.h"

using pwio::Image;
using pwio::ImageToWorld;
using pwio::WorldToImage;
using pwio_test::MakeWorld;
using pwio_test::SolidImage;

namespace {

template <typename T>
void ReadPixel(const pwio_test::World& w, int x, int y, T out[4]) {
    std::memcpy(
        out,
        w.bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(w.view.rowbytes) + sizeof(T) * 4 * x,
        sizeof(T) * 4);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct QuantCase {
    float r, g, b, a;
    int expect8[4];   // A, R, G, B
    int expect16[4];  // A, R, G, B at full scale 32768
};

const QuantCase kQuantCases[] = {
    {1.0f, 0.5f, 0.0f, 1.0f, {255, 255, 128, 0}, {32768, 32768, 16384, 0}},
    {1.0f, 1.0f, 1.0f, 0.5f, {128, 128, 128, 128}, {16384, 16384, 16384, 16384}},
    {0.2f, 0.4f, 0.6f, 0.0f, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {0.5f, 0.25f, 1.0f, 0.25f, {64, 32, 16, 64}, {8192, 4096, 2048, 8192}},
    // Out of range and NaN are clamped (NaN counts as 0), never converted as they are.
    {2.0f, -1.0f, kNaN, 1.0f, {255, 255, 0, 0}, {32768, 32768, 0, 0}},
    {1.0f, 1.0f, 1.0f, kNaN, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {1.0f, 1.0f, 1.0f, 7.0f, {255, 255, 255, 255}, {32768, 32768, 32768, 32768}},
};

}  // namespace

TEST(ImageToWorld, QuantisesPremultipliedArgbAtEightAndSixteenBits) {
    for (const QuantCase& c : kQuantCases) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b << " " << c.a);
        const Image img = SolidImage(1, 1, c.r, c.g, c.b, c.a);
        auto w8 = MakeWorld(1, 1, 8);
        ImageToWorld(img, 8, w8.bytes.data(), w8.view.rowbytes);
        uint8_t p8[4];
        ReadPixel(w8, 0, 0, p8);
        auto w16 = MakeWorld(1, 1, 16);
        ImageToWorld(img, 16, w16.bytes.data(), w16.view.rowbytes);
        uint16_t p16[4];
        ReadPixel(w16, 0, 0, p16);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p8[i], c.expect8[i]) << "8-bit channel " << i;
            EXPECT_EQ(p16[i], c.expect16[i]) << "16-bit channel " << i;
        }
    }
}

TEST(ImageToWorld, FloatWorldHoldsPremultipliedValues) {
    auto w = MakeWorld(1, 1, 32);
    ImageToWorld(SolidImage(1, 1, 0.5f, 0.25f, 1.0f, 0.5f), 32, w.bytes.data(), w.view.rowbytes);
    float p[4];
    ReadPixel(w, 0, 0, p);
    EXPECT_FLOAT_EQ(p[0], 0.5f);
    EXPECT_FLOAT_EQ(p[1], 0.25f);
    EXPECT_FLOAT_EQ(p[2], 0.125f);
    EXPECT_FLOAT_EQ(p[3], 0.5f);
}

TEST(ImageToWorld, LeavesRowPaddingAlone) {
    for (int depth : {8, 16, 32}) {
        auto w = MakeWorld(3, 2, depth, 12);
        ImageToWorld(SolidImage(3, 2, 1.0f, 1.0f, 1.0f, 1.0f), depth, w.bytes.data(), w.view.rowbytes);
        const size_t used = static_cast<size_t>(3 * 4 * (depth / 8));
        for (int y = 0; y < 2; ++y)
            for (size_t i = used; i < used + 12; ++i)
                EXPECT_EQ(w.bytes[static_cast<size_t>(y) * static_cast<size_t>(w.view.rowbytes) + i], 0xEE)
                    << "depth " << depth << " row " << y;
    }
}

// Every opaque 8-bit level and every opaque 16-bit level (0..32768) survives the trip.
TEST(WorldRoundTrip, OpaqueLevelsAreExact) {
    for (int depth : {8, 16}) {
        const int full = depth == 8 ? 255 : 32768;
        Image img;
        img.width = full + 1;
        img.height = 1;
        for (int k = 0; k <= full; ++k) {
            const float v = static_cast<float>(k) / static_cast<float>(full);
            img.rgba.insert(img.rgba.end(), {v, 1.0f - v, v, 1.0f});
        }
        auto w = MakeWorld(img.width, 1, depth);
        ImageToWorld(img, depth, w.bytes.data(), w.view.rowbytes);
        const Image back = WorldToImage(w.view);
        ASSERT_EQ(back.width, img.width);
        int mismatches = 0;
        for (size_t i = 0; i < img.rgba.size(); ++i)
            if (std::fabs(back.rgba[i] - img.rgba[i]) > 1e-6f) ++mismatches;
        EXPECT_EQ(mismatches, 0) << "depth " << depth;
    }
}

// At half alpha a 16-bit world stores k exactly for straight k / 16384, and reading it back
// divides colour by alpha.
TEST(WorldRoundTrip, HalfAlphaSixteenBitUnpremultipliesExactly) {
    Image img;
    img.width = 16385;
    img.height = 1;
    for (int k = 0; k <= 16384; ++k) {
        const float v = static_cast<float>(k) / 16384.0f;
        img.rgba.insert(img.rgba.end(), {v, v, v, 0.5f});
    }
    auto w = MakeWorld(img.width, 1, 16);
    ImageToWorld(img, 16, w.bytes.data(), w.view.rowbytes);
    uint16_t p[4];
    ReadPixel(w, 1000, 0, p);
    EXPECT_EQ(p[0], 16384);
    EXPECT_EQ(p[1], 1000);
    const Image back = WorldToImage(w.view);
    int mismatches = 0;
    for (size_t i = 0; i < img.rgba.size(); ++i)
        if (back.rgba[i] != img.rgba[i]) ++mismatches;
    EXPECT_EQ(mismatches, 0);
}

TEST(WorldToImage, DividesColourByAlphaAndClamps) {
    struct Case {
        int depth;
        float stored[4];  // A, R, G, B as the world holds them
        float expect[4];  // straight R, G, B, A
    };
    const Case cases[] = {
        {8, {128, 64, 128, 0}, {0.5f, 1.0f, 0.0f, 128.0f / 255.0f}},
        {8, {0, 200, 10, 10}, {0.0f, 0.0f, 0.0f, 0.0f}},             // no alpha, no colour
        {8, {100, 255, 0, 0}, {1.0f, 0.0f, 0.0f, 100.0f / 255.0f}},  // colour above alpha clamps
        {16, {32768, 16384, 32768, 0}, {0.5f, 1.0f, 0.0f, 1.0f}},
        {16, {16384, 4096, 0, 16384}, {0.25f, 0.0f, 1.0f, 0.5f}},
        {16, {65535, 65535, 0, 0}, {1.0f, 0.0f, 0.0f, 1.0f}},  // beyond full scale clamps
        {32, {0.5f, 0.25f, 0.125f, 0.5f}, {0.5f, 0.25f, 1.0f, 0.5f}},
        {32, {kNaN, 0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {32, {1.0f, kNaN, 2.0f, -1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        auto w = MakeWorld(1, 1, c.depth);
        if (c.depth == 8) {
            for (int i = 0; i < 4; ++i) w.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(c.stored[i]);
        } else if (c.depth == 16) {
            uint16_t v[4];
            for (int i = 0; i < 4; ++i) v[i] = static_cast<uint16_t>(c.stored[i]);
            std::memcpy(w.bytes.data(), v, sizeof v);
        } else {
            std::memcpy(w.bytes.data(), c.stored, sizeof c.stored);
        }
        const Image img = WorldToImage(w.view);
        ASSERT_EQ(img.rgba.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(img.rgba[static_cast<size_t>(i)], c.expect[i])
                << "depth " << c.depth << " channel " << i << " of " << c.stored[0];
    }
}

TEST(WorldToImage, FollowsRowbytesIncludingNegative) {
    // Two rows stored bottom-up: the view starts at the last row in memory and steps back.
    auto w = MakeWorld(2, 2, 8, 4);
    const uint8_t top[4] = {255, 255, 0, 0}, bottom[4] = {255, 0, 0, 255};
    std::memcpy(w.bytes.data() + w.view.rowbytes, top, 4);
    std::memcpy(w.bytes.data(), bottom, 4);
    pwio::WorldView v = w.view;
    v.data = w.bytes.data() + w.view.rowbytes;
    v.rowbytes = -w.view.rowbytes;
    const Image img = WorldToImage(v);
    ASSERT_EQ(img.height, 2);
    EXPECT_EQ(img.rgba[0], 1.0f);          // top-left red
    EXPECT_EQ(img.rgba[2 * 4 + 2], 1.0f);  // bottom-left blue
    EXPECT_EQ(img.rgba[2 * 4 + 0], 0.0f);
}

TEST(WorldToImage, RejectsUnknownDepthAndEmptyWorlds) {
    auto w = MakeWorld(2, 2, 8);
    pwio::WorldView v = w.view;
    v.depth = 12;
    EXPECT_TRUE(WorldToImage(v).rgba.empty());
    v.depth = 8;
    v.data = nullptr;
    EXPECT_TRUE(WorldToImage(v).rgba.empty());
}

// The byte path that video input takes gives exactly what the float path gives, for every
// alpha and colour byte at every depth, at odd strides and widths too, and for rows that
// are opaque but for their last or their first pixel.
TEST(SourceFrameToWorld, MatchesImageToWorldForEveryByte) {
    pwio::SourceFrame bytes;
    bytes.width = 256 * 3 + 3;
    bytes.height = 258;
    bytes.rgba8.resize(size_t(bytes.width) * bytes.height * 4);
    Image floats;
    floats.width = bytes.width;
    floats.height = bytes.height;
    floats.rgba.resize(bytes.rgba8.size());
    for (int a = 0; a < bytes.height; ++a) {
        for (int x = 0; x < bytes.width; ++x) {
            const size_t i = (size_t(a) * bytes.width + x) * 4;
            // Each colour at least once in each channel, the channels out of step.
            const int alpha = a < 256 ? a : x != (a == 256 ? bytes.width - 1 : 0) ? 255 : 7;
            const uint8_t v[4] = {uint8_t(x), uint8_t(x * 7 + 3), uint8_t(255 - x), uint8_t(alpha)};
            for (int c = 0; c < 4; ++c) {
                bytes.rgba8[i + c] = v[c];
                floats.rgba[i + c] = float(v[c]) / 255.0f;
            }
        }
    }
    for (int depth : {8, 16, 32}) {
        const long stride = long(bytes.width) * depth / 2 + 48;
        std::vector<uint8_t> fast(size_t(stride) * bytes.height, 0xAB), plain(fast);
        EXPECT_TRUE(pwio::SourceFrameToWorld(bytes, depth, fast.data(), stride));
        ImageToWorld(floats, depth, plain.data(), stride);
        EXPECT_TRUE(fast == plain) << depth << "-bit";
    }
}

// The renderer leaves its layer world unfilled and counts on the conversion to say when it
// could not write every pixel: short bytes, an Image of another size, an unknown depth.
TEST(SourceFrameToWorld, RefusesWhatCannotCoverTheWorld) {
    pwio::SourceFrame shortBytes;
    shortBytes.width = 5;
    shortBytes.height = 3;
    shortBytes.rgba8.assign(5 * 3 * 4 - 1, 255);
    pwio::SourceFrame smallImage;
    smallImage.width = 5;
    smallImage.height = 3;
    smallImage.image.width = 5;
    smallImage.image.height = 2;
    smallImage.image.rgba.assign(5 * 3 * 4, 1.0f);
    pwio::SourceFrame whole = shortBytes;
    whole.rgba8.push_back(255);
    std::vector<uint8_t> world(3 * 5 * 16, 0xAB);
    const std::vector<uint8_t> untouched = world;
    EXPECT_FALSE(pwio::SourceFrameToWorld(shortBytes, 8, world.data(), 5 * 16));
    EXPECT_FALSE(pwio::SourceFrameToWorld(smallImage, 8, world.data(), 5 * 16));
    EXPECT_FALSE(pwio::SourceFrameToWorld(whole, 12, world.data(), 5 * 16));
    EXPECT_TRUE(world == untouched) << "a refused frame writes nothing";
    EXPECT_TRUE(pwio::SourceFrameToWorld(whole, 32, world.data(), 5 * 16));
    smallImage.image.height = 3;
    EXPECT_TRUE(pwio::SourceFrameToWorld(smallImage, 8, world.data(), 5 * 16));
}
