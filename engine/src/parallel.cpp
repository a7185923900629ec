#include "parallel.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace dravik::detail {

unsigned useful_threads(unsigned requested, std::uint64_t input_bytes, unsigned processors) noexcept {
    constexpr std::uint64_t parallel_min_bytes = std::uint64_t{1} << 20;
    constexpr std::uint64_t bytes_per_thread = std::uint64_t{64} << 10;
    if (input_bytes < parallel_min_bytes) return 1;
    const std::uint64_t limit = std::min<std::uint64_t>(processors, input_bytes / bytes_per_thread);
    return static_cast<unsigned>(std::max<std::uint64_t>(
        1, requested == 0 ? limit : std::min<std::uint64_t>(requested, limit)));
}

void run_workers(unsigned count, const EngineHooks& hooks, PhaseProgress* progress,
                 std::uint64_t done_before, const std::function<void(unsigned, WorkShare&)>& work) {
    // The window repaints and notices a cancel within this time.
    constexpr auto yield_interval = std::chrono::milliseconds(4);

    WorkShare share;
    std::mutex mutex;
    std::condition_variable ended;
    unsigned running = 0;
    std::exception_ptr failure;
    const auto fail = [&](std::exception_ptr error) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::move(error);
        share.stop_.store(true, std::memory_order_relaxed);
    };

    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (unsigned w = 0; w < count; ++w) {
            {
                std::lock_guard lock(mutex);
                ++running;
            }
            try {
                threads.emplace_back([&, w] {
                    try {
                        work(w, share);
                    } catch (const WorkShare::Stopped&) {
                    } catch (...) {
                        fail(std::current_exception());
                    }
                    std::lock_guard lock(mutex);
                    --running;
                    ended.notify_all();
                });
            } catch (...) {
                std::lock_guard lock(mutex);
                --running;
                throw;
            }
        }
        // A first yield at once, then one whenever the interval passes with workers running.
        std::unique_lock lock(mutex);
        do {
            lock.unlock();
            yield(hooks);
            if (progress) progress->update(done_before + share.done_.load(std::memory_order_relaxed));
            lock.lock();
        } while (!ended.wait_for(lock, yield_interval, [&] { return running == 0; }));
    } catch (...) {
        fail(std::current_exception());
    }
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace dravik::detail
