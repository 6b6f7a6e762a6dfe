// The render commands' conversation with the host: what is checked out when, which suite
// renders which depth, and that everything is checked in and released on every way out.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/entry.h"
#include "host/params_table.h"
#include "shared/test_host.h"
#include "shared/test_world.h"

namespace {

using Log = std::vector<std::string>;
using test_support::TestHost;
using test_support::TestWorld;

// Time units per frame, so frame 7 is time 700 and appears in the log as @700.
constexpr A_long kStep = 100;

std::string At(const char* what, int index, A_long time) {
    return TestHost::At(what, index, time);
}

// Each test sets up the host, runs one command through EffectMain by Classic, PreRender or Smart,
// and compares the host's log with a list built by the helpers below. MakeWorlds must come before
// Classic, which reads both worlds.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every control at its default; parameter 0 gets the layer world.
        host.values.resize(kParamCount);
        // Parameter 0 has no table entry to fill it, so it is cleared by hand.
        std::memset(&host.values[0], 0, sizeof host.values[0]);
        for (int i = 1; i < kParamCount; ++i) FillParamDef(g_param_table[i - 1], &host.values[size_t(i)]);
        // Eight different numbers, so a swapped field or rectangle shows up.
        host.layerResult = PF_CheckoutResult{{1, 2, 3, 4}, {5, 6, 7, 8}};
        in = host.InData();
        // These go in after InData has supplied the structure, which would otherwise overwrite
        // them.
        in.time_step = kStep;
        in.time_scale = 2400;
        std::memset(&out, 0, sizeof out);
        // Posterize on, Global Posterize 6: frame 7 fetches its input at frame 6.
        in.current_time = 7 * kStep;
    }
    void TearDown() override {
        // Runs after each test, so the failure paths are checked for leaked records without
        // repeating it. The front() call below is evaluated only when its check fails, and then
        // the list has an entry.
        EXPECT_TRUE(host.checkedOut.empty()) << host.checkedOut.size() << " records left checked out";
        EXPECT_TRUE(host.violations.empty()) << host.violations.front();
    }

    // A 3 x 2 input layer whose every byte is 0x40 and an output whose every byte is 0xCD,
    // at one depth; the world flags as given, since the smart commands go by pixel format.
    void MakeWorlds(int depth, A_long worldFlags) {
        // Assigning a new world destroys the previous one, so the host's two pointers are set
        // again at the end of this function.
        input = std::make_unique<TestWorld>(kWidth, kHeight, depth);
        output = std::make_unique<TestWorld>(kWidth, kHeight, depth);
        // The two fills differ, so output pixels that a command did not write can be recognised.
        input->FillPixels(0x40);
        output->FillPixels(0xCD);
        input->Def()->world_flags = output->Def()->world_flags = worldFlags;
        host.layer = input->Def();
        host.output = output->Def();
    }

    // The classic command with the host's own parameter list (the host's values).
    PF_Err Classic() {
        // The command gets pointers to the host's own values, so a test changes a control by
        // writing to host.values.
        for (int i = 0; i < kParamCount; ++i) params[i] = &host.values[size_t(i)];
        host.values[0].u.ld = *input->Def();
        return EffectMain(PF_Cmd_RENDER, &in, &out, params, output->Def(), nullptr);
    }
    PF_Err PreRender() {
        // This request differs from both of the layer's rectangles, so returning it by mistake
        // would be noticed.
        preIn.output_request.rect = {0, 0, 3, 2};
        // Marker values in each field show which ones the command writes and which it leaves
        // alone.
        preOut = PF_PreRenderOutput{{-1, -1, -1, -1}, {-2, -2, -2, -2}, 99, &preOut};
        preCb = TestHost::PreRenderCallbacks();
        // A local structure is enough, because EffectMain has returned before it goes out of
        // scope.
        PF_PreRenderExtra extra{&preIn, &preOut, &preCb};
        return EffectMain(PF_Cmd_SMART_PRE_RENDER, &in, &out, nullptr, nullptr, &extra);
    }
    // The output data is an argument so that a test can pass null.
    PF_Err Smart(PF_OutData* outData) {
        smartCb = TestHost::SmartRenderCallbacks();
        PF_SmartRenderExtra extra{&smartCb};
        return EffectMain(PF_Cmd_SMART_RENDER, &in, outData, nullptr, nullptr, &extra);
    }

    // Checkouts of parameters 1..last at the current time.
    Log ValueCheckouts(int last) const {
        // A failed checkout is logged too, so when parameter 20 fails the list runs to 20 while
        // the checkins stop at 19.
        Log log;
        for (int i = 1; i <= last; ++i) log.push_back(At("checkout", i, in.current_time));
        return log;
    }
    // Values are returned in ascending order and the layer last, although it was also the last one
    // taken.
    static Log Checkins(int last, bool layer) {
        Log log;
        for (int i = 1; i <= last; ++i) log.push_back("checkin " + std::to_string(i));
        if (layer) log.push_back("checkin 0");
        return log;
    }
    static Log Cat(std::initializer_list<Log> parts) {
        Log all;
        for (const Log& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    static constexpr int kWidth = 3, kHeight = 2;
    TestHost host;
    std::unique_ptr<TestWorld> input, output;
    // Neither this nor `out` has an initialiser; SetUp fills both before each test body.
    PF_InData in;
    PF_OutData out;
    PF_ParamDef* params[kParamCount];
    PF_PreRenderInput preIn{};
    PF_PreRenderOutput preOut{};
    PF_PreRenderCallbacks preCb{};
    PF_SmartRenderCallbacks smartCb{};
};

// Smart rendering asks for version 2 of the world suite, and the log lines include the version.
const std::string kWorld = std::string(kPFWorldSuite) + " v2";

TEST_F(RenderTest, ClassicRendersEachDepthWithItsSuite) {
    // The classic command tells the depth from the world flags: the deep flag selects 16 bits, and
    // no flag selects 8.
    struct Case {
        A_long worldFlags;
        int depth;
        const char* suite;
        const char* iterate;
    } cases[] = {{0, 8, kPFIterate8Suite, "iterate 8"},
                 {PF_WorldFlag_DEEP, 16, kPFIterate16Suite, "iterate 16"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suite);
        // One host serves all the cases, so its log and pixel counter start afresh for each.
        host.log.clear();
        host.pixelCalls = 0;
        MakeWorlds(c.depth, c.worldFlags);
        ASSERT_EQ(Classic(), PF_Err_NONE);
        const std::string suite = std::string(c.suite) + " v1";
        // Here the layer is checked in before the iteration suite is released, the reverse of the
        // smart command's order.
        EXPECT_EQ(host.log, (Log{At("checkout", 0, 6 * kStep), "acquire " + suite, c.iterate, "checkin 0",
                                 "release " + suite}));
        // Six calls for a 3 x 2 output show that the whole world was covered, once per pixel.
        EXPECT_EQ(host.pixelCalls, kWidth * kHeight);
    }
}

TEST_F(RenderTest, ClassicInputTimeFollowsPosterize) {
    MakeWorlds(8, 0);
    // With posterize on, the frame is rounded down to a multiple of the global value: frame 5 with
    // 6 gives 0, frame 6 stays at 6, and a value of 1 keeps each frame. With it off, time 730
    // still drops to the frame start at 700.
    struct Case {
        int posterize, global;
        A_long time, expected;
    } cases[] = {
        {0, 6, 7 * kStep + 30, 7 * kStep},  // off: snapped to the frame start
        {1, 6, 5 * kStep, 0},
        {1, 6, 6 * kStep, 6 * kStep},
        {1, 1, 7 * kStep, 7 * kStep},
    };
    for (const Case& c : cases) {
        host.log.clear();
        host.values[kParamPosterize].u.bd.value = c.posterize;
        host.values[kParamGlobalPosterize].u.sd.value = c.global;
        in.current_time = c.time;
        ASSERT_EQ(Classic(), PF_Err_NONE);
        // Fatal when empty, because front() on an empty log is undefined.
        ASSERT_FALSE(host.log.empty());
        EXPECT_EQ(host.log.front(), At("checkout", 0, c.expected))
            << c.posterize << " " << c.global << " " << c.time;
    }
}

TEST_F(RenderTest, ClassicFailedLayerCheckoutIsReturnedWithTheOutputUntouched) {
    MakeWorlds(8, 0);
    host.failCheckoutIndex = 0;
    // A copy taken before the call, for comparing every output byte afterwards.
    const std::vector<uint8_t> before = output->Pixels();
    // The test sets no error code of its own, so 77 is the host's preset for a failed checkout.
    EXPECT_EQ(Classic(), 77);
    // The single entry shows that no suite was acquired and that no checkin was attempted for the
    // failed record.
    EXPECT_EQ(host.log, (Log{At("checkout", 0, 6 * kStep)}));
    EXPECT_EQ(output->Pixels(), before);
}

TEST_F(RenderTest, ClassicIterationErrorIsReturnedAfterCheckin) {
    MakeWorlds(8, 0);
    host.iterateError = 517;
    EXPECT_EQ(Classic(), 517);
    // The release still comes last after an error, and TearDown confirms that the layer went back.
    EXPECT_EQ(host.log.back(), "release " + std::string(kPFIterate8Suite) + " v1");
}

TEST_F(RenderTest, ClassicMissingIterationSuiteStillChecksTheLayerIn) {
    MakeWorlds(8, 0);
    host.refusedSuites = {kPFIterate8Suite};
    EXPECT_EQ(Classic(), PF_Err_BAD_CALLBACK_PARAM);
    // A refused suite is not released, because it was not acquired, but the layer taken before it
    // still has to be returned.
    EXPECT_EQ(host.log,
              (Log{At("checkout", 0, 6 * kStep), "refuse " + std::string(kPFIterate8Suite), "checkin 0"}));
}

TEST_F(RenderTest, PreRenderReportsTheLayersRectanglesOnly) {
    ASSERT_EQ(PreRender(), PF_Err_NONE);
    // Pre-render fetches just two parameters before the layer, and they are enough to turn time
    // 700 into input time 600. They are returned in reverse order.
    EXPECT_EQ(host.log, (Log{At("checkout", 9, 7 * kStep), At("checkout", 51, 7 * kStep),
                             At("layer", 0, 6 * kStep) + " id 0", "checkin 51", "checkin 9"}));
    // Checking one corner value from each end of both rectangles tells them apart: 1 and 4 belong
    // to the first, 5 and 8 to the second.
    EXPECT_EQ(preOut.result_rect.left, 1);
    EXPECT_EQ(preOut.result_rect.bottom, 4);
    EXPECT_EQ(preOut.max_result_rect.left, 5);
    EXPECT_EQ(preOut.max_result_rect.bottom, 8);
    // Still the marker values set in PreRender, so the command left both fields as it found them.
    EXPECT_EQ(preOut.flags, 99);
    EXPECT_EQ(preOut.pre_render_data, &preOut);
}

TEST_F(RenderTest, PreRenderFailuresReturnTheFirstErrorAfterCheckingIn) {
    // Each case stops one step later than the one before. The first leaves nothing to return, the
    // second returns 9, and the third returns both, as the layer checkout itself has no checkin.
    struct Case {
        int failIndex;
        PF_Err layerError;
        Log log;
    } cases[] = {
        {9, 0, {At("checkout", 9, 7 * kStep)}},
        {51, 0, {At("checkout", 9, 7 * kStep), At("checkout", 51, 7 * kStep), "checkin 9"}},
        {-1,
         512,
         {At("checkout", 9, 7 * kStep), At("checkout", 51, 7 * kStep), At("layer", 0, 6 * kStep) + " id 0",
          "checkin 51", "checkin 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failIndex);
        // The host carries over between cases, so the log and both failure settings are set again
        // on each pass.
        host.log.clear();
        host.failCheckoutIndex = c.failIndex;
        host.layerCheckoutError = c.layerError;
        EXPECT_EQ(PreRender(), c.layerError != 0 ? c.layerError : 77);
        EXPECT_EQ(host.log, c.log);
        // The left edges keep PreRender's markers, -1 and -2, so no rectangle is reported along
        // with an error.
        EXPECT_EQ(preOut.result_rect.left, -1) << "rectangles untouched";
        EXPECT_EQ(preOut.max_result_rect.left, -2);
    }
}

TEST_F(RenderTest, SmartRendersEachDepthWithItsSuite) {
    // Unlike the classic command, this one can render floating-point pixels, using version 2 of
    // that suite where the others use version 1.
    struct Case {
        PF_PixelFormat format;
        int depth;
        std::string suite;
        const char* iterate;
    } cases[] = {
        {PF_PixelFormat_ARGB32, 8, std::string(kPFIterate8Suite) + " v1", "iterate 8"},
        {PF_PixelFormat_ARGB64, 16, std::string(kPFIterate16Suite) + " v1", "iterate 16"},
        {PF_PixelFormat_ARGB128, 32, std::string(kPFIterateFloatSuite) + " v2", "iterate float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suite);
        host.log.clear();
        host.pixelCalls = 0;
        host.pixelFormat = c.format;
        // The world flags are 0 at each depth, so a renderer that looked at them and not at the
        // pixel format would pick 8 bits for the deeper cases and fail.
        MakeWorlds(c.depth, 0);
        ASSERT_EQ(Smart(&out), PF_Err_NONE);
        // The order is nested: the world suite is held from the format query to the end, while the
        // iteration suite is released straight after use, before any parameter goes back. All 59
        // values are read at the current time, but the layer at the posterized one.
        const Log want =
            Cat({{"output", "acquire " + kWorld, "format"},
                 ValueCheckouts(59),
                 {At("checkout", 0, 6 * kStep), "acquire " + c.suite, c.iterate, "release " + c.suite},
                 Checkins(59, true),
                 {"release " + kWorld}});
        EXPECT_EQ(host.log, want);
        EXPECT_EQ(host.pixelCalls, kWidth * kHeight);
    }
}

TEST_F(RenderTest, SmartFailuresCheckInWhatWasCheckedOut) {
    const std::string it8 = std::string(kPFIterate8Suite) + " v1";
    // A failIndex of -1 means that no checkout fails. The expected log returns just what was taken
    // before the failure, and the world suite is released in each case. A format error comes
    // before any parameter is read, so that log has no checkouts.
    struct Case {
        const char* what;
        int failIndex;
        PF_Err formatError, iterateError;
        PF_Err result;
        Log log;
    } cases[] = {
        {"parameter 20", 20, 0, 0, 77,
         Cat({{"output", "acquire " + kWorld, "format"},
              ValueCheckouts(20),
              Checkins(19, false),
              {"release " + kWorld}})},
        {"parameter 1", 1, 0, 0, 77,
         Cat({{"output", "acquire " + kWorld, "format"}, ValueCheckouts(1), {"release " + kWorld}})},
        {"input layer", 0, 0, 0, 77,
         Cat({{"output", "acquire " + kWorld, "format"},
              ValueCheckouts(59),
              {At("checkout", 0, 6 * kStep)},
              Checkins(59, false),
              {"release " + kWorld}})},
        {"pixel format", -1, 55, 0, 55, {"output", "acquire " + kWorld, "format", "release " + kWorld}},
        {"iteration", -1, 0, 517, 517,
         Cat({{"output", "acquire " + kWorld, "format"},
              ValueCheckouts(59),
              {At("checkout", 0, 6 * kStep), "acquire " + it8, "iterate 8", "release " + it8},
              Checkins(59, true),
              {"release " + kWorld}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.log.clear();
        MakeWorlds(8, 0);
        // All three settings are written on each pass, so a failure from one case cannot leak into
        // the next.
        host.failCheckoutIndex = c.failIndex;
        host.pixelFormatError = c.formatError;
        host.iterateError = c.iterateError;
        EXPECT_EQ(Smart(&out), c.result);
        EXPECT_EQ(host.log, c.log);
    }
}

TEST_F(RenderTest, SmartWithoutOutputWorldDoesNothing) {
    // A null output is a success with nothing to do. The log holds one entry because the command
    // returns before asking for the world suite.
    host.output = nullptr;  // the host has nothing to render
    EXPECT_EQ(Smart(&out), PF_Err_NONE);
    EXPECT_EQ(host.log, (Log{"output"}));
    host.log.clear();
    MakeWorlds(8, 0);
    // A failed output checkout stops at the same point, but its error is passed on.
    host.outputCheckoutError = 44;
    EXPECT_EQ(Smart(&out), 44);
    EXPECT_EQ(host.log, (Log{"output"}));
}

TEST_F(RenderTest, SmartWithoutWorldSuiteShowsTheMessageAndReturnsMissingSuite) {
    MakeWorlds(8, 0);
    host.refusedSuites = {kPFWorldSuite};
    // A flag set beforehand shows that the message flag is added to the existing bits and does not
    // replace them.
    out.out_flags = 0x4;
    EXPECT_EQ(Smart(&out), A_Err_MISSING_SUITE);
    EXPECT_EQ(out.out_flags, 0x4 | PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_STREQ(out.return_msg, "Not able to acquire AEFX Suite.");
    // The command stops at the refusal, so the log has no parameter checkouts and no release of
    // the suite it did not get.
    EXPECT_EQ(host.log, (Log{"output", "refuse " + std::string(kPFWorldSuite)}));
    // Without out_data there is nowhere to write the message; the error is the same.
    EXPECT_EQ(Smart(nullptr), A_Err_MISSING_SUITE);
}

TEST_F(RenderTest, SmartMissingIterationSuiteChecksInAndReleasesTheWorldSuite) {
    // Uses 16 bits, so the refused suite is a different one from the classic test's 8-bit case.
    MakeWorlds(16, 0);
    host.pixelFormat = PF_PixelFormat_ARGB64;
    host.refusedSuites = {kPFIterate16Suite};
    EXPECT_EQ(Smart(&out), PF_Err_BAD_CALLBACK_PARAM);
    // The refusal comes after all 59 values and the layer were taken, so the full set goes back.
    // The world suite is released last, and the refused suite has no release entry.
    const Log want = Cat({{"output", "acquire " + kWorld, "format"},
                          ValueCheckouts(59),
                          {At("checkout", 0, 6 * kStep), "refuse " + std::string(kPFIterate16Suite)},
                          Checkins(59, true),
                          {"release " + kWorld}});
    EXPECT_EQ(host.log, want);
}

}  // namespace
