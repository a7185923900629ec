#pragma once
// The ordering: a quicksort with a middle pivot and strict searches, in which keys equal to the
// pivot are exchanged like any other. Equal keys therefore come out in a fixed order of their
// own (two equal keys as 2, 1; three as 3, 2, 1), which is part of the program's behaviour.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace dravik::detail {

// How many entries ahead of a search the ordering asks for an entry's data.
inline constexpr std::int64_t lookahead = 16;

// `list` offers: pivot_at(i) (a copy of entry i's key that later exchanges do not change),
// compare(i, pivot) (<0, 0, >0), exchange(i, j), and prefetch(i), a hint that entry i will
// be compared soon (any index, also one outside the list). A list that also offers
// compare_entries(i, j), the same comparison between two entries, is guarded against a
// quadratic cost (see DepthBudget). `exchanged()` runs after every exchange, and every few
// thousand comparisons of a guard's check; `settled(count)` whenever `count` more entries have
// reached their final place.
//
// Work goes into the smaller side first by recursion and goes on with the larger side in the
// loop, so the depth stays O(log n); the sides are disjoint, so the result is the same as
// ordering the left side before the right.

template <class List>
concept GuardedList = requires(List& list, std::int64_t i) {
    { list.compare_entries(i, i) } -> std::convertible_to<int>;
};

// A list may also offer deepen(low, high): when the keys of entries low..high all begin
// alike, it may change what the entries hold so that comparisons among them look past that
// beginning (KeyStore::deepen); it returns whether it did. Each range is offered before it is
// partitioned.
template <class List>
concept DeepeningList = requires(List& list, std::int64_t i) {
    { list.deepen(i, i) } -> std::convertible_to<bool>;
};

template <class List>
void deepen(List& list, std::int64_t low, std::int64_t high) {
    if constexpr (DeepeningList<List>)
        while (list.deepen(low, high)) {
        }
}

// One partition of low..high (low < high) around its middle entry: afterwards low..i-1 holds
// keys not above the pivot, j+1..high keys not below it, and an entry between them (i = j) is
// final. Returns {i, j}.
//
// The searches go a block at a time while they are far apart: 64 entries at each end are
// compared with the pivot, their stops noted as bits, and the k-th stop from the left is
// exchanged with the k-th stop from the right, which is what searches entry by entry do until
// they meet (see SharedPartitions in parallel_quicksort.hpp); so the comparisons wait for no
// branch to be guessed. The last stretch, where the searches meet, goes entry by entry from
// where they are.
template <class List, class Exchanged>
std::pair<std::int64_t, std::int64_t> partition(List& list, std::int64_t low, std::int64_t high,
                                                Exchanged& exchanged) {
    constexpr std::int64_t block = 64;
    const auto pivot = list.pivot_at((low + high) / 2);
    std::int64_t i = low;
    std::int64_t j = high;
    std::int64_t left = low;    // the first entry no block has looked at
    std::int64_t right = high;  // the last one
    std::uint64_t left_stops = 0;   // bit b: entry left_block + b, not yet exchanged
    std::uint64_t right_stops = 0;  // bit b: entry right_block - b
    std::int64_t left_block = 0;
    std::int64_t right_block = 0;
    for (;;) {
        // A block may hold no stop at all; the next one is looked at then.
        while (left_stops == 0 && right - left + 1 >= block) {
            for (std::int64_t b = 0; b < block; ++b) {
                list.prefetch(left + b + lookahead);
                left_stops |= std::uint64_t{list.compare(left + b, pivot) >= 0} << b;
            }
            left_block = left;
            left += block;
        }
        while (right_stops == 0 && right - left + 1 >= block) {
            for (std::int64_t b = 0; b < block; ++b) {
                list.prefetch(right - b - lookahead);
                right_stops |= std::uint64_t{list.compare(right - b, pivot) <= 0} << b;
            }
            right_block = right;
            right -= block;
        }
        if (left_stops == 0 || right_stops == 0) break;
        do {
            i = left_block + std::countr_zero(left_stops);
            j = right_block - std::countr_zero(right_stops);
            list.exchange(i, j);
            ++i;
            --j;
            exchanged();
            left_stops &= left_stops - 1;
            right_stops &= right_stops - 1;
        } while (left_stops != 0 && right_stops != 0);
    }
    for (;;) {
        while (list.compare(i, pivot) < 0) list.prefetch(++i + lookahead);
        while (list.compare(j, pivot) > 0) list.prefetch(--j - lookahead);
        if (i >= j) break;
        list.exchange(i, j);
        ++i;
        --j;
        exchanged();
    }
    return {i, j};
}

