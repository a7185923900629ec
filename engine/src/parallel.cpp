#include "parallel.hpp"

#include "platform.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace dravik::detail {

unsigned thread_count(unsigned requested) noexcept {
    return requested > 0 ? requested : platform::processor_count();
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
        // And one once they have all ended, so that a cancel is heard before their work is
        // used, however soon they end.
        lock.unlock();
        yield(hooks);
    } catch (...) {
        fail(std::current_exception());
    }
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace dravik::detail
