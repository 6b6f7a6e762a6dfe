// About and global setup, called as the host calls them.
#include "host/setup.h"

#include <gtest/gtest.h>

#include <cstring>

#include "shared/test_host.h"

namespace {

class SetupTest : public ::testing::Test {
protected:
    // The 0xA5 pattern makes any stray write visible, even a write of zero, when the struct is
    // compared byte by byte.
    void SetUp() override { std::memset(&out, 0xA5, sizeof out); }
    test_support::TestHost host;
    PF_InData in = host.InData();
    PF_OutData out;
};

TEST_F(SetupTest, GlobalSetupSetsVersionAndFlagsWhateverTheHost) {
    for (A_long appl : {0x50724D72 /* PrMr */, 0x46584354 /* FXTC */, 0}) {
        in.appl_id = appl;
        std::memset(&out, 0xA5, sizeof out);
        // The snapshot is taken after the refill, so each host id starts from the same bytes.
        PF_OutData before = out;
        ASSERT_EQ(GlobalSetup(&in, &out), PF_Err_NONE);
        EXPECT_EQ(out.my_version, 0x00080001u);
        EXPECT_EQ(out.out_flags, 0x02000444);
        EXPECT_EQ(out.out_flags2, 0x08009400);
        // Nothing else is written.
        before.my_version = out.my_version;
        // Copying the checked fields into the snapshot leaves it equal to out exactly when no
        // other byte changed.
        before.out_flags = out.out_flags;
        before.out_flags2 = out.out_flags2;
        EXPECT_EQ(std::memcmp(&before, &out, sizeof out), 0);
    }
}

TEST_F(SetupTest, AboutWritesNameVersionAndDescription) {
    ASSERT_EQ(About(&in, &out), PF_Err_NONE);
    EXPECT_STREQ(out.return_msg,
                 "Pleatwise v1.0.0\rAnimated paper-fold compositor for text, alpha, and keyed media.");
    EXPECT_EQ(host.suitesAcquired, 1);
    EXPECT_EQ(host.suitesReleased, 1) << "the suite is released when About returns";
}

TEST_F(SetupTest, AboutWithoutTheAnsiSuiteThrowsTheCallbackErrorAndWritesNothing) {
    // With the suite refused, About has no way to format its text and must stop before touching
    // out.
    host.refusedSuites = {kPFANSISuite};
    const PF_OutData before = out;
    // The error arrives as a thrown A_Err, not as a return value, so a normal return is recorded
    // as a failure.
    try {
        About(&in, &out);
        ADD_FAILURE() << "expected a thrown error code";
    } catch (A_Err err) {
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_EQ(std::memcmp(&before, &out, sizeof out), 0);
    // Nothing was acquired, so a release here would be unbalanced.
    EXPECT_EQ(host.suitesReleased, 0);
}

}  // namespace
