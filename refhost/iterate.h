// The pixel iteration behind the three iterate suites: the area is cut into bands of whole
// rows that the calling thread and the pool's workers take in turn; each pixel function
// call gets the pixel's coordinates, a copy of the source pixel there (zero outside the
// source) and the destination pixel. Every row of a band runs left to right on one
// thread, so an effect may compute a row at once on its first call. The first error stops
// the rows not yet started. Private to refhost/.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "host.h"
#include "thread_pool.h"

namespace refhost {

struct IterationOutcome {
    PF_Err result = PF_Err_NONE;
    long long rowsRun = 0;
    long long pixelCalls = 0;
};

template <typename Pixel, typename Fn>
struct IterationJob {
    const PF_EffectWorld* src = nullptr;
    PF_EffectWorld* dst = nullptr;
    void* refcon = nullptr;
    Fn fn = nullptr;
    const std::atomic<bool>* abort = nullptr;
    long long abortAfterRows = -1;
    A_long left = 0, top = 0, right = 0, bottom = 0;

    // The destination, or its intersection with area when one is given.
    void SetArea(const PF_Rect* area) {
        left = 0;
        top = 0;
        right = std::max<A_long>(dst->width, 0);
        bottom = std::max<A_long>(dst->height, 0);
        if (area != nullptr) {
            left = std::max(left, area->left);
            top = std::max(top, area->top);
            right = std::min(right, area->right);
            bottom = std::min(bottom, area->bottom);
        }
        if (right < left) right = left;
        if (bottom < top) bottom = top;
    }
};

// A band is at most this many bytes of destination, so that a band's output and the
// source rows it reads stay in a core's own cache while it runs.
constexpr long long kBandBytes = 256 * 1024;
// Bands shrink towards the end of the area so the last ones finish close together:
// a thread takes at most 1 / (kBandsPerThread x threads) of what is left.
constexpr int kBandsPerThread = 4;
constexpr size_t kCacheLine = 64;

// Shared by the threads of one iteration. The band counter that every thread takes from
// lives on a line of its own, apart from the fields written once per band or per thread.
struct IterationShared {
    alignas(kCacheLine) std::atomic<A_long> nextRow{0};
    alignas(kCacheLine) std::atomic<A_long> finished{0};
    std::atomic<bool> stop{false};
    std::atomic<PF_Err> firstError{PF_Err_NONE};
    std::atomic<long long> rowsRun{0};
    std::atomic<long long> pixelCalls{0};
    A_long rows = 0;
    A_long maxBand = 1;
    int threads = 1;
    std::mutex mutex;
    std::condition_variable done;

    void Fail(PF_Err err) {
        PF_Err none = PF_Err_NONE;
        firstError.compare_exchange_strong(none, err);
        stop.store(true);
    }

    // Takes the next band of rows: false when none is left.
    bool TakeBand(A_long& first, A_long& count) {
        A_long at = nextRow.load(std::memory_order_relaxed);
        for (;;) {
            if (at >= rows) return false;
            const A_long left = rows - at;
            count = std::clamp<A_long>(left / (A_long(kBandsPerThread) * threads), 1, maxBand);
            if (nextRow.compare_exchange_weak(at, at + count, std::memory_order_relaxed)) {
                first = at;
                return true;
            }
        }
    }
};

template <typename Pixel, typename Fn>
void RunRows(const IterationJob<Pixel, Fn>& job, IterationShared& shared) {
    // Counted here and added once, so that no shared line is written per row or pixel.
    long long rowsRun = 0;
    long long calls = 0;
    A_long first = 0, count = 0;
    while (shared.TakeBand(first, count)) {
        for (A_long r = first; r < first + count; ++r) {
            if (shared.stop.load(std::memory_order_relaxed)) break;
            if (job.abort->load(std::memory_order_relaxed) ||
                (job.abortAfterRows >= 0 && r >= job.abortAfterRows)) {
                shared.Fail(kErrInterruptCancel);
                break;
            }
            const A_long y = job.top + r;
            auto* out = reinterpret_cast<Pixel*>(static_cast<uint8_t*>(job.dst->data) +
                                                 ptrdiff_t(y) * job.dst->rowbytes);
            const Pixel* in = nullptr;
            A_long inWidth = 0;
            if (job.src != nullptr && y < job.src->height) {
                in = reinterpret_cast<const Pixel*>(static_cast<const uint8_t*>(job.src->data) +
                                                    ptrdiff_t(y) * job.src->rowbytes);
                inWidth = job.src->width;
            }
            bool failed = false;
            for (A_long x = job.left; x < job.right; ++x) {
                Pixel inPixel{};
                if (x < inWidth) inPixel = in[x];
                ++calls;
                const PF_Err err = job.fn(job.refcon, x, y, &inPixel, out + x);
                if (err != PF_Err_NONE) {
                    shared.Fail(err);
                    failed = true;
                    break;
                }
            }
            ++rowsRun;
            if (failed) break;
        }
        // Counts go in before the band is marked finished, so the caller sees them all.
        shared.rowsRun.fetch_add(rowsRun);
        shared.pixelCalls.fetch_add(calls);
        rowsRun = 0;
        calls = 0;
        if (shared.finished.fetch_add(count) + count == shared.rows) {
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.done.notify_all();
        }
    }
}

// Runs the job on the calling thread and on up to threads - 1 of the pool's workers, and
// returns once every row has been run or skipped.
template <typename Pixel, typename Fn>
IterationOutcome RunIteration(const IterationJob<Pixel, Fn>& job, ThreadPool* pool, int threads) {
    auto shared = std::make_shared<IterationShared>();
    shared->rows = job.bottom - job.top;
    IterationOutcome outcome;
    if (shared->rows <= 0 || job.right <= job.left) return outcome;
    int helpers = pool != nullptr ? std::min({threads - 1, int(shared->rows) - 1, pool->Workers()}) : 0;
    helpers = std::max(helpers, 0);
    shared->threads = helpers + 1;
    const long long rowBytes = std::max<long long>(1, (long long)(job.right - job.left) * sizeof(Pixel));
    shared->maxBand = A_long(std::clamp<long long>(kBandBytes / rowBytes, 1, shared->rows));
    // A helper that starts after the last band has been handed out finds nothing to do and
    // touches only the shared record it owns a reference to, never the job's refcon.
    for (int i = 0; i < helpers; ++i) {
        pool->Post([job, shared] { RunRows(job, *shared); });
    }
    RunRows(job, *shared);
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->done.wait(lock, [&] { return shared->finished.load() >= shared->rows; });
    }
    outcome.result = shared->firstError.load();
    outcome.rowsRun = shared->rowsRun.load();
    outcome.pixelCalls = shared->pixelCalls.load();
    return outcome;
}

}  // namespace refhost
