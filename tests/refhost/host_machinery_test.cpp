// The host's own machinery against the fake effect: loading checks, parameter values,
// the iterate suites, fault injection and accounting, and frames rendered at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "host.h"
#include "test_support.h"

namespace {

using refhost::Callback;
using refhost::FaultPlan;
using refhost::Host;
using refhost::HostWorld;
using refhost::PiplLayout;
using refhost::RenderPath;
using refhost::RenderRequest;
using refhost::RenderResult;
using refhost_test::PiplBuilder;

// The red channel of input pixel (x, y) at a frame, in the depth's own units.
A_long InputRed(int x, int y, long long frame) {
    // The mask keeps red within one byte, so the same value fits every depth. Pixel (3, 2) at
    // frame 4 gives 3 + 4 + 20 = 27, and (0, 0) at frame 60 gives 300 & 255 = 44. One step in x, y
    // or frame moves red by 1, 2 or 5, so a read one column, row or frame off shows.
    return A_long((x + 2 * y + 5 * frame) & 0xFF);
}

// The closure holds its own copy of the time model, so it outlives the argument. It turns the
// host's time back into a frame number and fills the whole world from InputRed, which lets the
// checks below recompute any input pixel.
refhost::LayerProvider RawLayer(const refhost::TimeModel& time) {
    return [time](A_long t, HostWorld& w, std::string&) {
        const long long frame = refhost::FrameAtTime(time, t);
        for (int y = 0; y < w.Height(); ++y) {
            for (int x = 0; x < w.Width(); ++x) {
                const A_long red = InputRed(x, y, frame);
                // At most one of these three tests matches, and alpha is that depth's full value.
                // Red is stored unscaled, so 27 is 27.0f in a float world and no rounding gets
                // into the later comparison.
                if (w.Depth() == 8) *w.PixelAt<PF_Pixel>(x, y) = PF_Pixel{255, A_u_char(red), 0, 0};
                if (w.Depth() == 16) *w.PixelAt<PF_Pixel16>(x, y) = PF_Pixel16{32768, A_u_short(red), 0, 0};
                if (w.Depth() == 32) *w.PixelAt<PF_PixelFloat>(x, y) = PF_PixelFloat{1.0f, float(red), 0, 0};
            }
        }
        return true;
    };
}

RenderRequest Request(RenderPath path, int depth, int width, int height, long long frame = 0) {
    RenderRequest r;
    r.path = path;
    r.depth = depth;
    r.width = width;
    r.height = height;
    r.frame = frame;
    // At 30000/1001 a frame lasts 1001 units on a scale of 30000, so frame 4 starts at 4004.
    r.time = refhost::TimeModel{30000, 1001};
    // This must follow the assignment of the time, because RawLayer copies the model it is given.
    r.layer = RawLayer(r.time);
    return r;
}

// Every output pixel was computed exactly once from its own input pixel. Returns the
// number of pixels that were not.
template <typename Pixel>
int WrongPixels(const HostWorld& out, long long frame) {
    int wrong = 0;
    for (int y = 0; y < out.Height(); ++y) {
        for (int x = 0; x < out.Width(); ++x) {
            const Pixel& p = *out.PixelAt<Pixel>(x, y);
            // A correct pixel has alpha 1, the input's red, its own x in green and its own y in
            // blue, so one computed for another position is counted as wrong. In an 8-bit world x
            // and y must fit a byte, which limits such test frames to 256 columns and rows.
            if (p.alpha != 1 || A_long(p.red) != InputRed(x, y, frame) || A_long(p.green) != x ||
                A_long(p.blue) != y) {
                ++wrong;
            }
        }
    }
    return wrong;
}

// Picks the pixel type from the depth of the output world. It dereferences the output without a
// check, so callers first make sure that the render succeeded.
int WrongPixels(const RenderResult& r, long long frame) {
    switch (r.output->Depth()) {
        case 8:
            return WrongPixels<PF_Pixel>(*r.output, frame);
        case 16:
            return WrongPixels<PF_Pixel16>(*r.output, frame);
        default:
            return WrongPixels<PF_PixelFloat>(*r.output, frame);
    }
}

// gtest builds a new fixture for each test, so parameter values, faults and aborts set on this
// host do not reach the next test. A failed load is fatal in SetUp, and the test body is then
// skipped.
class FakeHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.Load(refhost_test::FakeEffectOptions(4), error)) << error;
    }
    Host host;
};

