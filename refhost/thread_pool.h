// A fixed set of worker threads running posted tasks in order of posting. Shared by every
// iteration of a host, including those of frames rendered at the same time.
#pragma once

#include <condition_variable>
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
    void Post(std::function<void()> task);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace refhost
