// Frames rendered at once, timed, with every frame's bytes checked against the same frame
// rendered alone; a mismatch ends the benchmark with an error instead of a figure.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "module_copy.h"
#include "stress_scenario.h"

namespace {

using reliability::Frames;

constexpr int kJobs = 72;

// Every iteration loads a fresh copy of the module, so its 72 frames race the first use of
// both sequences, as the first frames after a host starts do. Each copy keeps its pictures
// (a module never releases them), hence the few iterations.
void BM_FirstUseRace(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::vector<reliability::StressJob> jobs = reliability::StressJobs(kJobs, width, height);
    for (auto _ : state) {
        state.PauseTiming();
        reliability::ModuleCopy copy(PLEATWISE_MODULE_PATH);
        std::vector<std::unique_ptr<refhost::Host>> hosts;
        std::string error;
        if (!copy.Ok() || !reliability::OpenInstances(copy.Module(), 2, hosts, error)) {
            state.SkipWithError(("cannot load the module copy: " + error).c_str());
            break;
        }
        Frames raced, alone;
        state.ResumeTiming();
        const bool ok = reliability::RaceJobs(hosts, jobs, raced, error);
        state.PauseTiming();
        if (!ok || !reliability::RenderAlone(hosts, jobs, alone, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        if (reliability::FirstDifference(raced, alone) != -1) {
            state.SkipWithError("a raced frame differs from the same frame rendered alone");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["frames"] =
        benchmark::Counter(double(kJobs) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstUseRace)->Args({48, 27})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames once the pictures are loaded: all at once, and one after the other.
struct Loaded {
    std::vector<std::unique_ptr<refhost::Host>> hosts;
    std::string error;
    Loaded() { reliability::OpenInstances(PLEATWISE_MODULE_PATH, 2, hosts, error); }
};

Loaded& Instances() {
    static Loaded loaded;
    return loaded;
}

void BM_LoadedFrames(benchmark::State& state) {
    const bool race = state.range(2) != 0;
    const std::vector<reliability::StressJob> jobs =
        reliability::StressJobs(kJobs, int(state.range(0)), int(state.range(1)));
    Loaded& loaded = Instances();
    Frames reference, frames;
    std::string error;
    if (!loaded.error.empty() || !reliability::RenderAlone(loaded.hosts, jobs, reference, error)) {
        state.SkipWithError((loaded.error + error).c_str());
        return;
    }
    for (auto _ : state) {
        const bool ok = race ? reliability::RaceJobs(loaded.hosts, jobs, frames, error)
                             : reliability::RenderAlone(loaded.hosts, jobs, frames, error);
        if (!ok || reliability::FirstDifference(frames, reference) != -1) {
            state.SkipWithError(ok ? "a frame differs from the same frame rendered alone" : error.c_str());
            break;
        }
    }
    state.counters["frames"] =
        benchmark::Counter(double(kJobs) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadedFrames)
    ->ArgNames({"w", "h", "race"})
    ->Args({48, 27, 1})
    ->Args({48, 27, 0})
    ->Args({480, 270, 1})
    ->Args({480, 270, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
