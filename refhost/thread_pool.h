// A fixed set of worker threads running posted tasks in order of posting. Shared by every
// iteration of a host, including those of frames rendered at the same time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace refhost {

// The cores this process may run on (its affinity mask where the system has one, as under
// taskset), at least 1.
int UsableCores();

class ThreadPool {
public:
    // workers may be 0: then nothing runs on the pool and callers do all the work.
    explicit ThreadPool(int workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int Workers() const { return int(threads_.size()); }
    // Posts count copies of task under one lock, waking only workers that sleep.
    void Post(int count, const std::function<void()>& task);

    // While one is alive, idle workers keep polling for tasks a while longer, yielding their
    // core to any other thread that wants it, before they sleep: a frame posts several short
    // runs of tasks in a row, and a sleeping worker takes from tens of microseconds to
    // milliseconds to wake on a virtual machine. Null-safe.
    class KeepAwake {
    public:
        explicit KeepAwake(ThreadPool* pool) : pool_(pool) {
            if (pool_ != nullptr) pool_->awake_.fetch_add(1, std::memory_order_relaxed);
        }
        ~KeepAwake() {
            if (pool_ != nullptr) pool_->awake_.fetch_sub(1, std::memory_order_relaxed);
        }
        KeepAwake(const KeepAwake&) = delete;
        KeepAwake& operator=(const KeepAwake&) = delete;

    private:
        ThreadPool* pool_;
    };

private:
    void Run();
    // Takes the oldest queued task, if any.
    bool Take(std::function<void()>& task);
    // True once a task is queued or the pool stops; false after a short spin, longer while
    // a KeepAwake is alive.
    bool SpinForWork() const;

    // Held only to push or pop tasks. Workers take it by spinning on try_lock, never by
    // sleeping on it: when a run of tasks is posted, all of them reach for it at once, and
    // a sleeping waiter would make each one wait for the wake-up of the one before.
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    // Read without the lock by workers that spin between tasks.
    std::atomic<size_t> queued_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> awake_{0};  // KeepAwake scopes alive
    // Changed by every Post and by the stop. Idle workers sleep on it (one address for all)
    // so that one call wakes every sleeper, which then starts without waiting for the others.
    std::atomic<uint32_t> posted_{0};
    std::atomic<int> sleeping_{0};  // workers asleep on posted_, or about to be
    std::vector<std::thread> threads_;
};

// Runs body(first, count) over bands of the rows [0, rows), at most maxBand rows each, on
// the calling thread and on up to threads - 1 of the pool's workers (pool may be null);
// returns once every band has run. Bands shrink towards the end so the last ones finish
// close together. body runs only while this call is in progress, so it may refer to the
// caller's locals.
void RunBands(ThreadPool* pool, int threads, long long rows, long long maxBand,
              const std::function<void(long long first, long long count)>& body);

}  // namespace refhost
