// "Posterize" holds the input layer of an earlier frame. A frei0r filter is handed only the
// current frame, so it keeps the input of each frame at which the effect takes the current
// input, and hands that copy out while later frames ask for it. With frames out of order
// the copy is not there, and the current input stands in.
#include <gtest/gtest.h>

#include "oracle.h"
#include "plugin.h"
#include "tool_runs.h"

namespace {

using frei0r_test::Instance;

constexpr int kW = 96;
constexpr int kH = 54;

// Global Posterize 3: frames 0-2 take the input of frame 0, 3-5 that of frame 3, 6-8 of 6.
const frei0r_test::Sets kSets = {
    {"Global Posterize", "3"}, {"Frame Hold", "1"}, {"Animation Mode", "OUT Only"}};

std::vector<uint8_t> Moving(long long n) {
    return frei0r_test::DemoFrameBytes(pwio::DemoKind::AlphaChannel, kW, kH, int(n));
}

void Configure(Instance& f) {
    f.SetText("Source Mode", "Alpha Channel");
    f.SetSlider("Global Posterize", 3);
    f.SetSlider("Frame Hold", 1);
    f.SetText("Animation Mode", "OUT Only");
}

frei0r_test::Sets WithAlpha() {
    frei0r_test::Sets s = kSets;
    s.push_back({"Source Mode", "Alpha Channel"});
    return s;
}

// As the renderer renders frame n: the effect gets the input of whichever frame it asks for.
std::vector<uint8_t> Held(long long n) {
    return frei0r_test::ReferenceFrame(WithAlpha(), "25", n, kW, kH, Moving);
}

// Frame n with the input of frame n whatever time the effect asks for.
std::vector<uint8_t> Current(long long n) {
    return frei0r_test::ReferenceFrame(WithAlpha(), "25", n, kW, kH, [n](long long) { return Moving(n); });
}

int Apart(const std::vector<uint8_t>& straight, const std::vector<uint8_t>& world) {
    return frei0r_test::ComparePremultiplied(straight.data(), world.data(), size_t(kW) * kH).maxDiff;
}

TEST(Frei0rPosterize, FramesInOrderGetTheHeldInput) {
    Instance f(kW, kH);
    Configure(f);
    for (long long n = 0; n < 8; ++n) {
        const std::vector<uint8_t> got = f.Update(double(n) / 25.0, Moving(n));
        EXPECT_EQ(Apart(got, Held(n)), 0) << "frame " << n;
        // Off a step boundary the held input makes another picture than the current one.
        if (n % 3 != 0) {
            EXPECT_GT(Apart(got, Current(n)), 0) << "frame " << n;
        }
    }
}

TEST(Frei0rPosterize, WithoutTheHeldInputTheCurrentOneStandsIn) {
    Instance f(kW, kH);
    Configure(f);
    const struct {
        long long frame;
        bool held;  // whether the held input of its step is there to be handed out
    } order[] = {{4, false}, {5, false}, {6, true}, {7, true}, {2, false}, {8, true}};
    testing::internal::CaptureStderr();
    for (const auto& s : order) {
        const std::vector<uint8_t> got = f.Update(double(s.frame) / 25.0, Moving(s.frame));
        EXPECT_EQ(Apart(got, s.held ? Held(s.frame) : Current(s.frame)), 0) << "frame " << s.frame;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    size_t notes = 0;
    for (size_t at = err.find("stands in"); at != std::string::npos; at = err.find("stands in", at + 1))
        ++notes;
    EXPECT_EQ(notes, 1u) << err;
}

TEST(Frei0rPosterize, PosterizeOffTakesEveryFramesOwnInput) {
    Instance f(kW, kH);
    Configure(f);
    f.SetDouble("Posterize", 0);
    frei0r_test::Sets sets = WithAlpha();
    sets.push_back({"Posterize", "off"});
    for (long long n : {0, 2, 1, 5}) {
        const auto want = frei0r_test::ReferenceFrame(sets, "25", n, kW, kH, Moving);
        EXPECT_EQ(Apart(f.Update(double(n) / 25.0, Moving(n)), want), 0) << "frame " << n;
    }
}

}  // namespace