TEST_F(FakeHost, KeepsWhatSetupDeclared) {
    EXPECT_EQ(host.Version(), PF_VERSION(2, 1, 0, PF_Stage_DEVELOP, 3));
    EXPECT_EQ(host.AboutText(), "Fake v2\rA test effect.");
    ASSERT_EQ(host.NumParams(), 8);
    const auto& p = host.Params();
    // Index 0 is the input layer, so the effect's own parameters start at 1. The cases of
    // SetsValuesFromText use the same numbering.
    EXPECT_EQ(p[0]->def.param_type, PF_Param_LAYER);
    EXPECT_EQ(p[2]->name, "Mode");
    // The effect scribbles over its choice buffer after declaring: the host kept a copy.
    EXPECT_EQ(p[2]->choiceText, "One|Two|Three");
    // The definition's own pointer must lead to the kept text too, since code that reads the raw
    // definition does not see choiceText.
    EXPECT_STREQ(p[2]->def.u.pd.namesptr, "One|Two|Three");
    EXPECT_EQ(p[2]->choices, (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(p[5]->def.flags, PF_ParamFlag_START_COLLAPSED);
    EXPECT_EQ(host.Value(4).u.cd.value.blue, 30);
    EXPECT_TRUE(host.Violations().empty());
}

// All cases run on one host, so an accepted value stays in place for the cases after it. That is
// why each case takes its own copy of the value before it sets anything.
TEST_F(FakeHost, SetsValuesFromText) {
    struct Case {
        const char* name;
        const char* value;
        bool ok;
        int index;
        A_long expected;  // slider, checkbox or popup value; a colour's red
    };
    // Names and popup choices match in any letter case, and a popup also takes a number counted
    // from 1: "Three" gives 3, "2" gives 2, and "4" is refused with three choices. Cases whose
    // name matches no parameter use index 0, the layer, so that there is still a value to compare.
    const Case cases[] = {
        {"Amount", "0", true, 1, 0},     {"Amount", "100", true, 1, 100}, {"Amount", "+7", true, 1, 7},
        {"Amount", "101", false, 1, 0},  {"Amount", "-1", false, 1, 0},   {"Amount", "12.5", false, 1, 0},
        {"Amount", "", false, 1, 0},     {"amount", "3", true, 1, 3},     {"Mode", "Three", true, 2, 3},
        {"Mode", "one", true, 2, 1},     {"Mode", "2", true, 2, 2},       {"Mode", "4", false, 2, 0},
        {"Mode", "Four", false, 2, 0},   {"Enabled", "off", true, 3, 0},  {"Enabled", "TRUE", true, 3, 1},
        {"Enabled", "0", true, 3, 0},    {"Enabled", "yes", false, 3, 0}, {"Tint", "#FF8000", true, 4, 255},
        {"Tint", "#ff800", false, 4, 0}, {"Tint", "FF8000", false, 4, 0}, {"Tint", "#GG8000", false, 4, 0},
        {"Extras", "1", false, 5, 0},    {"Nothing", "1", false, 0, 0},   {"", "1", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const PF_ParamDef before = host.Value(c.index);
        EXPECT_EQ(host.SetParam(c.name, c.value, error), c.ok) << c.name << "=" << c.value;
        const PF_ParamDef after = host.Value(c.index);
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.name << "=" << c.value;
            // Only the union is compared, as it holds the parameter's value.
            EXPECT_EQ(std::memcmp(&before.u, &after.u, sizeof before.u), 0)
                << "a refused value changes nothing";
            // A refused case ends here, so its expected number is a filler that nothing checks.
            continue;
        }
        switch (after.param_type) {
            case PF_Param_SLIDER:
                EXPECT_EQ(after.u.sd.value, c.expected) << c.name << "=" << c.value;
                break;
            case PF_Param_CHECKBOX:
                EXPECT_EQ(after.u.bd.value, c.expected) << c.name << "=" << c.value;
                break;
            case PF_Param_POPUP:
                EXPECT_EQ(after.u.pd.value, c.expected) << c.name << "=" << c.value;
                break;
            // Colours land here. The table gives only the expected red, while green and alpha are
            // fixed to those of #FF8000, so another accepted colour needs green 80 or a change
            // here.
            default:
                EXPECT_EQ(after.u.cd.value.red, c.expected);
                EXPECT_EQ(after.u.cd.value.green, 0x80);
                EXPECT_EQ(after.u.cd.value.alpha, 255);
        }
    }
}

TEST(HostLoading, RefusesModulesWhosePiplDoesNotMatch) {
    // These three words repeat what the fake effect declares at setup. If its declaration changes,
    // they must change with it, or the matching case stops opening.
    const uint32_t version = PF_VERSION(2, 1, 0, PF_Stage_DEVELOP, 3);
    const uint32_t flags = PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_PIX_INDEPENDENT;
    const uint32_t flags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                            PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
    auto effect = [&](uint32_t v, uint32_t f, uint32_t f2, const std::string& entry = "EffectMain") {
        return PiplBuilder::Effect(PiplLayout::kWindows, "Fake Effect", v, f, f2, entry).Bytes();
    };
    // Built piece by piece and not through the lambda above, because its kind must be one the host
    // turns away as not an effect.
    PiplBuilder filter(PiplLayout::kWindows);
    filter.Code("kind", "8BFM").CString("8664", "EffectMain");
    struct Case {
        const char* what;
        std::vector<uint8_t> pipl;
        const char* modulePath;
        const char* expect;  // a word of the error
    };
    // Each flag or version case changes one thing from the matching PiPL, so the refusal can only
    // come from that change. The bit added must be absent from the flags and the bit removed
    // present, or the PiPL would still match. A null expectation marks the case that must open.
    const Case cases[] = {
        {"the matching PiPL", effect(version, flags, flags2), FAKE_EFFECT_PATH, nullptr},
        {"the version differs", effect(version + 1, flags, flags2), FAKE_EFFECT_PATH, "version"},
        {"a flag of the first word differs", effect(version, flags | 0x40, flags2), FAKE_EFFECT_PATH,
         "global flags"},
        {"a flag of the second word differs", effect(version, flags, flags2 & ~0x1000u), FAKE_EFFECT_PATH,
         "global flags 2"},
        {"another entry point", effect(version, flags, flags2, "PluginMain"), FAKE_EFFECT_PATH,
         "entry point"},
        {"not an effect", filter.Bytes(), FAKE_EFFECT_PATH, "not an effect"},
        {"no module there", effect(version, flags, flags2), "/nonexistent/Fake.so", "cannot load"},
        {"a truncated PiPL", std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 3, 0, 0, 0}, FAKE_EFFECT_PATH, "PiPL"},
    };
    for (const Case& c : cases) {
        refhost::HostOptions options = refhost_test::FakeEffectOptions();
        options.piplPath = refhost_test::WriteTempFile("case.pipl", c.pipl);
        options.modulePath = c.modulePath;
        Host host;
        std::string error;
        const bool opened = host.Open(options, error);
        // The null case has to leave the loop body here, because searching a std::string for a
        // null pointer is undefined.
        if (c.expect == nullptr) {
            EXPECT_TRUE(opened) << c.what << ": " << error;
            continue;
        }
        EXPECT_FALSE(opened) << c.what;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.what << ": " << error;
    }
    refhost::HostOptions options = refhost_test::FakeEffectOptions();
    options.expectedMatchName = "Someone Else";
    Host host;
    std::string error;
    EXPECT_FALSE(host.Open(options, error));
    EXPECT_NE(error.find("match name"), std::string::npos) << error;

    // Starting again from fresh options drops the wrong match name, so the layout of the PiPL is
    // the only difference left for the macOS check.
    options = refhost_test::FakeEffectOptions();
    options.piplPath = refhost_test::FakeEffectPipl(PiplLayout::kMacOS);
    Host mac;
    EXPECT_TRUE(mac.Open(options, error)) << "the macOS layout is read as well: " << error;
}

// One render and the suite it must use. The suite name has to agree with the depth: Iterate8 for
// 8, iterate16 for 16 and iterateFloat for 32.
struct RenderCase {
    RenderPath path;
    int depth;
    int threads;
    int width, height;
    bool bottomUp;
    const char* iterateSuite;
};

class FakeRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(FakeRender, CallsThePixelFunctionOncePerPixelWithItsInput) {
    const RenderCase& c = GetParam();
    refhost::HostOptions options = refhost_test::FakeEffectOptions(c.threads);
    options.bottomUpWorlds = c.bottomUp;
    Host host;
    std::string error;
    ASSERT_TRUE(host.Load(options, error)) << error;
    // Frame 4 is used because frame 0 is at time 0 at any rate, which would hide a wrong time
    // conversion.
    const RenderResult r = host.Render(Request(c.path, c.depth, c.width, c.height, 4));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(WrongPixels(r, 4), 0);
    // The pixel function runs under the last command sent. On the smart path that is the second of
    // two, after the one that checks out the layer.
    const refhost::CommandReport& last = r.reports.back();
    EXPECT_EQ(last.pixelCalls, (long long)c.width * c.height);
    EXPECT_TRUE(last.Acquired(c.iterateSuite));
    // The smart path needs the PF World Suite besides the iterate suite; the classic path needs
    // the iterate suite alone.
    EXPECT_EQ(last.AcquiredSuites().size(), c.path == RenderPath::kSmart ? 2u : 1u);
    ASSERT_EQ(last.Of(Callback::kIterate).size(), 1u);
    EXPECT_EQ(last.Of(Callback::kIterate)[0].progressFinal, c.height);
    EXPECT_EQ(last.Of(Callback::kIterate)[0].rowsRun, c.height);
    const auto checkouts = last.Of(Callback::kCheckoutParam);
    ASSERT_FALSE(checkouts.empty());
    // The layer, index 0, must be the last parameter fetched, after the effect's other parameters.
    EXPECT_EQ(checkouts.back().index, 0);
    EXPECT_EQ(checkouts.back().time, 4 * 1001) << "the layer is fetched at frame 4";
    EXPECT_EQ(checkouts.back().timeScale, 30000u);
    if (c.path == RenderPath::kSmart) {
        ASSERT_EQ(r.reports.size(), 2u);
        EXPECT_EQ(r.reports[0].Calls(Callback::kCheckoutLayer), 1);
    }
}

// The sizes aim at uneven splits: one pixel for 8 threads, 3 rows for 8 threads, and 17 rows for
// 3. No classic case has depth 32, because the host refuses it.
INSTANTIATE_TEST_SUITE_P(
    PathsDepthsThreads, FakeRender,
    ::testing::Values(RenderCase{RenderPath::kClassic, 8, 1, 7, 5, false, "PF Iterate8 Suite"},
                      RenderCase{RenderPath::kClassic, 16, 3, 33, 17, false, "PF iterate16 Suite"},
                      RenderCase{RenderPath::kSmart, 8, 8, 1, 1, false, "PF Iterate8 Suite"},
                      RenderCase{RenderPath::kSmart, 16, 8, 64, 3, true, "PF iterate16 Suite"},
                      RenderCase{RenderPath::kSmart, 32, 5, 19, 41, false, "PF iterateFloat Suite"},
                      RenderCase{RenderPath::kSmart, 32, 2, 3, 200, true, "PF iterateFloat Suite"}),
    [](const auto& p) {
        const RenderCase& c = p.param;
        // gtest wants unique names of letters, digits and underscores, so the suite name with its
        // spaces is left out. The fourth case becomes Smart16_Threads8_64x3_BottomUp.
        return std::string(c.path == RenderPath::kSmart ? "Smart" : "Classic") + std::to_string(c.depth) +
               "_Threads" + std::to_string(c.threads) + "_" + std::to_string(c.width) + "x" +
               std::to_string(c.height) + (c.bottomUp ? "_BottomUp" : "");
    });

TEST_F(FakeHost, RefusesFloatOnTheClassicPath) {
    const RenderResult r = host.Render(Request(RenderPath::kClassic, 32, 4, 4));
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("32-bit"), std::string::npos) << r.error;
    EXPECT_TRUE(r.reports.empty()) << "the effect is never asked";
    // An unknown depth and an empty frame are refused on the smart path as well.
    EXPECT_FALSE(host.Render(Request(RenderPath::kSmart, 24, 4, 4)).ok());
    EXPECT_FALSE(host.Render(Request(RenderPath::kSmart, 8, 0, 4)).ok());
}

