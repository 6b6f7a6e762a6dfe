// pleatwise render: frames of an input layer through the effect, several at once when the
// thread count allows, written in order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "cli.h"

#if PLEATWISE_HAVE_IO
#include "io/frame_io.h"
#endif

namespace pleatwise_cli {

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
}

}  // namespace

#if PLEATWISE_HAVE_IO

namespace {

// The input layer as the host fetches it: any frame, from any render thread. Decoded
// frames are kept for a while, since held-back input times ask for the same frame again.
class LayerFrames {
public:
    LayerFrames(pwio::FrameSource& source, refhost::TimeModel time) : source_(source), time_(time) {}

    bool Fill(A_long time, refhost::HostWorld& world, std::string& error) {
        const long long at = std::clamp<long long>(refhost::FrameAtTime(time_, time), 0, 0x7FFFFFFF);
        std::shared_ptr<const pwio::Image> image;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = cache_.begin(); it != cache_.end(); ++it) {
                if (it->first == at) {
                    image = it->second;
                    cache_.splice(cache_.begin(), cache_, it);
                    break;
                }
            }
            if (!image) {
                auto fresh = std::make_shared<pwio::Image>();
                if (!source_.Frame(int(at), *fresh, error)) return false;
                image = fresh;
                cache_.emplace_front(at, image);
                if (cache_.size() > kCacheFrames) cache_.pop_back();
            }
        }
        if (image->width != world.Width() || image->height != world.Height()) {
            error = "input frame " + std::to_string(at) + " is " + std::to_string(image->width) + "x" +
                    std::to_string(image->height) + ", the layer " + std::to_string(world.Width()) + "x" +
                    std::to_string(world.Height());
            return false;
        }
        pwio::ImageToWorld(*image, world.Depth(), world.Row(0), world.RowBytes());
        return true;
    }

private:
    static constexpr size_t kCacheFrames = 16;
    pwio::FrameSource& source_;
    refhost::TimeModel time_;
    std::mutex mutex_;
    std::list<std::pair<long long, std::shared_ptr<const pwio::Image>>> cache_;
};

}  // namespace

static int Render(refhost::Host& host, const RenderArgs& args, const refhost::TimeModel& time) {
    std::string error;
    std::unique_ptr<pwio::FrameSource> source =
        pwio::OpenFrameSource(args.input, refhost::FrameRate(time), error);
    if (!source) {
        PrintError(args.input + ": " + error);
        return kExitFailed;
    }
    long long first = args.firstFrame;
    long long last = args.lastFrame;
    if (!args.framesGiven) {
        first = 0;
        last = source->FrameCount() > 0 ? source->FrameCount() - 1 : 0;
    }
    const long long count = last - first + 1;
    A_long unused = 0;
    if (!refhost::TimeOfFrame(time, last, unused)) {
        PrintError("frame " + std::to_string(last) + " lies beyond the host's time range at this frame rate");
        return kExitUsage;
    }
    std::unique_ptr<pwio::FrameSink> sink = pwio::OpenFrameSink(
        args.output, source->Width(), source->Height(), args.depth, refhost::FrameRate(time), error);
    if (!sink) {
        PrintError(args.output + ": " + error);
        return kExitFailed;
    }

    // Frames in flight each render on their own thread; the rest of the threads help
    // every frame's pixel iteration.
    const int threads =
        args.threads > 0 ? args.threads : std::max(1, int(std::thread::hardware_concurrency()));
    const int concurrent = int(std::min<long long>({count, threads, 8}));
    host.SetThreads(threads - concurrent + 1);

    LayerFrames frames(*source, time);
    refhost::RenderRequest base;
    base.path = args.path;
    base.depth = args.depth;
    base.time = time;
    base.width = source->Width();
    base.height = source->Height();
    base.layer = [&frames](A_long t, refhost::HostWorld& world, std::string& why) {
        return frames.Fill(t, world, why);
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::map<long long, refhost::RenderResult> done;
    long long nextToStart = first;
    long long nextToWrite = first;
    bool stop = false;
    auto worker = [&] {
        for (;;) {
            long long frame = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Keep at most two rounds of frames ahead of the writer.
                changed.wait(lock, [&] { return stop || nextToStart - nextToWrite < 2 * concurrent; });
                if (stop || nextToStart > last) return;
                frame = nextToStart++;
            }
            refhost::RenderRequest request = base;
            request.frame = frame;
            refhost::RenderResult result = host.Render(request);
            std::lock_guard<std::mutex> lock(mutex);
            if (!result.ok()) stop = true;
            done.emplace(frame, std::move(result));
            changed.notify_all();
        }
    };

    std::signal(SIGINT, OnInterrupt);
    pwio::ProgressBar progress(int(std::min<long long>(count, 0x7FFFFFFF)));
    std::vector<std::thread> pool;
    for (int i = 0; i < concurrent; ++i) pool.emplace_back(worker);
    int status = kExitOk;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (nextToWrite <= last) {
            changed.wait_for(lock, std::chrono::milliseconds(100),
                             [&] { return done.count(nextToWrite) != 0; });
            if (g_interrupted.load()) {
                host.RequestAbort();
                stop = true;
                changed.notify_all();
                PrintError("interrupted");
                status = kExitFailed;
                break;
            }
            auto it = done.find(nextToWrite);
            if (it == done.end()) continue;
            refhost::RenderResult result = std::move(it->second);
            done.erase(it);
            if (!result.ok()) {
                PrintError("frame " + std::to_string(nextToWrite) + ": " + result.error);
                status = kExitFailed;
                break;
            }
            lock.unlock();
            const refhost::HostWorld& out = *result.output;
            pwio::WorldView view{out.Row(0), long(out.RowBytes()), out.Width(), out.Height(), out.Depth()};
            const bool written = sink->Write(int(nextToWrite), view, error);
            lock.lock();
            if (!written) {
                PrintError(args.output + ": frame " + std::to_string(nextToWrite) + ": " + error);
                status = kExitFailed;
                break;
            }
            ++nextToWrite;
            progress.Update(int(nextToWrite - first));
            changed.notify_all();
        }
        stop = true;
        changed.notify_all();
    }
    for (std::thread& t : pool) t.join();
    std::signal(SIGINT, SIG_DFL);
    if (status == kExitOk) {
        progress.Done();
        if (!sink->Finish(error)) {
            PrintError(args.output + ": " + error);
            return kExitFailed;
        }
    }
    return status;
}

#else

static int Render(refhost::Host&, const RenderArgs&, const refhost::TimeModel&) {
    PrintError("this build has no frame input and output, so it cannot render");
    return kExitFailed;
}

#endif

int RunRender(refhost::Host& host, const RenderArgs& args) {
    std::string error;
    refhost::TimeModel time;
    if (!refhost::ParseFrameRate(args.fps, time, error)) {
        PrintError("--fps: " + error);
        return kExitUsage;
    }
    if (args.path == refhost::RenderPath::kClassic && args.depth == 32) {
        PrintError("--depth 32 needs --path smart: the classic render offers 8 and 16 bits only");
        return kExitUsage;
    }
    if (!ApplySettings(host, args.settings, time, error)) {
        PrintError(error);
        return kExitUsage;
    }
    return Render(host, args, time);
}

}  // namespace pleatwise_cli
