#include "thread_pool.h"

#include <algorithm>
#include <chrono>
#include <memory>

#if defined(__linux__)
#include <sched.h>
#endif

namespace refhost {

namespace {

// A thread takes at most this part of what is left of its share at a time: a thread that
// is preempted (on a busy machine, for milliseconds) holds up the rest of its band, while
// the rest of its share can be taken by others. Bands stay runs of neighbouring rows on one
// thread either way, so small ones cost a few atomic operations each and no locality.
constexpr long long kBandsPerShare = 16;

// A worker that has just finished a task, or a caller whose last bands are still running
// elsewhere, polls this long before it sleeps: waking a sleeping thread costs tens of
// microseconds on a virtual machine, and a frame's iterations follow each other closely.
constexpr auto kSpinTime = std::chrono::microseconds(50);

// How long an idle worker keeps polling, yielding its core, while a ThreadPool::KeepAwake
// is alive: longer than the gaps between a frame's runs of tasks.
constexpr auto kAwakeTime = std::chrono::milliseconds(2);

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

// Polls ready() for up to kAwakeTime, giving the core to any other thread that wants it
// between polls; true as soon as it holds.
template <typename Ready>
bool PollYielding(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kAwakeTime;
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::yield();
    }
    return ready();
}

constexpr size_t kCacheLine = 64;

// The rows [begin, end) a thread has still to run, packed in one word so that the thread
// taking rows from the front and another taking half from the back agree by one exchange.
struct alignas(kCacheLine) Span {
    std::atomic<uint64_t> packed{0};

    static uint64_t Pack(long long begin, long long end) { return uint64_t(end) << 32 | uint64_t(begin); }
    static long long Begin(uint64_t v) { return (long long)(v & 0xFFFFFFFFu); }
    static long long End(uint64_t v) { return (long long)(v >> 32); }
};

// Shared by the threads of one RunBands call. Each thread starts on a contiguous share of
// the rows, so neighbouring rows, which read neighbouring source lines, mostly run on the
// same core; a thread that runs out takes the back half of the largest share left, so
// uneven rows, a late start or a preempted thread hold up only the rows already begun.
struct BandRun {
    alignas(kCacheLine) std::atomic<long long> finished{0};
    alignas(kCacheLine) std::atomic<int> joined{0};
    long long rows = 0;
    long long maxBand = 1;
    int threads = 1;
    std::unique_ptr<Span[]> spans;  // one per thread
    const std::function<void(long long, long long)>* body = nullptr;
    std::mutex mutex;
    std::condition_variable done;

    // A band from the front of the thread's own share: a part of what is left, so the last
    // rows of a share stay free to be taken by others.
    bool TakeOwn(Span& own, long long& first, long long& count) {
        uint64_t v = own.packed.load(std::memory_order_relaxed);
        for (;;) {
            const long long b = Span::Begin(v), e = Span::End(v);
            if (b >= e) return false;
            count = std::clamp<long long>((e - b) / kBandsPerShare, 1, maxBand);
            if (own.packed.compare_exchange_weak(v, Span::Pack(b + count, e), std::memory_order_relaxed)) {
                first = b;
                return true;
            }
        }
    }

    // Moves the back half of the largest share left into own; false once none is left.
    bool Steal(Span& own) {
        for (;;) {
            Span* victim = nullptr;
            uint64_t seen = 0;
            long long most = 0;
            for (int i = 0; i < threads; ++i) {
                const uint64_t v = spans[size_t(i)].packed.load(std::memory_order_relaxed);
                const long long left = Span::End(v) - Span::Begin(v);
                if (left > most) {
                    most = left;
                    victim = &spans[size_t(i)];
                    seen = v;
                }
            }
            if (victim == nullptr) return false;
            const long long b = Span::Begin(seen), e = Span::End(seen);
            const long long cut = e - (e - b + 1) / 2;
            if (victim->packed.compare_exchange_strong(seen, Span::Pack(b, cut), std::memory_order_relaxed)) {
                // Only its owner fills an empty share, so no other thread races this store.
                own.packed.store(Span::Pack(cut, e), std::memory_order_relaxed);
                return true;
            }
        }
    }

