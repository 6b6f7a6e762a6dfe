// How pleatwise render moves frames: a reader decodes the input layer ahead on a thread of
// its own, several frames render at once, each is encoded for the output on the thread
// that rendered it, and one thread writes them in order. Every queue is bounded, the first
// failure ends the run, and nothing waits on a stage that has stopped.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "io/frame_io.h"

namespace pleatwise_cli {

// The input layer as the host fetches it, for any render thread, read on a thread of its
// own. A source that reads best in order (video) is read ahead, at most `ahead` frames
// beyond the last one written; any other frame is read when a render asks for it. Frames
// are kept for a while, since held-back input times ask for the same frame again. The
// host's world is filled on the thread that asks, so conversion runs in parallel.
class LayerReader {
public:
    LayerReader(pwio::FrameSource& source, refhost::TimeModel time, long long firstFrame, long long lastFrame,
                int ahead);
    ~LayerReader();
    LayerReader(const LayerReader&) = delete;
    LayerReader& operator=(const LayerReader&) = delete;

    // Writes every pixel of world when it returns true.
    bool Fill(A_long time, refhost::HostWorld& world, std::string& error);
    // Output frames before this one are written: reading may move on.
    void Written(long long nextFrame);
    // Whether the source has frame `index` (at or after the first frame); for a video whose
    // count is not known yet, waits until reading in order has reached it or the end.
    bool Has(long long index);
    // The source's frame count once known, else pwio::FrameSource::kCountUnknown (-1 for a
    // source where any index is valid).
    long long Count();

private:
    struct Entry {
        std::shared_ptr<pwio::SourceFrame> frame;  // handed out as const
        std::string error;                         // the frame could not be read
        long long used = 0;
    };
    void Run();
    long long Clamp(long long index) const;  // with mutex_ held

    pwio::FrameSource& source_;
    refhost::TimeModel time_;
    long long count_;  // as KnownFrameCount(), kept up to date by the reading thread
    long long end_;    // last source frame read in order
    const long long ahead_;
    const bool inOrder_;
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<long long, Entry> frames_;
    static constexpr size_t kSpareFrames = 2;
    std::vector<std::shared_ptr<pwio::SourceFrame>> spare_;  // dropped frames, to read into
    std::set<long long> wanted_;
    long long next_;     // next source frame to read in order
    long long written_;  // output frames before this are written
    long long clock_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// Renders a tiny frame like `request` on a thread of its own, so that what the effect
// loads on first use loads while the input is still being opened. Its result is
// dropped: the frames themselves report any failure. Join before resizing the host's pool.
class WarmUp {
public:
    WarmUp(refhost::Host& host, refhost::RenderRequest request);
    ~WarmUp() { Join(); }
    WarmUp(const WarmUp&) = delete;
    WarmUp& operator=(const WarmUp&) = delete;
    void Join();

private:
    std::thread thread_;
};

// Where a run stopped, when it did not finish.
struct PipelineFailure {
    enum Kind { kNone, kRender, kOutput, kInterrupted } kind = kNone;
    long long frame = 0;
    std::string error;
};

struct PipelineStages {
    // Renders one frame; several at once, on threads of the pipeline.
    std::function<refhost::RenderResult(long long frame)> render;
    // Encodes a rendered frame for the output, on the thread that rendered it.
    std::function<bool(long long frame, const refhost::RenderResult&, pwio::EncodedFrame&, std::string&)>
        encode;
    // Writes an encoded frame; in order, one at a time, on the calling thread.
    std::function<bool(long long frame, const refhost::RenderResult&, const pwio::EncodedFrame&,
                       std::string&)>
        write;
    // After each frame is written (optional).
    std::function<void(long long frame)> written;
    // Whether the input has this frame, for a run that learns where the input ends as it
    // goes; may wait until that is known. Frames from the first one it denies on are not
    // rendered, and the run ends after the last one before (optional: every frame exists).
    std::function<bool(long long frame)> exists;
    // Polled while waiting: true ends the run as interrupted (optional).
    std::function<bool()> interrupted;
    // Makes renders in progress stop early, once the run has failed (optional).
    std::function<void()> abort;
};

// Renders frames first to last (or to the last one that exists) with `concurrent` frames
// in flight, at most 2 x concurrent ahead of the writer. Frames before a failed render are
// still written.
PipelineFailure RunFramePipeline(const PipelineStages& stages, long long first, long long last,
                                 int concurrent);

}  // namespace pleatwise_cli
