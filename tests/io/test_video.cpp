// Video paths need the ffmpeg program; without it they are skipped, except the check
// that its absence is reported clearly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "io/frame_io.h"
#include "io/video.h"
#include "io_test_util.h"

using pwio::FrameSink;
using pwio::FrameSource;
using pwio::Image;
using pwio::OpenFrameSink;
using pwio::OpenFrameSource;
using pwio_test::TempDir;

namespace {

// Both sides are even, so H.264 keeps the size as it is; a 47x31 clip is used separately to check
// the padding.
constexpr int kW = 48, kH = 32;

struct Rgb {
    float r, g, b;
};
// Any two of these differ by more than 0.2 in some channel, so with a tolerance of 0.1 a
// neighbouring frame cannot pass for the right one.
const Rgb kColours[] = {{0.9f, 0.1f, 0.1f},    {0.1f, 0.8f, 0.2f}, {0.1f, 0.2f, 0.9f},
                        {0.95f, 0.95f, 0.95f}, {0.5f, 0.5f, 0.5f}, {0.9f, 0.8f, 0.1f}};
// Must match the number of entries above, since colours are looked up modulo this value.
constexpr int kFrames = 6;

class VideoTest : public testing::Test {
protected:
    // Skipping here keeps the test body from running at all, so the bodies may take the ffmpeg
    // program for granted.
    void SetUp() override {
        if (!pwio::FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    }

    // Writes one flat colour per frame at 8 bits.
    void WriteClip(const std::string& path, int frames, double fps, float alpha = 1.0f) {
        std::string error;
        auto sink = OpenFrameSink(path, kW, kH, 8, fps, error);
        // A failed ASSERT leaves only this helper, not the test that called it; a caller that
        // cannot go on has to check HasFatalFailure.
        ASSERT_NE(sink, nullptr) << error;
        for (int i = 0; i < frames; ++i) {
            const Rgb& c = kColours[i % kFrames];
            auto world = pwio_test::MakeWorld(kW, kH, 8);
            pwio::ImageToWorld(pwio_test::SolidImage(kW, kH, c.r, c.g, c.b, alpha), 8, world.bytes.data(),
                               world.view.rowbytes);
            ASSERT_TRUE(sink->Write(i, world.view, error)) << error;
        }
        ASSERT_TRUE(sink->Finish(error)) << error;
    }

    // Points at the R value of the middle pixel, with G, B and A after it. For 48x32 this is (16 *
    // 48 + 24) * 4 = 3168. The pointer is good only while the picture keeps its buffer, and the
    // picture must not be empty.
    static const float* Centre(const Image& img) {
        return img.rgba.data() + (static_cast<size_t>(img.height / 2) * static_cast<size_t>(img.width) +
                                  static_cast<size_t>(img.width / 2)) *
                                     4u;
    }

    // Compares the middle pixel alone, which is enough as clips hold one flat colour per frame.
    // Alpha is not looked at. The tolerance covers what lossy coding and colour conversion change.
    static void ExpectColour(FrameSource& source, int index, const Rgb& c, float tolerance) {
        Image img;
        std::string error;
        ASSERT_TRUE(source.Frame(index, img, error)) << error;
        const float* p = Centre(img);
        EXPECT_NEAR(p[0], c.r, tolerance) << "frame " << index;
        EXPECT_NEAR(p[1], c.g, tolerance) << "frame " << index;
        EXPECT_NEAR(p[2], c.b, tolerance) << "frame " << index;
    }

    TempDir dir;
};

}  // namespace

TEST_F(VideoTest, EveryContainerRoundTripsFramesInOrder) {
    for (const char* name : {"clip.mp4", "clip.mkv", "clip.mov", "clip.webm", "clip.gif"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        WriteClip(path, kFrames, 24.0);
        if (HasFatalFailure()) return;
        std::string error;
        auto source = OpenFrameSource(path, 24.0, error);
        ASSERT_NE(source, nullptr) << error;
        EXPECT_EQ(source->Width(), kW);
        EXPECT_EQ(source->Height(), kH);
        // The count is learnt at the end of the stream, without decoding the clip first.
        EXPECT_EQ(source->KnownFrameCount(), FrameSource::kCountUnknown);
        // Forwards, past the end (clamped), back (the decoder restarts) and past it again.
        for (int i : {0, 1, 2, 3, 4, 5, 100, 1, 0, 6})
            ExpectColour(*source, i, kColours[std::min(i, kFrames - 1)], 0.1f);
        EXPECT_EQ(source->KnownFrameCount(), kFrames);
        EXPECT_EQ(source->FrameCount(), kFrames);
        // Asked for before the end is met, the count costs a decoding of its own.
        auto fresh = OpenFrameSource(path, 24.0, error);
        ASSERT_NE(fresh, nullptr) << error;
        EXPECT_EQ(fresh->FrameCount(), kFrames);
        ExpectColour(*fresh, 5, kColours[5], 0.1f);
    }
    // Only the finished files; no temporaries.
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{"clip.gif", "clip.mkv", "clip.mov", "clip.mp4", "clip.webm"}));
}

