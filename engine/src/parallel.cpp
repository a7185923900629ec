#include "parallel.hpp"

#include "platform.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace dravik::detail {

unsigned useful_threads(unsigned requested, std::uint64_t input_bytes, unsigned processors) noexcept {
    constexpr std::uint64_t bytes_per_thread = std::uint64_t{64} << 10;
    if (!keeps_caller_free(input_bytes)) return 1;
    const std::uint64_t limit = std::min<std::uint64_t>(processors, input_bytes / bytes_per_thread);
    return static_cast<unsigned>(std::max<std::uint64_t>(
        1, requested == 0 ? limit : std::min<std::uint64_t>(requested, limit)));
}

void run_workers(unsigned count, const EngineHooks& hooks, PhaseProgress* progress,
                 std::uint64_t done_before, const std::function<void(unsigned, WorkShare&)>& work,
                 const WaitsOn& waits_on) {
    WorkShare share;
    std::mutex mutex;
    std::condition_variable ended;
    unsigned running = 0;
    std::exception_ptr failure;
    const auto fail = [&](std::exception_ptr error) {
        {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::move(error);
        }
        share.stop_.store(true, std::memory_order_release);
        // Under the waiters' mutex, so that none tests for the stop and then sleeps through it.
        if (waits_on.more) {
            std::lock_guard waiting(*waits_on.mutex);
            waits_on.more->notify_all();
        }
    };

    // The threads take the shares in turn, so that fewer threads than shares do all the work:
    // where the system cannot start them all (memory running out), those it started.
    std::atomic<unsigned> next_share{0};
    const auto take_shares = [&] {
        try {
            for (unsigned w; (w = next_share.fetch_add(1, std::memory_order_relaxed)) < count;)
                work(w, share);
        } catch (const WorkShare::Stopped&) {
        } catch (...) {
            fail(std::current_exception());
        }
    };
    platform::share_allocator_among_threads();
    // Joined when they go, whichever way this ends.
    std::deque<platform::WorkerThread> threads;
    try {
        for (unsigned w = 0; w < count; ++w) {
            {
                std::lock_guard lock(mutex);
                ++running;
            }
            try {
                threads.emplace_back([&] {
                    take_shares();
                    std::lock_guard lock(mutex);
                    --running;
                    ended.notify_all();
                });
            } catch (const std::exception&) {
                {
                    std::lock_guard lock(mutex);
                    --running;
                }
                // Not even one: the shares are done here, one after the other, without yields.
                if (threads.empty()) take_shares();
                break;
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
    threads.clear();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace dravik::detail
