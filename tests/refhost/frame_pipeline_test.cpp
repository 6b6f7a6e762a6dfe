// The renderer's frame pipeline: the input read ahead and shared between renders, frames
// rendered several at once and written in order, and every way a run can fail ending it
// without a hang.
#if PLEATWISE_HAVE_IO
#include "frame_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using pleatwise_cli::LayerReader;
using pleatwise_cli::PipelineFailure;
using pleatwise_cli::PipelineStages;
using pleatwise_cli::RunFramePipeline;

// A clip of `count` frames (or endless when count is -1) whose frame i is 2 x 1 with red
// byte i % 256; frame `bad` cannot be read. Counts its reads. One that learns its end, as
// a video does, knows its count only once a read has gone past its last frame.
class CountingSource final : public pwio::FrameSource {
public:
    CountingSource(int count, bool inOrder, int bad = -1, bool learnsEnd = false)
        : count_(count), inOrder_(inOrder), bad_(bad), endMet_(!learnsEnd) {}
    bool ReadsInOrder() const override { return inOrder_; }
    int Width() const override { return 2; }
    int Height() const override { return 1; }
    int FrameCount() const override { return count_; }
    int KnownFrameCount() const override { return endMet_ ? count_ : kCountUnknown; }
    bool Frame(int index, pwio::Image& out, std::string& error) override {
        pwio::SourceFrame f;
        if (!Read(index, f, error)) return false;
        out.width = 2;
        out.height = 1;
        out.rgba.assign(8, 1.0f);
        out.rgba[0] = out.rgba[4] = float(f.rgba8[0]) / 255.0f;
        return true;
    }
    bool Read(int index, pwio::SourceFrame& out, std::string& error) override {
        reads.fetch_add(1);
        if (!endMet_ && index >= count_) {
            endMet_ = true;
            index = count_ - 1;
        }
        if (index == bad_) {
            error = "frame " + std::to_string(index) + " is damaged";
            return false;
        }
        out.width = 2;
        out.height = 1;
        out.rgba8 = {uint8_t(index), 0, 0, 255, uint8_t(index), 0, 0, 255};
        return true;
    }
    std::atomic<int> reads{0};

private:
    int count_;
    bool inOrder_;
    int bad_;
    bool endMet_;
};

refhost::TimeModel Time() {
    refhost::TimeModel t;
    std::string error;
    EXPECT_TRUE(refhost::ParseFrameRate("25", t, error));
    return t;
}

// The red byte of the layer a render at input frame `at` is given, or -1 with the error.
int RedOf(LayerReader& reader, const refhost::TimeModel& time, long long at, std::string& error) {
    std::string why;
    auto world = refhost::HostWorld::Allocate(2, 1, 8, false, 0, why);
    A_long t = 0;
    EXPECT_TRUE(refhost::TimeOfFrame(time, at, t));
    if (!reader.Fill(t, *world, error)) return -1;
    return world->PixelAt<PF_Pixel>(0, 0)->red;
}

TEST(LayerReader, GivesEveryFrameAskedForInAnyOrderAndReadsFewTwice) {
    const refhost::TimeModel time = Time();
    for (bool inOrder : {true, false}) {
        CountingSource clip(40, inOrder, 17);
        {
            LayerReader reader(clip, time, 0, 39, 4);
            std::string error;
            for (long long f = 0; f < 40; ++f) {
                const int red = RedOf(reader, time, f, error);
                if (f == 17) {
                    EXPECT_EQ(red, -1);
                    EXPECT_EQ(error, "frame 17 is damaged");  // only the damaged frame fails
                } else {
                    EXPECT_EQ(red, int(f)) << f;
                }
                reader.Written(f + 1);
            }
            // Frames already dropped, far ahead, and beyond the clip (clamped to its end).
            for (long long f : {3LL, 39LL, 12LL, 60LL, 0LL})
                EXPECT_EQ(RedOf(reader, time, f, error), int(std::min(f, 39LL)));
        }
        EXPECT_LE(clip.reads.load(), 40 + 4) << inOrder;
    }
}

