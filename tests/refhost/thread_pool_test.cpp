// The host's band scheduler and the worlds it fills with several threads.
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "world.h"

namespace {

// Every row runs exactly once, and all of them before RunBands returns, whatever the
// shape; several callers share one pool at once, as frames rendered together do.
TEST(RunBands, EveryRowOnceBeforeReturning) {
    struct Case {
        long long rows, maxBand;
        int threads, workers;
    };
    const Case cases[] = {
        {1, 1, 8, 7},  {5, 1, 8, 7},    {1080, 34, 15, 14}, {1080, 5000, 4, 3},
        {37, 3, 8, 2}, {200, 16, 1, 7}, {300, 7, 6, 0},
    };
    for (const Case& c : cases) {
        refhost::ThreadPool pool(c.workers);
        constexpr int kCallers = 3;
        std::vector<std::vector<std::atomic<int>>> runs(kCallers);
        for (auto& r : runs) r = std::vector<std::atomic<int>>(size_t(c.rows));
        std::vector<int> missing(kCallers, -1);
        std::vector<std::thread> callers;
        for (int k = 0; k < kCallers; ++k) {
            callers.emplace_back([&, k] {
                for (int repeat = 0; repeat < 20; ++repeat) {
                    for (auto& r : runs[size_t(k)]) r.store(0);
                    refhost::RunBands(&pool, c.threads, c.rows, c.maxBand,
                                      [&](long long first, long long count) {
                                          EXPECT_LE(count, c.maxBand);
                                          for (long long y = first; y < first + count; ++y)
                                              runs[size_t(k)][size_t(y)].fetch_add(1);
                                      });
                    const auto wrong = std::find_if(runs[size_t(k)].begin(), runs[size_t(k)].end(),
                                                    [](const std::atomic<int>& n) { return n.load() != 1; });
                    if (wrong != runs[size_t(k)].end()) {
                        missing[size_t(k)] = int(wrong - runs[size_t(k)].begin());
                        return;
                    }
                }
            });
        }
        for (auto& t : callers) t.join();
        for (int k = 0; k < kCallers; ++k) {
            EXPECT_EQ(missing[size_t(k)], -1) << "row not run exactly once: " << c.rows << " rows, "
                                              << c.threads << " threads, " << c.workers << " workers";
        }
    }
}

// A thread that stalls in its first band (preempted, as on a busy machine) holds up only
// that band, a small part of its share: the rest of the share is run by the others meanwhile.
TEST(RunBands, StalledThreadHoldsOnlyItsBand) {
    for (int threads : {2, 4, 15}) {
        refhost::ThreadPool pool(threads - 1);
        constexpr long long kRows = 600;
        std::atomic<long long> done{0};
        std::atomic<bool> stalled{false};
        long long heldRows = 0;
        bool othersFinished = false;
        refhost::RunBands(&pool, threads, kRows, 64, [&](long long, long long count) {
            if (!stalled.exchange(true)) {
                heldRows = count;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (done.load() < kRows - count && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                othersFinished = done.load() == kRows - count;
            }
            done.fetch_add(count);
        });
        EXPECT_EQ(done.load(), kRows);
        EXPECT_TRUE(othersFinished) << threads << " threads: the others left rows of the stalled share ("
                                    << heldRows << " rows held)";
        EXPECT_LE(heldRows, kRows / (threads * 8)) << threads << " threads";
    }
}

// Tasks posted to workers that have gone to sleep, or are just going to, are all run, and
// a pool being destroyed runs what is still queued before it stops.
TEST(ThreadPool, RunsEveryPostedTask) {
    constexpr int kWorkers = 3;
    refhost::ThreadPool pool(kWorkers);
    std::atomic<int> ran{0};
    int expected = 0;
    for (int i = 0; i < 60; ++i) {
        // From at once to long after the workers' polling has given up, and a count smaller
        // than, equal to and larger than the sleepers.
        std::this_thread::sleep_for(std::chrono::microseconds(i % 4 == 0 ? 0 : 20 * (i % 7) * (i % 7)));
        const int count = 1 + i % (kWorkers + 2);
        pool.Post(count, [&] { ran.fetch_add(1); });
        expected += count;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ran.load() < expected && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(10));
        ASSERT_EQ(ran.load(), expected) << "post " << i << " of " << count << " tasks";
    }
    std::atomic<int> drained{0};
    {
        refhost::ThreadPool doomed(2);
        doomed.Post(50, [&] {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            drained.fetch_add(1);
        });
    }
    EXPECT_EQ(drained.load(), 50);
}

// A world filled by several threads holds the fill in every byte, padding included, top-down
// and bottom-up.
TEST(HostWorld, FillByThreadsCoversEveryByte) {
    refhost::ThreadPool pool(5);
    for (bool bottomUp : {false, true}) {
        std::string error;
        auto w = refhost::HostWorld::Allocate(1021, 301, 32, bottomUp, 0xA7, error, &pool, 6);
        ASSERT_TRUE(w) << error;
        const size_t stride = size_t(std::abs(w->RowBytes()));
        ASSERT_GT(stride * size_t(w->Height()), size_t(1) << 20) << "large enough to be filled by threads";
        long long wrong = 0;
        for (int y = 0; y < w->Height(); ++y) {
            const uint8_t* row = w->Row(y);
            wrong += std::count_if(row, row + stride, [](uint8_t b) { return b != 0xA7; });
        }
        EXPECT_EQ(wrong, 0) << (bottomUp ? "bottom-up" : "top-down");
    }
}

// A world whose pixels its caller writes holds zeros in its row padding, even where the
// allocation reuses memory that held other bytes (a world small enough for the heap's free
// lists, freed just before).
TEST(HostWorld, UnfilledWorldZeroesItsPadding) {
    for (bool bottomUp : {false, true}) {
        std::string error;
        refhost::HostWorld::Allocate(61, 37, 32, bottomUp, 0xA7, error).reset();
        auto w = refhost::HostWorld::AllocateUnfilled(61, 37, 32, bottomUp, error);
        ASSERT_TRUE(w) << error;
        ASSERT_EQ(w->RowBytes() < 0, bottomUp);
        const size_t stride = size_t(std::abs(w->RowBytes()));
        const size_t pixels = size_t(w->Width()) * 16;
        ASSERT_GT(stride, pixels);
        long long wrong = 0;
        for (int y = 0; y < w->Height(); ++y) {
            const uint8_t* row = w->Row(y);
            wrong += std::count_if(row + pixels, row + stride, [](uint8_t b) { return b != 0; });
        }
        EXPECT_EQ(wrong, 0) << (bottomUp ? "bottom-up" : "top-down");
    }
}

}  // namespace
