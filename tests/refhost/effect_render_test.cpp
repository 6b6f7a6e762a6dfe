// The effect's render commands end to end through the host: which suite each depth uses,
// every failure path checking in what it checked out, and the held-back input time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "host.h"
#include "test_support.h"

namespace {

using refhost::Callback;
using refhost::CommandReport;
using refhost::Event;
using refhost::FaultPlan;
using refhost::Host;
using refhost::RenderPath;
using refhost::RenderRequest;
using refhost::RenderResult;

// Width and height differ, so a rectangle or progress total built from the wrong one fails. A full
// frame is 24 * 18 = 432 pixels.
constexpr int kWidth = 24;
constexpr int kHeight = 18;
// Frame n falls at n * 1001 in units of 1/30000 second, so frame 6 is at 6006. The posterize test
// computes its expected times this way.
const refhost::TimeModel kNtsc{30000, 1001};

RenderRequest Request(RenderPath path, int depth, long long frame = 0) {
    RenderRequest r;
    r.path = path;
    r.depth = depth;
    r.frame = frame;
    r.time = kNtsc;
    r.width = kWidth;
    r.height = kHeight;
    // Red grows with x and green with y, each from 0 to just under 1, so a pixel's colour tells
    // where in the layer it came from.
    r.layer = refhost_test::DrawLayer([](int x, int y, A_long time) {
        return refhost_test::Colour{float(x) / kWidth, float(y) / kHeight, float(time % 7) / 7.0f, 1.0f};
    });
    return r;
}

// Keeps the order of the events, which lets tests check the sequence of checkouts and check-ins
// and not just their number.
std::vector<A_long> Indices(const std::vector<Event>& events) {
    std::vector<A_long> out;
    for (const Event& e : events) out.push_back(e.index);
    return out;
}

// Both ends are included: Range(1, 19) holds 19 indices. It is empty when first is greater than
// last.
std::vector<A_long> Range(A_long first, A_long last) {
    std::vector<A_long> out;
    for (A_long i = first; i <= last; ++i) out.push_back(i);
    return out;
}

// The version asked for with each suite acquired, by name.
A_long AcquiredVersion(const CommandReport& r, const std::string& suite) {
    // Takes the first successful acquisition. A refused one has a nonzero result and is skipped,
    // so a suite that was asked for but not granted also gives -1.
    for (const Event& e : r.events) {
        if (e.kind == refhost::EventKind::kSuiteAcquire && e.suite == suite && e.result == 0)
            return e.version;
    }
    return -1;
}

// Shares one loaded host among the renders of a test. Faults and parameter values set on it stay
// in force for later renders, so a test that needs different ones must set them again.
class EffectRender : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.Load(refhost_test::EffectOptions(4), error)) << error;
    }
    // Goes through the report of each command, so a smart render has its pre-render checked as
    // well as the render itself.
    void ExpectClean(const RenderResult& r) {
        for (const CommandReport& c : r.reports) {
            EXPECT_TRUE(c.violations.empty()) << c.violations.front();
        }
    }
    Host host;
};