TEST_F(FakeHost, FailsTheNthCallOfEachCallback) {
    // The smart render checks out seven parameters and the layer: each one can be failed.
    for (int n = 1; n <= 8; ++n) {
        // The error code carries n, so the result shows which call failed. With n = 3 the effect
        // makes three checkouts, gets 1003 from the third, checks in the two that succeeded and
        // never reaches the iteration.
        host.SetFaults(FaultPlan().Fail(Callback::kCheckoutParam, n, 1000 + n));
        const RenderResult r = host.Render(Request(RenderPath::kSmart, 8, 6, 6));
        EXPECT_EQ(r.effectError, 1000 + n);
        const refhost::CommandReport& render = r.reports.back();
        EXPECT_EQ(render.Calls(Callback::kCheckoutParam), n);
        EXPECT_EQ(render.Calls(Callback::kCheckinParam), n - 1);
        EXPECT_EQ(render.Calls(Callback::kIterate), 0);
        // The streamed text is evaluated only when the expectation fails, and then the list has a
        // first entry to show.
        EXPECT_TRUE(render.violations.empty()) << render.violations.front();
    }
    struct Case {
        Callback callback;
        RenderPath path;
        // Index of the report in which the call fails. It must also be the last one: when the
        // layer checkout fails in report 0, the second smart command is never sent.
        size_t failingReport;
    };
    const Case cases[] = {
        {Callback::kCheckoutLayer, RenderPath::kSmart, 0},
        {Callback::kCheckoutOutput, RenderPath::kSmart, 1},
        {Callback::kGetPixelFormat, RenderPath::kSmart, 1},
        {Callback::kIterate, RenderPath::kSmart, 1},
        {Callback::kIterate, RenderPath::kClassic, 0},
        {Callback::kCheckinParam, RenderPath::kClassic, 0},
    };
    for (const Case& c : cases) {
        host.SetFaults(FaultPlan().Fail(c.callback, 1, 4242));
        const RenderResult r = host.Render(Request(c.path, 8, 6, 6));
        const char* name = refhost::CallbackName(c.callback);
        ASSERT_EQ(r.reports.size(), c.failingReport + 1) << name;
        const refhost::CommandReport& failing = r.reports.back();
        EXPECT_EQ(failing.Calls(c.callback), 1) << name;
        ASSERT_FALSE(failing.Of(c.callback).empty());
        EXPECT_TRUE(failing.Of(c.callback)[0].injected) << name;
        EXPECT_TRUE(failing.violations.empty()) << name << ": " << failing.violations.front();
        // For a failed check-in only the injected call and the lack of violations are required.
        // Neither the effect's error nor the pixel count is checked.
        if (c.callback != Callback::kCheckinParam) {
            EXPECT_EQ(r.effectError, 4242) << name;
            EXPECT_EQ(failing.pixelCalls, 0) << name;
        }
    }
    // A fault plan stays in force from one render to the next, so it must be cleared before the
    // last render can show that the host still works.
    host.ClearFaults();
    EXPECT_TRUE(host.Render(Request(RenderPath::kSmart, 8, 6, 6)).ok());
}