TEST_F(VideoTest, FramesArePickedAtTheRequestedRate) {
    const std::string path = dir.File("rate.mp4");
    WriteClip(path, 12, 24.0);
    std::string error;
    auto source = OpenFrameSource(path, 12.0, error);
    ASSERT_NE(source, nullptr) << error;
    // Twelve frames at 24 fps last half a second, which is 6 frames at 12 fps. Frame i of the
    // source is then frame 2i of the clip, so the colours expected are 0, 2 and 4.
    EXPECT_EQ(source->FrameCount(), 6);
    for (int i = 0; i < 3; ++i) ExpectColour(*source, i, kColours[(2 * i) % kFrames], 0.1f);
}

TEST_F(VideoTest, TransparencySurvivesInMovAndIsOverBlackInMp4) {
    WriteClip(dir.File("alpha.mov"), 2, 24.0, 0.5f);
    WriteClip(dir.File("alpha.mp4"), 2, 24.0, 0.5f);
    std::string error;
    auto mov = OpenFrameSource(dir.File("alpha.mov"), 24.0, error);
    ASSERT_NE(mov, nullptr) << error;
    Image img;
    ASSERT_TRUE(mov->Frame(0, img, error)) << error;
    // MOV carries alpha beside straight colour, so red stays near 0.9. MP4 has no alpha: the
    // colour is laid over black, 0.5 * 0.9 = 0.45, and alpha reads as exactly 1.
    EXPECT_NEAR(Centre(img)[3], 0.5f, 0.02f);
    EXPECT_NEAR(Centre(img)[0], kColours[0].r, 0.05f);
    auto mp4 = OpenFrameSource(dir.File("alpha.mp4"), 24.0, error);
    ASSERT_NE(mp4, nullptr) << error;
    ASSERT_TRUE(mp4->Frame(0, img, error)) << error;
    EXPECT_EQ(Centre(img)[3], 1.0f);
    EXPECT_NEAR(Centre(img)[0], 0.5f * kColours[0].r, 0.06f);
}

TEST_F(VideoTest, OddSizesArePaddedForH264) {
    std::string error;
    auto sink = OpenFrameSink(dir.File("odd.mp4"), 47, 31, 16, 24.0, error);
    ASSERT_NE(sink, nullptr) << error;
    auto world = pwio_test::MakeWorld(47, 31, 16);
    pwio::ImageToWorld(pwio_test::SolidImage(47, 31, 0.2f, 0.4f, 0.6f, 1.0f), 16, world.bytes.data(),
                       world.view.rowbytes);
    ASSERT_TRUE(sink->Write(0, world.view, error)) << error;
    ASSERT_TRUE(sink->Finish(error)) << error;
    auto source = OpenFrameSource(dir.File("odd.mp4"), 24.0, error);
    ASSERT_NE(source, nullptr) << error;
    // Each odd side grows by one, 47 to 48 and 31 to 32. The middle pixel, at 24, 16, still lies
    // within the original picture, so its colour is unaffected by the filling.
    EXPECT_EQ(source->Width(), 48);
    EXPECT_EQ(source->Height(), 32);
    ExpectColour(*source, 0, {0.2f, 0.4f, 0.6f}, 0.06f);
}