    void Work() {
        const int me = joined.fetch_add(1, std::memory_order_relaxed);
        if (me >= threads) return;
        Span& own = spans[size_t(me)];
        long long first = 0, count = 0;
        for (;;) {
            if (!TakeOwn(own, first, count)) {
                if (!Steal(own)) return;
                continue;
            }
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
    stopping_.store(true);
    posted_.fetch_add(1);
    posted_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadPool::Post(int count, const std::function<void()>& task) {
    if (count <= 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < count; ++i) tasks_.push_back(task);
        queued_.store(tasks_.size(), std::memory_order_relaxed);
    }
    // Sequentially consistent with the sleepers' count and their check of posted_: either
    // this sees a worker about to sleep, or that worker sees the change and does not sleep.
    posted_.fetch_add(1);
    const int sleepers = sleeping_.load();
    if (sleepers <= 0) return;
    if (count >= sleepers) {
        posted_.notify_all();
    } else {
        for (int i = 0; i < count; ++i) posted_.notify_one();
    }
}

bool ThreadPool::Take(std::function<void()>& task) {
    if (queued_.load(std::memory_order_relaxed) == 0) return false;
    while (!mutex_.try_lock()) {
        CpuRelax();
        if (queued_.load(std::memory_order_relaxed) == 0) return false;
    }
    const bool any = !tasks_.empty();
    if (any) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
        queued_.store(tasks_.size(), std::memory_order_relaxed);
    }
    mutex_.unlock();
    return any;
}

bool ThreadPool::SpinForWork() const {
    auto ready = [this] {
        return queued_.load(std::memory_order_relaxed) > 0 || stopping_.load(std::memory_order_relaxed);
    };
    if (Spin(ready)) return true;
    if (awake_.load(std::memory_order_relaxed) == 0) return false;
    // Not ended by the render's end: one render follows another within microseconds.
    // Bounded, so that a core left idle this long is seen as idle by the scheduler, which
    // may then move a preempted thread onto it.
    return PollYielding(ready);
}

void ThreadPool::Run() {
    std::function<void()> task;
    for (;;) {
        if (Take(task)) {
            task();
            task = nullptr;  // the task's captures end with it, not with the next one
            continue;
        }
        if (stopping_.load()) return;  // and every posted task has run
        if (SpinForWork()) continue;
        const uint32_t seen = posted_.load();
        sleeping_.fetch_add(1);
        if (queued_.load() == 0 && !stopping_.load()) posted_.wait(seen);
        sleeping_.fetch_sub(1);
    }
}

void RunBands(ThreadPool* pool, int threads, long long rows, long long maxBand,
              const std::function<void(long long first, long long count)>& body) {
    if (rows <= 0) return;
    // A share's ends are packed in 32 bits each.
    const bool packable = rows <= 0xFFFFFFFFLL;
    int helpers =
        pool != nullptr && packable ? std::min<long long>({threads - 1, rows - 1, pool->Workers()}) : 0;
    helpers = std::max(helpers, 0);
    if (helpers == 0) {
        maxBand = std::clamp<long long>(maxBand, 1, rows);
        for (long long first = 0; first < rows; first += maxBand)
            body(first, std::min(maxBand, rows - first));
        return;
    }
    // A helper that starts after the last band has been handed out finds nothing to do
    // and touches only this record, which it holds a reference to; never body.
    // Threads that finish their part early stay awake for the next run, which usually
    // follows at once (a frame's iterations, the frames of a sequence): waking a sleeping
    // thread costs more on a virtual machine than such a gap lasts.
    const ThreadPool::KeepAwake awake(pool);
    auto run = std::make_shared<BandRun>();
    run->rows = rows;
    run->maxBand = std::clamp<long long>(maxBand, 1, rows);
    run->threads = helpers + 1;
    run->spans = std::make_unique<Span[]>(size_t(run->threads));
    for (int i = 0; i < run->threads; ++i)
        run->spans[size_t(i)].packed.store(Span::Pack(rows * i / run->threads, rows * (i + 1) / run->threads),
                                           std::memory_order_relaxed);
    run->body = &body;
    pool->Post(helpers, [run] { run->Work(); });
    run->Work();
    // The other threads' last bands usually end within microseconds of ours; a caller that
    // slept would be woken well after the last of them.
    if (Spin([&] { return run->Finished(); }) || PollYielding([&] { return run->Finished(); })) return;
    std::unique_lock<std::mutex> lock(run->mutex);
    run->done.wait(lock, [&] { return run->Finished(); });
}

}  // namespace refhost
