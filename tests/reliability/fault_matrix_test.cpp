// The fault matrix: for classic render at 8 and 16 bits and smart pre-render + render at
// 8, 16 and 32 bits, every host callback the commands call fails once at each call number
// the clean command reaches, and every suite is refused in turn. Each case must return the
// injected error (or the effect's own code for a missing suite), check in everything it
// checked out, release every suite, and leave the output of a failed render unwritten.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host.h"

namespace {

using refhost::Callback;
using refhost::CommandReport;
using refhost::FaultPlan;
using refhost::Host;
using refhost::HostWorld;
using refhost::RenderPath;
using refhost::RenderRequest;
using refhost::RenderResult;

constexpr int kWidth = 8;
constexpr int kHeight = 6;
constexpr uint8_t kFill = 0xA5;

struct Config {
    RenderPath path;
    int depth;
    const char* name;
    const char* iterateSuite;
};

const Config kConfigs[] = {
    {RenderPath::kClassic, 8, "Classic8", "PF Iterate8 Suite"},
    {RenderPath::kClassic, 16, "Classic16", "PF iterate16 Suite"},
    {RenderPath::kSmart, 8, "Smart8", "PF Iterate8 Suite"},
    {RenderPath::kSmart, 16, "Smart16", "PF iterate16 Suite"},
    {RenderPath::kSmart, 32, "Smart32", "PF iterateFloat Suite"},
};

const char* const kSuites[] = {"PF ANSI Suite", "PF World Suite", "PF Iterate8 Suite", "PF iterate16 Suite",
                               "PF iterateFloat Suite"};

constexpr Callback kRenderCallbacks[] = {Callback::kCheckoutParam,  Callback::kCheckinParam,
                                         Callback::kCheckoutLayer,  Callback::kCheckoutOutput,
                                         Callback::kGetPixelFormat, Callback::kIterate};

// A layer with colour and soft alpha, so that every source of a pixel is live.
refhost::LayerProvider Layer() {
    return [](A_long time, HostWorld& world, std::string&) {
        for (int y = 0; y < world.Height(); ++y) {
            for (int x = 0; x < world.Width(); ++x) {
                const float a = 0.4f + 0.6f * float(x) / float(world.Width());
                const float r = float(y) / float(world.Height()) * a, g = 0.5f * a,
                            b = float(time % 5) / 5.0f * a;
                switch (world.Depth()) {
                    case 8:
                        *world.PixelAt<PF_Pixel>(x, y) = PF_Pixel{A_u_char(a * 255), A_u_char(r * 255),
                                                                  A_u_char(g * 255), A_u_char(b * 255)};
                        break;
                    case 16:
                        *world.PixelAt<PF_Pixel16>(x, y) =
                            PF_Pixel16{A_u_short(a * 32768), A_u_short(r * 32768), A_u_short(g * 32768),
                                       A_u_short(b * 32768)};
                        break;
                    default:
                        *world.PixelAt<PF_PixelFloat>(x, y) = PF_PixelFloat{a, r, g, b};
                }
            }
        }
        return true;
    };
}

std::vector<uint8_t> PixelBytes(const HostWorld& w) {
    std::vector<uint8_t> out;
    const size_t row = size_t(w.Width()) * size_t(refhost::PixelBytes(w.Depth()));
    for (int y = 0; y < w.Height(); ++y) out.insert(out.end(), w.Row(y), w.Row(y) + row);
    return out;
}

bool Unwritten(const HostWorld& w) {
    for (uint8_t b : PixelBytes(w)) {
        if (b != kFill) return false;
    }
    return true;
}

std::string Violations(const RenderResult& r) {
    std::string out;
    for (const CommandReport& c : r.reports) {
        for (const std::string& v : c.violations) out += v + "; ";
    }
    return out;
}

class FaultMatrix : public ::testing::TestWithParam<Config> {
protected:
    static void SetUpTestSuite() {
        host_ = new Host;
        refhost::HostOptions options;
        options.modulePath = PLEATWISE_MODULE_PATH;
        options.piplPath = PLEATWISE_PIPL_PATH;
        options.threads = 2;
        std::string error;
        loaded_ = host_->Load(options, error);
        loadError_ = error;
    }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(loaded_) << loadError_; }
    void TearDown() override {
        host_->ClearFaults();
        std::printf("[ cases    ] %s: %d\n", GetParam().name, cases_);
    }

