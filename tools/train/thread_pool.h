// A fixed set of threads started once, for the trainer's many short parallel
// steps: run(f) calls f(t) for t = 0 ... size() - 1, f(0) on the caller's
// thread and the others on the pool's, and returns when all are done.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace vektrain {

class ThreadPool {
public:
    // Starts n - 1 threads. When one cannot start, stops those that did and
    // throws std::runtime_error saying how many of n there were and why.
    explicit ThreadPool(int n) {
        for (int t = 1; t < n; t++) {
            try {
                threads_.emplace_back([this, t] { serve(t); });
            } catch (const std::system_error& e) {
                const int started = int(threads_.size()) + 1;
                stop();
                throw std::runtime_error("cannot start " + std::to_string(n) + " threads (" +
                                         std::to_string(started) + " started): " + e.what());
            }
        }
    }
    ~ThreadPool() { stop(); }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(threads_.size()) + 1; }

    // f must not throw.
    void run(const std::function<void(int)>& f) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = &f;
            pending_ = int(threads_.size());
            generation_++;
        }
        start_.notify_all();
        f(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        task_ = nullptr;
    }

private:
    void serve(int t) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                task = task_;
            }
            (*task)(t);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        start_.notify_all();
        for (auto& th : threads_) th.join();
        threads_.clear();
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(int)>* task_ = nullptr;
    uint64_t generation_ = 0;
    int pending_ = 0;
    bool quit_ = false;
};

}  // namespace vektrain