TEST_F(EffectRender, EachDepthIteratesWithItsOwnSuite) {
    struct Case {
        RenderPath path;
        int depth;
        const char* suite;
        A_long version;
    };
    // 32-bit appears on the smart path alone, while 8 and 16 bits are run on both paths and must
    // use the same suite on each.
    const Case cases[] = {
        {RenderPath::kClassic, 8, "PF Iterate8 Suite", 1},
        {RenderPath::kClassic, 16, "PF iterate16 Suite", 1},
        {RenderPath::kSmart, 8, "PF Iterate8 Suite", 1},
        {RenderPath::kSmart, 16, "PF iterate16 Suite", 1},
        {RenderPath::kSmart, 32, "PF iterateFloat Suite", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.suite) + (c.path == RenderPath::kSmart ? " smart" : " classic"));
        const RenderResult r = host.Render(Request(c.path, c.depth));
        ASSERT_TRUE(r.ok()) << r.error;
        ExpectClean(r);
        // The last report is the render command. On the smart path the pre-render's report comes
        // before it.
        const CommandReport& render = r.reports.back();
        std::vector<std::string> expected = {c.suite};
        // The order matters in this comparison: the smart path acquires the world suite first,
        // before it picks the iteration suite for the depth.
        if (c.path == RenderPath::kSmart) expected.insert(expected.begin(), "PF World Suite");
        EXPECT_EQ(render.AcquiredSuites(), expected);
        EXPECT_EQ(AcquiredVersion(render, c.suite), c.version);
        EXPECT_EQ(render.pixelCalls, kWidth * kHeight);
        // One iterate call has to cover the whole frame, with progress running from 0 to the 18
        // rows, and the pixel function runs once for each of the 432 pixels.
        ASSERT_EQ(render.Of(Callback::kIterate).size(), 1u);
        EXPECT_EQ(render.Of(Callback::kIterate)[0].progressBase, 0);
        EXPECT_EQ(render.Of(Callback::kIterate)[0].progressFinal, kHeight);
        if (c.path == RenderPath::kSmart) {
            // A smart render fetches its own values, parameters 1 to 59, and then the layer. The
            // classic branch below expects a checkout of parameter 0 and nothing else.
            EXPECT_EQ(Indices(render.Of(Callback::kCheckoutParam)).size(), 60u) << "59 values and the layer";
            const PF_LRect& rect = r.preRender.result_rect;
            EXPECT_EQ(rect.left, 0);
            EXPECT_EQ(rect.top, 0);
            EXPECT_EQ(rect.right, kWidth);
            EXPECT_EQ(rect.bottom, kHeight);
            EXPECT_EQ(r.preRender.flags, 0);
            // The pre-render hands nothing on to the smart render, so there is no data for either
            // side to free.
            EXPECT_EQ(r.preRender.pre_render_data, nullptr);
        } else {
            EXPECT_EQ(Indices(render.Of(Callback::kCheckoutParam)), std::vector<A_long>{0});
        }
    }
}

TEST_F(EffectRender, PreRenderFailingAtPosterizeChecksNothingIn) {
    // The first parameter checkout of the pre-render is number 9. A checkout that failed gives the
    // effect nothing to hold, so no check-in may follow it.
    host.SetFaults(FaultPlan().Fail(Callback::kCheckoutParam, 1, 555));
    const RenderResult r = host.Render(Request(RenderPath::kSmart, 8));
    ASSERT_EQ(r.reports.size(), 1u) << "no smart render after a failed pre-render";
    const CommandReport& pre = r.reports[0];
    EXPECT_EQ(pre.result, 555);
    EXPECT_EQ(Indices(pre.Of(Callback::kCheckoutParam)), std::vector<A_long>{9});
    EXPECT_EQ(pre.Calls(Callback::kCheckinParam), 0);
    EXPECT_EQ(pre.Calls(Callback::kCheckoutLayer), 0);
    ExpectClean(r);
}

TEST_F(EffectRender, PreRenderFailingAtTheLayerChecksInBothValues) {
    // By the time the layer is asked for, the pre-render holds parameters 9 and 51. It must give
    // back both, and the expected order is the reverse of the checkouts.
    host.SetFaults(FaultPlan().Fail(Callback::kCheckoutLayer, 1, 556));
    const RenderResult r = host.Render(Request(RenderPath::kSmart, 16));
    ASSERT_EQ(r.reports.size(), 1u);
    const CommandReport& pre = r.reports[0];
    EXPECT_EQ(pre.result, 556);
    EXPECT_EQ(Indices(pre.Of(Callback::kCheckoutParam)), (std::vector<A_long>{9, 51}));
    EXPECT_EQ(Indices(pre.Of(Callback::kCheckinParam)), (std::vector<A_long>{51, 9}));
    // A zeroed output stands for one the effect did not write: on failure neither rectangle may be
    // filled in.
    const PF_PreRenderOutput untouched{};
    EXPECT_EQ(std::memcmp(&r.preRender.result_rect, &untouched.result_rect, sizeof(PF_LRect)), 0);
    EXPECT_EQ(std::memcmp(&r.preRender.max_result_rect, &untouched.max_result_rect, sizeof(PF_LRect)), 0);
    ExpectClean(r);
}

