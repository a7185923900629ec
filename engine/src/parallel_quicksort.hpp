#pragma once
// The ordering on several threads, entry for entry the result of quicksort(): a partition
// depends only on the entries of its range, and the two sides it leaves are disjoint, so once a
// partition has made two ranges independent, each can go to another thread and goes through
// exactly the exchanges it would have gone through on one. The first partitions, over ranges
// too large to leave to one thread, are made by all the workers together, with exactly the
// exchanges of one partition each (SharedPartitions).

#include "parallel.hpp"
#include "quicksort.hpp"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <optional>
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
    int compare_entries(std::int64_t i, std::int64_t j) const
        requires GuardedList<List>
    {
        return list_.compare_entries(i, j);
    }
    bool deepen(std::int64_t low, std::int64_t high)
        requires DeepeningList<List>
    {
        return list_.deepen(low, high);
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

// A range still to be ordered, with what is left of its guard's budget.
struct PendingRange {
    std::int64_t low;
    std::int64_t high;
    DepthBudget budget;

    std::int64_t size() const noexcept { return high - low + 1; }
};

// Partitions of disjoint ranges made by several workers at once, with the exchanges
// partition() makes.
//
// The left search of partition() stops at entries not below the pivot, the right one at entries
// not above it. Until the searches meet they pass only entries no exchange has touched, so the
// k-th stop on the left is L(k), the k-th entry of the range from the left that is not below
// the pivot, and the k-th stop on the right is R(k), the k-th from the right not above it; the
// k-th exchange is L(k) with R(k), for as long as L(k) < R(k). After m exchanges the searches
// stop at i = min(L(m+1), R(m)) and j = max(R(m+1), L(m)): the entries just exchanged stop
// them, R(0) and L(0) lying beyond the ends. No entry is in two of the pairs, so the exchanges
// can be made in any order.
//
// So, for the ranges of one round: the workers mark which entries are left and right stops, a
// chunk of a range each (classify); then the stops are counted, each range's exchanges with
// them (count); and the workers make the exchanges, a run of k each (exchange).
template <class List>
class SharedPartitions {
public:
    // Entries a chunk classifies (a multiple of 64), and exchanges a piece makes.
    explicit SharedPartitions(std::int64_t chunk_entries = std::int64_t{1} << 16,
                              std::uint64_t piece_exchanges = std::uint64_t{1} << 16) noexcept
        : chunk_entries_(chunk_entries), piece_exchanges_(piece_exchanges) {}

    // Sets the ranges of a round (each low < high) and takes their pivots; returns the number
    // of chunks to classify.
    std::uint64_t begin(List& list, const std::vector<PendingRange>& ranges) {
        parts_.clear();
        chunk_part_.clear();
        std::size_t words = 0;
        for (const PendingRange& range : ranges) {
            const auto chunks = static_cast<std::size_t>((range.size() + chunk_entries_ - 1) / chunk_entries_);
            parts_.push_back({range.low, range.high, list.pivot_at((range.low + range.high) / 2),
                              words, chunk_part_.size(), chunks});
            chunk_part_.insert(chunk_part_.end(), chunks, parts_.size() - 1);
            words += static_cast<std::size_t>(range.size() + 63) / 64;
        }
        // Room once for the largest round; each range's stops start a word of their own, so no
        // two workers write the same word.
        if (left_stops_.size() < words) {
            left_stops_.resize(words);
            right_stops_.resize(words);
        }
        left_count_.resize(chunk_part_.size());
        right_count_.resize(chunk_part_.size());
        left_before_.resize(chunk_part_.size());
        right_after_.resize(chunk_part_.size());
        return chunk_part_.size();
    }

    // Marks the stops of one chunk and counts them.
    void classify(List& list, std::uint64_t chunk, const WorkShare& share) {
        const Part& part = parts_[chunk_part_[chunk]];
        const std::int64_t first = part.low + static_cast<std::int64_t>(chunk - part.first_chunk) * chunk_entries_;
        const std::int64_t end = std::min(first + chunk_entries_, part.high + 1);
        std::size_t word = part.first_word + static_cast<std::size_t>(first - part.low) / 64;
        std::uint64_t lefts = 0;
        std::uint64_t rights = 0;
        share.check();
        for (std::int64_t word_first = first; word_first < end; word_first += 64, ++word) {
            const std::int64_t word_end = std::min(word_first + 64, end);
            std::uint64_t left_bits = 0;
            std::uint64_t right_bits = 0;
            for (std::int64_t i = word_first; i < word_end; ++i) {
                if (i + lookahead < end) list.prefetch(i + lookahead);
                const int order = list.compare(i, part.pivot);
                const std::uint64_t bit = std::uint64_t{1} << (i - word_first);
                if (order >= 0) left_bits |= bit;
                if (order <= 0) right_bits |= bit;
            }
            left_stops_[word] = left_bits;
            right_stops_[word] = right_bits;
            lefts += static_cast<std::uint64_t>(std::popcount(left_bits));
            rights += static_cast<std::uint64_t>(std::popcount(right_bits));
        }
        left_count_[chunk] = lefts;
        right_count_[chunk] = rights;
    }

    // Once every chunk is classified: each range's exchanges and where its searches end.
    // Returns the number of pieces of exchanges.
    std::uint64_t count() {
        pieces_.clear();
        for (std::size_t p = 0; p < parts_.size(); ++p) {
            Part& part = parts_[p];
            std::uint64_t lefts = 0;
            for (std::size_t c = part.first_chunk; c < part.first_chunk + part.chunks; ++c) {
                left_before_[c] = lefts;
                lefts += left_count_[c];
            }
            std::uint64_t rights = 0;
            for (std::size_t c = part.first_chunk + part.chunks; c-- > part.first_chunk;) {
                right_after_[c] = rights;
                rights += right_count_[c];
            }
            // L(k) < R(k) holds for k = 1..m and for no k above: the stops close in on each
            // other.
            std::uint64_t low = 0;
            std::uint64_t high = std::min(lefts, rights);
            while (low < high) {
                const std::uint64_t k = low + (high - low + 1) / 2;
                if (left_stop(part, k) < right_stop(part, k)) low = k; else high = k - 1;
            }
            part.exchanges = low;
            const std::int64_t last_right = low == 0 ? part.high + 1 : right_stop(part, low);
            const std::int64_t last_left = low == 0 ? part.low - 1 : left_stop(part, low);
            part.i = low < lefts ? std::min(left_stop(part, low + 1), last_right) : last_right;
            part.j = low < rights ? std::max(right_stop(part, low + 1), last_left) : last_left;
            for (std::uint64_t k = 1; k <= part.exchanges; k += piece_exchanges_) pieces_.push_back({p, k});
        }
        return pieces_.size();
    }

    // Makes one piece of the exchanges count() found.
    void exchange(List& list, std::uint64_t piece, const WorkShare& share) {
        const auto [p, first] = pieces_[piece];
        const Part& part = parts_[p];
        const std::uint64_t last = std::min(part.exchanges, first + piece_exchanges_ - 1);
        share.check();
        std::int64_t i = left_stop(part, first);
        std::int64_t j = right_stop(part, first);
        for (std::uint64_t k = first;; ++k) {
            list.exchange(i, j);
            if (k == last) break;
            i = next_left_stop(part, i);
            j = next_right_stop(part, j);
        }
    }

    // Range k of the round and {i, j} as partition() returns them, after count().
    std::size_t size() const noexcept { return parts_.size(); }
    std::pair<std::int64_t, std::int64_t> ends(std::size_t k) const noexcept { return {parts_[k].i, parts_[k].j}; }

private:
    struct Part {
        std::int64_t low;
        std::int64_t high;
        decltype(std::declval<List&>().pivot_at(0)) pivot;
        std::size_t first_word;   // its stops' first word
        std::size_t first_chunk;
        std::size_t chunks;
        std::uint64_t exchanges = 0;
        std::int64_t i = 0;
        std::int64_t j = 0;
    };

    std::int64_t place(const Part& part, std::size_t word, int bit) const noexcept {
        return part.low + static_cast<std::int64_t>(64 * (word - part.first_word)) + bit;
    }
    std::size_t first_word_of(const Part& part, std::size_t chunk) const noexcept {
        return part.first_word + (chunk - part.first_chunk) * static_cast<std::size_t>(chunk_entries_ / 64);
    }

    // L(k) and R(k) of a range, k from 1 to the number of stops of that side.
    std::int64_t left_stop(const Part& part, std::uint64_t k) const noexcept {
        // The last chunk with fewer than k stops before it.
        std::size_t chunk = part.first_chunk;
        for (std::size_t step = std::bit_floor(part.chunks); step > 0; step /= 2)
            if (chunk + step < part.first_chunk + part.chunks && left_before_[chunk + step] < k) chunk += step;
        std::uint64_t wanted = k - left_before_[chunk];
        for (std::size_t word = first_word_of(part, chunk);; ++word) {
            std::uint64_t bits = left_stops_[word];
            const auto here = static_cast<std::uint64_t>(std::popcount(bits));
            if (wanted > here) {
                wanted -= here;
                continue;
            }
            for (; wanted > 1; --wanted) bits &= bits - 1;
            return place(part, word, std::countr_zero(bits));
        }
    }
    std::int64_t right_stop(const Part& part, std::uint64_t k) const noexcept {
        // The first chunk with fewer than k stops after it.
        std::size_t chunk = part.first_chunk + part.chunks - 1;
        for (std::size_t step = std::bit_floor(part.chunks); step > 0; step /= 2)
            if (chunk >= part.first_chunk + step && right_after_[chunk - step] < k) chunk -= step;
        std::uint64_t wanted = k - right_after_[chunk];
        const std::size_t chunk_words = static_cast<std::size_t>(
            (std::min(part.high + 1, part.low + static_cast<std::int64_t>(chunk - part.first_chunk + 1) * chunk_entries_) -
             part.low + 63) / 64);
        for (std::size_t word = part.first_word + chunk_words - 1;; --word) {
            std::uint64_t bits = right_stops_[word];
            const auto here = static_cast<std::uint64_t>(std::popcount(bits));
            if (wanted > here) {
                wanted -= here;
                continue;
            }
            for (; wanted > 1; --wanted) bits &= ~(std::uint64_t{1} << (63 - std::countl_zero(bits)));
            return place(part, word, 63 - std::countl_zero(bits));
        }
    }

    // The stop after left stop i, and the one before right stop j; both exist where asked for.
    std::int64_t next_left_stop(const Part& part, std::int64_t i) const noexcept {
        const auto offset = static_cast<std::size_t>(i - part.low + 1);
        std::size_t word = part.first_word + offset / 64;
        std::uint64_t bits = left_stops_[word] & (~std::uint64_t{0} << (offset % 64));
        while (bits == 0) bits = left_stops_[++word];
        return place(part, word, std::countr_zero(bits));
    }
    std::int64_t next_right_stop(const Part& part, std::int64_t j) const noexcept {
        const auto offset = static_cast<std::size_t>(j - part.low - 1);
        std::size_t word = part.first_word + offset / 64;
        std::uint64_t bits = right_stops_[word] & (~std::uint64_t{0} >> (63 - offset % 64));
        while (bits == 0) bits = right_stops_[--word];
        return place(part, word, 63 - std::countl_zero(bits));
    }

    std::int64_t chunk_entries_;
    std::uint64_t piece_exchanges_;
    std::vector<Part> parts_;
    std::vector<std::size_t> chunk_part_;  // the range each chunk belongs to
    // A bit an entry: a stop of the left search, of the right search. Written by the workers,
    // a word by one worker only.
    std::vector<std::uint64_t> left_stops_;
    std::vector<std::uint64_t> right_stops_;
    std::vector<std::uint64_t> left_count_;  // stops in each chunk
    std::vector<std::uint64_t> right_count_;
    std::vector<std::uint64_t> left_before_;  // left stops in the range's chunks before this one
    std::vector<std::uint64_t> right_after_;  // right stops in the range's chunks after this one
    std::vector<std::pair<std::size_t, std::uint64_t>> pieces_;  // a range and its first k
};

// Orders low..high of `list` as quicksort() does, on `threads` workers. Ranges larger than
// both 8 * `task_entries` and a share of the whole that leaves each worker a few ranges are
// partitioned by all the workers together, a round of them at a time; then each worker takes
// ranges, handing on the smaller side of each partition while it is larger than
// `task_entries`. Progress counts settled entries.
template <class List>
void parallel_quicksort(List& list, std::int64_t low, std::int64_t high, unsigned threads,
                        std::int64_t task_entries, const EngineHooks& hooks,
                        PhaseProgress* progress) {
    if (low >= high) return;
    const std::int64_t size = high - low + 1;
    const std::int64_t shared_entries =
        std::max<std::int64_t>(8 * task_entries, size / (2 * static_cast<std::int64_t>(threads)));

    std::mutex mutex;
    std::condition_variable more;
    std::vector<PendingRange> ranges;  // for one worker each
    unsigned busy = 0;                 // workers ordering a range they took
    std::ptrdiff_t handed_on = 0;      // ranges worth a thread handed on by the shared rounds
    const auto hand_on = [&](const PendingRange& range) {
        if (range.size() < 2) return;
        std::lock_guard lock(mutex);
        ranges.push_back(range);
        more.notify_one();
    };

    // While there are fewer ranges worth a thread than workers, those too large for one worker
    // go in rounds to all of them; the others are handed on.
    SharedPartitions<List> together;
    std::vector<PendingRange> round;
    const auto next_round = [&](std::vector<PendingRange> candidates) -> std::uint64_t {
        round.clear();
        const auto worth_a_thread = [&](const PendingRange& range) { return range.size() > task_entries; };
        const bool enough = handed_on + std::count_if(candidates.begin(), candidates.end(), worth_a_thread) >=
                            static_cast<std::ptrdiff_t>(threads);
        for (const PendingRange& range : candidates) {
            if (!enough && range.size() > shared_entries && !range.budget.due(range.low, range.high)) {
                round.push_back(range);
            } else {
                hand_on(range);
                if (worth_a_thread(range)) ++handed_on;
            }
        }
        if (!round.empty()) return together.begin(list, round);
        // The workers take the largest ranges first.
        std::lock_guard lock(mutex);
        std::sort(ranges.begin(), ranges.end(),
                  [](const PendingRange& a, const PendingRange& b) { return a.size() < b.size(); });
        return 0;
    };
    bool classifying = true;
    std::uint64_t settled_together = 0;
    SharedSteps steps(next_round({{low, high, DepthBudget(size)}}));
    const auto after_step = [&]() -> std::optional<std::uint64_t> {
        if (classifying) {
            classifying = false;
            return together.count();
        }
        classifying = true;
        std::vector<PendingRange> sides;
        for (std::size_t k = 0; k < round.size(); ++k) {
            const PendingRange& range = round[k];
            const auto [i, j] = together.ends(k);
            settled_together += static_cast<std::uint64_t>(settled_by(range.low, range.high, i, j));
            DepthBudget budget = range.budget;
            budget.partitioned();
            sides.push_back({range.low, i - 1, budget});
            sides.push_back({j + 1, range.high, budget});
        }
        const std::uint64_t chunks = next_round(std::move(sides));
        if (chunks == 0) return std::nullopt;
        return chunks;
    };

    run_workers(threads, hooks, progress, 0, [&](unsigned w, WorkShare& share) {
        steps.run(share, [&](std::uint64_t piece) {
            if (classifying) together.classify(list, piece, share); else together.exchange(list, piece, share);
        }, after_step);
        if (w == 0) share.add_done(settled_together);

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
            std::unique_lock lock(mutex);
            // Woken when a range is handed on, when the last busy worker ends, or by a stop.
            share.wait(lock, more, [&] { return !ranges.empty() || busy == 0; });
            if (ranges.empty()) return;
            PendingRange range = ranges.back();
            ranges.pop_back();
            ++busy;
            lock.unlock();
            // Keep the larger side, hand the smaller one on when it is large enough to be
            // worth a thread.
            bool done = false;
            while (range.size() > task_entries) {
                owned.own(range.low, range.high);
                if (checked_done(owned, range.low, range.high, exchanged, range.budget)) {
                    settled(range.size());
                    done = true;
                    break;
                }
                deepen(owned, range.low, range.high);
                const auto [i, j] = partition(owned, range.low, range.high, exchanged);
                range.budget.partitioned();
                settled(settled_by(range.low, range.high, i, j));
                const bool left_smaller = i - range.low < range.high - j;
                PendingRange small = left_smaller ? PendingRange{range.low, i - 1, range.budget}
                                                  : PendingRange{j + 1, range.high, range.budget};
                if (left_smaller) range.low = j + 1; else range.high = i - 1;
                if (small.size() > task_entries) {
                    hand_on(small);
                } else {
                    owned.own(small.low, small.high);
                    quicksort(owned, small.low, small.high, exchanged, settled, small.budget);
                }
            }
            if (!done) {
                owned.own(range.low, range.high);
                quicksort(owned, range.low, range.high, exchanged, settled, range.budget);
            }
            share.add_done(unreported);
            unreported = 0;
            lock.lock();
            if (--busy == 0 && ranges.empty()) more.notify_all();
        }
    }, WaitsOn{&mutex, &more});
}

}  // namespace dravik::detail
