/*
 * Checks that frame rates given as text become an exact scale and step, that malformed rates are
 * refused with a message, and that frames and times convert into each other.
 */
#include "time_model.h"

#include <gtest/gtest.h>

namespace {

using refhost::TimeModel;

TEST(TimeModel, RatesGiveExactScalesAndSteps) {
    struct Case {
        const char* text;
        A_u_long scale;
        A_long step;
    };
    // The rate is scale / step: 29.97 has to become 30000/1001, not 29970/1000, while 12.5 stays
    // 12500/1000.
    const Case cases[] = {
        {"24", 24000, 1000},     {"25", 25000, 1000},         {"30", 30000, 1000},
        {"50", 50000, 1000},     {"60", 60000, 1000},         {"29.97", 30000, 1001},
        {"23.976", 24000, 1001}, {"59.94", 60000, 1001},      {"30000/1001", 30000, 1001},
        {"12.5", 12500, 1000},   {"24000/1001", 24000, 1001},
    };
    for (const Case& c : cases) {
        TimeModel m;
        std::string error;
        ASSERT_TRUE(refhost::ParseFrameRate(c.text, m, error)) << c.text << ": " << error;
        EXPECT_EQ(m.timeScale, c.scale) << c.text;
        EXPECT_EQ(m.timeStep, c.step) << c.text;
    }
}

TEST(TimeModel, RefusesRatesThatAreNoRates) {
    for (const char* text :
         {"", "0", "-25", "abc", "25fps", "nan", "inf", "1e9", "30000/0", "1/2/3", "30.5/1"}) {
        TimeModel m;
        std::string error;
        EXPECT_FALSE(refhost::ParseFrameRate(text, m, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(TimeModel, FramesAndTimesConvertBothWays) {
    const TimeModel ntsc{30000, 1001};
    A_long t = 0;
    // Frame 6 starts at 6 * 1001 = 6006, so 6005 still belongs to frame 5.
    ASSERT_TRUE(refhost::TimeOfFrame(ntsc, 6, t));
    EXPECT_EQ(t, 6006);
    EXPECT_EQ(refhost::FrameAtTime(ntsc, 6006), 6);
    EXPECT_EQ(refhost::FrameAtTime(ntsc, 6005), 5);
    EXPECT_EQ(refhost::FrameAtTime(ntsc, -1), -1) << "floors towards minus infinity";
    // 3000000 * 1001 exceeds 2147483647. The next frame number, cut to 32 bits, would be 0 and
    // look valid.
    EXPECT_FALSE(refhost::TimeOfFrame(ntsc, 3000000, t)) << "beyond 32-bit time";
    EXPECT_FALSE(refhost::TimeOfFrame(ntsc, (long long)1 << 40, t));
    // A step of zero yields frame 0 instead of a division by zero.
    EXPECT_EQ(refhost::FrameAtTime(TimeModel{25, 0}, 1234), 0);
}

}  // namespace
