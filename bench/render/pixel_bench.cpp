// Nanoseconds a pixel of the effect itself, without a host: the plain per-pixel path
// (BuildPixel and the depth conversion) against the fast path (the adapters, as the iterate
// suites call them, row by row), per source mode, assemble style and depth, on one thread and
// on all (one thread by processor time, several by wall time). Frames are 1920 x 1080 at frame 12 with the
// default parameters over the demo layers; every tenth row is drawn (108 rows spread over the frame), so a
// case takes a fraction of a frame's time and still crosses the whole picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets/asset_lookup.h"
#include "assets/rect_sequence.h"
#include "common/param_indices.h"
#include "compositor/pixel_builder.h"
#include "compositor/row_kernel.h"
#include "context/fill_info.h"
#include "context/prepare.h"
#include "host/adapters.h"
#include "host/params_table.h"
#include "io/frame_io.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRowStep = 10;

int LoadFromModuleDir(void*, const char* folder, const char* file, CachedImage* image) {
    return LoadAssetFromDirectory(PLEATWISE_MODULE_DIR, '/', folder, file, image);
}

struct Mode {
    const char* label;
    const char* demo;
    int sourceMode;
};
const Mode kModes[] = {
    {"Standard", "standard", kSourceStandard},
    {"GreenScreen", "greenscreen", kSourceGreenScreen},
    {"AlphaChannel", "alpha", kSourceAlphaChannel},
    {"Text", "text", kSourceText},
};
struct Style {
    const char* label;
    int value;
};
const Style kStyles[] = {{"PaperUnfold", kAssemblePaperUnfold},
                         {"PaperUnfold2", kAssemblePaperUnfold2},
                         {"ExplodeBlocks", kAssembleExplodeBlocks}};

// A demo layer as host world bytes at one depth.
struct Layer {
    std::vector<unsigned char> bytes;
    PF_LayerDef world{};
};

std::unique_ptr<Layer> MakeLayer(const char* demo, int depth) {
    std::string error;
    auto source = pwio::OpenFrameSource(std::string("demo:") + demo + "@1920x1080", 25.0, error);
    pwio::Image img;
    if (!source || !source->Frame(0, img, error)) {
        std::fprintf(stderr, "bench_pixels: %s\n", error.c_str());
        std::exit(1);
    }
    auto layer = std::make_unique<Layer>();
    const long pixelBytes = depth == 32 ? 16 : (depth == 16 ? 8 : 4);
    const long rowbytes = kWidth * pixelBytes;
    layer->bytes.resize(static_cast<size_t>(rowbytes) * kHeight);
    pwio::ImageToWorld(img, depth, layer->bytes.data(), rowbytes);
    layer->world = PF_LayerDef{layer->bytes.data(), static_cast<A_long>(rowbytes), kWidth, kHeight, 0};
    return layer;
}

int FormatOf(int depth) {
    return depth == 32 ? PF_PixelFormat_ARGB128
                       : (depth == 16 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32);
}

// A prepared frame: the default parameters with the mode and style, frame 12 (mid-animation:
// paper, media and shake all visible).
std::unique_ptr<RenderContext> MakeFrame(const Mode& mode, const Style& style, const Layer& layer,
                                         int depth) {
    std::vector<PF_ParamDef> params(kParamCount);
    for (const ParamEntry& e : g_param_table) FillParamDef(e, &params[static_cast<size_t>(e.index)]);
    params[kParamSourceMode].u.pd.value = mode.sourceMode;
    params[kParamAssembleStyle].u.pd.value = style.value;
    if (mode.sourceMode == kSourceGreenScreen)
        params[kParamKeyColor].u.cd.value = PF_Pixel{255, 0x17, 0xB2, 0x29};
    auto ctx = std::make_unique<RenderContext>();
    FillPleatwiseInfo(&ctx->info, params.data(), kWidth, kHeight, 12 * 100, 100);
    ctx->input = &layer.world;
    ctx->pixelFormat = FormatOf(depth);
    PrepareRenderContext(ctx.get());
    return ctx;
}

template <typename Pixel>
using Adapter = PF_Err (*)(void*, A_long, A_long, Pixel*, Pixel*);