TEST_F(EffectRender, SmartRenderFailingAtParameter20ChecksInTheFirst19) {
    // The pre-render has already checked out two values, yet the failure is expected at index 20
    // and not 18, so the fault's count starts again with each command.
    host.SetFaults(FaultPlan().Fail(Callback::kCheckoutParam, 20, 557));
    const RenderResult r = host.Render(Request(RenderPath::kSmart, 8));
    ASSERT_EQ(r.reports.size(), 2u);
    const CommandReport& render = r.reports[1];
    EXPECT_EQ(render.result, 557);
    EXPECT_EQ(Indices(render.Of(Callback::kCheckoutParam)), Range(1, 20)) << "the layer is never checked out";
    // Here the check-ins run forward from 1 to 19, unlike the reverse order in the pre-render. The
    // index that failed is left out.
    EXPECT_EQ(Indices(render.Of(Callback::kCheckinParam)), Range(1, 19));
    EXPECT_EQ(render.Calls(Callback::kIterate), 0);
    // The world suite is acquired before the parameters, and the iteration suite only after them,
    // so a failure in between leaves one suite to account for.
    EXPECT_EQ(render.AcquiredSuites(), std::vector<std::string>{"PF World Suite"});
    ExpectClean(r);
}

TEST_F(EffectRender, SmartRenderWithoutAnOutputWorldDoesNothing) {
    FaultPlan plan;
    // The output checkout succeeds but yields no world. The effect must treat that as nothing to
    // do and return success, not an error.
    plan.noOutputWorld = true;
    host.SetFaults(plan);
    const RenderResult r = host.Render(Request(RenderPath::kSmart, 32));
    ASSERT_TRUE(r.ok()) << r.error;
    const CommandReport& render = r.reports.back();
    EXPECT_EQ(render.Calls(Callback::kCheckoutOutput), 1);
    EXPECT_TRUE(render.events.size() == 1) << "nothing after the output checkout, no suite acquired";
}

TEST_F(EffectRender, MissingWorldSuiteShowsTheMessage) {
    host.SetFaults(FaultPlan().Refuse("PF World Suite"));
    const RenderResult r = host.Render(Request(RenderPath::kSmart, 16));
    const CommandReport& render = r.reports.back();
    EXPECT_EQ(render.result, A_Err_MISSING_SUITE);
    EXPECT_NE(render.outData.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
    EXPECT_STREQ(render.outData.return_msg, "Not able to acquire AEFX Suite.");
    // The suite is asked for before any parameter, so this failure leaves nothing to check in.
    EXPECT_EQ(render.Calls(Callback::kCheckoutParam), 0);
    EXPECT_NE(r.error.find("Not able to acquire AEFX Suite."), std::string::npos) << r.error;
    ExpectClean(r);
}

// A refused iteration suite gives PF_Err_BAD_CALLBACK_PARAM, whereas a refused world suite gives
// A_Err_MISSING_SUITE and a message. Whatever was checked out by then must still go back.
TEST_F(EffectRender, MissingIterationSuiteChecksEverythingIn) {
    struct Case {
        RenderPath path;
        int depth;
        const char* suite;
    };
    const Case cases[] = {
        {RenderPath::kClassic, 8, "PF Iterate8 Suite"},
        {RenderPath::kClassic, 16, "PF iterate16 Suite"},
        {RenderPath::kSmart, 8, "PF Iterate8 Suite"},
        {RenderPath::kSmart, 32, "PF iterateFloat Suite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suite);
        host.SetFaults(FaultPlan().Refuse(c.suite));
        const RenderResult r = host.Render(Request(c.path, c.depth));
        const CommandReport& render = r.reports.back();
        EXPECT_EQ(render.result, PF_Err_BAD_CALLBACK_PARAM);
        // Comparing the two counts works for both paths, although the classic one checks out far
        // fewer parameters than the smart one.
        EXPECT_EQ(render.Calls(Callback::kCheckinParam), render.Calls(Callback::kCheckoutParam));
        EXPECT_EQ(render.pixelCalls, 0);
        ExpectClean(r);
    }
}

TEST_F(EffectRender, InterruptedIterationChecksEverythingIn) {
    FaultPlan plan;
    plan.abortIterationAfterRows = 2;
    host.SetFaults(plan);
    for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart}) {
        const RenderResult r = host.Render(Request(path, 16));
        const CommandReport& render = r.reports.back();
        EXPECT_EQ(render.result, refhost::kErrInterruptCancel);
        // Two rows of 24 pixels make 48 calls. The host's cancel code must come back from the
        // effect unchanged, after its clean-up.
        EXPECT_EQ(render.pixelCalls, 2 * kWidth);
        EXPECT_EQ(render.Calls(Callback::kCheckinParam), render.Calls(Callback::kCheckoutParam));
        ExpectClean(r);
    }
    // This plan does not stop after some rows: the iterate call itself returns the error, and the
    // effect has to pass 4321 on.
    host.SetFaults(FaultPlan().Fail(Callback::kIterate, 1, 4321));
    const RenderResult r = host.Render(Request(RenderPath::kSmart, 8));
    EXPECT_EQ(r.effectError, 4321);
    ExpectClean(r);
}

