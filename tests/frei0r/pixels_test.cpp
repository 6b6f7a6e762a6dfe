// The filter's straight <-> premultiplied conversion against the renderer's own: every
// colour and alpha pair, so a frame handed in through frei0r becomes the same world the
// renderer makes from the same 8-bit picture, and a rendered world comes out as the
// renderer's 8-bit PNG would hold it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frame_pixels.h"
#include "io/frame_io.h"

namespace {

using refhost::HostWorld;

std::unique_ptr<HostWorld> Allocate(int w, int h) {
    std::string error;
    auto world = HostWorld::Allocate(w, h, 8, false, 0x55, error);
    EXPECT_TRUE(world) << error;
    return world;
}

// Pixel (x, y) of a 256 x 256 frame carries colour x and alpha y.
TEST(Frei0rPixels, StraightFramesBecomeTheRenderersWorlds) {
    const int n = 256;
    std::vector<uint8_t> rgba(size_t(n) * n * 4);
    pwio::Image img;
    img.width = img.height = n;
    img.rgba.resize(rgba.size());
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const size_t i = (size_t(y) * n + size_t(x)) * 4;
            const uint8_t c[4] = {uint8_t(x), uint8_t(255 - x), uint8_t(x ^ 0x5A), uint8_t(y)};
            for (int k = 0; k < 4; ++k) {
                rgba[i + size_t(k)] = c[k];
                img.rgba[i + size_t(k)] = float(c[k]) / 255.0f;  // as a PNG reads in
            }
        }
    }
    auto ours = Allocate(n, n);
    auto theirs = Allocate(n, n);
    pw_frei0r::StraightToWorld(rgba.data(), *ours);
    pwio::ImageToWorld(img, 8, theirs->Row(0), theirs->RowBytes());
    int mismatches = 0;
    for (int y = 0; y < n; ++y) {
        if (std::memcmp(ours->Row(y), theirs->Row(y), size_t(n) * 4) != 0) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0) << "rows whose premultiplied pixels differ from the renderer's";
}

// Every valid premultiplied pixel (colour at most alpha) out to straight colour, against
// the renderer's WorldToImage followed by its 8-bit PNG quantisation.
TEST(Frei0rPixels, WorldsComeOutAsTheRenderersPngs) {
    const int n = 256;
    auto world = Allocate(n, n);
    for (int a = 0; a < n; ++a) {
        for (int c = 0; c < n; ++c) {
            const uint8_t pc = uint8_t(c <= a ? c : a);
            *world->PixelAt<PF_Pixel8>(c, a) = PF_Pixel8{uint8_t(a), pc, uint8_t(pc / 2), uint8_t(a - pc)};
        }
    }
    std::vector<uint8_t> ours(size_t(n) * n * 4);
    pw_frei0r::WorldToStraight(*world, ours.data());
    const pwio::WorldView view{world->Row(0), long(world->RowBytes()), n, n, 8};
    const pwio::Image theirs = pwio::WorldToImage(view);
    long differing = 0;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const float v = theirs.rgba[i];
        const int q = int((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f + 0.5f);
        const int d = std::abs(q - int(ours[i]));
        if (d != 0) ++differing;
        worst = std::max(worst, d);
    }
    EXPECT_EQ(differing, 0) << "channels apart, by at most " << worst;
}

TEST(Frei0rPixels, PremultipliedValuesSurviveTheTripOutAndBack) {
    int broken = 0;
    for (int a = 0; a < 256; ++a) {
        for (int pc = 0; pc <= a; ++pc) {
            const uint8_t straight = pw_frei0r::Unpremultiply(uint8_t(pc), uint8_t(a));
            if (pw_frei0r::Premultiply(straight, uint8_t(a)) != pc) ++broken;
        }
    }
    EXPECT_EQ(broken, 0);
}

// frei0r rows are packed and the host's are padded: a narrow frame that is not a multiple
// of anything puts each row where it belongs.
TEST(Frei0rPixels, PackedRowsMeetPaddedRows) {
    const int w = 7, h = 3;
    std::vector<uint8_t> in(size_t(w) * h * 4);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i % 4 == 3 ? 255 : i);
    auto world = Allocate(w, h);
    ASSERT_GT(world->RowBytes(), w * 4);
    pw_frei0r::StraightToWorld(in.data(), *world);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &in[(size_t(y) * w + size_t(x)) * 4];
            const PF_Pixel8 p = *world->PixelAt<PF_Pixel8>(x, y);
            EXPECT_EQ((std::array<int, 4>{p.alpha, p.red, p.green, p.blue}),
                      (std::array<int, 4>{s[3], s[0], s[1], s[2]}))
                << "pixel " << x << "," << y;
        }
    }
    std::vector<uint8_t> out(in.size(), 0);
    pw_frei0r::WorldToStraight(*world, out.data());
    EXPECT_EQ(out, in);
}

}  // namespace
