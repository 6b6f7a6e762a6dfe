// The effect module's entry point as a host sees it: global setup, About, the commands it
// does not handle, and its parameter list.
#include <gtest/gtest.h>

#include <cstring>

#include "host.h"
#include "test_support.h"

namespace {

using refhost::Callback;
using refhost::CommandReport;
using refhost::FaultPlan;
using refhost::Host;

class Effect : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.Open(refhost_test::EffectOptions(), error)) << error;
    }
    Host host;
};

TEST(EffectGlobalSetup, SetsVersionAndFlagsWhateverTheHost) {
    for (const char* appl : {"PrMr", "RHst", "Xyz!"}) {
        refhost::HostOptions options = refhost_test::EffectOptions();
        options.applId = A_long(uint32_t(uint8_t(appl[0])) << 24 | uint32_t(uint8_t(appl[1])) << 16 |
                                uint32_t(uint8_t(appl[2])) << 8 | uint32_t(uint8_t(appl[3])));
        Host host;
        std::string error;
        CommandReport report;
        ASSERT_TRUE(host.Open(options, error, &report)) << appl << ": " << error;
        EXPECT_EQ(report.outData.my_version, 0x00080001u) << appl;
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
    std::memset(&out, 0x6B, sizeof out);
    PF_OutData before = out;
    const CommandReport r = host.Send(PF_Cmd_ABOUT, out);
    EXPECT_EQ(r.result, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(std::memcmp(out.return_msg, before.return_msg, sizeof out.return_msg), 0);
    EXPECT_TRUE(r.violations.empty()) << r.violations.front();
}

TEST_F(Effect, UnhandledSelectorsReturnSuccessAndTouchNothing) {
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

// The parameter list, written out independently of the effect's own table.
struct ExpectedParam {
    A_long diskId;
    const char* name;
    PF_ParamType type;
    A_long min, max, dflt;  // sliders; popups: dflt and max = number of choices; checkbox: dflt
    const char* choices;
};

constexpr PF_ParamType S = PF_Param_SLIDER, C = PF_Param_CHECKBOX, K = PF_Param_COLOR, P = PF_Param_POPUP,
                       G = PF_Param_GROUP_START, E = PF_Param_GROUP_END;

const ExpectedParam kExpected[] = {
    {2, "Source Mode", P, 1, 4, 1, "Standard|Green Screen|Alpha Channel|Text"},
    {1, "Size", S, 25, 300, 70, nullptr},
    {3, "Angle", S, -180, 180, 0, nullptr},
    {4, "Position X", S, -1000, 1000, 0, nullptr},
    {5, "Position Y", S, -1000, 1000, 0, nullptr},
    {6, "Rotation", S, -180, 180, 0, nullptr},
    {7, "Media", G, 0, 0, 0, nullptr},
    {8, "Randomise IN&OUT", S, 0, 10000, 4410, nullptr},
    {9, "Posterize", C, 0, 1, 1, nullptr},
    {10, "Media Size", S, 25, 300, 100, nullptr},
    {11, "Media Rotation", S, -180, 180, 0, nullptr},
    {12, "Media Position X", S, -1000, 1000, 0, nullptr},
    {13, "Media Position Y", S, -1000, 1000, 0, nullptr},
    {14, "", E, 0, 0, 0, nullptr},
    {15, "Green Screen", G, 0, 0, 0, nullptr},
    {16, "Key Color", K, 0, 0, 0, nullptr},
    {17, "Threshold", S, 0, 100, 18, nullptr},
    {18, "Softness", S, 0, 100, 22, nullptr},
    {19, "Despill", S, 0, 100, 35, nullptr},
    {20, "Matte", S, -100, 100, 0, nullptr},
    {21, "", E, 0, 0, 0, nullptr},
    {22, "Paper", G, 0, 0, 0, nullptr},
    {23, "Flip Horiz", C, 0, 1, 0, nullptr},
    {24, "Flip Vert", C, 0, 1, 0, nullptr},
    {25, "Paper Blend Mode", P, 1, 6, 1, "Normal|Multiply|Screen|Overlay|Darken|Lighten"},
    {26, "Paper Blend", S, 0, 100, 100, nullptr},
    {27, "Border", C, 0, 1, 1, nullptr},
    {28, "Border Size", S, 0, 100, 6, nullptr},
    {29, "Paper Hue", S, -180, 180, 0, nullptr},
    {30, "Paper Saturation", S, 0, 200, 100, nullptr},
    {31, "Paper Tint Angle", S, -180, 180, 33, nullptr},
    {32, "Paper Tint Amount", S, 0, 100, 13, nullptr},
    {33, "Texture", C, 0, 1, 1, nullptr},
    {34, "Texture Strength", S, 0, 100, 100, nullptr},
    {35, "Texture Brightness", S, -100, 100, 0, nullptr},
    {36, "Shadow Strength", S, 0, 100, 70, nullptr},
    {37, "Shadow Blur", S, 0, 100, 40, nullptr},
    {38, "", E, 0, 0, 0, nullptr},
    {39, "Animation", G, 0, 0, 0, nullptr},
    {40, "Unfold Amount", S, 0, 13, 7, nullptr},
    {41, "Assemble Style", P, 1, 3, 1, "Paper Unfold|Paper Unfold 2|Explode Blocks"},
    {42, "Animation Mode", P, 1, 4, 2, "IN&OUT|IN Only|OUT Only|Off"},
    {43, "Frame Hold", S, 1, 12, 3, nullptr},
    {44, "Zoom Animation", S, 25, 200, 75, nullptr},
    {45, "Zoom Pivot X", S, -1000, 1000, 0, nullptr},
    {46, "Zoom Pivot Y", S, -1000, 1000, 0, nullptr},
    {47, "IN&OUT Posterize", S, 1, 12, 3, nullptr},
    {48, "IN&OUT Shake X", S, 0, 250, 50, nullptr},
    {49, "IN&OUT Shake Y", S, 0, 250, 50, nullptr},
    {50, "IN&OUT Shake Angle", S, 0, 45, 20, nullptr},
    {51, "Global Posterize", S, 1, 12, 6, nullptr},
    {52, "Shake X", S, 0, 250, 10, nullptr},
    {53, "Shake Y", S, 0, 250, 10, nullptr},
    {54, "Shake Angle", S, 0, 45, 2, nullptr},
    {55, "", E, 0, 0, 0, nullptr},
    {56, "Output", G, 0, 0, 0, nullptr},
    {57, "Overall Mix", S, 0, 100, 100, nullptr},
    {58, "Black BG", C, 0, 1, 0, nullptr},
    {59, "", E, 0, 0, 0, nullptr},
};

TEST_F(Effect, DeclaresTheParameterList) {
    std::string error;
    CommandReport report;
    ASSERT_TRUE(host.SetupParams(error, &report)) << error;
    EXPECT_EQ(report.outData.num_params, 60);
    EXPECT_EQ(report.Calls(Callback::kAddParam), 59);
    for (const refhost::Event& e : report.Of(Callback::kAddParam)) EXPECT_EQ(e.index, -1) << "appended";
    ASSERT_EQ(host.NumParams(), 60);
    const auto& params = host.Params();
    for (size_t i = 1; i < params.size(); ++i) {
        const ExpectedParam& want = kExpected[i - 1];
        const refhost::ParamInfo& got = *params[i];
        const PF_ParamDef& d = got.def;
        SCOPED_TRACE("parameter " + std::to_string(i) + " \"" + want.name + "\"");
        EXPECT_EQ(d.uu.id, want.diskId);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(d.param_type, want.type);
        EXPECT_EQ(d.flags, want.type == G ? PF_ParamFlag_START_COLLAPSED : 0);
        EXPECT_EQ(d.ui_flags, 0);
        EXPECT_EQ(d.ui_width, 0);
        EXPECT_EQ(d.ui_height, 0);
        switch (want.type) {
            case S:
                EXPECT_EQ(d.u.sd.valid_min, want.min);
                EXPECT_EQ(d.u.sd.slider_min, want.min);
                EXPECT_EQ(d.u.sd.valid_max, want.max);
                EXPECT_EQ(d.u.sd.slider_max, want.max);
                EXPECT_EQ(d.u.sd.dephault, want.dflt);
                EXPECT_EQ(d.u.sd.value, want.dflt);
                EXPECT_STREQ(d.u.sd.value_str, "");
                EXPECT_STREQ(d.u.sd.value_desc, "");
                break;
            case C:
                EXPECT_EQ(d.u.bd.dephault, want.dflt);
                EXPECT_EQ(d.u.bd.value, want.dflt);
                EXPECT_EQ(got.choiceText, "") << "no text beside the box";
                break;
            case P:
                EXPECT_EQ(d.u.pd.num_choices, want.max);
                EXPECT_EQ(d.u.pd.dephault, want.dflt);
                EXPECT_EQ(d.u.pd.value, want.dflt);
                EXPECT_EQ(got.choiceText, want.choices);
                break;
            case K:
                EXPECT_EQ(d.u.cd.dephault.alpha, 255);
                EXPECT_EQ(d.u.cd.dephault.red, 0);
                EXPECT_EQ(d.u.cd.dephault.green, 255);
                EXPECT_EQ(d.u.cd.dephault.blue, 0);
                EXPECT_EQ(std::memcmp(&d.u.cd.value, &d.u.cd.dephault, sizeof(PF_Pixel)), 0);
                break;
            default:
                break;
        }
    }
}

TEST_F(Effect, StopsAtTheFirstRefusedParameter) {
    host.SetFaults(FaultPlan().Fail(Callback::kAddParam, 10, 1234));
    PF_OutData out{};
    out.num_params = 777;
    const CommandReport r = host.Send(PF_Cmd_PARAMS_SETUP, out);
    EXPECT_EQ(r.result, 1234);
    EXPECT_EQ(out.num_params, 777) << "num_params is not written";
    const auto adds = r.Of(Callback::kAddParam);
    ASSERT_EQ(adds.size(), 10u);
    int accepted = 0;
    for (const refhost::Event& e : adds) accepted += e.result == PF_Err_NONE ? 1 : 0;
    EXPECT_EQ(accepted, 9);
    EXPECT_TRUE(adds.back().injected);
    EXPECT_EQ(adds.back().paramType, PF_Param_SLIDER) << "the tenth is \"Media Size\"";

    std::string error;
    EXPECT_FALSE(host.SetupParams(error));
    EXPECT_NE(error.find("1234"), std::string::npos) << error;
}

}  // namespace