    RenderRequest Request() const {
        RenderRequest r;
        r.path = GetParam().path;
        r.depth = GetParam().depth;
        r.frame = 3;
        r.width = kWidth;
        r.height = kHeight;
        r.layer = Layer();
        r.outputFill = kFill;
        return r;
    }

    // The same frame without faults, the measure of every case.
    RenderResult Clean() {
        host_->ClearFaults();
        return host_->Render(Request());
    }

    RenderResult RenderWith(const FaultPlan& plan) {
        host_->SetFaults(plan);
        RenderResult r = host_->Render(Request());
        host_->ClearFaults();
        ++cases_;
        return r;
    }

    void EveryCallFailsCleanly();
    void EverySuiteRefusedCleanly();
    void InterruptsAndMissingOutput();

    static Host* host_;
    static bool loaded_;
    static std::string loadError_;
    int cases_ = 0;
};
Host* FaultMatrix::host_ = nullptr;
bool FaultMatrix::loaded_ = false;
std::string FaultMatrix::loadError_;

// Every call number of every callback the clean frame reaches, in every command of it.
void FaultMatrix::EveryCallFailsCleanly() {
    const RenderResult clean = Clean();
    ASSERT_TRUE(clean.ok()) << clean.error;
    const std::vector<uint8_t> cleanPixels = PixelBytes(*clean.output);

    int reached = 0;
    for (Callback cb : kRenderCallbacks) {
        int calls = 0;
        for (const CommandReport& c : clean.reports) calls = std::max(calls, c.Calls(cb));
        for (int n = 1; n <= calls; ++n, ++reached) {
            SCOPED_TRACE(std::string(refhost::CallbackName(cb)) + " call " + std::to_string(n));
            const PF_Err injected = 7000 + n;
            const RenderResult r = RenderWith(FaultPlan().Fail(cb, n, injected));
            EXPECT_EQ(Violations(r), "");
            if (cb == Callback::kCheckinParam) {
                // A check-in the host refuses is still a check-in: the command goes on and
                // returns what it would have returned.
                EXPECT_EQ(r.effectError, PF_Err_NONE);
                EXPECT_EQ(PixelBytes(*r.output), cleanPixels);
                continue;
            }
            EXPECT_EQ(r.effectError, injected);
            ASSERT_TRUE(r.output);
            EXPECT_TRUE(Unwritten(*r.output)) << "a render that failed wrote pixels";
        }
    }
    // Classic render: the layer checkout, its check-in and the iteration. Smart: 2 + 60
    // checkouts and their check-ins, the layer, the output, the pixel format, the iteration.
    EXPECT_EQ(reached, GetParam().path == RenderPath::kClassic ? 3 : 124);
}