// Draws the benchmark's rows of ctx into out: rows r, r + threads, ... on thread r.
template <typename Pixel>
void DrawRows(const RowKernelPlan* plan, bool fast, Adapter<Pixel> adapter, Pixel (*convert)(const RGBA&),
              std::vector<Pixel>& out, int threads) {
    auto work = [&](int first) {
        const RenderContext* ctx = plan->ctx;
        void* refcon = const_cast<RowKernelPlan*>(plan);
        Pixel in{};
        for (int r = first; r * kRowStep < kHeight; r += threads) {
            const int y = r * kRowStep;
            Pixel* row = out.data() + static_cast<size_t>(r) * kWidth;
            for (int x = 0; x < kWidth; ++x) {
                if (fast) {
                    adapter(refcon, x, y, &in, &row[x]);
                } else {
                    row[x] = convert(BuildPixel(ctx, x, y));
                }
            }
        }
    };
    if (threads == 1) {
        work(0);
        return;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (std::thread& th : pool) th.join();
}

template <typename Pixel>
void Measure(benchmark::State& state, const RenderContext* ctx, bool fast, Adapter<Pixel> adapter,
             Pixel (*convert)(const RGBA&), int threads) {
    std::vector<Pixel> out(static_cast<size_t>(kWidth) * ((kHeight + kRowStep - 1) / kRowStep));
    RowKernelPlan plan;
    PlanRowKernel(ctx, &plan);
    for (auto _ : state) {
        DrawRows(&plan, fast, adapter, convert, out, threads);
        benchmark::DoNotOptimize(out.data());
    }
    const double pixels = static_cast<double>(out.size());
    state.counters["ns/px"] = benchmark::Counter(
        pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Pixels(benchmark::State& state, int m, int st, int depth, bool fast, int threads) {
    static std::unique_ptr<Layer> layers[4][3];
    const Mode& mode = kModes[m];
    const Style& style = kStyles[st];
    const int d = depth == 8 ? 0 : (depth == 16 ? 1 : 2);
    if (!layers[m][d]) layers[m][d] = MakeLayer(mode.demo, depth);
    const auto ctx = MakeFrame(mode, style, *layers[m][d], depth);
    if (ctx->plan.kernel == kKernelPlain) {
        state.SkipWithError("the paper sequence did not load; build pleatwise_pictures first");
        return;
    }
    if (depth == 32) {
        Measure<PF_PixelFloat>(state, ctx.get(), fast, RenderFloat, ToPixelFloat, threads);
    } else if (depth == 16) {
        Measure<PF_Pixel16>(state, ctx.get(), fast, Render16, ToPixel16, threads);
    } else {
        Measure<PF_Pixel>(state, ctx.get(), fast, Render8, ToPixel8, threads);
    }
}

}  // namespace

int main(int argc, char** argv) {
    LoadRectSequenceFrom(&g_rect_sequence, LoadFromModuleDir, nullptr, "RectSequence", "KAVO_Rect_%03d.png",
                         "KAVO_Rect_M_%03d.png", 0, 8, 8);
    LoadRectSequenceFrom(&g_rect_sequence_2, LoadFromModuleDir, nullptr, "RectSequence-2",
                         "KAVO-2_Rect_%04d.png", "KAVO-2_Rect_M_%04d.png", 1, 14, 8);
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int threads : {1, all}) {
        for (int m = 0; m < 4; ++m) {
            for (int st = 0; st < 3; ++st) {
                for (int depth : {8, 16, 32}) {
                    for (bool fast : {false, true}) {
                        const std::string name = std::string("Pixels/") + kModes[m].label + "/" +
                                                 kStyles[st].label + "/" + std::to_string(depth) + "bit/" +
                                                 (fast ? "fast" : "plain") +
                                                 "/threads:" + std::to_string(threads);
                        auto* b = benchmark::RegisterBenchmark(name.c_str(), BM_Pixels, m, st, depth, fast,
                                                               threads);
                        b->Unit(benchmark::kMillisecond)->MinTime(0.2);
                        // One thread is timed by its own processor time, which a busy machine
                        // disturbs less; several threads by the wall clock.
                        if (threads > 1) b->UseRealTime();
                    }
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
