// The effect module's entry point as a host sees it: global setup, About, the commands it
// does not handle, and its parameter list.
#include <gtest/gtest.h>

#include <cstring>

#include "host.h"
#include "shared/param_contract.h"
#include "test_support.h"

namespace {

using refhost::Callback;
using refhost::CommandReport;
using refhost::FaultPlan;
using refhost::Host;

// Each test gets a newly opened host. Faults are set in the test body, after Open, so they act on
// the test's own commands and not on global setup. A failed ASSERT here keeps the body from
// running.
class Effect : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.Open(refhost_test::EffectOptions(), error)) << error;
    }
    Host host;
};

// Builds its own hosts instead of using the fixture, because the application id must be in the
// options before Open runs global setup.
TEST(EffectGlobalSetup, SetsVersionAndFlagsWhateverTheHost) {
    for (const char* appl : {"PrMr", "RHst", "Xyz!"}) {
        refhost::HostOptions options = refhost_test::EffectOptions();
        // Packs the four characters with the first in the top byte, so "PrMr" becomes 0x50724D72.
        // The cast to uint8_t stops a negative char from spreading its sign bits, and uint32_t
        // keeps the shift by 24 unsigned.
        options.applId = A_long(uint32_t(uint8_t(appl[0])) << 24 | uint32_t(uint8_t(appl[1])) << 16 |
                                uint32_t(uint8_t(appl[2])) << 8 | uint32_t(uint8_t(appl[3])));
        Host host;
        std::string error;
        CommandReport report;
        ASSERT_TRUE(host.Open(options, error, &report)) << appl << ": " << error;
        EXPECT_EQ(report.outData.my_version, 0x00080001u) << appl;
        // Both flag words are compared whole, so an extra bit fails just as a missing one does.
        EXPECT_EQ(report.outData.out_flags, 0x02000444) << appl;
        EXPECT_EQ(report.outData.out_flags2, 0x08009400) << appl;
        EXPECT_TRUE(report.events.empty()) << "global setup asks the host for nothing";
    }
}

TEST_F(Effect, WritesTheAboutText) {
    std::string error;
    CommandReport report;
    ASSERT_TRUE(host.About(error, &report)) << error;
    EXPECT_EQ(host.AboutText(),
              "Pleatwise v1.0.0\rAnimated paper-fold compositor for text, alpha, and keyed media.");
    EXPECT_TRUE(report.Acquired("PF ANSI Suite"));
    EXPECT_TRUE(report.violations.empty());
}