// Each suite refused in turn: the iteration suite of the frame's depth fails the render
// with 516, the world suite fails smart render with 13 and its message; a suite the frame
// does not use changes nothing.
void FaultMatrix::EverySuiteRefusedCleanly() {
    const RenderResult clean = Clean();
    ASSERT_TRUE(clean.ok()) << clean.error;
    for (const char* suite : kSuites) {
        SCOPED_TRACE(suite);
        const RenderResult r = RenderWith(FaultPlan().Refuse(suite));
        EXPECT_EQ(Violations(r), "");
        const bool smart = GetParam().path == RenderPath::kSmart;
        if (std::string(suite) == GetParam().iterateSuite) {
            EXPECT_EQ(r.effectError, PF_Err_BAD_CALLBACK_PARAM);
            EXPECT_TRUE(Unwritten(*r.output));
        } else if (smart && std::string(suite) == "PF World Suite") {
            EXPECT_EQ(r.effectError, A_Err_MISSING_SUITE);
            const CommandReport& render = r.reports.back();
            EXPECT_NE(render.outData.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
            EXPECT_STREQ(render.outData.return_msg, "Not able to acquire AEFX Suite.");
            EXPECT_EQ(render.Calls(Callback::kCheckoutParam), 0);
            EXPECT_TRUE(Unwritten(*r.output));
        } else {
            EXPECT_EQ(r.effectError, PF_Err_NONE) << r.error;
            EXPECT_EQ(PixelBytes(*r.output), PixelBytes(*clean.output));
        }
    }
}

// The user interrupting the iteration after a few rows, and smart render without an
// output world: the interrupt comes back with everything checked in; no world, no work.
void FaultMatrix::InterruptsAndMissingOutput() {
    for (long long rows : {0LL, 1LL, 3LL, kHeight - 1LL}) {
        SCOPED_TRACE("abort after " + std::to_string(rows) + " rows");
        FaultPlan plan;
        plan.abortIterationAfterRows = rows;
        const RenderResult r = RenderWith(plan);
        EXPECT_EQ(r.effectError, refhost::kErrInterruptCancel);
        EXPECT_EQ(Violations(r), "");
        const CommandReport& render = r.reports.back();
        EXPECT_EQ(render.Calls(Callback::kCheckinParam), render.Calls(Callback::kCheckoutParam));
    }
    if (GetParam().path == RenderPath::kSmart) {
        FaultPlan plan;
        plan.noOutputWorld = true;
        const RenderResult r = RenderWith(plan);
        EXPECT_EQ(r.effectError, PF_Err_NONE);
        EXPECT_EQ(Violations(r), "");
        EXPECT_TRUE(r.reports.back().AcquiredSuites().empty());
        EXPECT_TRUE(Unwritten(*r.output));
    }
}

// One process per way of rendering: the pictures load once for all its cases.
TEST_P(FaultMatrix, EveryFaultFailsCleanly) {
    {
        SCOPED_TRACE("failed calls");
        EveryCallFailsCleanly();
    }
    {
        SCOPED_TRACE("refused suites");
        EverySuiteRefusedCleanly();
    }
    {
        SCOPED_TRACE("interrupts");
        InterruptsAndMissingOutput();
    }
}

INSTANTIATE_TEST_SUITE_P(Renders, FaultMatrix, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& info) {
                             return std::string(info.param.name);
                         });

// Parameter setup with each of its 59 additions refused, and About without its suite.
TEST(FaultMatrixSetup, EveryAdditionAndTheAnsiSuite) {
    Host host;
    refhost::HostOptions options;
    options.modulePath = PLEATWISE_MODULE_PATH;
    options.piplPath = PLEATWISE_PIPL_PATH;
    options.threads = 1;
    std::string error;
    ASSERT_TRUE(host.Open(options, error)) << error;
    CommandReport clean;
    ASSERT_TRUE(host.SetupParams(error, &clean)) << error;
    const int additions = clean.Calls(Callback::kAddParam);
    EXPECT_EQ(additions, 59);
    for (int n = 1; n <= additions; ++n) {
        SCOPED_TRACE("add_param call " + std::to_string(n));
        host.SetFaults(FaultPlan().Fail(Callback::kAddParam, n, 8000 + n));
        CommandReport r;
        EXPECT_FALSE(host.SetupParams(error, &r));
        EXPECT_EQ(r.result, 8000 + n);
        EXPECT_EQ(r.Calls(Callback::kAddParam), n) << "no addition after the refused one";
        EXPECT_EQ(r.outData.num_params, 0) << "num_params written after a failure";
        EXPECT_TRUE(r.violations.empty());
    }
    host.SetFaults(FaultPlan().Refuse("PF ANSI Suite"));
    CommandReport about;
    EXPECT_FALSE(host.About(error, &about));
    EXPECT_EQ(about.result, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(about.outData.return_msg[0], '\0') << "About wrote a text without its suite";
    EXPECT_TRUE(about.violations.empty());
    std::printf("[ cases    ] setup: %d\n", additions + 1);
}

}  // namespace
