// Thread efficiency of the reference host: one 1920 x 1080 frame on 1, 2, 4, 8 and all
// threads. "Iterate" runs the iteration alone with a pixel function of fixed cost that
// reads a large picture along a rotated line, as the effect reads its paper photographs;
// "Frame" renders a whole frame of the real module (Standard, Paper Unfold, 8 bits) by
// the smart path, checkouts and worlds included. The efficiency counter is
// t1 / (n x tn), with t1 from the same run; work is t1's processor time over the processor
// time all threads spent at n, which a machine busy with other work changes far less.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host.h"
#include "io/frame_io.h"
#include "iterate.h"
#include "thread_pool.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictureSide = 2048;

struct Synthetic {
    std::vector<uint8_t> picture;  // kPictureSide^2 RGBA bytes
    float cosA = std::cos(0.3f);
    float sinA = std::sin(0.3f);
};

PF_Err SyntheticPixel(void* refcon, A_long x, A_long y, PF_Pixel*, PF_Pixel* out) {
    const Synthetic& s = *static_cast<const Synthetic*>(refcon);
    float acc = 0.0f;
    // A few samples along a rotated line: some arithmetic and some reads per pixel.
    for (int k = 0; k < 4; ++k) {
        const float u = (float(x) + 0.25f * float(k)) * s.cosA - float(y) * s.sinA;
        const float v = (float(x) + 0.25f * float(k)) * s.sinA + float(y) * s.cosA;
        const int px = int(std::fabs(u)) & (kPictureSide - 1);
        const int py = int(std::fabs(v)) & (kPictureSide - 1);
        const uint8_t* p = &s.picture[(size_t(py) * kPictureSide + size_t(px)) * 4];
        acc += std::sqrt(float(p[0]) * 0.5f + float(p[1]) * 0.25f + 1.0f);
    }
    out->alpha = 255;
    out->red = uint8_t(int(acc) & 255);
    out->green = uint8_t(x);
    out->blue = uint8_t(y);
    return PF_Err_NONE;
}

struct Times {
    double wall = 0;  // seconds per frame
    double cpu = 0;   // processor seconds of the whole process per frame
};

std::map<std::string, Times>& OneThreadTimes() {
    static std::map<std::string, Times> times;
    return times;
}

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Times per frame of this run, and the efficiency against the one-thread run.
void Report(benchmark::State& state, const std::string& name, int threads, Times times) {
    if (threads == 1) OneThreadTimes()[name] = times;
    const auto t1 = OneThreadTimes().find(name);
    if (t1 != OneThreadTimes().end() && times.wall > 0 && times.cpu > 0) {
        state.counters["efficiency"] = t1->second.wall / (threads * times.wall);
        state.counters["work"] = t1->second.cpu / times.cpu;
    }
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Iterate(benchmark::State& state, int threads) {
    static Synthetic s;
    if (s.picture.empty()) {
        s.picture.resize(size_t(kPictureSide) * kPictureSide * 4);
        for (size_t i = 0; i < s.picture.size(); ++i) s.picture[i] = uint8_t((i * 2654435761u) >> 13);
    }
    std::string error;
    auto out = refhost::HostWorld::Allocate(kWidth, kHeight, 8, false, 0, error);
    refhost::ThreadPool pool(threads - 1);
    std::atomic<bool> abort{false};
    refhost::IterationJob<PF_Pixel, PF_IteratePixel8Func> job;
    job.dst = out->Def();
    job.refcon = &s;
    job.fn = SyntheticPixel;
    job.abort = &abort;
    job.SetArea(nullptr);
    double total = 0;
    long long n = 0;
    const double cpu0 = ProcessSeconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const refhost::IterationOutcome o = refhost::RunIteration(job, &pool, threads);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
        if (o.result != PF_Err_NONE) state.SkipWithError("iteration failed");
    }
    if (n > 0) Report(state, "iterate", threads, {total / double(n), (ProcessSeconds() - cpu0) / double(n)});
}

struct Layer {
    long rowbytes = 0;
    std::vector<unsigned char> bytes;
};

void BM_Frame(benchmark::State& state, int threads) {
    static refhost::Host* host = nullptr;
    static Layer layer;
    std::string error;
    if (host == nullptr) {
        host = new refhost::Host();
        refhost::HostOptions options;
        options.modulePath = PLEATWISE_MODULE_PATH;
        options.threads = threads;
        if (!host->Load(options, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto source = pwio::OpenFrameSource("demo:standard@1920x1080", 25.0, error);
        pwio::Image img;
        if (!source || !source->Frame(0, img, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        layer.rowbytes = long(kWidth) * 4;
        layer.bytes.resize(size_t(layer.rowbytes) * kHeight);
        pwio::ImageToWorld(img, 8, layer.bytes.data(), layer.rowbytes);
    }
    host->SetThreads(threads);
    refhost::RenderRequest request;
    request.path = refhost::RenderPath::kSmart;
    request.depth = 8;
    request.frame = 12;  // mid-animation with the defaults: paper, media and shake all visible
    request.width = kWidth;
    request.height = kHeight;
    // The layer is copied in by the frame's threads, as a host whose input is already in
    // memory would hand it over, into a world the host does not clear first.
    request.layer = [](A_long, refhost::HostWorld& world, std::string&) {
        host->ForRows(world.Height(), [&](int first, int count) {
            for (int y = first; y < first + count; ++y)
                std::memcpy(world.Row(y), layer.bytes.data() + size_t(y) * size_t(layer.rowbytes),
                            size_t(layer.rowbytes));
        });
        return true;
    };
    request.layerCoversWorld = true;
    if (!host->Render(request).ok()) {  // the sequence loads outside the timing
        state.SkipWithError("render failed");
        return;
    }
    double total = 0;
    double iterating = 0;
    long long n = 0;
    const double cpu0 = ProcessSeconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        refhost::RenderResult result = host->Render(request);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
        for (const refhost::CommandReport& r : result.reports)
            for (const refhost::Event& e : r.events)
                if (e.kind == refhost::EventKind::kCallback && e.callback == refhost::Callback::kIterate)
                    iterating += e.seconds;
        if (!result.ok()) {
            state.SkipWithError(result.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(result.output);
    }
    if (n > 0) {
        Report(state, "frame", threads, {total / double(n), (ProcessSeconds() - cpu0) / double(n)});
        // Wall time a frame spends outside the pixel iteration: what the threads wait for.
        state.counters["outside_ms"] = 1e3 * (total - iterating) / double(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int all = refhost::UsableCores();
    std::vector<int> counts;
    for (int n : {1, 2, 4, 8})
        if (n < all) counts.push_back(n);
    counts.push_back(all);
    for (int n : counts) {
        benchmark::RegisterBenchmark(("Iterate/threads:" + std::to_string(n)).c_str(), BM_Iterate, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(n == 1 ? 2.0 : 1.0);
    }
    for (int n : counts) {
        benchmark::RegisterBenchmark(("Frame/threads:" + std::to_string(n)).c_str(), BM_Frame, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(n == 1 ? 2.0 : 1.0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