TEST_F(FakeHost, RefusesSuitesAndOmitsTheOutputWorld) {
    host.SetFaults(FaultPlan().Refuse("PF World Suite"));
    RenderResult r = host.Render(Request(RenderPath::kSmart, 16, 5, 5));
    EXPECT_EQ(r.effectError, A_Err_MISSING_SUITE);
    EXPECT_FALSE(r.reports.back().Acquired("PF World Suite"));

    // Setting a plan replaces the one before, so the world suite is available again. The effect
    // now gets as far as the iteration and reports a different error.
    host.SetFaults(FaultPlan().Refuse("PF iterate16 Suite"));
    r = host.Render(Request(RenderPath::kSmart, 16, 5, 5));
    EXPECT_EQ(r.effectError, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(r.reports.back().violations.empty());

    // With no output world the effect must succeed without acquiring a suite or computing a pixel.
    FaultPlan none;
    none.noOutputWorld = true;
    host.SetFaults(none);
    r = host.Render(Request(RenderPath::kSmart, 16, 5, 5));
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.reports.back().AcquiredSuites().empty());
    EXPECT_EQ(r.reports.back().pixelCalls, 0);
}

TEST_F(FakeHost, ReportsWhatTheEffectLeftOutstanding) {
    struct Case {
        int misbehave;
        const char* expect;
    };
    // Each number makes the effect break one rule. Number 4 is missing because it makes the pixel
    // function return an error, which is no violation and has its own test below.
    const Case cases[] = {
        {1, "was not checked in"},
        {2, "was not released"},
        {3, "not checked out"},
        {5, "released without being acquired"},
        {6, "thrown out of the entry point"},
    };
    for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart}) {
        for (const Case& c : cases) {
            std::string error;
            ASSERT_TRUE(host.SetParam("Misbehave", std::to_string(c.misbehave), error)) << error;
            // The host's list grows over all renders, while a report holds only its own command's
            // violations, so the total is compared with its earlier size.
            const size_t before = host.Violations().size();
            const RenderResult r = host.Render(Request(path, 8, 4, 4));
            EXPECT_FALSE(r.ok()) << c.expect;
            const auto& v = r.reports.back().violations;
            ASSERT_FALSE(v.empty()) << c.expect;
            EXPECT_NE(v.front().find(c.expect), std::string::npos) << v.front();
            EXPECT_GT(host.Violations().size(), before);
        }
    }
}

