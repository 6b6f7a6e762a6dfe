// The tool's time to the host's frames: round(time x Frame Rate), checked by rendering the
// frame the host renders for that frame number; times that give no frame are counted.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "frame_clock.h"
#include "oracle.h"
#include "plugin.h"
#include "tool_runs.h"

namespace {

using frei0r_test::Instance;

constexpr int kW = 96;
constexpr int kH = 54;

// Every frame a different picture: the sequence steps each frame and the shake is not
// posterized; the input layer stays the same picture.
const frei0r_test::Sets kSets = {{"Posterize", "off"},
                                 {"Frame Hold", "1"},
                                 {"Animation Mode", "OUT Only"},
                                 {"Global Posterize", "1"},
                                 {"IN&OUT Posterize", "1"}};

std::vector<uint8_t> Still(long long) {
    return frei0r_test::DemoFrameBytes(pwio::DemoKind::Standard, kW, kH, 0);
}

void Configure(Instance& f, const char* frameRate) {
    f.SetDouble("Posterize", 0);
    f.SetSlider("Frame Hold", 1);
    f.SetText("Animation Mode", "OUT Only");
    f.SetSlider("Global Posterize", 1);
    f.SetSlider("IN&OUT Posterize", 1);
    f.SetText("Frame Rate", frameRate);
}

std::vector<uint8_t> Reference(const std::string& fps, long long frame) {
    return frei0r_test::ReferenceFrame(kSets, fps, frame, kW, kH, Still);
}

int Apart(const std::vector<uint8_t>& straight, const std::vector<uint8_t>& world) {
    return frei0r_test::ComparePremultiplied(straight.data(), world.data(), size_t(kW) * kH).maxDiff;
}

struct TimeCase {
    const char* fps;        // as the renderer takes it
    const char* frameRate;  // as the filter takes it
    double time;
    long long frame;
};

TEST(Frei0rTime, TheFrameIsTheTimeTimesTheRateRounded) {
    const TimeCase cases[] = {
        {"25", "25", 0.0, 0},
        {"25", "25", 0.12, 3},
        {"25", "25", 0.139, 3},
        {"25", "25", 0.141, 4},
        {"25", "25", 0.02, 1},  // half a frame rounds up
        {"24", "24", 0.5, 12},
        {"30", " 30 ", 2.0, 60},
        {"50", "50", 1.0, 50},
        {"30000/1001", "29.97", 10 * 1001 / 30000.0, 10},
        {"30000/1001", "30000/1001", 100 * 1001 / 30000.0, 100},
    };
    for (const TimeCase& c : cases) {
        Instance f(kW, kH);
        Configure(f, c.frameRate);
        const std::vector<uint8_t> got = f.Update(c.time, Still(0));
        EXPECT_EQ(Apart(got, Reference(c.fps, c.frame)), 0) << c.time << " s at " << c.fps;
        // The neighbours look different, so a frame off by one would show.
        EXPECT_GT(Apart(got, Reference(c.fps, c.frame + 1)), 0) << c.time << " s at " << c.fps;
        if (c.frame > 0) {
            EXPECT_GT(Apart(got, Reference(c.fps, c.frame - 1)), 0) << c.time << " s at " << c.fps;
        }
    }
}

TEST(Frei0rTime, TimesThatGiveNoFrameAreCountedOnInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // libavfilter hands a time made from an unset timestamp: -2^63 x 40.
    const double unset = -9223372036854775808.0 * 40.0;
    const struct {
        double time;
        long long frame;
    } steps[] = {{nan, 0}, {0.2, 5}, {nan, 6}, {inf, 7}, {unset, 8}, {1e300, 9}, {0.04, 1}, {-inf, 2}};
    Instance f(kW, kH);
    Configure(f, "25");
    testing::internal::CaptureStderr();
    for (const auto& s : steps) {
        const std::vector<uint8_t> got = f.Update(s.time, Still(0));
        EXPECT_EQ(Apart(got, Reference("25", s.frame)), 0) << "time " << s.time << ", frame " << s.frame;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("counted"), std::string::npos) << err;
}

TEST(Frei0rTime, ARefusedFrameRateKeepsTheOneBefore) {
    Instance f(kW, kH);
    Configure(f, "30");
    testing::internal::CaptureStderr();
    for (const char* bad :
         {"0", "-30", "5000", "nan", "thirty", "30/0", "", static_cast<const char*>(nullptr)})
        f.SetText("Frame Rate", bad);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.GetText("Frame Rate"), "30");
    EXPECT_EQ(Apart(f.Update(0.5, Still(0)), Reference("30", 15)), 0);
}

// libavfilter's frei0r filter hands milliseconds; the filter knows it by the library
// that calls it.
TEST(Frei0rTime, MillisecondsFromLibavfilter) {
    std::string avfilter;
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64",
                            "/usr/lib", "/usr/local/lib"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            if (e.path().filename().string().rfind("libavfilter.so.", 0) == 0) avfilter = e.path().string();
        }
        if (!avfilter.empty()) break;
    }
    if (avfilter.empty()) GTEST_SKIP() << "libavfilter is not installed";
    void* so = dlopen(avfilter.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so, nullptr) << dlerror();
    void* inside = dlsym(so, "avfilter_version");
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(pw_frei0r::UnitOfCaller(inside), pw_frei0r::TimeUnit::kMilliseconds) << avfilter;
    EXPECT_EQ(pw_frei0r::UnitOfCaller(reinterpret_cast<const void*>(&Still)), pw_frei0r::TimeUnit::kSeconds);
    EXPECT_EQ(pw_frei0r::UnitOfCaller(nullptr), pw_frei0r::TimeUnit::kSeconds);
    // Left loaded: what its dependencies allocate at load time would otherwise read as leaks.

    refhost::TimeModel ntsc;
    std::string error;
    ASSERT_TRUE(refhost::ParseFrameRate("30000/1001", ntsc, error));
    pw_frei0r::FrameClock clock;
    bool counted = true;
    EXPECT_EQ(clock.FrameFor(0.0, pw_frei0r::TimeUnit::kMilliseconds, ntsc, counted), 0);
    EXPECT_EQ(clock.FrameFor(7 * 1001 / 30.0, pw_frei0r::TimeUnit::kMilliseconds, ntsc, counted), 7);
    EXPECT_FALSE(counted);
    EXPECT_EQ(clock.FrameFor(33.0, pw_frei0r::TimeUnit::kMilliseconds, ntsc, counted), 1);
}

}  // namespace