// How many entries of low..high a partition that returned {i, j} put in their final place:
// those between the sides, and a side of one.
inline std::int64_t settled_by(std::int64_t low, std::int64_t high, std::int64_t i,
                               std::int64_t j) noexcept {
    const std::int64_t left = i - low;
    const std::int64_t right = high - j;
    return (j - i + 1) + (left <= 1 ? left : 0) + (right <= 1 ? right : 0);
}

// The guard against a quadratic cost. Some arrangements of keys make every partition split off
// only a few entries. A range whose keys all differ has only one sorted order, whatever sort
// makes it, so a range that the partitions take deeper than twice log2 of the size the ordering
// began with is checked: its entries are sorted by a sort with an n log n bound, through an
// index, and when no two neighbours are equal the range is put in that order and is done. Where
// equal keys are found, their order is the one the partitions give, so the range goes on with
// them, and is checked again after twice as many more partitions.
class DepthBudget {
public:
    explicit DepthBudget(std::int64_t size) noexcept
        : left_(2 * std::bit_width(static_cast<std::uint64_t>(std::max<std::int64_t>(size, 1)))),
          next_(2 * left_) {}

    // Whether low..high is due for its check: the budget is spent, and the range is large enough
    // for a quadratic cost to matter.
    bool due(std::int64_t low, std::int64_t high) const noexcept {
        return left_ <= 0 && high - low + 1 >= min_checked;
    }
    void partitioned() noexcept { --left_; }
    void found_equal_keys() noexcept {
        left_ = next_;
        next_ *= 2;
    }

private:
    static constexpr std::int64_t min_checked = 64;
    std::int64_t left_;
    std::int64_t next_;
};

// The check of DepthBudget: sorts the entries low..high of `list` when no two keys among them are
// equal, and returns whether it did; otherwise the entries stay as they were.
template <class List, class Exchanged>
bool order_if_distinct(List& list, std::int64_t low, std::int64_t high, Exchanged& exchanged) {
    const auto size = static_cast<std::uint64_t>(high - low + 1);
    if (size > std::numeric_limits<std::uint32_t>::max()) return false;
    std::vector<std::uint32_t> index(size);
    std::iota(index.begin(), index.end(), std::uint32_t{0});
    // The arrangement that made the partitions fail may not suit std::sort's own pivots either;
    // a fixed shuffle first gives it the comparisons of a random order.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::uint64_t k = size; k > 1; --k) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::swap(index[k - 1], index[state % k]);
    }
    std::uint64_t compared = 0;
    const auto compare = [&](std::uint32_t a, std::uint32_t b) {
        if (++compared % 4096 == 0) exchanged();
        return list.compare_entries(low + a, low + b);
    };
    // std::sort has an n log n bound on its comparisons.
    std::sort(index.begin(), index.end(),
              [&](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
    for (std::uint64_t k = 1; k < size; ++k)
        if (compare(index[k - 1], index[k]) == 0) return false;
    // Entry k takes the entry that was at index[k]: each cycle of the permutation is followed
    // once, and a place that is done is marked as its own.
    for (std::uint32_t k = 0; k < size; ++k) {
        for (std::uint32_t current = k; index[current] != current;) {
            const std::uint32_t next = index[current];
            index[current] = current;
            if (next == k) break;
            list.exchange(low + current, low + next);
            exchanged();
            current = next;
        }
    }
    return true;
}

// The guard's check of low..high, when its budget says so: true when the check ordered the
// range.
template <class List, class Exchanged>
bool checked_done(List& list, std::int64_t low, std::int64_t high, Exchanged& exchanged,
                  DepthBudget& budget) {
    if constexpr (GuardedList<List>) {
        if (budget.due(low, high)) {
            if (order_if_distinct(list, low, high, exchanged)) return true;
            budget.found_equal_keys();
        }
    }
    return false;
}

template <class List, class Exchanged, class Settled>
void quicksort(List& list, std::int64_t low, std::int64_t high, Exchanged& exchanged,
               Settled& settled, DepthBudget budget) {
    while (low < high) {
        if (checked_done(list, low, high, exchanged, budget)) {
            settled(high - low + 1);
            return;
        }
        deepen(list, low, high);
        const auto [i, j] = partition(list, low, high, exchanged);
        budget.partitioned();
        settled(settled_by(low, high, i, j));
        if (i - low < high - j) {
            quicksort(list, low, i - 1, exchanged, settled, budget);
            low = j + 1;
        } else {
            quicksort(list, j + 1, high, exchanged, settled, budget);
            high = i - 1;
        }
    }
}

template <class List, class Exchanged, class Settled>
void quicksort(List& list, std::int64_t low, std::int64_t high, Exchanged& exchanged,
               Settled& settled) {
    quicksort(list, low, high, exchanged, settled, DepthBudget(high - low + 1));
}

}  // namespace dravik::detail
