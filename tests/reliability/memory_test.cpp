// Memory of a process that renders: the pictures are its only large holding, and frames
// leave nothing behind. Each test runs in a fresh process (CTest runs every test in its
// own), so the peak measured is that of loading both sequences and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host.h"
#include "process_memory.h"

namespace {

using reliability::kMiB;
using reliability::kSanitized;
using reliability::PeakResidentBytes;
using reliability::ResidentBytes;

refhost::LayerProvider Layer() {
    return [](A_long time, refhost::HostWorld& w, std::string&) {
        for (int y = 0; y < w.Height(); ++y) {
            for (int x = 0; x < w.Width(); ++x) {
                const uint8_t v = uint8_t((x * 13 + y * 7 + time) & 0xFF);
                switch (w.Depth()) {
                    case 8:
                        *w.PixelAt<PF_Pixel>(x, y) = PF_Pixel{255, v, uint8_t(255 - v), 40};
                        break;
                    case 16:
                        *w.PixelAt<PF_Pixel16>(x, y) = PF_Pixel16{32768, A_u_short(v * 128), 9000, 300};
                        break;
                    default:
                        *w.PixelAt<PF_PixelFloat>(x, y) = PF_PixelFloat{1.0f, v / 255.0f, 0.3f, 0.1f};
                }
            }
        }
        return true;
    };
}

class Memory : public ::testing::Test {
protected:
    void SetUp() override {
        refhost::HostOptions options;
        options.modulePath = PLEATWISE_MODULE_PATH;
        options.piplPath = PLEATWISE_PIPL_PATH;
        options.threads = 2;
        std::string error;
        for (auto* h : {&first, &second}) ASSERT_TRUE(h->Load(options, error)) << error;
        ASSERT_TRUE(second.SetParam("Assemble Style", "Paper Unfold 2", error)) << error;
    }

    void RenderFrame(refhost::Host& host, int i) {
        static constexpr struct {
            refhost::RenderPath path;
            int depth;
        } kWays[] = {{refhost::RenderPath::kClassic, 8},
                     {refhost::RenderPath::kClassic, 16},
                     {refhost::RenderPath::kSmart, 8},
                     {refhost::RenderPath::kSmart, 16},
                     {refhost::RenderPath::kSmart, 32}};
        refhost::RenderRequest r;
        r.path = kWays[i % 5].path;
        r.depth = kWays[i % 5].depth;
        r.frame = i % 48;
        r.width = 16;
        r.height = 9;
        r.layer = Layer();
        const refhost::RenderResult result = host.Render(r);
        ASSERT_TRUE(result.ok()) << result.error;
    }

    refhost::Host first;
    refhost::Host second;
};

// Loading both sequences costs what their pictures hold decoded and little more: the
// decoders keep no second copy and the file bytes are released as each picture is done.
TEST_F(Memory, PeakResidentIsTheDecodedPictures) {
    if (kSanitized) GTEST_SKIP() << "sanitizer runtimes change every memory figure";
    const double decoded = double(reliability::DecodedBytesOfBothSequences(PLEATWISE_RESOURCES_DIR));
    ASSERT_GT(decoded, 400 * kMiB) << "the pictures are not the size the inventory gives";
    const double before = ResidentBytes();
    RenderFrame(first, 0);
    RenderFrame(second, 1);
    const double peak = PeakResidentBytes();
    const double after = ResidentBytes();
    std::printf(
        "[ memory   ] decoded pictures %.1f MiB; resident before %.1f MiB, after %.1f MiB, peak %.1f MiB\n",
        decoded / kMiB, before / kMiB, after / kMiB, peak / kMiB);
    EXPECT_GE(after - before, 0.95 * decoded) << "the pictures are not all resident";
    EXPECT_LE(peak - before, 1.05 * decoded + 48 * kMiB);
}

// A thousand frames over both sequences, every path and depth, leave the resident size
// where the first hundred put it; the asan build runs the same loop under LeakSanitizer,
// which fails the process on any block a frame leaves unreachable.
TEST_F(Memory, ThousandFramesDoNotGrow) {
    for (int i = 0; i < 100; ++i) RenderFrame(i % 2 ? second : first, i);
    const double warm = ResidentBytes();
    for (int i = 100; i < 1000; ++i) RenderFrame(i % 2 ? second : first, i);
    const double end = ResidentBytes();
    std::printf("[ memory   ] resident after 100 frames %.2f MiB, after 1000 frames %.2f MiB\n", warm / kMiB,
                end / kMiB);
    if (!kSanitized) {
        EXPECT_LE(end - warm, 2 * kMiB);
    }
}

}  // namespace
