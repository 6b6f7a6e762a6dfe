// The pixel iteration behind the three iterate suites: rows of the area are handed out to
// the calling thread and the pool's workers; each pixel function call gets the pixel's
// coordinates, a copy of the source pixel there (zero outside the source) and the
// destination pixel. The first error stops the rows not yet started. Private to refhost/.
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

struct IterationShared {
    A_long rows = 0;
    std::atomic<A_long> nextRow{0};
    std::atomic<A_long> finished{0};
    std::atomic<bool> stop{false};
    std::atomic<PF_Err> firstError{PF_Err_NONE};
    std::atomic<long long> rowsRun{0};
    std::atomic<long long> pixelCalls{0};
    std::mutex mutex;
    std::condition_variable done;

    void Fail(PF_Err err) {
        PF_Err none = PF_Err_NONE;
        firstError.compare_exchange_strong(none, err);
        stop.store(true);
    }
};

template <typename Pixel, typename Fn>
void RunRows(const IterationJob<Pixel, Fn>& job, IterationShared& shared) {
    for (;;) {
        long long calls = 0;
        const A_long r = shared.nextRow.fetch_add(1);
        if (r >= shared.rows) break;
        if (!shared.stop.load()) {
            if (job.abort->load() || (job.abortAfterRows >= 0 && r >= job.abortAfterRows)) {
                shared.Fail(kErrInterruptCancel);
            } else {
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
                for (A_long x = job.left; x < job.right; ++x) {
                    Pixel inPixel{};
                    if (x < inWidth) inPixel = in[x];
                    ++calls;
                    const PF_Err err = job.fn(job.refcon, x, y, &inPixel, out + x);
                    if (err != PF_Err_NONE) {
                        shared.Fail(err);
                        break;
                    }
                }
                shared.rowsRun.fetch_add(1);
                shared.pixelCalls.fetch_add(calls);
            }
        }
        // Counted before the row is marked finished, so the caller sees every count.
        if (shared.finished.fetch_add(1) + 1 == shared.rows) {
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
    int helpers = std::min(threads - 1, int(shared->rows) - 1);
    if (pool != nullptr) helpers = std::min(helpers, pool->Workers());
    if (pool == nullptr) helpers = 0;
    // A helper that starts after the last row has been handed out finds nothing to do and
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