TEST_F(EffectRender, FailedClassicLayerCheckoutLeavesTheOutputAlone) {
    // On the classic path the first parameter checkout is the layer. It comes before any suite is
    // acquired, so the failure must leave no suite, no check-in and no pixel behind.
    host.SetFaults(FaultPlan().Fail(Callback::kCheckoutParam, 1, 558));
    RenderRequest req = Request(RenderPath::kClassic, 8);
    req.outputFill = 0x3C;
    const RenderResult r = host.Render(req);
    const CommandReport& render = r.reports.back();
    EXPECT_EQ(render.result, 558);
    EXPECT_EQ(render.Calls(Callback::kIterate), 0);
    EXPECT_EQ(render.Calls(Callback::kCheckinParam), 0);
    EXPECT_TRUE(render.AcquiredSuites().empty());
    int changed = 0;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = r.output->Row(y);
        // Looks at the visible part of each row, 24 pixels of 4 bytes or 96 bytes, and leaves out
        // any padding after it.
        changed += int(std::count_if(row, row + kWidth * 4, [](uint8_t b) { return b != 0x3C; }));
    }
    EXPECT_EQ(changed, 0);
    ExpectClean(r);
}

// The times at which a render fetched the layer: the pre-render's checkout_layer and every
// checkout of parameter 0.
std::vector<A_long> LayerTimes(const RenderResult& r) {
    std::vector<A_long> out;
    for (const CommandReport& c : r.reports) {
        for (const Event& e : c.Of(Callback::kCheckoutLayer)) out.push_back(e.time);
        for (const Event& e : c.Of(Callback::kCheckoutParam)) {
            if (e.index == 0) out.push_back(e.time);
        }
    }
    return out;
}

TEST_F(EffectRender, PosterizeHoldsTheInputFrame) {
    // Defaults: Posterize on, Global Posterize 6.
    for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart}) {
        const size_t fetches = path == RenderPath::kSmart ? 2 : 1;
        for (long long frame = 0; frame <= 7; ++frame) {
            const RenderResult r = host.Render(Request(path, 8, frame));
            ASSERT_TRUE(r.ok()) << r.error;
            // With a posterize of 6, frames 0 to 5 read the input at time 0, and frames 6 and 7
            // read it at 6 * 1001 = 6006.
            const A_long held = A_long(frame < 6 ? 0 : 6 * kNtsc.timeStep);
            EXPECT_EQ(LayerTimes(r), std::vector<A_long>(fetches, held)) << "frame " << frame;
            for (const Event& e : r.reports.back().Of(Callback::kCheckoutParam)) {
                // Holding applies to the layer alone. At frame 5 the layer is read at time 0 while
                // the other parameters are read at 5005, so animated controls keep moving.
                if (e.index != 0) {
                    EXPECT_EQ(e.time, A_long(frame * kNtsc.timeStep)) << "values at the current time";
                }
                EXPECT_EQ(e.timeStep, kNtsc.timeStep);
                EXPECT_EQ(e.timeScale, kNtsc.timeScale);
            }
        }
    }
    std::string error;
    // With Posterize off the layer follows the current frame, so frame 5 reads it at 5005 in both
    // the pre-render and the render.
    ASSERT_TRUE(host.SetParam("Posterize", "off", error)) << error;
    for (long long frame : {1, 5, 7}) {
        const RenderResult r = host.Render(Request(RenderPath::kSmart, 8, frame));
        EXPECT_EQ(LayerTimes(r), std::vector<A_long>(2, A_long(frame * kNtsc.timeStep))) << "frame " << frame;
    }
    ASSERT_TRUE(host.SetParam("Posterize", "on", error));
    ASSERT_TRUE(host.SetParam("Global Posterize", "4", error));
    const RenderResult r = host.Render(Request(RenderPath::kClassic, 16, 11));
    // Frame 11 with a posterize of 4 rounds down to frame 8, so the layer is fetched at 8 * 1001 =
    // 8008.
    EXPECT_EQ(LayerTimes(r), std::vector<A_long>{A_long(8 * kNtsc.timeStep)});
}

