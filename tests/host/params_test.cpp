// Parameter setup against the control list as saved projects know it (the tests' one
// independent copy, shared/param_contract.h).
#include <gtest/gtest.h>

#include <cstring>

#include "host/params_table.h"
#include "host/setup.h"
#include "shared/param_contract.h"
#include "shared/test_host.h"

namespace {

using param_contract::Control;
using param_contract::kControls;

// The record the host should receive for e: all zero but for the fields the kind sets.
void ExpectedDef(const Control& e, const char* hostNamesptr, PF_ParamDef* out) {
    PF_ParamDef& d = *out;
    // Clearing the whole record first zeroes the unused union members and padding as well. The
    // caller compares all sizeof bytes with memcmp, so a stray stack byte here would look like a
    // difference.
    std::memset(&d, 0, sizeof d);
    d.uu.id = e.diskId;
    std::strcpy(d.name, e.name);
    switch (e.type) {
        case PF_Param_SLIDER:
            d.param_type = PF_Param_SLIDER;
            // One default fills both the current value and the default, and one range fills both
            // the valid limits and the slider ends.
            d.u.sd.value = d.u.sd.dephault = e.dflt;
            d.u.sd.valid_min = d.u.sd.slider_min = e.minimum;
            d.u.sd.valid_max = d.u.sd.slider_max = e.maximum;
            break;
        case PF_Param_POPUP:
            d.param_type = PF_Param_POPUP;
            // The value field takes the default as it is, while the default and choice count are
            // narrowed to A_short to match the record's fields.
            d.u.pd.value = e.dflt;
            d.u.pd.dephault = static_cast<A_short>(e.dflt);
            d.u.pd.num_choices = static_cast<A_short>(e.numChoices);
            d.u.pd.namesptr = hostNamesptr;
            break;
        case PF_Param_CHECKBOX:
            d.param_type = PF_Param_CHECKBOX;
            d.u.bd.value = d.u.bd.dephault = e.dflt;
            d.u.bd.nameptr = hostNamesptr;
            break;
        case PF_Param_COLOR:
            d.param_type = PF_Param_COLOR;
            // The control entry supplies no colour, so the expected value comes from the
            // contract's separate constant.
            d.u.cd.value = d.u.cd.dephault = param_contract::kKeyColorDefault;
            break;
        case PF_Param_GROUP_START:
            d.param_type = PF_Param_GROUP_START;
            d.flags = PF_ParamFlag_START_COLLAPSED;
            break;
        case PF_Param_GROUP_END:
            d.param_type = PF_Param_GROUP_END;
            break;
    }
}

class ParamsSetupTest : public ::testing::Test {
protected:
    // The host must be declared before `in`, because members are initialised in declaration order
    // and `in` is built from the host.
    test_support::TestHost host;
    PF_InData in = host.InData();
    PF_OutData out{};
};

TEST_F(ParamsSetupTest, DeclaresEveryControlAsUsersKnowIt) {
    // A count that setup could not produce, so the check below proves that setup wrote the field.
    out.num_params = -7;
    ASSERT_EQ(ParamsSetup(&in, &out), PF_Err_NONE);
    // The count is one more than the 59 additions because parameter 0, the input layer, is not
    // added by setup.
    EXPECT_EQ(out.num_params, 60);
    // Fatal on mismatch, since the loop uses the size of this list to index the contract's
    // controls.
    ASSERT_EQ(host.added.size(), 59u);

    for (std::size_t i = 0; i < host.added.size(); ++i) {
        const Control& e = kControls[i];
        const PF_ParamDef& got = host.added[i].def;
        SCOPED_TRACE(testing::Message() << "parameter " << e.index << " \"" << e.name << "\"");
        EXPECT_EQ(host.added[i].index, -1) << "appended";
        // The same address each time means setup fills one record again and again, so the host's
        // stored copy in `def` is what gets compared.
        EXPECT_EQ(host.added[i].record, host.added[0].record) << "one record, refilled";
        EXPECT_EQ(got.uu.id, e.diskId);
        EXPECT_STREQ(got.name, e.name);

        // The contract can give the text but not its address. The text is checked by itself, then
        // the received pointer is put into the expected record so that memcmp does not fail on it.
        // Other kinds leave this null, and ExpectedDef ignores it for them.
        const char* hostText = nullptr;
        if (e.type == PF_Param_POPUP) {
            EXPECT_EQ(host.added[i].text, e.choices);
            hostText = got.u.pd.namesptr;
        } else if (e.type == PF_Param_CHECKBOX) {
            EXPECT_EQ(host.added[i].text, "") << "no text beside the box";
            hostText = got.u.bd.nameptr;
        }
        // Whole-record comparison: every byte the kind does not set must be zero.
        PF_ParamDef want;
        ExpectedDef(e, hostText, &want);
        // Type and flags are compared first because they print readable values on failure, whereas
        // memcmp reports just a nonzero result.
        EXPECT_EQ(got.param_type, want.param_type);
        EXPECT_EQ(got.flags, want.flags);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    }
}

TEST_F(ParamsSetupTest, FirstFailedAdditionEndsSetup) {
    // The failing call is counted from 1 and covers the first, a middle and the last addition.
    // Failing call 10 leaves 9 recorded, and no later call may follow it.
    for (int failAt : {1, 10, 59}) {
        SCOPED_TRACE(failAt);
        test_support::TestHost failing;
        failing.failAddAt = failAt;
        failing.failAddWith = 1234;
        PF_InData failingIn = failing.InData();
        out.num_params = 5;
        EXPECT_EQ(ParamsSetup(&failingIn, &out), 1234);
        EXPECT_EQ(failing.added.size(), static_cast<std::size_t>(failAt - 1));
        EXPECT_EQ(out.num_params, 5) << "num_params is not written";
    }
}

TEST(ParamTable, IndicesFollowPositionAndMatchTheSharedEnum) {
    // Position 0 holds parameter 1, since the layer has no table entry. That is why the lookups
    // below subtract 1 from the enum value.
    for (int i = 0; i < kDeclaredParamCount; ++i) EXPECT_EQ(g_param_table[i].index, i + 1);
    EXPECT_STREQ(g_param_table[kParamPosterize - 1].name, "Posterize");
    EXPECT_STREQ(g_param_table[kParamGlobalPosterize - 1].name, "Global Posterize");
    EXPECT_STREQ(g_param_table[kParamKeyColor - 1].name, "Key Color");
    EXPECT_STREQ(g_param_table[kParamBlackBackground - 1].name, "Black BG");
}

TEST(ParamTable, LongNameIsTruncatedToTheField) {
    // A copy, so changing the name leaves the shared table as it was for other tests.
    ParamEntry entry = g_param_table[kParamSize - 1];
    const char* longName = "A name far longer than the thirty-one characters a field holds";
    entry.name = longName;
    PF_ParamDef def;
    // The nonzero fill makes leftovers visible: without clearing, value_str would still start with
    // 0x5A, and name would lack its terminator after 31 characters.
    std::memset(&def, 0x5A, sizeof def);
    FillParamDef(entry, &def);
    EXPECT_EQ(std::strlen(def.name), 31u);
    EXPECT_EQ(std::strncmp(def.name, longName, 31), 0);
    EXPECT_EQ(def.u.sd.value_str[0], '\0') << "the record is cleared first";
}

TEST(ParamTable, PopupChoiceCount) {
    // The count is the number of bars plus one, so "A||B" gives 3 with its empty middle choice
    // included. Null and empty text are the exceptions and give 0.
    struct Case {
        const char* choices;
        int count;
    } cases[] = {{nullptr, 0}, {"", 0},     {"One", 1},
                 {"A|B", 2},   {"A||B", 3}, {"IN&OUT|IN Only|OUT Only|Off", 4}};
    for (const Case& c : cases)
        EXPECT_EQ(PopupChoiceCount(c.choices), c.count) << (c.choices ? c.choices : "null");
}

}  // namespace
