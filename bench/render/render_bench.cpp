// Milliseconds per 1920 x 1080 frame and megapixels per second, rendered by the smart
// path through the reference host exactly as the renderer does it. The first-frame cases
// run each iteration in a fresh child process, so they include loading the module and
// decoding the paper sequence.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "io/frame_io.h"

namespace {

// Two ways of measuring share the helpers here. Steady cases reuse one host for the life of the
// process: its parameters are set, a layer is made and one untimed render is done before the timed
// loop. First-frame cases fork, time a new host inside the child and send the seconds back through
// a pipe. In both, the render request only borrows the layer's bytes, so the layer must outlive
// every render made with it.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Mode {
    const char* label;
    const char* demo;
    const char* sourceMode;
};
// The first entry also serves, by index, as the mode of the 16 and 32 bit cases, so reordering
// changes what those measure under their fixed name.
const Mode kModes[] = {
    {"Standard", "standard", "Standard"},
    {"GreenScreen", "greenscreen", "Green Screen"},
    {"AlphaChannel", "alpha", "Alpha Channel"},
    {"Text", "text", "Text"},
};
const char* const kStyles[] = {"Paper Unfold", "Paper Unfold 2", "Explode Blocks"};

// The demo layer of a mode as host world bytes at one depth, made once.
struct Layer {
    int depth = 8;
    // Rows are packed without padding: at 8 bits, four bytes a pixel give 1920 x 4 = 7680.
    long rowbytes = 0;
    std::vector<unsigned char> bytes;
};

Layer MakeLayer(const char* demo, int depth) {
    std::string error;
    auto source = pwio::OpenFrameSource(std::string("demo:") + demo + "@1920x1080", 25.0, error);
    pwio::Image img;
    // The null test comes first, so a source that failed to open is never asked for a frame.
    if (!source || !source->Frame(0, img, error)) {
        std::fprintf(stderr, "bench_render: %s\n", error.c_str());
        // In a first-frame child this ends only the child; the parent then reads nothing from the
        // pipe and reports the failure.
        std::exit(1);
    }
    Layer layer;
    layer.depth = depth;
    layer.rowbytes = long(kWidth) * refhost::PixelBytes(depth);
    layer.bytes.resize(size_t(layer.rowbytes) * kHeight);
    pwio::ImageToWorld(img, depth, layer.bytes.data(), layer.rowbytes);
    return layer;
}

refhost::LayerProvider Provide(const Layer& layer) {
    // The layer is captured by reference, which spares a copy of the picture but leaves the
    // provider dangling if the layer goes first.
    return [&layer](A_long, refhost::HostWorld& world, std::string&) {
        for (int y = 0; y < world.Height(); ++y) {
            // Copying row by row lets the world space its rows differently from the packed layer.
            // Each world row must hold a full layer row, and the world may not be taller than the
            // layer.
            std::memcpy(world.Row(y), layer.bytes.data() + size_t(y) * size_t(layer.rowbytes),
                        size_t(layer.rowbytes));
        }
        return true;
    };
}

bool LoadHost(refhost::Host& host, int threads, std::string& error) {
    refhost::HostOptions options;
    options.modulePath = PLEATWISE_MODULE_PATH;
    options.threads = threads;
    return host.Load(options, error);
}

refhost::RenderRequest Request(const Layer& layer, long long frame) {
    refhost::RenderRequest request;
    request.path = refhost::RenderPath::kSmart;
    // Taken from the layer so that the world's pixel size matches the bytes copied into it.
    request.depth = layer.depth;
    request.frame = frame;
    request.width = kWidth;
    request.height = kHeight;
    request.layer = Provide(layer);
    return request;
}

void Configure(refhost::Host& host, const Mode& mode, const char* style) {
    std::string error;
    // The shared host keeps values from the previous case, so mode and style are set every time.
    // The chain stops at the first failure, leaving that call's message in error.
    if (!host.SetParam("Source Mode", mode.sourceMode, error) ||
        !host.SetParam("Assemble Style", style, error) ||
        (std::strcmp(mode.demo, "greenscreen") == 0 && !host.SetParam("Key Color", "#17B229", error))) {
        std::fprintf(stderr, "bench_render: %s\n", error.c_str());
        std::exit(1);
    }
}