// The rows of a world, top row first, without their padding.
std::vector<uint8_t> Pixels(const RenderResult& r) {
    std::vector<uint8_t> out;
    for (int y = 0; y < r.output->Height(); ++y) {
        const uint8_t* row = r.output->Row(y);
        // Copies the pixel bytes of a row, 24 * 4 = 96 at 8 bits, and skips the padding, whose
        // content may differ between two otherwise equal worlds.
        out.insert(out.end(), row, row + r.output->Width() * refhost::PixelBytes(r.output->Depth()));
    }
    return out;
}

TEST(EffectWorlds, BottomUpWorldsRenderTheSamePixels) {
    // Worlds stored last row first have a negative rowbytes; the effect must address rows
    // only through it.
    for (int depth : {8, 16, 32}) {
        std::vector<uint8_t> pixels[2];
        for (bool bottomUp : {false, true}) {
            refhost::HostOptions options = refhost_test::EffectOptions(3);
            options.bottomUpWorlds = bottomUp;
            Host host;
            std::string error;
            ASSERT_TRUE(host.Load(options, error)) << error;
            const RenderResult r =
                host.Render(Request(depth == 32 ? RenderPath::kSmart : RenderPath::kClassic, depth, 9));
            ASSERT_TRUE(r.ok()) << r.error;
            // Confirms that the option took effect. Without this the test could compare two
            // top-down worlds and pass for nothing.
            ASSERT_EQ(r.output->RowBytes() < 0, bottomUp);
            // The bool serves as the index: 0 holds the top-down pixels and 1 the bottom-up ones.
            pixels[bottomUp] = Pixels(r);
        }
        EXPECT_EQ(pixels[0], pixels[1]) << depth << "-bit";
    }
}

TEST_F(EffectRender, FramesRenderedAtOnceMatchFramesRenderedAlone) {
    constexpr int kFrames = 12;
    std::vector<std::vector<uint8_t>> alone(kFrames), together(kFrames);
    const auto pixels = Pixels;
    // Renders the reference frames one at a time on the same host, before any thread starts. Using
    // f * 2 spreads the twelve renders over frames 0 to 22, which crosses several posterize steps.
    for (int f = 0; f < kFrames; ++f) {
        const RenderResult r =
            host.Render(Request(f % 2 ? RenderPath::kSmart : RenderPath::kClassic, 16, f * 2));
        ASSERT_TRUE(r.ok()) << r.error;
        alone[size_t(f)] = pixels(r);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Thread t takes every fourth index, so thread 1 renders 1, 5 and 9. The vectors
            // already have their full size and no two threads write the same slot, so no lock is
            // needed. As 4 is even, threads 0 and 2 stay on the classic path and 1 and 3 on the
            // smart one.
            for (int f = t; f < kFrames; f += 4) {
                const RenderResult r =
                    host.Render(Request(f % 2 ? RenderPath::kSmart : RenderPath::kClassic, 16, f * 2));
                // An ASSERT here would leave just the lambda. A failed render instead keeps its
                // slot empty, which the comparison after the join reports.
                if (r.ok()) together[size_t(f)] = pixels(r);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int f = 0; f < kFrames; ++f) EXPECT_EQ(alone[size_t(f)], together[size_t(f)]) << "frame " << f * 2;
    EXPECT_TRUE(host.Violations().empty());
}

}  // namespace
