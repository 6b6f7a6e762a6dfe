// pleatwise render: frames of an input layer through the effect, several at once when the
// thread count allows, written in order (the scheduling is frame_pipeline's).
#include <algorithm>
#include <atomic>
#include <csignal>

#include "cli.h"
#include "thread_pool.h"

#if PLEATWISE_HAVE_IO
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

static int Render(refhost::Host& host, const RenderArgs& args, const refhost::TimeModel& time) {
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
    const int threads = args.threads > 0 ? args.threads : refhost::UsableCores();
    const int concurrent = int(std::min<long long>({count, threads, 8}));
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

    auto view = [](const refhost::RenderResult& result) {
        const refhost::HostWorld& out = *result.output;
        return pwio::WorldView{out.Row(0), long(out.RowBytes()), out.Width(), out.Height(), out.Depth()};
    };
    pwio::ProgressBar progress(int(std::min<long long>(count, 0x7FFFFFFF)));
    PipelineStages stages;
    stages.render = [&](long long frame) {
        refhost::RenderRequest request = base;
        request.frame = frame;
        return host.Render(request);
    };
    stages.encode = [&](long long frame, const refhost::RenderResult& result, pwio::EncodedFrame& encoded,
                        std::string& why) { return sink->Encode(int(frame), view(result), encoded, why); };
    stages.write = [&](long long frame, const refhost::RenderResult& result,
                       const pwio::EncodedFrame& encoded, std::string& why) {
        return sink->WriteEncoded(int(frame), view(result), encoded, why);
    };
    stages.written = [&](long long frame) {
        frames.Written(frame + 1);
        progress.Update(int(frame + 1 - first));
    };
    stages.interrupted = [] { return g_interrupted.load(); };
    stages.abort = [&host] { host.RequestAbort(); };

    std::signal(SIGINT, OnInterrupt);
    const PipelineFailure failure = RunFramePipeline(stages, first, last, concurrent);
    int status = kExitOk;
    switch (failure.kind) {
        case PipelineFailure::kNone:
            break;
        case PipelineFailure::kRender:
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
