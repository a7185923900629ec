#pragma once
// Work spread over threads while the calling thread keeps the caller's window alive: the
// workers never call the hooks; the calling thread yields every few milliseconds, reports the
// workers' progress and, when its yield throws (a cancel), stops the workers at their next
// check and lets the exception pass once they are all joined.

#include "job_hooks.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace dravik::detail {

// How often the calling thread yields while the work runs elsewhere: the window repaints and
// notices a cancel within this time.
inline constexpr std::chrono::milliseconds yield_interval{4};

// An input this large keeps the calling thread free: every stretch of its job that takes a
// while runs on workers (one at least) while the calling thread yields. A smaller one is sorted
// on the calling thread alone, with the yields of the sequential job.
inline constexpr std::uint64_t parallel_min_bytes = std::uint64_t{1} << 20;
inline bool keeps_caller_free(std::uint64_t input_bytes) noexcept {
    return input_bytes >= parallel_min_bytes;
}

// The threads a job on `input_bytes` of input uses when `requested` are asked for (0: one per
// processor): never more than `processors`, nor than one per 64 KiB of input, and one alone for
// an input under 1 MiB, whatever is asked.
unsigned useful_threads(unsigned requested, std::uint64_t input_bytes, unsigned processors) noexcept;

// The mutex and condition variable on which the workers of a run wait with WorkShare::wait().
struct WaitsOn {
    std::mutex* mutex = nullptr;
    std::condition_variable* more = nullptr;
};

// What the workers of one run share.
class WorkShare {
public:
    // Thrown by check() in a worker: leaves the worker's work at once; run_workers() swallows
    // it and passes on the exception that stopped the run.
    struct Stopped {};

    // Called by the workers at least every 64 KiB of work.
    void check() const {
        if (stop_.load(std::memory_order_acquire)) throw Stopped{};
    }
    bool stopped() const noexcept { return stop_.load(std::memory_order_acquire); }
    // Waits on `more`, `lock` held, until `ready()` (tested under the lock, as `more` is
    // notified when it may have turned true); the stop of the run wakes it too, and throws
    // Stopped. Nothing polls. The run must have been given `lock`'s mutex and `more` to wake
    // (run_workers' `waits_on`).
    template <class Ready>
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& more, Ready ready) const {
        more.wait(lock, [&] { return stopped() || ready(); });
        check();
    }
    // Adds to the progress the calling thread reports.
    void add_done(std::uint64_t count) noexcept { done_.fetch_add(count, std::memory_order_relaxed); }

private:
    friend void run_workers(unsigned, const EngineHooks&, PhaseProgress*, std::uint64_t,
                            const std::function<void(unsigned, WorkShare&)>&, const WaitsOn&);
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> done_{0};
};

// Runs work(w, share) for w = 0..count-1, each on a thread of its own, and returns when all
// have ended. Meanwhile the calling thread calls hooks.yield once the workers are started and
// then every few milliseconds, and, with
// `progress`, reports `done_before` plus what the workers added. When the yield or a worker
// throws, the others stop at their next check, those waiting on `waits_on` are woken, and the
// first exception passes on.
void run_workers(unsigned count, const EngineHooks& hooks, PhaseProgress* progress,
                 std::uint64_t done_before, const std::function<void(unsigned, WorkShare&)>& work,
                 const WaitsOn& waits_on = {});

// run_workers() with one worker, for a stretch of work that one thread does.
inline void run_aside(const EngineHooks& hooks, const std::function<void(WorkShare&)>& work) {
    run_workers(1, hooks, nullptr, 0, [&](unsigned, WorkShare& share) { work(share); });
}

// [begin, end) of worker w's share when `total` items are spread evenly over `count` workers.
inline std::uint64_t share_begin(std::uint64_t total, unsigned count, unsigned w) noexcept {
    return total / count * w + std::min<std::uint64_t>(w, total % count);
}

}  // namespace dravik::detail
