// pleatwise render: frames of an input layer through the effect, several at once when the
// thread count allows, written in order (the scheduling is frame_pipeline's).
#include <algorithm>
#include <atomic>
#include <csignal>
#include <limits>

#include "cli.h"
#include "thread_pool.h"

#if PLEATWISE_HAVE_IO
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "frame_pipeline.h"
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

static std::string BeyondTime(long long frame) {
    return "frame " + std::to_string(frame) + " lies beyond the host's time range at this frame rate";
}

static int Render(refhost::Host& host, const RenderArgs& args, const refhost::TimeModel& time) {
#if defined(__GLIBC__)
    // Every frame allocates and frees worlds and input pictures of megabytes each. Kept in the
    // heap rather than mapped and unmapped each time, their pages are not faulted in and
    // cleared by the kernel again for every frame.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    std::string error;
    refhost::RenderRequest warm;
    warm.path = args.path;
    warm.depth = args.depth;
    warm.time = time;
    warm.frame = args.framesGiven ? args.firstFrame : 0;
    WarmUp warmUp(host, warm);
    std::unique_ptr<pwio::FrameSource> source = pwio::OpenFrameSource(
        args.input, refhost::FrameRate(time), error, args.framesGiven ? args.lastFrame + 1 : -1);
    if (!source) {
        PrintError(args.input + ": " + error);
        return kExitFailed;
    }
    long long first = args.firstFrame;
    long long last = args.lastFrame;
    // Without --frames a video renders to its end, which is met while rendering: its count
    // would otherwise cost decoding the whole clip once more before the first frame.
    const long long known = source->KnownFrameCount();
    const bool toTheEnd = !args.framesGiven && known == pwio::FrameSource::kCountUnknown;
    if (!args.framesGiven) {
        first = 0;
        last = known > 0 ? known - 1 : 0;
    }
    A_long unused = 0;
    if (toTheEnd) {
        // As far as the host's time reaches, and one more frame, which fails as beyond it
        // should the clip go on that long.
        last = refhost::FrameAtTime(time, std::numeric_limits<A_long>::max()) + 1;
    } else if (!refhost::TimeOfFrame(time, last, unused)) {
        PrintError(BeyondTime(last));
        return kExitUsage;
    }
    // For the progress display and the frames in flight, the container's word until the end
    // is met.
    const long long count = toTheEnd ? source->EstimatedFrameCount() : last - first + 1;
    std::unique_ptr<pwio::FrameSink> sink = pwio::OpenFrameSink(
        args.output, source->Width(), source->Height(), args.depth, refhost::FrameRate(time), error);
    if (!sink) {
        PrintError(args.output + ": " + error);
        return kExitFailed;
    }

    // Frames in flight each render on their own thread; the rest of the threads help
    // every frame's pixel iteration.
    const int threads = args.threads > 0 ? args.threads : refhost::UsableCores();
    const int concurrent = int(std::min<long long>({count > 0 ? count : threads, threads, 8}));
    // The input is read ahead while the warm-up may still be loading.
    LayerReader frames(*source, time, first, last, 2 * concurrent);
    warmUp.Join();
    host.SetThreads(threads - concurrent + 1);
    refhost::RenderRequest base;
    base.path = args.path;
    base.depth = args.depth;
    base.time = time;
    base.width = source->Width();
    base.height = source->Height();
    base.layer = [&frames](A_long t, refhost::HostWorld& world, std::string& why) {
        return frames.Fill(t, world, why);
    };
    // Fill writes every pixel whenever it succeeds, so the host need not clear the layer first.
    base.layerCoversWorld = true;

    auto view = [](const refhost::RenderResult& result) {
        const refhost::HostWorld& out = *result.output;
        return pwio::WorldView{out.Row(0), long(out.RowBytes()), out.Width(), out.Height(), out.Depth()};
    };
    pwio::ProgressBar progress(int(std::min<long long>(count, 0x7FFFFFFF)));
    long long outOfTime = -1;  // a frame the host's time cannot reach
    PipelineStages stages;
    stages.render = [&](long long frame) {
        refhost::RenderRequest request = base;
        request.frame = frame;
        A_long at = 0;
        if (!refhost::TimeOfFrame(time, frame, at)) {
            outOfTime = frame;  // only the last frame of the run can be
            refhost::RenderResult beyond;
            beyond.error = BeyondTime(frame);
            return beyond;
        }
        return host.Render(request);
    };
    stages.encode = [&](long long frame, const refhost::RenderResult& result, pwio::EncodedFrame& encoded,
                        std::string& why) { return sink->Encode(int(frame), view(result), encoded, why); };
    stages.write = [&](long long frame, const refhost::RenderResult& result,
                       const pwio::EncodedFrame& encoded, std::string& why) {
        return sink->WriteEncoded(int(frame), view(result), encoded, why);
    };
    long long written = 0;
    stages.written = [&](long long frame) {
        frames.Written(frame + 1);
        written = frame + 1 - first;
        if (toTheEnd && frames.Count() > 0) progress.SetTotal(int(frames.Count()));
        progress.Update(int(std::min<long long>(written, 0x7FFFFFFF)));
    };
    if (toTheEnd) stages.exists = [&frames](long long frame) { return frames.Has(frame); };
    stages.interrupted = [] { return g_interrupted.load(); };
    stages.abort = [&host] { host.RequestAbort(); };

    std::signal(SIGINT, OnInterrupt);
    const PipelineFailure failure = RunFramePipeline(stages, first, last, concurrent);
    int status = kExitOk;
    switch (failure.kind) {
        case PipelineFailure::kNone:
            break;
        case PipelineFailure::kRender:
            if (failure.frame == outOfTime) {
                PrintError(failure.error);
                status = kExitUsage;
                break;
            }
            PrintError("frame " + std::to_string(failure.frame) + ": " + failure.error);
            status = kExitFailed;
            break;
        case PipelineFailure::kOutput:
            PrintError(args.output + ": frame " + std::to_string(failure.frame) + ": " + failure.error);
            status = kExitFailed;
            break;
        case PipelineFailure::kInterrupted:
            PrintError("interrupted");
            status = kExitFailed;
            break;
    }
    std::signal(SIGINT, SIG_DFL);
    if (status == kExitOk) {
        progress.SetTotal(int(std::min<long long>(written, 0x7FFFFFFF)));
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
