#include "frame_pipeline.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace pleatwise_cli {

LayerReader::LayerReader(pwio::FrameSource& source, refhost::TimeModel time, long long firstFrame,
                         long long lastFrame, int ahead)
    : source_(source),
      time_(time),
      count_(source.KnownFrameCount()),
      end_(count_ > 0 ? std::min<long long>(count_ - 1, lastFrame) : lastFrame),
      ahead_(std::max(1, ahead)),
      inOrder_(source.ReadsInOrder()),
      // Room for every frame read ahead and a few behind, which held-back input times
      // ask for again.
      capacity_(size_t(ahead_) + 4),
      next_(std::clamp<long long>(firstFrame, 0, std::max<long long>(end_, 0))),
      written_(firstFrame) {
    thread_ = std::thread([this] { Run(); });
}

LayerReader::~LayerReader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

long long LayerReader::Clamp(long long index) const {
    index = std::clamp<long long>(index, 0, 0x7FFFFFFF);
    return count_ > 0 ? std::min<long long>(index, count_ - 1) : index;
}

long long LayerReader::Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

bool LayerReader::Has(long long index) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (count_ != pwio::FrameSource::kCountUnknown) return count_ < 0 || index < count_;
        // Read (in order, or as a frame asked for) and the end not met on the way.
        if (next_ > index || stopping_) return !stopping_;
        const bool comingInOrder = inOrder_ && index <= end_ && index < written_ + ahead_;
        if (!comingInOrder && wanted_.insert(index).second) changed_.notify_all();
        changed_.wait(lock);
    }
}

void LayerReader::Written(long long nextFrame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        written_ = std::max(written_, nextFrame);
    }
    changed_.notify_all();
}

void LayerReader::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] {
            return stopping_ || !wanted_.empty() || (inOrder_ && next_ <= end_ && next_ < written_ + ahead_);
        });
        if (stopping_) return;
        // Frames that renders wait for and the reading in order will not bring come first.
        const long long target = wanted_.empty() ? next_ : *wanted_.begin();
        std::shared_ptr<pwio::SourceFrame> frame;
        if (!spare_.empty()) {
            frame = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        if (!frame) frame = std::make_shared<pwio::SourceFrame>();
        std::string error;
        const bool ok = source_.Read(int(target), *frame, error);
        const long long count = source_.KnownFrameCount();
        lock.lock();
        wanted_.erase(target);
        if (target >= next_) next_ = target + 1;
        if (count != count_) {
            // The end of the stream was met: what was read past it is the last picture.
            count_ = count;
            if (count_ > 0) end_ = std::min(end_, count_ - 1);
        }
        Entry& entry = frames_[target];
        entry.frame = ok ? std::move(frame) : nullptr;
        entry.error = ok ? std::string() : error;
        entry.used = ++clock_;
        while (frames_.size() > capacity_) {
            auto oldest = std::min_element(frames_.begin(), frames_.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            });
            // A picture no render holds any more keeps its memory for a later one: a fresh
            // frame's megabytes would be faulted in and cleared by the kernel again. Copies are
            // made and dropped only with the mutex held, so a count of one means no render
            // is using it or can start to.
            std::shared_ptr<pwio::SourceFrame>& dropped = oldest->second.frame;
            if (dropped && dropped.use_count() == 1 && spare_.size() < kSpareFrames)
                spare_.push_back(std::move(dropped));
            frames_.erase(oldest);
        }
        changed_.notify_all();
    }
}

