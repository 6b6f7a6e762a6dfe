// The built bundle without its RectSequence folder, opened by the reference host: the first
// sequence fails to load, so its assemble styles draw transparent black in every source
// mode and depth (the macOS build's missing-sequence pixel), while the second still draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host.h"
#include "shared/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// One host serves all renders of the suite. Parameters set on it carry over from call to call, so
// NonZeroBytes sets both of the ones the tests vary each time.
class BundleWithoutFirstSequence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir("pleatwise-bundle");
        const fs::path copy = dir_->path() / "Pleatwise.plugin";
        fs::copy(PLEATWISE_BUNDLE_DIR, copy, fs::copy_options::recursive);
        // The folder is removed from the copy, so the built bundle stays whole for whatever else
        // uses it.
        fs::remove_all(copy / "Contents" / "Resources" / "RectSequence");
        host_ = new refhost::Host;
        refhost::HostOptions options;
        options.modulePath = copy.string();
        options.threads = 4;
        std::string error;
        ASSERT_TRUE(host_->Load(options, error)) << error;
    }
    static void TearDownTestSuite() {
        // The host goes first, because it loaded its module from the folder that dir_ stands for.
        delete host_;
        delete dir_;
    }

    // Renders frame 20 of an opaque, half-transparent-edged layer and counts the output
    // bytes that are not zero.
    static long NonZeroBytes(const char* sourceMode, const char* style, int depth, refhost::RenderPath path) {
        std::string error;
        EXPECT_TRUE(host_->SetParam("Source Mode", sourceMode, error)) << error;
        EXPECT_TRUE(host_->SetParam("Assemble Style", style, error)) << error;
        refhost::RenderRequest request;
        request.path = path;
        request.depth = depth;
        request.frame = 20;
        request.width = 48;
        request.height = 27;
        request.outputFill = 0x5A;  // so that pixels the effect never wrote would show
        // Fills the layer by bytes, whatever the depth, with values from 0x40 to 0xBF: row 3
        // starts at 0x43, and after 0xBF the pattern returns to 0x40. No source byte is zero, so
        // input copied through to the output would be counted.
        request.layer = [](A_long, refhost::HostWorld& world, std::string&) {
            for (int y = 0; y < world.Height(); ++y) {
                uint8_t* row = world.Row(y);
                const int bytes = world.Width() * refhost::PixelBytes(world.Depth());
                for (int i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(0x40 + (i + y) % 0x80);
            }
            return true;
        };
        const refhost::RenderResult r = host_->Render(request);
        EXPECT_TRUE(r.ok()) << r.error;
        if (!r.ok()) return -1;
        long nonZero = 0;
        for (int y = 0; y < r.output->Height(); ++y) {
            const uint8_t* row = r.output->Row(y);
            // The count stops at width times pixel size, so padding at the end of a row is left
            // out. Bytes are compared, not channel values: at 32 bits even a negative zero would
            // count.
            for (int i = 0; i < r.output->Width() * refhost::PixelBytes(depth); ++i) nonZero += row[i] != 0;
        }
        return nonZero;
    }

    static test_support::TempDir* dir_;
    static refhost::Host* host_;
};

test_support::TempDir* BundleWithoutFirstSequence::dir_ = nullptr;
refhost::Host* BundleWithoutFirstSequence::host_ = nullptr;

TEST_F(BundleWithoutFirstSequence, FirstSequenceStylesDrawTransparentBlackEverywhere) {
    // Pairs each depth with a render path: 8 bits goes through the classic one, 16 and 32 bits
    // through the smart one. With four modes and two styles this makes 24 renders.
    struct Depth {
        int bits;
        refhost::RenderPath path;
    } depths[] = {{8, refhost::RenderPath::kClassic},
                  {16, refhost::RenderPath::kSmart},
                  {32, refhost::RenderPath::kSmart}};
    for (const char* mode : {"Standard", "Green Screen", "Alpha Channel", "Text"}) {
        for (const char* style : {"Paper Unfold", "Explode Blocks"}) {
            for (const Depth& d : depths) {
                EXPECT_EQ(NonZeroBytes(mode, style, d.bits, d.path), 0)
                    << mode << ", " << style << ", " << d.bits;
            }
        }
    }
}

// The counterpart to the test above: with the same host and layer, a style of the second sequence
// must give output. This shows that the zeros there do not come from a host that draws nothing at
// all.
TEST_F(BundleWithoutFirstSequence, SecondSequenceStillDraws) {
    for (const char* mode : {"Standard", "Green Screen", "Alpha Channel", "Text"}) {
        EXPECT_GT(NonZeroBytes(mode, "Paper Unfold 2", 8, refhost::RenderPath::kSmart), 0) << mode;
    }
}

}  // namespace