TEST_F(VideoTest, AnAbandonedOrFailedVideoLeavesNoFile) {
    {
        std::string error;
        auto sink = OpenFrameSink(dir.File("abandoned.mp4"), kW, kH, 8, 24.0, error);
        ASSERT_NE(sink, nullptr) << error;
        auto world = pwio_test::MakeWorld(kW, kH, 8);
        ASSERT_TRUE(sink->Write(0, world.view, error)) << error;
        // Destroyed without Finish, as when a render stops part way.
    }
    {
        std::string error;
        auto sink = OpenFrameSink(dir.File("empty.mov"), kW, kH, 8, 24.0, error);
        ASSERT_NE(sink, nullptr) << error;
        EXPECT_FALSE(sink->Finish(error));
        EXPECT_FALSE(error.empty());
    }
    {
        std::string error;
        auto sink = OpenFrameSink(dir.File("backwards.mkv"), kW, kH, 8, 24.0, error);
        ASSERT_NE(sink, nullptr) << error;
        auto world = pwio_test::MakeWorld(kW, kH, 8);
        // A video may start at frame 4, but numbers have to rise. The refused step back to 2 also
        // spoils the whole video, so Finish fails after it.
        ASSERT_TRUE(sink->Write(4, world.view, error)) << error;
        EXPECT_FALSE(sink->Write(2, world.view, error));
        EXPECT_FALSE(sink->Finish(error));
    }
    EXPECT_TRUE(dir.List().empty());
}

// When ffmpeg gives up (here: its output folder vanished), writing reports it instead of
// the process dying of SIGPIPE.
TEST_F(VideoTest, EncoderThatStopsIsAnErrorNotASignal) {
    const std::string folder = dir.File("gone");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string error;
    auto sink = OpenFrameSink(folder + "/clip.mp4", kW, kH, 8, 24.0, error);
    ASSERT_NE(sink, nullptr) << error;
    std::filesystem::remove_all(folder);
    auto world = pwio_test::MakeWorld(kW, kH, 8);
    bool failed = false;
    // Enough frames to fill the pipe many times over.
    for (int i = 0; i < 400 && !failed; ++i) failed = !sink->Write(i, world.view, error);
    // A frame is 48 * 32 * 4 = 6144 bytes, so 400 of them come to about 2.4 MB. ffmpeg may stop
    // early enough for a Write to fail, or the failure may come to light only at Finish; either
    // counts.
    if (!failed) failed = !sink->Finish(error);
    EXPECT_TRUE(failed);
    EXPECT_NE(error.find("clip.mp4"), std::string::npos) << error;
    EXPECT_NE(error.find("ffmpeg"), std::string::npos) << error;
}

// What a video is sent for an 8-bit world (through a table, on any thread) is what the
// straight colour of the world gives: over black for H.264, with alpha for ProRes; for
// every alpha and colour byte. The decoder gives back its bytes as they are.
TEST_F(VideoTest, EncodesEveryEightBitPixelAsItsStraightColour) {
    // One row per alpha and one column per colour byte cover all 65536 pairs, including colours
    // above their alpha. Green runs backwards and blue is c * 3 modulo 256 (c = 100 gives 44), so
    // swapped channels show.
    auto world = pwio_test::MakeWorld(256, 256, 8, 16);
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            uint8_t* p = world.bytes.data() + size_t(a) * size_t(world.view.rowbytes) + size_t(c) * 4;
            p[0] = uint8_t(a);
            p[1] = uint8_t(c);
            p[2] = uint8_t(255 - c);
            p[3] = uint8_t(c * 3);
        }
    }
    const Image straight = pwio::WorldToImage(world.view);
    // Rounds to the nearest byte and clamps: 0.5 becomes 128, anything from 1 up 255. Written as
    // !(v > 0) the first test also sends NaN to 0, which a plain comparison with <= would not.
    auto byte = [](float v) { return !(v > 0.0f) ? 0 : v < 1.0f ? int(v * 255.0f + 0.5f) : 255; };
    for (const char* name : {"clip.mp4", "clip.mov"}) {
        const bool keepsAlpha = std::string(name) == "clip.mov";
        std::string error;
        auto sink = OpenFrameSink(dir.File(name), 256, 256, 8, 24.0, error);
        ASSERT_NE(sink, nullptr) << error;
        pwio::EncodedFrame encoded;
        ASSERT_TRUE(sink->Encode(0, world.view, encoded, error)) << error;
        ASSERT_TRUE(encoded.ready);
        ASSERT_EQ(encoded.bytes.size(), straight.rgba.size());
        size_t wrong = 0;
        for (size_t i = 0; i < straight.rgba.size(); i += 4) {
            const float a = straight.rgba[i + 3];
            // Over black, the colour is scaled by alpha: straight 0.5 at alpha 0.5 is sent as
            // 0.25, byte 64, with alpha 255. With alpha kept, it is sent as 128 with alpha 128.
            const float k = keepsAlpha ? 1.0f : a;
            const int expect[4] = {byte(straight.rgba[i] * k), byte(straight.rgba[i + 1] * k),
                                   byte(straight.rgba[i + 2] * k), keepsAlpha ? byte(a) : 255};
            for (int c = 0; c < 4; ++c) wrong += encoded.bytes[i + c] != expect[c];
        }
        EXPECT_EQ(wrong, 0u) << name;
        ASSERT_TRUE(sink->WriteEncoded(0, world.view, encoded, error)) << error;
        ASSERT_TRUE(sink->Finish(error)) << error;
    }
    WriteClip(dir.File("flat.mkv"), 3, 24.0);
    std::string error;
    auto source = OpenFrameSource(dir.File("flat.mkv"), 24.0, error);
    ASSERT_NE(source, nullptr) << error;
    for (int i : {2, 0, 1}) {
        pwio::SourceFrame bytes;
        Image floats;
        ASSERT_TRUE(source->Read(i, bytes, error)) << error;
        ASSERT_TRUE(source->Frame(i, floats, error)) << error;
        const std::vector<unsigned char>* rgba8 = bytes.decoded ? bytes.decoded->Rgba8(error) : &bytes.rgba8;
        ASSERT_NE(rgba8, nullptr) << error;
        ASSERT_EQ(rgba8->size(), floats.rgba.size());
        size_t wrong = 0;
        for (size_t k = 0; k < floats.rgba.size(); ++k)
            wrong += float((*rgba8)[k]) / 255.0f != floats.rgba[k];
        EXPECT_EQ(wrong, 0u) << i;
    }
}