bool LayerReader::Fill(A_long time, refhost::HostWorld& world, std::string& error) {
    const long long asked = refhost::FrameAtTime(time_, time);
    long long at = 0;
    std::shared_ptr<const pwio::SourceFrame> frame;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Again after each wait: the end of a video may have been met meanwhile.
            at = Clamp(asked);
            if (stopping_) {
                error = "the input is closed";
                return false;
            }
            auto it = frames_.find(at);
            if (it != frames_.end()) {
                if (!it->second.frame) {
                    error = it->second.error;
                    return false;
                }
                it->second.used = ++clock_;
                frame = it->second.frame;
                break;
            }
            const bool comingInOrder = inOrder_ && at >= next_ && at <= end_ && at < written_ + ahead_;
            if (!comingInOrder && wanted_.insert(at).second) {
                changed_.notify_all();
            }
            changed_.wait(lock);
        }
    }
    const bool fits = frame->width == world.Width() && frame->height == world.Height();
    // The host leaves the world unfilled (see the renderer's request), so a frame that
    // cannot write every pixel is an error rather than a layer left partly as it was.
    std::string why;
    const bool written =
        fits && pwio::SourceFrameToWorld(*frame, world.Depth(), world.Row(0), world.RowBytes(), why);
    if (fits && !written) {
        error = "input frame " + std::to_string(at) + (why.empty() ? " is incomplete" : ": " + why);
    } else if (!fits) {
        error = "input frame " + std::to_string(at) + " is " + std::to_string(frame->width) + "x" +
                std::to_string(frame->height) + ", the layer " + std::to_string(world.Width()) + "x" +
                std::to_string(world.Height());
    }
    // Let go with the mutex held: the reading thread, seeing a count of one under it, may
    // read the next frame into this memory, and must find this thread done with it.
    std::lock_guard<std::mutex> lock(mutex_);
    frame.reset();
    return written;
}

WarmUp::WarmUp(refhost::Host& host, refhost::RenderRequest request) {
    request.width = 16;
    request.height = 16;
    request.layer = [](A_long, refhost::HostWorld&, std::string&) { return true; };  // as allocated
    thread_ = std::thread([&host, request] { host.Render(request); });
}

void WarmUp::Join() {
    if (thread_.joinable()) thread_.join();
}

PipelineFailure RunFramePipeline(const PipelineStages& stages, long long first, long long last,
                                 int concurrent) {
    struct Done {
        refhost::RenderResult result;
        pwio::EncodedFrame encoded;
        bool encodedOk = true;
        std::string encodeError;
    };
    concurrent = int(std::clamp<long long>(concurrent, 1, std::max<long long>(1, last - first + 1)));
    // The end may come sooner, once the input's end is met.
    const long long window = 2LL * concurrent;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<long long, Done> done;
    long long nextToStart = first;
    long long nextToWrite = first;
    bool starting = true;  // false once a frame has failed or the run is over
    PipelineFailure failure;

    auto worker = [&] {
        for (;;) {
            long long frame = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] {
                    return !starting || nextToStart > last || nextToStart - nextToWrite < window;
                });
                if (!starting || nextToStart > last) return;
                frame = nextToStart++;
            }
            if (stages.exists && !stages.exists(frame)) {
                std::lock_guard<std::mutex> lock(mutex);
                last = std::min(last, frame - 1);
                changed.notify_all();
                continue;
            }
            Done d;
            d.result = stages.render(frame);
            if (d.result.ok()) d.encodedOk = stages.encode(frame, d.result, d.encoded, d.encodeError);
            std::lock_guard<std::mutex> lock(mutex);
            // Frames after a failed one are not started; those before it still get written.
            if (!d.result.ok() || !d.encodedOk) starting = false;
            done.emplace(frame, std::move(d));
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < concurrent; ++i) workers.emplace_back(worker);

    {
        std::unique_lock<std::mutex> lock(mutex);
        while (nextToWrite <= last) {
            changed.wait_for(lock, std::chrono::milliseconds(100),
                             [&] { return done.count(nextToWrite) != 0 || nextToWrite > last; });
            if (stages.interrupted && stages.interrupted()) {
                failure = {PipelineFailure::kInterrupted, nextToWrite, "interrupted"};
                break;
            }
            auto it = done.find(nextToWrite);
            if (it == done.end()) continue;
            Done d = std::move(it->second);
            done.erase(it);
            if (!d.result.ok()) {
                failure = {PipelineFailure::kRender, nextToWrite, d.result.error};
                break;
            }
            if (!d.encodedOk) {
                failure = {PipelineFailure::kOutput, nextToWrite, d.encodeError};
                break;
            }
            lock.unlock();
            std::string error;
            const bool ok = stages.write(nextToWrite, d.result, d.encoded, error);
            if (ok && stages.written) stages.written(nextToWrite);
            lock.lock();
            if (!ok) {
                failure = {PipelineFailure::kOutput, nextToWrite, error};
                break;
            }
            ++nextToWrite;
            changed.notify_all();
        }
        starting = false;
        changed.notify_all();
    }
    // Frames still rendering will never be written.
    if (failure.kind != PipelineFailure::kNone && stages.abort) stages.abort();
    for (std::thread& t : workers) t.join();
    return failure;
}

}  // namespace pleatwise_cli
