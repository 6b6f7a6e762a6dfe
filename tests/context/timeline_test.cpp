// The animation timeline: source-time posterizing and the frame state in every mode.
#include "context/timeline.h"

#include <gtest/gtest.h>

#include <climits>

#include "context_fixtures.h"

namespace {

struct PosterizeCase {
    const char* name;
    int time, step, enabled, globalPosterize;
    int expected;
};

// The last rows probe the ends of int. INT_MIN floored to a hold of six would be -2147483652,
// which does not fit; INT_MIN over -1 has a quotient one above INT_MAX; INT_MAX - 1 is a multiple
// of 6, so INT_MAX falls back by one.
const PosterizeCase kPosterizeCases[] = {
    {"off snaps down to the frame start", 250, 100, 0, 6, 200},
    {"on holds six frames, first hold", 599, 100, 1, 6, 0},
    {"on holds six frames, second hold", 600, 100, 1, 6, 600},
    {"on between holds", 1234, 100, 1, 6, 1200},
    {"on with Global Posterize 0 is every frame", 1234, 100, 1, 0, 1200},
    {"on with negative Global Posterize is every frame", 1234, 100, 1, -4, 1200},
    {"zero step returns the time unchanged", 123, 0, 1, 6, 123},
    {"negative time floors downwards", -1, 1, 1, 6, -6},
    {"negative time, posterize off", -150, 100, 0, 6, -200},
    {"exact frame start stays", 700, 100, 0, 6, 700},
    // Flooring below INT_MIN would overflow an int product; the result saturates instead.
    {"lowest time held downwards saturates", INT_MIN, 1, 1, 6, INT_MIN},
    {"lowest time over a negative step", INT_MIN, -1, 0, 6, INT_MIN},
    {"highest time", INT_MAX, 1, 1, 6, INT_MAX - 1},
};

// With posterize on, the expected time is the frame index floored to a multiple of the hold, times
// the step: 1234 / 100 is frame 12, already a multiple of 6, so 1200, while 599 lies in frame 5
// and falls to 0. Flooring rather than truncating sends -1 to -6 and not to 0.
TEST(PosterizeSourceTime, Table) {
    for (const PosterizeCase& c : kPosterizeCases) {
        EXPECT_EQ(PosterizeSourceTime(c.time, c.step, c.enabled, c.globalPosterize), c.expected) << c.name;
    }
}

struct FrameCase {
    const char* name;
    int mode, style, hold;
    float unfold;
    int time, step;
    int frameNumber, sequenceFrame;
    // Expected as 1 - sequenceFrame / n in the IN modes, sequenceFrame / n in OUT Only and 1 in
    // Off, n being the last index. Index 1 of 7 is therefore 6/7 on the way in but would be 1/7 in
    // OUT Only.
    float progress;
};

// Larger than 1 so that a row can place a time inside a frame, as 5 * kStep + 99 does for frame 5.
constexpr int kStep = 100;

// With n the last index and s = floor(frame / hold), the expected index is max(0, n - s) for IN
// Only, min(n, s) for OUT Only, and |n - s| for IN&OUT, where s restarts after 2n steps. Frame 20
// at hold 3 gives s = 6, so IN Only is at 7 - 6 = 1. At hold 1, frame 13 of IN&OUT gives |7 - 13|
// = 6 and frame 14 starts over at 7.
const FrameCase kFrameCases[] = {
    // Defaults: Paper Unfold, IN Only, Frame Hold 3.
    {"defaults frame 0", kAnimInOnly, 1, 3, 7, 0, kStep, 0, 7, 0.0f},
    {"defaults frame 2", kAnimInOnly, 1, 3, 7, 2 * kStep, kStep, 2, 7, 0.0f},
    {"defaults frame 3", kAnimInOnly, 1, 3, 7, 3 * kStep, kStep, 3, 6, 1.0f / 7.0f},
    {"defaults frame 5 mid-frame", kAnimInOnly, 1, 3, 7, 5 * kStep + 99, kStep, 5, 6, 1.0f / 7.0f},
    {"defaults frame 20", kAnimInOnly, 1, 3, 7, 20 * kStep, kStep, 20, 1, 6.0f / 7.0f},
    {"defaults frame 21", kAnimInOnly, 1, 3, 7, 21 * kStep, kStep, 21, 0, 1.0f},
    {"defaults long after", kAnimInOnly, 1, 3, 7, 5000 * kStep, kStep, 5000, 0, 1.0f},
    // IN&OUT, Paper Unfold, Frame Hold 1, across one cycle and into the next.
    {"in&out frame 0", kAnimInOut, 1, 1, 7, 0, kStep, 0, 7, 0.0f},
    {"in&out frame 3", kAnimInOut, 1, 1, 7, 3 * kStep, kStep, 3, 4, 3.0f / 7.0f},
    {"in&out frame 7 tie", kAnimInOut, 1, 1, 7, 7 * kStep, kStep, 7, 0, 1.0f},
    {"in&out frame 8", kAnimInOut, 1, 1, 7, 8 * kStep, kStep, 8, 1, 6.0f / 7.0f},
    {"in&out frame 13", kAnimInOut, 1, 1, 7, 13 * kStep, kStep, 13, 6, 1.0f / 7.0f},
    {"in&out frame 14 restarts", kAnimInOut, 1, 1, 7, 14 * kStep, kStep, 14, 7, 0.0f},
    {"in&out frame 15", kAnimInOut, 1, 1, 7, 15 * kStep, kStep, 15, 6, 1.0f / 7.0f},
    {"in&out second sequence half cycle", kAnimInOut, 2, 3, 7, 39 * kStep, kStep, 39, 0, 1.0f},
    {"in&out second sequence full cycle", kAnimInOut, 2, 3, 7, 78 * kStep, kStep, 78, 13, 0.0f},
    // OUT Only rises and stays.
    {"out frame 0", kAnimOutOnly, 1, 1, 7, 0, kStep, 0, 0, 0.0f},
    {"out frame 7", kAnimOutOnly, 1, 1, 7, 7 * kStep, kStep, 7, 7, 1.0f},
    {"out long after", kAnimOutOnly, 1, 1, 7, 90 * kStep, kStep, 90, 7, 1.0f},
    {"out second sequence", kAnimOutOnly, 2, 2, 7, 10 * kStep, kStep, 10, 5, 5.0f / 13.0f},
    // Off: Unfold Amount picks the frame, time has no effect.
    {"off 13 paper unfold", kAnimOff, 1, 3, 13, 40 * kStep, kStep, 40, 7, 1.0f},
    {"off 13 explode blocks", kAnimOff, 3, 3, 13, 0, kStep, 0, 7, 1.0f},
    {"off 13 paper unfold 2", kAnimOff, 2, 3, 13, 0, kStep, 0, 13, 1.0f},
    {"off 0 paper unfold", kAnimOff, 1, 3, 0, 9 * kStep, kStep, 9, 0, 1.0f},
    {"off 0 paper unfold 2", kAnimOff, 2, 3, 0, 0, kStep, 0, 0, 1.0f},
    {"off 0 explode blocks", kAnimOff, 3, 3, 0, 0, kStep, 0, 0, 1.0f},
    {"off 5 paper unfold 2", kAnimOff, 2, 3, 5, 0, kStep, 0, 5, 1.0f},
    {"off negative", kAnimOff, 1, 3, -3, 0, kStep, 0, 0, 1.0f},
    // Time step 0, negative time, Frame Hold 0 or below, unknown mode.
    {"zero time step", kAnimInOnly, 1, 3, 7, 12345, 0, 0, 7, 0.0f},
    {"negative time", kAnimInOnly, 1, 1, 7, -5 * kStep, kStep, 0, 7, 0.0f},
    {"lowest time over a negative step", kAnimInOnly, 1, 1, 7, INT_MIN, -1, INT_MAX, 0, 1.0f},
    {"frame hold 0", kAnimInOnly, 1, 0, 7, 3 * kStep, kStep, 3, 4, 3.0f / 7.0f},
    {"frame hold negative", kAnimInOnly, 1, -2, 7, 3 * kStep, kStep, 3, 4, 3.0f / 7.0f},
    {"unknown mode behaves as IN Only", 9, 1, 1, 7, 2 * kStep, kStep, 2, 5, 2.0f / 7.0f},
    {"unknown style uses eight frames", kAnimInOnly, 0, 1, 7, 20 * kStep, kStep, 20, 0, 1.0f},
};

TEST(ComputeFrameState, Table) {
    for (const FrameCase& c : kFrameCases) {
        PleatwiseInfo info = DefaultInfo();
        info.animationMode = c.mode;
        info.assembleStyle = c.style;
        info.frameHold = c.hold;
        info.unfoldAmount = c.unfold;
        info.currentTime = c.time;
        info.timeStep = c.step;
        const FrameState s = ComputeFrameState(info);
        // Negative time is clamped to frame 0 here, while PosterizeSourceTime floors it below
        // zero. A zero step also gives 0, and INT_MIN over -1 saturates at INT_MAX instead of
        // overflowing.
        EXPECT_EQ(s.frameNumber, c.frameNumber) << c.name;
        EXPECT_EQ(s.sequenceFrame, c.sequenceFrame) << c.name;
        // Sevenths and thirteenths have no exact float form, so 1 - 6/7 and 1/7 may differ in the
        // last bits; hence the tolerance.
        EXPECT_FLOAT_EQ(s.progress, c.progress) << c.name;
    }
}

TEST(ComputeFrameState, IndexAndProgressStayInRangeForAnyTime) {
    for (const int mode : {kAnimInOut, kAnimInOnly, kAnimOutOnly, kAnimOff}) {
        for (const int style : {1, 2, 3}) {
            for (const int hold : {1, 3, 12}) {
                PleatwiseInfo info = DefaultInfo();
                info.animationMode = mode;
                info.assembleStyle = style;
                info.frameHold = hold;
                const int n = LastSequenceFrame(style);
                // One run through the sequence takes n * hold frames and an IN&OUT cycle takes two
                // runs, so the sweep covers two full cycles and the start of a third: 84 frames
                // and a few more for n = 7 and hold = 3. Starting at -3 adds negative times.
                for (int frame = -3; frame < 4 * n * hold + 5; ++frame) {
                    info.currentTime = frame * 1001;
                    info.timeStep = 1001;
                    const FrameState s = ComputeFrameState(info);
                    ASSERT_GE(s.sequenceFrame, 0);
                    ASSERT_LE(s.sequenceFrame, n);
                    ASSERT_GE(s.progress, 0.0f);
                    ASSERT_LE(s.progress, 1.0f);
                    ASSERT_GE(s.frameNumber, 0);
                }
            }
        }
    }
}

// The result is the last index, not the count: 7 stands for eight frames and 13 for fourteen.
// Unknown styles such as 0 and 42 fall back to the short sequence.
TEST(LastSequenceFrame, OnlyPaperUnfold2UsesTheLongSequence) {
    EXPECT_EQ(LastSequenceFrame(kAssemblePaperUnfold), 7);
    EXPECT_EQ(LastSequenceFrame(kAssemblePaperUnfold2), 13);
    EXPECT_EQ(LastSequenceFrame(kAssembleExplodeBlocks), 7);
    EXPECT_EQ(LastSequenceFrame(0), 7);
    EXPECT_EQ(LastSequenceFrame(42), 7);
}

}  // namespace
