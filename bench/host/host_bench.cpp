// Thread efficiency of the reference host: one 1920 x 1080 frame on 1, 2, 4, 8 and all
// threads. "Iterate" runs the iteration alone with a pixel function of fixed cost that
// reads a large picture along a rotated line, as the effect reads its paper photographs;
// "Frame" renders a whole frame of the real module (Standard, Paper Unfold, 8 bits) by
// the smart path, checkouts and worlds included. The efficiency counter is
// t1 / (n x tn), with t1 from the same run; work is t1's processor time over the processor
// time all threads spent at n, polling included. Iterate also splits its time: busy is the
// share of the threads' time spent in rows of pixels, slowdown what those rows cost against
// one thread (efficiency = busy / slowdown), start_us and tail_us how long a thread waited
// on average for its first row and after its last, and no_core the share of the threads'
// time they were ready to run but had no core (other work on the machine).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// When each row's first and last pixels ran, and on which thread, so that a run's wall time
// can be split into the pixel work itself and what the threads spent not running pixels.
struct RowTrace {
    std::vector<long long> start, end;  // steady clock, ns
    std::vector<int> thread;
    std::atomic<int> generation{0};
    std::atomic<int> threadsSeen{0};
};

struct Synthetic {
    std::vector<uint8_t> picture;  // kPictureSide^2 RGBA bytes
    float cosA = std::cos(0.3f);
    float sinA = std::sin(0.3f);
    RowTrace trace;
};

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The row's thread, numbered from 0 in each benchmark run.
int TraceThread(RowTrace& trace) {
    thread_local int generation = -1;
    thread_local int slot = 0;
    const int g = trace.generation.load(std::memory_order_relaxed);
    if (generation != g) {
        generation = g;
        slot = trace.threadsSeen.fetch_add(1, std::memory_order_relaxed);
    }
    return slot;
}

PF_Err SyntheticPixel(void* refcon, A_long x, A_long y, PF_Pixel*, PF_Pixel* out) {
    Synthetic& s = *static_cast<Synthetic*>(refcon);
    if (x == 0) {
        s.trace.start[size_t(y)] = NowNs();
        s.trace.thread[size_t(y)] = TraceThread(s.trace);
    }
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
    if (x == kWidth - 1) s.trace.end[size_t(y)] = NowNs();
    return PF_Err_NONE;
}

struct Times {
    double wall = 0;  // seconds per frame
    double cpu = 0;   // processor seconds of the whole process per frame
    double rows = 0;  // seconds per frame inside rows of pixels, summed over the threads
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

// The time this process's threads have spent ready to run but waiting for a core (Linux's
// scheduler statistics; 0 where the system does not keep them), in seconds.
double WaitingForCoreSeconds() {
    double total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/schedstat";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            unsigned long long running = 0, waiting = 0;
            if (std::fscanf(f, "%llu %llu", &running, &waiting) == 2) total += 1e-9 * double(waiting);
            std::fclose(f);
        }
    }
    closedir(dir);
    return total;
}

// Times per frame of this run, and the efficiency against the one-thread run.
void Report(benchmark::State& state, const std::string& name, int threads, Times times) {
    if (threads == 1) OneThreadTimes()[name] = times;
    const auto t1 = OneThreadTimes().find(name);
    if (t1 != OneThreadTimes().end() && times.wall > 0 && times.cpu > 0) {
        state.counters["efficiency"] = t1->second.wall / (threads * times.wall);
        state.counters["work"] = t1->second.cpu / times.cpu;
        // efficiency = busy / slowdown: busy is the host's share of the loss (threads not
        // running pixels: late starts, the tail, taking bands, polling), slowdown the pixels'
        // own cost growing with the threads running at once (the machine's caches, memory,
        // clock and shared cores).
        if (times.rows > 0 && t1->second.rows > 0) {
            state.counters["busy"] = times.rows / (threads * times.wall);
            state.counters["slowdown"] = times.rows / t1->second.rows;
        }
    }
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// Sums the trace of one iteration that ran from t0 to t1 (ns): the rows' time, and each
// thread's wait for its first row and after its last.
struct TraceSums {
    double rows = 0, start = 0, tail = 0;  // seconds
    long long threads = 0;                 // thread-iterations that ran a row

    void Add(const RowTrace& trace, long long t0, long long t1) {
        const int n = trace.threadsSeen.load(std::memory_order_relaxed);
        std::vector<long long> first(size_t(n), t1), last(size_t(n), t0);
        for (size_t y = 0; y < trace.start.size(); ++y) {
            rows += 1e-9 * double(trace.end[y] - trace.start[y]);
            const size_t k = size_t(trace.thread[y]);
            first[k] = std::min(first[k], trace.start[y]);
            last[k] = std::max(last[k], trace.end[y]);
        }
        for (size_t k = 0; k < size_t(n); ++k) {
            if (last[k] < first[k]) continue;  // this thread ran no row this time
            start += 1e-9 * double(first[k] - t0);
            tail += 1e-9 * double(t1 - last[k]);
            ++threads;
        }
    }
};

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
    s.trace.start.assign(kHeight, 0);
    s.trace.end.assign(kHeight, 0);
    s.trace.thread.assign(kHeight, 0);
    s.trace.generation.fetch_add(1);
    s.trace.threadsSeen.store(0);
    double total = 0;
    long long n = 0;
    TraceSums sums;
    const double cpu0 = ProcessSeconds();
    // Counted from here on, over the calling thread and the pool's.
    const double waiting0 = WaitingForCoreSeconds();
    for (auto _ : state) {
        const long long t0 = NowNs();
        const refhost::IterationOutcome o = refhost::RunIteration(job, &pool, threads);
        const long long t1 = NowNs();
        total += 1e-9 * double(t1 - t0);
        ++n;
        if (o.result != PF_Err_NONE) state.SkipWithError("iteration failed");
        sums.Add(s.trace, t0, t1);
    }
    if (n > 0) {
        Report(state, "iterate", threads,
               {total / double(n), (ProcessSeconds() - cpu0) / double(n), sums.rows / double(n)});
        if (sums.threads > 0) {
            // Means over the threads that ran rows: how late each began, how long it waited
            // at the end.
            state.counters["start_us"] = 1e6 * sums.start / double(sums.threads);
            state.counters["tail_us"] = 1e6 * sums.tail / double(sums.threads);
        }
        // The share of the threads' time they were kept from a core by other work on the
        // machine (or by each other, when there are more threads than cores).
        state.counters["no_core"] = (WaitingForCoreSeconds() - waiting0) / (threads * total);
    }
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
