#pragma once
// The ordering on several threads, entry for entry the result of quicksort(): a partition
// depends only on the entries of its range, and the two sides it leaves are disjoint, so once a
// partition has made two ranges independent, each can go to another thread and goes through
// exactly the exchanges it would have gone through on one.

#include "parallel.hpp"
#include "quicksort.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace dravik::detail {

// A list whose prefetch hints stay inside the range one worker owns; entries beyond it are
// being exchanged by other workers.
template <class List>
class OwnedRange {
public:
    explicit OwnedRange(List& list) : list_(list) {}

    void own(std::int64_t low, std::int64_t high) noexcept {
        low_ = low;
        high_ = high;
    }

    auto pivot_at(std::int64_t i) const { return list_.pivot_at(i); }
    template <class Pivot>
    int compare(std::int64_t i, const Pivot& pivot) const {
        return list_.compare(i, pivot);
    }
    void exchange(std::int64_t i, std::int64_t j) { list_.exchange(i, j); }
    void prefetch(std::int64_t i) const noexcept {
        if (i >= low_ && i <= high_) list_.prefetch(i);
    }

private:
    List& list_;
    std::int64_t low_ = 0;
    std::int64_t high_ = -1;
};

// Orders low..high of `list` as quicksort() does, on `threads` workers; a range of at most
// `task_entries` entries is ordered by one worker without handing parts of it on. Progress
// counts settled entries.
template <class List>
void parallel_quicksort(List& list, std::int64_t low, std::int64_t high, unsigned threads,
                        std::int64_t task_entries, const EngineHooks& hooks,
                        PhaseProgress* progress) {
    if (low >= high) return;
    std::mutex mutex;
    std::condition_variable more;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges{{low, high}};
    unsigned busy = 0;  // workers ordering a range they took

    run_workers(threads, hooks, progress, 0, [&](unsigned, WorkShare& share) {
        OwnedRange<List> owned(list);
        std::uint64_t unreported = 0;
        auto exchanged = [&share] { share.check(); };
        auto settled = [&](std::int64_t count) {
            unreported += static_cast<std::uint64_t>(count);
            if (unreported < (std::uint64_t{1} << 16)) return;
            share.add_done(unreported);
            unreported = 0;
            share.check();
        };
        for (;;) {
            std::int64_t first;
            std::int64_t last;
            {
                std::unique_lock lock(mutex);
                // Woken when a range is handed on, when the last busy worker ends, or by a stop.
                share.wait(lock, more, [&] { return !ranges.empty() || busy == 0; });
                if (ranges.empty()) return;
                std::tie(first, last) = ranges.back();
                ranges.pop_back();
                ++busy;
            }
            // Keep the larger side, hand the smaller one on when it is large enough to be
            // worth a thread.
            while (last - first + 1 > task_entries) {
                owned.own(first, last);
                const auto [i, j] = partition(owned, first, last, exchanged);
                settled(settled_by(first, last, i, j));
                const bool left_smaller = i - first < last - j;
                const std::int64_t small_first = left_smaller ? first : j + 1;
                const std::int64_t small_last = left_smaller ? i - 1 : last;
                if (left_smaller) first = j + 1; else last = i - 1;
                if (small_last - small_first + 1 > task_entries) {
                    std::lock_guard lock(mutex);
                    ranges.emplace_back(small_first, small_last);
                    more.notify_one();
                } else {
                    quicksort(owned, small_first, small_last, exchanged, settled);
                }
            }
            owned.own(first, last);
            quicksort(owned, first, last, exchanged, settled);
            share.add_done(unreported);
            unreported = 0;
            std::lock_guard lock(mutex);
            if (--busy == 0 && ranges.empty()) more.notify_all();
        }
    }, WaitsOn{&mutex, &more});
}

}  // namespace dravik::detail