TEST_F(FakeHost, StopsAtThePixelFunctionsErrorAndAtAnAbort) {
    std::string error;
    ASSERT_TRUE(host.SetParam("Misbehave", "4", error));
    RenderResult r = host.Render(Request(RenderPath::kSmart, 8, 9, 40));
    // The pixel function's own code must come back unchanged as the effect's error.
    EXPECT_EQ(r.effectError, 77);
    EXPECT_TRUE(r.reports.back().violations.empty());
    // The misbehaviour has to be off before the abort is tested, or the pixel function's error
    // could end the iteration instead.
    ASSERT_TRUE(host.SetParam("Misbehave", "0", error));

    FaultPlan abort;
    // Although the host runs with several threads, exactly 3 rows may run. In a frame 5 wide and
    // 12 high that is 15 pixel calls and 9 rows left alone.
    abort.abortIterationAfterRows = 3;
    host.SetFaults(abort);
    for (int depth : {8, 16, 32}) {
        RenderRequest req = Request(RenderPath::kSmart, depth, 5, 12);
        // The output starts as 0xEE bytes, so a row that was never computed can be recognised
        // afterwards.
        req.outputFill = 0xEE;
        r = host.Render(req);
        EXPECT_EQ(r.effectError, refhost::kErrInterruptCancel);
        const auto iterations = r.reports.back().Of(Callback::kIterate);
        ASSERT_EQ(iterations.size(), 1u);
        EXPECT_EQ(iterations[0].rowsRun, 3);
        EXPECT_EQ(r.reports.back().pixelCalls, 15);
        EXPECT_TRUE(r.reports.back().violations.empty());
        int untouched = 0;
        // Covers the 5 pixels of a row and leaves out any padding after them. A row counts as
        // untouched only if every one of these bytes still has the fill value.
        const size_t rowBytes = size_t(5 * refhost::PixelBytes(depth));
        for (int y = 0; y < 12; ++y) {
            const uint8_t* row = r.output->Row(y);
            untouched += std::all_of(row, row + rowBytes, [](uint8_t b) { return b == 0xEE; }) ? 1 : 0;
        }
        EXPECT_EQ(untouched, 9) << "rows after the abort are never computed";
    }
    host.ClearFaults();
    // This abort is requested before the render starts, so not one pixel may be computed.
    host.RequestAbort();
    r = host.Render(Request(RenderPath::kClassic, 8, 5, 5));
    EXPECT_EQ(r.effectError, refhost::kErrInterruptCancel);
    EXPECT_EQ(r.reports.back().pixelCalls, 0);
    host.ClearAbort();
    EXPECT_TRUE(host.Render(Request(RenderPath::kClassic, 8, 5, 5)).ok());
}

