// How long the first render waits for a paper sequence: one whole LoadRectSequenceFrom of
// the generated pictures per iteration, by the number of decoding threads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

#include "assets/asset_lookup.h"
#include "assets/rect_sequence.h"

namespace {

int LoadFromModuleDir(void*, const char* folder, const char* file, CachedImage* image) {
    return LoadAssetFromDirectory(PLEATWISE_MODULE_DIR, '/', folder, file, image);
}

void FreeImage(CachedImage* image) {
    std::free(image->pixels);
    *image = CachedImage{0, 0, nullptr};
}

void BM_LoadSequence(benchmark::State& state) {
    const bool second = state.range(0) != 0;
    const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1))
                                           : static_cast<int>(std::thread::hardware_concurrency());
    for (auto _ : state) {
        RectSequenceCache* cache = new RectSequenceCache{};
        LoadRectSequenceFrom(cache, LoadFromModuleDir, nullptr,
                             second ? kPaperUnfold2Sequence : kPaperUnfoldSequence, threads);
        state.PauseTiming();
        if (cache->state != 1) {
            state.SkipWithError("the generated pictures did not load; build pleatwise_pictures first");
        }
        for (int i = 0; i < kMaxSequenceFrames; ++i) {
            FreeImage(&cache->frames[i]);
            FreeImage(&cache->masks[i]);
        }
        FreeImage(&cache->paper);
        delete cache;
        state.ResumeTiming();
    }
    state.counters["threads"] = threads;
}

// range(0): 0 first sequence, 1 second; range(1): decoding threads, 0 for all hardware threads.
BENCHMARK(BM_LoadSequence)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8, 0}})
    ->ArgNames({"second", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
