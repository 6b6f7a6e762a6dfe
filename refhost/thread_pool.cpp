#include "thread_pool.h"

#include <algorithm>
#include <chrono>
#include <memory>

#if defined(__linux__)
#include <sched.h>
#endif

namespace refhost {

namespace {

// A worker that has just finished a task, or a caller whose last bands are still running
// elsewhere, polls this long before it sleeps: waking a sleeping thread costs tens of
// microseconds on a virtual machine, and a frame's iterations follow each other closely.
constexpr auto kSpinTime = std::chrono::microseconds(50);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// Polls ready() for up to kSpinTime; true as soon as it holds.
template <typename Ready>
bool Spin(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
}

constexpr size_t kCacheLine = 64;

// Shared by the threads of one RunBands call. The band counter every thread takes from
// and the finished count sit on lines of their own.
struct BandRun {
    alignas(kCacheLine) std::atomic<long long> next{0};
    alignas(kCacheLine) std::atomic<long long> finished{0};
    long long rows = 0;
    long long maxBand = 1;
    long long divisor = 1;  // a band is at most 1 / divisor of what is left
    const std::function<void(long long, long long)>* body = nullptr;
    std::mutex mutex;
    std::condition_variable done;

    bool TakeBand(long long& first, long long& count) {
        long long at = next.load(std::memory_order_relaxed);
        for (;;) {
            if (at >= rows) return false;
            count = std::clamp<long long>((rows - at) / divisor, 1, maxBand);
            if (next.compare_exchange_weak(at, at + count, std::memory_order_relaxed)) {
                first = at;
                return true;
            }
        }
    }

    void Work() {
        long long first = 0, count = 0;
        while (TakeBand(first, count)) {
            (*body)(first, count);
            // Release: whoever sees the count also sees the band's writes.
            if (finished.fetch_add(count, std::memory_order_acq_rel) + count == rows) {
                std::lock_guard<std::mutex> lock(mutex);
                done.notify_all();
            }
        }
    }

    bool Finished() const { return finished.load(std::memory_order_acquire) >= rows; }
};

// Bands shrink towards the end of the rows: a thread takes at most
// 1 / (kBandsPerThread x threads) of what is left.
constexpr int kBandsPerThread = 4;

}  // namespace

int UsableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

ThreadPool::ThreadPool(int workers) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Run(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadPool::Post(int count, const std::function<void()>& task) {
    if (count <= 0) return;
    int wake = 0;
    bool all = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < count; ++i) tasks_.push_back(task);
        queued_.store(tasks_.size(), std::memory_order_relaxed);
        wake = std::min(count, sleeping_);
        all = wake == sleeping_;
    }
    if (all) {
        if (wake > 0) wake_.notify_all();  // one wake-up call for every sleeper
    } else {
        for (int i = 0; i < wake; ++i) wake_.notify_one();
    }
}

bool ThreadPool::SpinForWork() const {
    return Spin([this] {
        return queued_.load(std::memory_order_relaxed) > 0 || stopping_.load(std::memory_order_relaxed);
    });
}

void ThreadPool::Run() {
    for (;;) {
        SpinForWork();
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (tasks_.empty() && !stopping_.load(std::memory_order_relaxed)) {
                ++sleeping_;
                wake_.wait(lock,
                           [this] { return stopping_.load(std::memory_order_relaxed) || !tasks_.empty(); });
                --sleeping_;
            }
            if (tasks_.empty()) return;  // stopping, and every posted task has run
            task = std::move(tasks_.front());
            tasks_.pop_front();
            queued_.store(tasks_.size(), std::memory_order_relaxed);
        }
        task();
    }
}

void RunBands(ThreadPool* pool, int threads, long long rows, long long maxBand,
              const std::function<void(long long first, long long count)>& body) {
    if (rows <= 0) return;
    int helpers = pool != nullptr ? std::min<long long>({threads - 1, rows - 1, pool->Workers()}) : 0;
    helpers = std::max(helpers, 0);
    if (helpers == 0) {
        maxBand = std::clamp<long long>(maxBand, 1, rows);
        for (long long first = 0; first < rows; first += maxBand)
            body(first, std::min(maxBand, rows - first));
        return;
    }
    // A helper that starts after the last band has been handed out finds nothing to do
    // and touches only this record, which it holds a reference to; never body.
    auto run = std::make_shared<BandRun>();
    run->rows = rows;
    run->maxBand = std::clamp<long long>(maxBand, 1, rows);
    run->divisor = (long long)kBandsPerThread * (helpers + 1);
    run->body = &body;
    pool->Post(helpers, [run] { run->Work(); });
    run->Work();
    // The other threads' last bands usually end within microseconds of ours.
    if (Spin([&] { return run->Finished(); })) return;
    std::unique_lock<std::mutex> lock(run->mutex);
    run->done.wait(lock, [&] { return run->Finished(); });
}

}  // namespace refhost
