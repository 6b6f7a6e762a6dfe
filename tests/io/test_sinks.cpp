/*
 * Writes small pixel buffers through the sinks that OpenFrameSink returns, then checks the folder
 * listing and the bytes or decoded pixels of the result. Each test works in its own TempDir, so a
 * stray file shows up in the listing. A sink is opened for one size and depth and fed either by
 * Write, or by Encode followed by WriteEncoded; both ways must give equal files. Refusals and
 * writes that fail part way must leave nothing behind.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <random>

#include "io/frame_io.h"
#include "io/image_files.h"
#include "io_test_util.h"

using pwio::FrameSink;
using pwio::Image;
using pwio::OpenFrameSink;
using pwio_test::MakeWorld;
using pwio_test::TempDir;

namespace {

// A world with a different value in every byte, so any misplaced byte shows.
pwio_test::World PatternedWorld(int width, int height, int depth, long padding) {
    auto w = MakeWorld(width, height, depth, padding);
    // Four channels of depth / 8 bytes each, so 3 pixels at 16 bits use 24 bytes; the rest of each
    // row is left as MakeWorld made it.
    const size_t used = static_cast<size_t>(width) * 4u * static_cast<size_t>(depth / 8);
    // The value wraps at 256: row 1, byte 2 holds 31 + 14 + 1 = 46. As 7 is odd, bytes of one row
    // less than 256 apart always differ.
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < used; ++i)
            w.bytes[static_cast<size_t>(y) * static_cast<size_t>(w.view.rowbytes) + i] =
                static_cast<uint8_t>(y * 31 + static_cast<int>(i) * 7 + 1);
    return w;
}

// Sets one pixel of a 16-bit world, alpha first. The step of 8 bytes is four 16-bit samples, so
// other depths would be addressed wrongly.
void SetArgb16(pwio_test::World& w, int x, int y, uint16_t a, uint16_t r, uint16_t g, uint16_t b) {
    const uint16_t v[4] = {a, r, g, b};
    std::memcpy(w.bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(w.view.rowbytes) + 8u * x, v,
                8);
}

// The bit depth follows the 8-byte PNG signature, the chunk's length and type (4 + 4) and the
// width and height (4 + 4), which puts it at offset 24, with the colour type next. A file too
// short gives -1, which matches no expected value.
int IhdrBitDepth(const std::vector<uint8_t>& png) {
    return png.size() > 24 ? png[24] : -1;
}
int IhdrColorType(const std::vector<uint8_t>& png) {
    return png.size() > 25 ? png[25] : -1;
}

}  // namespace

TEST(RawSink, HeaderThenTheWorldBytesWithoutPadding) {
    for (int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        TempDir dir;
        auto world = PatternedWorld(3, 2, depth, 12);
        std::string error;
        auto sink = OpenFrameSink(dir.File("out_%03d.raw"), 3, 2, depth, 24.0, error);
        ASSERT_NE(sink, nullptr) << error;
        ASSERT_TRUE(sink->Write(7, world.view, error)) << error;
        ASSERT_TRUE(sink->Finish(error)) << error;
        EXPECT_EQ(dir.List(), std::vector<std::string>{"out_007.raw"});

        const std::vector<uint8_t> bytes = pwio_test::ReadBytes(dir.File("out_007.raw"));
        const std::string header = "PLEATWISE-RAW 3 2 " + std::to_string(depth) + "\n";
        ASSERT_GE(bytes.size(), header.size());
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
        // At 32 bits a row is 48 bytes, so the file must be the 21-byte header plus 96 bytes. The
        // world's own rows are further apart, hence the two different strides in the comparison
        // below.
        const size_t rowBytes = 3u * 4u * static_cast<size_t>(depth / 8);
        ASSERT_EQ(bytes.size(), header.size() + 2 * rowBytes);
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(std::memcmp(bytes.data() + header.size() + y * rowBytes,
                                  world.bytes.data() + y * world.view.rowbytes, rowBytes),
                      0)
                << "row " << y;
    }
}

TEST(RawSink, SixteenBitSamplesAreLittleEndianArgb) {
    TempDir dir;
    auto world = MakeWorld(1, 1, 16);
    SetArgb16(world, 0, 0, 32768, 0x1234, 1, 0xABCD);
    std::string error;
    auto sink = OpenFrameSink(dir.File("f.raw"), 1, 1, 16, 24.0, error);
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_TRUE(sink->Write(0, world.view, error)) << error;
    const std::vector<uint8_t> bytes = pwio_test::ReadBytes(dir.File("f.raw"));
    // The last 8 bytes are the one pixel, whatever the header's length; 32768 is 0x8000 and so is
    // stored as 00 80.
    const std::vector<uint8_t> tail(bytes.end() - 8, bytes.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x00, 0x80, 0x34, 0x12, 0x01, 0x00, 0xCD, 0xAB}));
}

TEST(PngSink, EightBitWorldGivesEightBitStraightColour) {
    TempDir dir;
    auto world = MakeWorld(2, 1, 8);
    const uint8_t pixels[8] = {128, 64, 128, 0, 255, 10, 20, 30};  // A R G B, premultiplied
    std::memcpy(world.bytes.data(), pixels, 8);
    std::string error;
    auto sink = OpenFrameSink(dir.File("f_%02d.png"), 2, 1, 8, 24.0, error);
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_TRUE(sink->Write(3, world.view, error)) << error;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"f_03.png"});
    const auto bytes = pwio_test::ReadBytes(dir.File("f_03.png"));
    EXPECT_EQ(IhdrBitDepth(bytes), 8);
    EXPECT_EQ(IhdrColorType(bytes), 6);
    Image img;
    ASSERT_TRUE(pwio::ReadImageFile(dir.File("f_03.png"), img, error)) << error;
    // World order is ARGB, image order RGBA. Colour is divided by alpha: 64 / 128 is a half,
    // stored as byte 128, and 128 / 128 is full green. The opaque second pixel keeps its values.
    const float expected[8] = {128 / 255.0f, 1.0f,        0.0f,        128 / 255.0f,
                               10 / 255.0f,  20 / 255.0f, 30 / 255.0f, 1.0f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(img.rgba[static_cast<size_t>(i)], expected[i]) << i;
}

TEST(PngSink, DeepWorldsGiveSixteenBitPngs) {
    for (int depth : {16, 32}) {
        SCOPED_TRACE(depth);
        TempDir dir;
        Image src = pwio_test::SolidImage(2, 2, 0.5f, 0.25f, 1.0f, 0.5f);
        auto world = MakeWorld(2, 2, depth, 8);
        pwio::ImageToWorld(src, depth, world.bytes.data(), world.view.rowbytes);
        std::string error;
        auto sink = OpenFrameSink(dir.File("deep.png"), 2, 2, depth, 24.0, error);
        ASSERT_NE(sink, nullptr) << error;
        ASSERT_TRUE(sink->Write(0, world.view, error)) << error;
        const auto bytes = pwio_test::ReadBytes(dir.File("deep.png"));
        EXPECT_EQ(IhdrBitDepth(bytes), 16);
        Image img;
        ASSERT_TRUE(pwio::ReadImageFile(dir.File("deep.png"), img, error)) << error;
        // PNG samples span 0 to 65535: 0.5 gives 32767.5, rounded to 32768, and 0.25 gives
        // 16383.75, rounded to 16384. Both depths must end at exactly these values.
        const float expected[4] = {32768 / 65535.0f, 16384 / 65535.0f, 1.0f, 32768 / 65535.0f};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(img.rgba[static_cast<size_t>(i)], expected[i]) << i;
    }
}

// Frames encoded apart from writing (on other threads, in any order) give the files that
// writing them directly gives, at every depth and output kind.
TEST(FrameSinks, EncodedFramesGiveTheFilesOfDirectWrites) {
    for (const char* kind : {"png", "raw"}) {
        for (int depth : {8, 16, 32}) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(depth));
            TempDir dir;
            std::string error;
            auto direct = OpenFrameSink(dir.File(std::string("d_%02d.") + kind), 37, 5, depth, 24.0, error);
            auto split = OpenFrameSink(dir.File(std::string("s_%02d.") + kind), 37, 5, depth, 24.0, error);
            ASSERT_TRUE(direct && split) << error;
            std::vector<pwio_test::World> worlds;
            std::vector<pwio::EncodedFrame> encoded(3);
            for (int f = 0; f < 3; ++f) {
                // The padding differs from frame to frame, so the stride has to be taken from each
                // view and not remembered from the first.
                worlds.push_back(PatternedWorld(37, 5, depth, 24 + f));
                ASSERT_TRUE(direct->Write(f, worlds[f].view, error)) << error;
            }
            for (int f : {2, 0, 1}) ASSERT_TRUE(split->Encode(f, worlds[f].view, encoded[f], error)) << error;
            for (int f = 0; f < 3; ++f) {
                ASSERT_TRUE(split->WriteEncoded(f, worlds[f].view, encoded[f], error)) << error;
                char d[32], e[32];
                std::snprintf(d, sizeof d, "d_%02d.%s", f, kind);
                std::snprintf(e, sizeof e, "s_%02d.%s", f, kind);
                EXPECT_EQ(pwio_test::ReadBytes(dir.File(d)), pwio_test::ReadBytes(dir.File(e))) << f;
            }
        }
    }
}

// A raw frame is written whole when it is encoded, yet appears only once it is written;
// one dropped unwritten (a later frame's render failed) leaves nothing behind.
TEST(FrameSinks, EncodedRawFrameAppearsWhenWrittenAndDroppedLeavesNothing) {
    TempDir dir;
    std::string error;
    auto sink = OpenFrameSink(dir.File("f_%02d.raw"), 37, 5, 8, 24.0, error);
    ASSERT_NE(sink, nullptr) << error;
    const pwio_test::World world = PatternedWorld(37, 5, 8, 3);
    {
        // These live in an inner block because the destructor of the unwritten one is what removes
        // its temporary file; the sink itself is still open when the folder is listed again.
        pwio::EncodedFrame kept, dropped;
        ASSERT_TRUE(sink->Encode(0, world.view, kept, error)) << error;
        ASSERT_TRUE(sink->Encode(1, world.view, dropped, error)) << error;
        EXPECT_EQ(dir.List().size(), 2u) << "two files under temporary names";
        for (const std::string& name : dir.List()) EXPECT_EQ(name.rfind(".f_", 0), 0u) << name;
        ASSERT_TRUE(sink->WriteEncoded(0, world.view, kept, error)) << error;
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"f_00.raw"});
}

TEST(OpenFrameSink, BadPatternsAndPlacesAreRefusedAndLeaveNothing) {
    TempDir dir;
    pwio_test::WriteBytes(dir.File("a_file"), {'x'});
    // Refused here are conversions other than a lone %d with an optional width, a numbered video,
    // an unsupported or absent extension, and folders that do not exist or are plain files.
    // Something like %n must never reach a printf call, where it would write to memory.
    const std::string outputs[] = {
        dir.File("f_%s.png"),
        dir.File("f_%d_%d.png"),
        dir.File("f_%x.png"),
        dir.File("f_%n.raw"),
        dir.File("f_%.png"),
        dir.File("f_%"),
        dir.File("f_%*d.png"),
        dir.File("f_%04d.tif"),
        dir.File("clip_%04d.mp4"),
        dir.File("no/such/dir/f_%04d.png"),
        dir.File("a_file/f_%04d.png"),
        dir.File("f_%04d"),
        dir.File("sub/"),
    };
    for (const std::string& out : outputs) {
        std::string error;
        EXPECT_EQ(OpenFrameSink(out, 4, 4, 8, 24.0, error), nullptr) << out;
        EXPECT_FALSE(error.empty()) << out;
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a_file"});
    std::string error;
    EXPECT_EQ(OpenFrameSink(dir.File("f.png"), 0, 4, 8, 24.0, error), nullptr);
    EXPECT_EQ(OpenFrameSink(dir.File("f.png"), 4, 4, 12, 24.0, error), nullptr);
    EXPECT_NE(error.find("depth"), std::string::npos) << error;
}

TEST(OpenFrameSink, FrameOfTheWrongShapeIsRefused) {
    TempDir dir;
    std::string error;
    auto sink = OpenFrameSink(dir.File("f_%d.png"), 4, 4, 8, 24.0, error);
    ASSERT_NE(sink, nullptr) << error;
    auto world = MakeWorld(4, 3, 8);
    EXPECT_FALSE(sink->Write(0, world.view, error));
    auto deep = MakeWorld(4, 4, 16);
    EXPECT_FALSE(sink->Write(1, deep.view, error));
    EXPECT_TRUE(dir.List().empty());
}

// A write that fails part way (here: the file size limit) leaves neither the frame nor a
// temporary file behind.
TEST(OpenFrameSink, FailedWriteLeavesNoFile) {
    for (const char* name : {"big_%d.png", "big_%d.raw"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        auto world = MakeWorld(256, 256, 16);
        std::mt19937 rng(5);
        // Noise hardly compresses, so the PNG as well as the raw file (524288 bytes of pixels)
        // runs past the 32 KiB limit.
        for (auto& b : world.bytes) b = static_cast<uint8_t>(rng());
        std::string error;
        auto sink = OpenFrameSink(dir.File(name), 256, 256, 16, 24.0, error);
        ASSERT_NE(sink, nullptr) << error;

        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error the
        // sink can report.
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        // Starting from the old limits keeps the hard limit, so the soft one can be raised again
        // afterwards.
        struct rlimit small = old;
        small.rlim_cur = 32 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is only stored here, because the limit holds for the whole process and must
        // be lifted before the checks print or write files of their own.
        const bool written = sink->Write(1, world.view, error);
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);

        EXPECT_FALSE(written);
        EXPECT_NE(error.find("big_1"), std::string::npos) << error;
        EXPECT_TRUE(dir.List().empty());
    }
}