// Steady-state frames: the host and the sequence are loaded before timing starts.
void BM_Frame(benchmark::State& state, Mode mode, const char* style, int depth, int threads) {
    // Static because the library may call this function several times for one case while it
    // settles the iteration count; the module is then loaded only once.
    static refhost::Host* host = nullptr;
    static int hostThreads = -1;
    std::string error;
    if (host == nullptr) {
        host = new refhost::Host();
        if (!LoadHost(*host, threads, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        hostThreads = threads;
    }
    if (hostThreads != threads) {
        host->SetThreads(threads);
        hostThreads = threads;
    }
    Configure(*host, mode, style);
    const Layer layer = MakeLayer(mode.demo, depth);
    // Frame 12 is mid-animation with the defaults: paper, media and shake all visible.
    const refhost::RenderRequest request = Request(layer, 12);
    if (!host->Render(request).ok()) {  // loads the sequence outside the timing
        state.SkipWithError("render failed");
        return;
    }
    for (auto _ : state) {
        refhost::RenderResult result = host->Render(request);
        if (!result.ok()) {
            state.SkipWithError(result.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(result.output);
    }
    // Each iteration counts 1920 x 1080 / 1e6 = 2.0736 megapixels, so 10 ms a frame reads as about
    // 207 MPix/s.
    state.counters["MPix/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// One frame in a fresh process: module load, parameter setup, sequence load and render.
void BM_FirstFrame(benchmark::State& state, const char* style, int threads) {
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            // Made before the clock starts, so drawing the demo picture is not counted.
            const Layer layer = MakeLayer("standard", 8);
            const auto start = std::chrono::steady_clock::now();
            refhost::Host host;
            std::string error;
            // Stays negative unless both the load and the render succeed, which is how the parent
            // recognises a failure.
            double seconds = -1;
            if (LoadHost(host, threads, error)) {
                host.SetParam("Assemble Style", style, error);
                if (host.Render(Request(layer, 12)).ok()) {
                    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                }
            }
            // _exit skips exit handlers and stream flushing, so output buffered by the parent
            // before the fork is not printed a second time.
            if (write(fds[1], &seconds, sizeof seconds) != ssize_t(sizeof seconds)) _exit(2);
            _exit(0);
        }
        // The parent must drop its own write end, or the read below would wait forever on a child
        // that died without writing.
        close(fds[1]);
        double seconds = -1;
        const bool got = read(fds[0], &seconds, sizeof seconds) == ssize_t(sizeof seconds);
        close(fds[0]);
        int status = 0;
        // Reaps the child before the result is judged, so failed runs leave no zombie either.
        waitpid(child, &status, 0);
        if (!got || seconds < 0) {
            state.SkipWithError("first frame failed in the child");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// Drops spaces for use in benchmark names: "Paper Unfold 2" becomes "PaperUnfold2".
std::string Slug(const char* text) {
    std::string s;
    for (const char* p = text; *p; ++p) {
        if (*p != ' ') s += *p;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // hardware_concurrency may return 0 when the count is unknown; the maximum turns that into one
    // thread.
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int threads : {1, all}) {
        const std::string t = "/threads:" + std::to_string(threads);
        for (const Mode& mode : kModes) {
            for (const char* style : kStyles) {
                benchmark::RegisterBenchmark(
                    ("Frame/" + std::string(mode.label) + "/" + Slug(style) + "/8bit" + t).c_str(), BM_Frame,
                    mode, style, 8, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(threads == 1 ? 0.5 : 1.0);
            }
        }
        for (int depth : {16, 32}) {
            benchmark::RegisterBenchmark(
                ("Frame/Standard/PaperUnfold/" + std::to_string(depth) + "bit" + t).c_str(), BM_Frame,
                kModes[0], kStyles[0], depth, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(threads == 1 ? 0.5 : 1.0);
        }
        for (const char* style : {kStyles[0], kStyles[1]}) {
            // Manual time reports only the seconds the child measured, leaving out the fork and
            // the layer; each case runs exactly three children.
            benchmark::RegisterBenchmark(("FirstFrame/" + Slug(style) + t).c_str(), BM_FirstFrame, style,
                                         threads)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(3);
        }
    }
    // Initialize removes the flags it knows from argv, so whatever remains is reported as
    // unrecognised and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
