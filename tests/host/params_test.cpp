// Parameter setup against the control list as the effect's users know it, written out
// here independently of the effect's own table.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_host.h"
#include "host/params_table.h"
#include "host/setup.h"

namespace {

enum Kind { kSlider, kPopup, kCheckbox, kColor, kGroupStart, kGroupEnd };

struct Expected {
    int index;
    int diskId;
    const char* name;
    Kind kind;
    int minimum, maximum, dflt;
    const char* choices;
    int numChoices;
};

const Expected kExpected[] = {
    {1, 2, "Source Mode", kPopup, 0, 0, 1, "Standard|Green Screen|Alpha Channel|Text", 4},
    {2, 1, "Size", kSlider, 25, 300, 70, nullptr, 0},
    {3, 3, "Angle", kSlider, -180, 180, 0, nullptr, 0},
    {4, 4, "Position X", kSlider, -1000, 1000, 0, nullptr, 0},
    {5, 5, "Position Y", kSlider, -1000, 1000, 0, nullptr, 0},
    {6, 6, "Rotation", kSlider, -180, 180, 0, nullptr, 0},
    {7, 7, "Media", kGroupStart, 0, 0, 0, nullptr, 0},
    {8, 8, "Randomise IN&OUT", kSlider, 0, 10000, 4410, nullptr, 0},
    {9, 9, "Posterize", kCheckbox, 0, 0, 1, nullptr, 0},
    {10, 10, "Media Size", kSlider, 25, 300, 100, nullptr, 0},
    {11, 11, "Media Rotation", kSlider, -180, 180, 0, nullptr, 0},
    {12, 12, "Media Position X", kSlider, -1000, 1000, 0, nullptr, 0},
    {13, 13, "Media Position Y", kSlider, -1000, 1000, 0, nullptr, 0},
    {14, 14, "", kGroupEnd, 0, 0, 0, nullptr, 0},
    {15, 15, "Green Screen", kGroupStart, 0, 0, 0, nullptr, 0},
    {16, 16, "Key Color", kColor, 0, 0, 0, nullptr, 0},
    {17, 17, "Threshold", kSlider, 0, 100, 18, nullptr, 0},
    {18, 18, "Softness", kSlider, 0, 100, 22, nullptr, 0},
    {19, 19, "Despill", kSlider, 0, 100, 35, nullptr, 0},
    {20, 20, "Matte", kSlider, -100, 100, 0, nullptr, 0},
    {21, 21, "", kGroupEnd, 0, 0, 0, nullptr, 0},
    {22, 22, "Paper", kGroupStart, 0, 0, 0, nullptr, 0},
    {23, 23, "Flip Horiz", kCheckbox, 0, 0, 0, nullptr, 0},
    {24, 24, "Flip Vert", kCheckbox, 0, 0, 0, nullptr, 0},
    {25, 25, "Paper Blend Mode", kPopup, 0, 0, 1, "Normal|Multiply|Screen|Overlay|Darken|Lighten", 6},
    {26, 26, "Paper Blend", kSlider, 0, 100, 100, nullptr, 0},
    {27, 27, "Border", kCheckbox, 0, 0, 1, nullptr, 0},
    {28, 28, "Border Size", kSlider, 0, 100, 6, nullptr, 0},
    {29, 29, "Paper Hue", kSlider, -180, 180, 0, nullptr, 0},
    {30, 30, "Paper Saturation", kSlider, 0, 200, 100, nullptr, 0},
    {31, 31, "Paper Tint Angle", kSlider, -180, 180, 33, nullptr, 0},
    {32, 32, "Paper Tint Amount", kSlider, 0, 100, 13, nullptr, 0},
    {33, 33, "Texture", kCheckbox, 0, 0, 1, nullptr, 0},
    {34, 34, "Texture Strength", kSlider, 0, 100, 100, nullptr, 0},
    {35, 35, "Texture Brightness", kSlider, -100, 100, 0, nullptr, 0},
    {36, 36, "Shadow Strength", kSlider, 0, 100, 70, nullptr, 0},
    {37, 37, "Shadow Blur", kSlider, 0, 100, 40, nullptr, 0},
    {38, 38, "", kGroupEnd, 0, 0, 0, nullptr, 0},
    {39, 39, "Animation", kGroupStart, 0, 0, 0, nullptr, 0},
    {40, 40, "Unfold Amount", kSlider, 0, 13, 7, nullptr, 0},
    {41, 41, "Assemble Style", kPopup, 0, 0, 1, "Paper Unfold|Paper Unfold 2|Explode Blocks", 3},
    {42, 42, "Animation Mode", kPopup, 0, 0, 2, "IN&OUT|IN Only|OUT Only|Off", 4},
    {43, 43, "Frame Hold", kSlider, 1, 12, 3, nullptr, 0},
    {44, 44, "Zoom Animation", kSlider, 25, 200, 75, nullptr, 0},
    {45, 45, "Zoom Pivot X", kSlider, -1000, 1000, 0, nullptr, 0},
    {46, 46, "Zoom Pivot Y", kSlider, -1000, 1000, 0, nullptr, 0},
    {47, 47, "IN&OUT Posterize", kSlider, 1, 12, 3, nullptr, 0},
    {48, 48, "IN&OUT Shake X", kSlider, 0, 250, 50, nullptr, 0},
    {49, 49, "IN&OUT Shake Y", kSlider, 0, 250, 50, nullptr, 0},
    {50, 50, "IN&OUT Shake Angle", kSlider, 0, 45, 20, nullptr, 0},
    {51, 51, "Global Posterize", kSlider, 1, 12, 6, nullptr, 0},
    {52, 52, "Shake X", kSlider, 0, 250, 10, nullptr, 0},
    {53, 53, "Shake Y", kSlider, 0, 250, 10, nullptr, 0},
    {54, 54, "Shake Angle", kSlider, 0, 45, 2, nullptr, 0},
    {55, 55, "", kGroupEnd, 0, 0, 0, nullptr, 0},
    {56, 56, "Output", kGroupStart, 0, 0, 0, nullptr, 0},
    {57, 57, "Overall Mix", kSlider, 0, 100, 100, nullptr, 0},
    {58, 58, "Black BG", kCheckbox, 0, 0, 0, nullptr, 0},
    {59, 59, "", kGroupEnd, 0, 0, 0, nullptr, 0},
};
static_assert(sizeof kExpected / sizeof kExpected[0] == 59);

// The record the host should receive for e: all zero but for the fields the kind sets.
void ExpectedDef(const Expected& e, const char* hostNamesptr, PF_ParamDef* out) {
    PF_ParamDef& d = *out;
    std::memset(&d, 0, sizeof d);
    d.uu.id = e.diskId;
    std::strcpy(d.name, e.name);
    switch (e.kind) {
        case kSlider:
            d.param_type = PF_Param_SLIDER;
            d.u.sd.value = d.u.sd.dephault = e.dflt;
            d.u.sd.valid_min = d.u.sd.slider_min = e.minimum;
            d.u.sd.valid_max = d.u.sd.slider_max = e.maximum;
            break;
        case kPopup:
            d.param_type = PF_Param_POPUP;
            d.u.pd.value = e.dflt;
            d.u.pd.dephault = static_cast<A_short>(e.dflt);
            d.u.pd.num_choices = static_cast<A_short>(e.numChoices);
            d.u.pd.namesptr = hostNamesptr;
            break;
        case kCheckbox:
            d.param_type = PF_Param_CHECKBOX;
            d.u.bd.value = d.u.bd.dephault = e.dflt;
            d.u.bd.nameptr = hostNamesptr;
            break;
        case kColor:
            d.param_type = PF_Param_COLOR;
            d.u.cd.value = d.u.cd.dephault = PF_Pixel{255, 0, 255, 0};
            break;
        case kGroupStart:
            d.param_type = PF_Param_GROUP_START;
            d.flags = PF_ParamFlag_START_COLLAPSED;
            break;
        case kGroupEnd:
            d.param_type = PF_Param_GROUP_END;
            break;
    }
}

class ParamsSetupTest : public ::testing::Test {
protected:
    FakeParamHost host;
    PF_InData in = MakeInData(&host);
    PF_OutData out{};
};

TEST_F(ParamsSetupTest, DeclaresEveryControlAsUsersKnowIt) {
    out.num_params = -7;
    ASSERT_EQ(ParamsSetup(&in, &out), PF_Err_NONE);
    EXPECT_EQ(out.num_params, 60);
    ASSERT_EQ(host.added.size(), 59u);

    for (std::size_t i = 0; i < host.added.size(); ++i) {
        const Expected& e = kExpected[i];
        const PF_ParamDef& got = host.added[i];
        SCOPED_TRACE(testing::Message() << "parameter " << e.index << " \"" << e.name << "\"");
        EXPECT_EQ(host.indices[i], -1) << "appended";
        EXPECT_EQ(host.records[i], host.records[0]) << "one record, refilled";
        EXPECT_EQ(got.uu.id, e.diskId);
        EXPECT_STREQ(got.name, e.name);

        const char* hostText = nullptr;
        if (e.kind == kPopup) {
            EXPECT_EQ(host.choices[i], e.choices);
            hostText = got.u.pd.namesptr;
        } else if (e.kind == kCheckbox) {
            EXPECT_EQ(host.choices[i], "") << "no text beside the box";
            hostText = got.u.bd.nameptr;
        }
        // Whole-record comparison: every byte the kind does not set must be zero.
        PF_ParamDef want;
        ExpectedDef(e, hostText, &want);
        EXPECT_EQ(got.param_type, want.param_type);
        EXPECT_EQ(got.flags, want.flags);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    }
}

TEST_F(ParamsSetupTest, FirstFailedAdditionEndsSetup) {
    for (int failAt : {1, 10, 59}) {
        SCOPED_TRACE(failAt);
        host = FakeParamHost{};
        host.failAt = failAt;
        host.failWith = 1234;
        out.num_params = 5;
        EXPECT_EQ(ParamsSetup(&in, &out), 1234);
        EXPECT_EQ(host.added.size(), static_cast<std::size_t>(failAt - 1));
        EXPECT_EQ(out.num_params, 5) << "num_params is not written";
    }
}

TEST(ParamTable, IndicesFollowPositionAndMatchTheSharedEnum) {
    for (int i = 0; i < kDeclaredParamCount; ++i) EXPECT_EQ(g_param_table[i].index, i + 1);
    EXPECT_STREQ(g_param_table[kParamPosterize - 1].name, "Posterize");
    EXPECT_STREQ(g_param_table[kParamGlobalPosterize - 1].name, "Global Posterize");
    EXPECT_STREQ(g_param_table[kParamKeyColor - 1].name, "Key Color");
    EXPECT_STREQ(g_param_table[kParamBlackBackground - 1].name, "Black BG");
}

TEST(ParamTable, LongNameIsTruncatedToTheField) {
    ParamEntry entry = g_param_table[kParamSize - 1];
    const char* longName = "A name far longer than the thirty-one characters a field holds";
    entry.name = longName;
    PF_ParamDef def;
    std::memset(&def, 0x5A, sizeof def);
    FillParamDef(entry, &def);
    EXPECT_EQ(std::strlen(def.name), 31u);
    EXPECT_EQ(std::strncmp(def.name, longName, 31), 0);
    EXPECT_EQ(def.u.sd.value_str[0], '\0') << "the record is cleared first";
}

TEST(ParamTable, PopupChoiceCount) {
    struct Case {
        const char* choices;
        int count;
    } cases[] = {{nullptr, 0}, {"", 0},     {"One", 1},
                 {"A|B", 2},   {"A||B", 3}, {"IN&OUT|IN Only|OUT Only|Off", 4}};
    for (const Case& c : cases)
        EXPECT_EQ(PopupChoiceCount(c.choices), c.count) << (c.choices ? c.choices : "null");
}

}  // namespace