// Names that ffmpeg would otherwise read as a protocol or an option stay file names.
TEST_F(VideoTest, NamesThatLookLikeProtocolsAreJustFiles) {
    // With a null buffer getcwd allocates the result, which is why it is freed below. Relative
    // names are needed here: with a folder in front, neither would begin with pipe: or a dash.
    char* old = getcwd(nullptr, 0);
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    WriteClip("pipe:1.mp4", 2, 24.0);
    WriteClip("-y.gif", 2, 24.0);
    std::string error;
    auto source = OpenFrameSource("pipe:1.mp4", 24.0, error);
    auto other = OpenFrameSource("-y.gif", 24.0, error);
    // The working folder belongs to the whole process, so it is put back before any check that
    // could leave the test.
    EXPECT_EQ(chdir(old), 0);
    std::free(old);
    ASSERT_NE(source, nullptr) << error;
    ASSERT_NE(other, nullptr) << error;
    // By now the working folder has changed, so counting must not depend on it.
    EXPECT_EQ(source->FrameCount(), 2);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"-y.gif", "pipe:1.mp4"}));
}

#if PLEATWISE_HAVE_LIBAV
// Decoded in this process, a clip gives the very bytes the ffmpeg program gives, frame for
// frame, and as many frames: resampled up and down or not at all, with timestamps that do
// not start at 0 or do not keep time, odd sizes, alpha, and palette pictures.
TEST_F(VideoTest, DecodedInProcessAsTheProgramDecodes) {
    if (!pwio::LibavVideoAvailable()) GTEST_SKIP() << "the ffmpeg libraries cannot be loaded";
    struct Case {
        const char* file;
        const char* make;  // ffmpeg arguments after the input, before the file
        double fps;
    };
    const char* pattern = "testsrc2=s=64x48:r=24:d=1";
    // An empty make reuses a file that exists, so the first h264.mp4 case must come before the
    // others; palette.gif has none yet and is made with ffmpeg's defaults. The clip is 24 frames
    // in one second, which 30 fps repeats in part and 10 fps thins out. odd.mkv shifts frames by
    // 0, 13 or 26 ms in turn, late.ts starts at 7.3 s, and alpha rises from 0 to 252 across
    // alpha.mov. A backslash keeps a comma inside an expression from ending the filter.
    const Case cases[] = {
        {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p", 24.0},
        {"h264.mp4", "", 30.0},
        {"h264.mp4", "", 10.0},
        {"h264.mp4", "", 0.0},
        {"odd.mkv", R"(-vf 'crop=63:47,setpts=N/24/TB+0.013*mod(N\,3)/TB' -c:v libx264 -pix_fmt yuv444p)",
         25.0},
        {"late.ts", "-c:v mpeg2video -output_ts_offset 7.3", 24.0},
        {"alpha.mov",
         R"(-vf 'format=rgba,geq=r=r(X\,Y):g=g(X\,Y):b=b(X\,Y):a=4*X' -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le)",
         24.0},
        {"palette.gif", "", 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.fps));
        const std::string path = dir.File(c.file);
        if (*c.make || !std::filesystem::exists(path)) {
            const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i " + std::string(pattern) +
                                        " " + c.make + " '" + path + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        std::string error;
        auto program = pwio::OpenProgramVideoSource(path, c.fps, error);
        ASSERT_NE(program, nullptr) << error;
        auto inProcess = pwio::OpenLibavVideoSource(path, c.fps, error);
        ASSERT_NE(inProcess, nullptr) << error;
        EXPECT_EQ(inProcess->Width(), program->Width());
        EXPECT_EQ(inProcess->Height(), program->Height());
        // A figure for the progress display; the probe finds none in some containers.
        if (program->EstimatedFrameCount() > 0) {
            EXPECT_EQ(inProcess->EstimatedFrameCount(), program->EstimatedFrameCount());
        }
        // Reads one index from both sources and compares the bytes. A failed ASSERT leaves just
        // the lambda, so the callers look at HasFatalFailure. The program's source fills rgba8
        // directly, while the other one must hand over a decoded picture, which is converted here.
        auto expectSame = [&](int index) {
            pwio::SourceFrame a, b;
            ASSERT_TRUE(program->Read(index, a, error)) << error;
            ASSERT_TRUE(inProcess->Read(index, b, error)) << error;
            ASSERT_NE(b.decoded, nullptr);
            const std::vector<unsigned char>* bytes = b.decoded->Rgba8(error);
            ASSERT_NE(bytes, nullptr) << error;
            ASSERT_EQ(*bytes, a.rgba8) << "frame " << index;
        };
        // In order to one past the end (the last picture again), then back to the start.
        int i = 0;
        // Ends when the program's source has met the end of the clip. The limit of 200 is far
        // above the 30 frames or so of the longest case and only stops a source that never reports
        // its end.
        for (; program->KnownFrameCount() == FrameSource::kCountUnknown && i < 200; ++i) {
            expectSame(i);
            if (HasFatalFailure()) return;
        }
        expectSame(i);
        expectSame(0);
        if (HasFatalFailure()) return;
        EXPECT_EQ(inProcess->KnownFrameCount(), program->KnownFrameCount());
        pwio::SourceFrame first;
        ASSERT_TRUE(inProcess->Read(0, first, error)) << error;
        auto fresh = pwio::OpenLibavVideoSource(path, c.fps, error);
        ASSERT_NE(fresh, nullptr) << error;
        EXPECT_EQ(fresh->FrameCount(), program->FrameCount());
    }
}
#endif

TEST(VideoWithoutFfmpeg, SaysSoPlainly) {
    TempDir dir;
    pwio_test::WriteBytes(dir.File("clip.mp4"), {0, 0, 0, 0x18, 'f', 't', 'y', 'p'});
    const char* path = std::getenv("PATH");
    // Copied, because setenv may overwrite the text getenv points to.
    const std::string saved = path ? path : "";
    setenv("PATH", dir.Path().c_str(), 1);
    std::string sinkError, sourceError;
    auto sink = OpenFrameSink(dir.File("out.mp4"), 8, 8, 8, 24.0, sinkError);
    auto source = OpenFrameSource(dir.File("clip.mp4"), 24.0, sourceError);
    // Asked while PATH is changed: an answer remembered from an earlier test in the same process
    // would be wrong here.
    const bool available = pwio::FfmpegAvailable();
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(sink, nullptr);
    EXPECT_NE(sinkError.find("ffmpeg was not found"), std::string::npos) << sinkError;
    EXPECT_EQ(source, nullptr);
#if PLEATWISE_HAVE_LIBAV
    // With the libraries at hand the source needs no program and fails on the contents instead.
    // The else takes the block after the #endif, which without library support runs on its own.
    if (pwio::LibavVideoAvailable()) {
        // Read without the program: this file is only too short to be a video.
        EXPECT_NE(sourceError.find("cannot read \"" + dir.File("clip.mp4") + "\""), std::string::npos)
            << sourceError;
    } else
#endif
    {
        EXPECT_NE(sourceError.find("was not found"), std::string::npos) << sourceError;
    }
    EXPECT_FALSE(available);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"clip.mp4"});
}
