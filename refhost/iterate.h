// The pixel iteration behind the three iterate suites: the area is cut into bands of whole
// rows that the calling thread and the pool's workers take in turn; each pixel function
// call gets the pixel's coordinates, a copy of the source pixel there (zero outside the
// source) and the destination pixel. Every row of a band runs left to right on one
// thread, so an effect may compute a row at once on its first call. The first error stops
// the rows not yet started. Private to refhost/.
#pragma once

#include <algorithm>
#include <atomic>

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

// What the threads of one iteration report. Only RunIteration's own call uses it, so it
// lives on the caller's stack.
struct IterationShared {
    std::atomic<bool> stop{false};
    std::atomic<PF_Err> firstError{PF_Err_NONE};
    std::atomic<long long> rowsRun{0};
    std::atomic<long long> pixelCalls{0};

    void Record(PF_Err err) {
        PF_Err none = PF_Err_NONE;
        firstError.compare_exchange_strong(none, err);
    }
    void Fail(PF_Err err) {
        Record(err);
        stop.store(true);
    }
};

template <typename Pixel, typename Fn>
void RunRows(const IterationJob<Pixel, Fn>& job, IterationShared& shared, A_long first, A_long count) {
    // Counted here and added once, so that no shared line is written per row or pixel.
    long long rowsRun = 0;
    long long calls = 0;
    for (A_long r = first; r < first + count; ++r) {
        if (shared.stop.load(std::memory_order_relaxed)) break;
        // A planned interrupt after so many rows stops every later row by its index and
        // leaves the rows before it to finish, on whichever thread runs them first.
        if (job.abortAfterRows >= 0 && r >= job.abortAfterRows) {
            shared.Record(kErrInterruptCancel);
            break;
        }
        if (job.abort->load(std::memory_order_relaxed)) {
            shared.Fail(kErrInterruptCancel);
            break;
        }
        const A_long y = job.top + r;
        auto* out =
            reinterpret_cast<Pixel*>(static_cast<uint8_t*>(job.dst->data) + ptrdiff_t(y) * job.dst->rowbytes);
        const Pixel* in = nullptr;
        A_long inWidth = 0;
        if (job.src != nullptr && y < job.src->height) {
            in = reinterpret_cast<const Pixel*>(static_cast<const uint8_t*>(job.src->data) +
                                                ptrdiff_t(y) * job.src->rowbytes);
            inWidth = job.src->width;
        }
        // The call's own arguments in locals, and the row split where the source ends, so the
        // loop per pixel is the copy and the call.
        const Fn fn = job.fn;
        void* const refcon = job.refcon;
        const A_long split = std::clamp(inWidth, job.left, job.right);
        PF_Err err = PF_Err_NONE;
        A_long x = job.left;
        for (; x < split; ++x) {
            Pixel inPixel = in[x];
            err = fn(refcon, x, y, &inPixel, out + x);
            if (err != PF_Err_NONE) break;
        }
        if (err == PF_Err_NONE) {
            for (; x < job.right; ++x) {
                Pixel inPixel{};
                err = fn(refcon, x, y, &inPixel, out + x);
                if (err != PF_Err_NONE) break;
            }
        }
        ++rowsRun;
        if (err != PF_Err_NONE) {
            calls += x - job.left + 1;
            shared.Fail(err);
            break;
        }
        calls += job.right - job.left;
    }
    if (rowsRun != 0) shared.rowsRun.fetch_add(rowsRun, std::memory_order_relaxed);
    if (calls != 0) shared.pixelCalls.fetch_add(calls, std::memory_order_relaxed);
}

// Runs the job on the calling thread and on up to threads - 1 of the pool's workers, and
// returns once every row has been run or skipped.
template <typename Pixel, typename Fn>
IterationOutcome RunIteration(const IterationJob<Pixel, Fn>& job, ThreadPool* pool, int threads) {
    IterationOutcome outcome;
    const A_long rows = job.bottom - job.top;
    if (rows <= 0 || job.right <= job.left) return outcome;
    IterationShared shared;
    const long long rowBytes = std::max<long long>(1, (long long)(job.right - job.left) * sizeof(Pixel));
    RunBands(pool, threads, rows, kBandBytes / rowBytes,
             [&](long long first, long long count) { RunRows(job, shared, A_long(first), A_long(count)); });
    outcome.result = shared.firstError.load();
    outcome.rowsRun = shared.rowsRun.load();
    outcome.pixelCalls = shared.pixelCalls.load();
    return outcome;
}

}  // namespace refhost