// The parameter chooses between one pool shared by all renders and a pool for each iteration.
class FakeFramesAtOnce : public ::testing::TestWithParam<bool> {};

TEST_P(FakeFramesAtOnce, RenderCorrectly) {
    refhost::HostOptions options = refhost_test::FakeEffectOptions(4);
    options.sharedPool = GetParam();
    Host host;
    std::string loadError;
    ASSERT_TRUE(host.Load(options, loadError)) << loadError;
    constexpr int kRenderThreads = 6;
    constexpr int kFramesEach = 5;
    // One slot per frame: -1 means never rendered, -2 a failed render, and otherwise the number of
    // wrong pixels. Threads write without a lock because no two share a slot.
    std::vector<int> wrong(kRenderThreads * kFramesEach, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kRenderThreads; ++t) {
        // The thread number is captured by value since the loop goes on changing it. The rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFramesEach; ++i) {
                // Thread 2 in round 3 renders frame 13, which is odd and no multiple of 3, so it
                // takes the smart path at 8 bits. Paths and depths therefore mix among the renders
                // in flight, and red depends on the frame, so input taken from a neighbouring
                // frame is noticed.
                const int frame = t * kFramesEach + i;
                const RenderPath path = frame % 2 ? RenderPath::kSmart : RenderPath::kClassic;
                const RenderResult r = host.Render(Request(path, frame % 3 == 0 ? 16 : 8, 23, 31, frame));
                wrong[size_t(frame)] = r.ok() ? WrongPixels(r, frame) : -2;
            }
        });
    }
    // Every thread must be joined before the slots are read.
    for (auto& t : threads) t.join();
    for (size_t f = 0; f < wrong.size(); ++f) EXPECT_EQ(wrong[f], 0) << "frame " << f;
    EXPECT_TRUE(host.Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Pools, FakeFramesAtOnce, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "SharedPool" : "PoolPerIteration"; });

TEST_F(FakeHost, UnhandledCommandsReachTheEffectAlone) {
    PF_OutData out;
    std::memset(&out, 0x5C, sizeof out);
    // Send passes on a single command without the steps of a render. The effect does not handle
    // 1000, so it must return no error and call nothing on the host, which leaves the event list
    // empty.
    const refhost::CommandReport r = host.Send(1000, out);
    EXPECT_EQ(r.result, PF_Err_NONE);
    EXPECT_TRUE(r.events.empty());
    EXPECT_TRUE(r.violations.empty());
}

}  // namespace
