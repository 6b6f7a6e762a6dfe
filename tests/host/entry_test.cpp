// EffectMain's dispatch and exception boundary.
#include "host/entry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "shared/test_host.h"

namespace {

// Calls EffectMain as a host would, with a TestHost behind the input block, and checks what each
// selector leaves behind and what happens when a handler throws. Unhandled selectors must succeed
// and leave both blocks unchanged byte for byte, even when every pointer is null. Errors thrown
// further down must come back as return codes and not escape the call. The last test sends handled
// commands in turn to one host and one output block.
TEST(EffectMain, UnhandledSelectorsSucceedAndTouchNothing) {
    test_support::TestHost host;
    PF_InData in = host.InData();
    PF_OutData out;
    std::memset(&out, 0x5C, sizeof out);
    const PF_OutData before = out;
    const PF_InData inBefore = in;
    for (PF_Cmd cmd : {2,  3,  5,  6,  7,  8,  9,  10, 12,  13, 14,  15,      16,
                       17, 18, 19, 20, 21, 22, 25, 26, 100, -1, -24, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(EffectMain(cmd, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
        EXPECT_EQ(std::memcmp(&in, &inBefore, sizeof in), 0);
        EXPECT_TRUE(host.added.empty());
        // Null everything: nothing is dereferenced on the default branch.
        EXPECT_EQ(EffectMain(cmd, nullptr, nullptr, nullptr, nullptr, nullptr), PF_Err_NONE);
    }
}

TEST(EffectMain, ThrownSuiteErrorIsReturned) {
    test_support::TestHost host;
    // Refusing the ANSI suite makes the ABOUT command fail while it is being handled, before it
    // has written its message.
    host.refusedSuites = {kPFANSISuite};
    PF_InData in = host.InData();
    PF_OutData out;
    std::memset(&out, 0, sizeof out);
    std::strcpy(out.return_msg, "untouched");
    EXPECT_EQ(EffectMain(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_STREQ(out.return_msg, "untouched");
}

// A callback that throws something other than an error code: the boundary still holds.
PF_Err ThrowingAddParam(PF_ProgPtr, PF_ParamIndex, PF_ParamDef*) {
    // bad_alloc is not a PF_Err, so it exercises the catch for exceptions that carry no error
    // code.
    throw std::bad_alloc();
}

TEST(EffectMain, AnyOtherExceptionBecomesTheGenericError) {
    test_support::TestHost host;
    PF_InData in = host.InData();
    in.inter.add_param = ThrowingAddParam;
    PF_OutData out{};
    EXPECT_EQ(EffectMain(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
}

TEST(EffectMain, CommandsReachTheirHandlers) {
    test_support::TestHost host;
    PF_InData in = host.InData();
    PF_OutData out{};
    ASSERT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(out.my_version, 0x00080001u);
    ASSERT_EQ(EffectMain(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    // The count includes the input layer, which the host supplies itself as parameter 0, so it is
    // one more than the 59 added through the callback.
    EXPECT_EQ(out.num_params, 60);
    EXPECT_EQ(host.added.size(), 59u);
    ASSERT_EQ(EffectMain(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    // Compares 17 characters, the 16 of the name and version plus the carriage return; the text
    // after them is left open.
    EXPECT_EQ(std::strncmp(out.return_msg, "Pleatwise v1.0.0\r", 17), 0);
}

}  // namespace