TEST_F(Effect, AboutWithoutTheAnsiSuiteLeavesTheMessageAlone) {
    host.SetFaults(FaultPlan().Refuse("PF ANSI Suite"));
    PF_OutData out;
    // The fill gives return_msg known bytes, so even an empty string written there would differ
    // from the copy. The other fields are not compared in this test.
    std::memset(&out, 0x6B, sizeof out);
    PF_OutData before = out;
    const CommandReport r = host.Send(PF_Cmd_ABOUT, out);
    EXPECT_EQ(r.result, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(std::memcmp(out.return_msg, before.return_msg, sizeof out.return_msg), 0);
    EXPECT_TRUE(r.violations.empty()) << r.violations.front();
}

TEST_F(Effect, UnhandledSelectorsReturnSuccessAndTouchNothing) {
    // Of the numbers 0 to 26, this list and the loop below leave out 0, 1, 4, 11, 23 and 24.
    // Numbers far outside that range, negative ones included, must also end in a plain success.
    std::vector<PF_Cmd> selectors = {2,  3,  12, 13, 14, 15,  16,   17, 18,  19,
                                     20, 21, 22, 25, 26, 100, 1000, -1, -100};
    for (PF_Cmd c = 5; c <= 10; ++c) selectors.push_back(c);
    for (PF_Cmd cmd : selectors) {
        PF_OutData out;
        std::memset(&out, 0xA7, sizeof out);
        PF_OutData before = out;
        const CommandReport r = host.Send(cmd, out);
        EXPECT_EQ(r.result, PF_Err_NONE) << "selector " << cmd;
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << "selector " << cmd;
        EXPECT_TRUE(r.events.empty()) << "selector " << cmd << " called the host";
    }
}

using param_contract::Control;
using param_contract::kControls;

TEST_F(Effect, DeclaresTheParameterList) {
    std::string error;
    CommandReport report;
    ASSERT_TRUE(host.SetupParams(error, &report)) << error;
    EXPECT_EQ(report.outData.num_params, 60);
    // The effect adds 59 parameters but reports 60, since the input layer at index 0 is counted
    // without being added.
    EXPECT_EQ(report.Calls(Callback::kAddParam), 59);
    for (const refhost::Event& e : report.Of(Callback::kAddParam)) EXPECT_EQ(e.index, -1) << "appended";
    ASSERT_EQ(host.NumParams(), 60);
    const auto& params = host.Params();
    for (size_t i = 1; i < params.size(); ++i) {
        // The layer has no entry in the table, so parameter 1 is checked against kControls[0] and
        // parameter 59 against kControls[58].
        const Control& want = kControls[i - 1];
        const refhost::ParamInfo& got = *params[i];
        const PF_ParamDef& d = got.def;
        SCOPED_TRACE("parameter " + std::to_string(i) + " \"" + want.name + "\"");
        EXPECT_EQ(d.uu.id, want.diskId);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(d.param_type, want.type);
        EXPECT_EQ(d.flags, want.type == PF_Param_GROUP_START ? PF_ParamFlag_START_COLLAPSED : 0);
        // Compares two booleans, so it fails both when a control lacks its explanation and when a
        // group marker has one.
        EXPECT_EQ(got.explanation.empty(),
                  want.type == PF_Param_GROUP_START || want.type == PF_Param_GROUP_END)
            << "the table's explanation reaches the host";
        EXPECT_EQ(d.ui_flags, 0);
        EXPECT_EQ(d.ui_width, 0);
        EXPECT_EQ(d.ui_height, 0);
        switch (want.type) {
            case PF_Param_SLIDER:
                EXPECT_EQ(d.u.sd.valid_min, want.minimum);
                EXPECT_EQ(d.u.sd.slider_min, want.minimum);
                EXPECT_EQ(d.u.sd.valid_max, want.maximum);
                EXPECT_EQ(d.u.sd.slider_max, want.maximum);
                EXPECT_EQ(d.u.sd.dephault, want.dflt);
                EXPECT_EQ(d.u.sd.value, want.dflt);
                EXPECT_STREQ(d.u.sd.value_str, "");
                EXPECT_STREQ(d.u.sd.value_desc, "");
                break;
            case PF_Param_CHECKBOX:
                EXPECT_EQ(d.u.bd.dephault, want.dflt);
                EXPECT_EQ(d.u.bd.value, want.dflt);
                EXPECT_EQ(got.choiceText, "") << "no text beside the box";
                break;
            case PF_Param_POPUP:
                EXPECT_EQ(d.u.pd.num_choices, want.numChoices);
                EXPECT_EQ(d.u.pd.dephault, want.dflt);
                EXPECT_EQ(d.u.pd.value, want.dflt);
                EXPECT_EQ(got.choiceText, want.choices);
                break;
            case PF_Param_COLOR:
                EXPECT_EQ(std::memcmp(&d.u.cd.dephault, &param_contract::kKeyColorDefault, sizeof(PF_Pixel)),
                          0);
                EXPECT_EQ(std::memcmp(&d.u.cd.value, &d.u.cd.dephault, sizeof(PF_Pixel)), 0);
                break;
            // Group markers carry no value, so the checks above the switch are all they need.
            default:
                break;
        }
    }
}

TEST_F(Effect, StopsAtTheFirstRefusedParameter) {
    host.SetFaults(FaultPlan().Fail(Callback::kAddParam, 10, 1234));
    PF_OutData out{};
    // A marker value: if the effect stored its count before or despite the refusal, 777 would be
    // gone.
    out.num_params = 777;
    const CommandReport r = host.Send(PF_Cmd_PARAMS_SETUP, out);
    EXPECT_EQ(r.result, 1234);
    EXPECT_EQ(out.num_params, 777) << "num_params is not written";
    const auto adds = r.Of(Callback::kAddParam);
    // The refused call is logged too, so ten events stand for nine accepted parameters and one
    // failure.
    ASSERT_EQ(adds.size(), 10u);
    int accepted = 0;
    for (const refhost::Event& e : adds) accepted += e.result == PF_Err_NONE ? 1 : 0;
    EXPECT_EQ(accepted, 9);
    EXPECT_TRUE(adds.back().injected);
    EXPECT_EQ(adds.back().paramType, PF_Param_SLIDER) << "the tenth is \"Media Size\"";

    // The plan is still in force, so the SetupParams wrapper must fail as well and carry the
    // effect's error code in its text.
    std::string error;
    EXPECT_FALSE(host.SetupParams(error));
    EXPECT_NE(error.find("1234"), std::string::npos) << error;
}

}  // namespace