// Renders on many threads asking for held-back and out-of-order frames at once, as
// frames in flight with a posterised input do: each gets its own frame.
TEST(LayerReader, ServesManyRendersAtOnce) {
    const refhost::TimeModel time = Time();
    CountingSource clip(-1, true);
    LayerReader reader(clip, time, 0, 199, 8);
    std::atomic<long long> next{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> renders;
    for (int i = 0; i < 6; ++i) {
        renders.emplace_back([&] {
            for (long long f; (f = next.fetch_add(1)) < 200;) {
                const long long at = f % 3 == 0 ? f - f % 24 : f;  // some held back up to 23 frames
                std::string error;
                if (RedOf(reader, time, at, error) != int(at % 256)) wrong.fetch_add(1);
                if (f % 4 == 3) reader.Written(f - 2);
            }
        });
    }
    for (auto& t : renders) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

refhost::RenderResult Rendered(long long frame) {
    refhost::RenderResult r;
    std::string error;
    r.output = refhost::HostWorld::Allocate(1, 1, 8, false, uint8_t(frame), error);
    return r;
}

struct Outcome {
    std::vector<long long> written;
    std::atomic<int> rendering{0};
    std::atomic<int> mostAtOnce{0};
};

PipelineStages Stages(Outcome& run, long long failRender = -1, long long failWrite = -1) {
    PipelineStages s;
    s.render = [&run, failRender](long long frame) {
        const int now = run.rendering.fetch_add(1) + 1;
        int most = run.mostAtOnce.load();
        while (now > most && !run.mostAtOnce.compare_exchange_weak(most, now)) {
        }
        // Uneven render times, so that frames finish out of order.
        std::this_thread::sleep_for(std::chrono::microseconds((frame * 7919) % 5 * 300));
        run.rendering.fetch_sub(1);
        refhost::RenderResult r = Rendered(frame);
        if (frame == failRender) r.error = "the effect failed";
        return r;
    };
    s.encode = [](long long frame, const refhost::RenderResult& r, pwio::EncodedFrame& e, std::string&) {
        e.ready = true;
        e.bytes = {*r.output->Row(0), uint8_t(frame)};
        return true;
    };
    s.write = [&run, failWrite](long long frame, const refhost::RenderResult&, const pwio::EncodedFrame& e,
                                std::string& error) {
        if (frame == failWrite) {
            error = "broken pipe";
            return false;
        }
        EXPECT_EQ(e.bytes, (std::vector<uint8_t>{uint8_t(frame), uint8_t(frame)}));
        run.written.push_back(frame);
        return true;
    };
    return s;
}

TEST(FramePipeline, WritesEveryFrameInOrderWithSeveralInFlight) {
    Outcome run;
    const PipelineFailure f = RunFramePipeline(Stages(run), 5, 44, 4);
    EXPECT_EQ(f.kind, PipelineFailure::kNone);
    std::vector<long long> expected;
    for (long long i = 5; i <= 44; ++i) expected.push_back(i);
    EXPECT_EQ(run.written, expected);
    EXPECT_LE(run.mostAtOnce.load(), 4);
    EXPECT_GE(run.mostAtOnce.load(), 2);
}

TEST(FramePipeline, EndsAtTheFirstFailureAndWritesWhatCameBefore) {
    struct Case {
        long long failRender, failWrite;
        PipelineFailure::Kind kind;
        long long frame;
        std::string error;
    };
    for (const Case& c : {Case{12, -1, PipelineFailure::kRender, 12, "the effect failed"},
                          Case{-1, 9, PipelineFailure::kOutput, 9, "broken pipe"},
                          Case{3, -1, PipelineFailure::kRender, 3, "the effect failed"}}) {
        Outcome run;
        std::atomic<bool> aborted{false};
        PipelineStages s = Stages(run, c.failRender, c.failWrite);
        s.abort = [&] { aborted.store(true); };
        const PipelineFailure f = RunFramePipeline(s, 0, 99, 3);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.frame, c.frame);
        EXPECT_EQ(f.error, c.error);
        ASSERT_EQ(run.written.size(), size_t(c.frame));
        for (size_t i = 0; i < run.written.size(); ++i) EXPECT_EQ(run.written[i], (long long)i);
        EXPECT_TRUE(aborted.load());
    }
}

// A clip whose end is met while rendering renders exactly its frames, each given its own
// (or, held back, an earlier) input frame, and the reader gives its last frame for any
// later time.
TEST(FramePipeline, AClipThatLearnsItsEndRendersExactlyItsFrames) {
    const refhost::TimeModel time = Time();
    for (int count : {1, 2, 7, 40}) {
        for (int concurrent : {1, 3, 8}) {
            CountingSource clip(count, true, -1, true);
            LayerReader reader(clip, time, 0, 1000000, 2 * concurrent);
            Outcome run;
            PipelineStages s = Stages(run);
            s.render = [&](long long frame) {
                const long long at = frame % 3 == 2 ? frame - 2 : frame;  // some held back
                std::string error;
                const int red = RedOf(reader, time, at, error);
                refhost::RenderResult r = Rendered(frame);
                if (red != int(at))
                    r.error = "frame " + std::to_string(frame) + " got " + std::to_string(red);
                return r;
            };
            s.written = [&](long long frame) { reader.Written(frame + 1); };
            s.exists = [&](long long frame) { return reader.Has(frame); };
            const PipelineFailure f = RunFramePipeline(s, 0, 1000000, concurrent);
            EXPECT_EQ(f.kind, PipelineFailure::kNone) << f.error;
            std::vector<long long> expected;
            for (long long i = 0; i < count; ++i) expected.push_back(i);
            EXPECT_EQ(run.written, expected) << count << " frames, " << concurrent << " at once";
            EXPECT_EQ(reader.Count(), count);
            EXPECT_FALSE(reader.Has(count));
            std::string error;
            EXPECT_EQ(RedOf(reader, time, count + 5, error), count - 1) << error;
            EXPECT_LE(clip.reads.load(), count + 2);
        }
    }
}

TEST(FramePipeline, AnInterruptEndsTheRun) {
    Outcome run;
    PipelineStages s = Stages(run);
    std::atomic<int> polls{0};
    s.written = [&](long long) { polls.fetch_add(1); };
    s.interrupted = [&] { return polls.load() >= 5; };
    const PipelineFailure f = RunFramePipeline(s, 0, 1000, 2);
    EXPECT_EQ(f.kind, PipelineFailure::kInterrupted);
    EXPECT_EQ(run.written.size(), 5u);
}

}  // namespace
#endif
