#pragma once
// The ordering: a quicksort with a middle pivot and strict searches, in which keys equal to the
// pivot are exchanged like any other. Equal keys therefore come out in a fixed order of their
// own (two equal keys as 2, 1; three as 3, 2, 1), which is part of the program's behaviour.

#include <cstdint>
#include <utility>

namespace dravik::detail {

// How many entries ahead of a search the ordering asks for an entry's data.
inline constexpr std::int64_t lookahead = 16;

// `list` offers: pivot_at(i) (a copy of entry i's key that later exchanges do not change),
// compare(i, pivot) (<0, 0, >0), exchange(i, j), and prefetch(i), a hint that entry i will
// be compared soon (any index, also one outside the list). `exchanged()` runs after every
// exchange; `settled(count)` whenever `count` more entries have reached their final place.
//
// Work goes into the smaller side first by recursion and goes on with the larger side in the
// loop, so the depth stays O(log n); the sides are disjoint, so the result is the same as
// ordering the left side before the right.

// One partition of low..high (low < high) around its middle entry: afterwards low..i-1 holds
// keys not above the pivot, j+1..high keys not below it, and an entry between them (i = j) is
// final. Returns {i, j}.
template <class List, class Exchanged>
std::pair<std::int64_t, std::int64_t> partition(List& list, std::int64_t low, std::int64_t high,
                                                Exchanged& exchanged) {
    const auto pivot = list.pivot_at((low + high) / 2);
    std::int64_t i = low;
    std::int64_t j = high;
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

template <class List, class Exchanged, class Settled>
void quicksort(List& list, std::int64_t low, std::int64_t high, Exchanged& exchanged,
               Settled& settled) {
    while (low < high) {
        const auto [i, j] = partition(list, low, high, exchanged);
        settled(settled_by(low, high, i, j));
        if (i - low < high - j) {
            quicksort(list, low, i - 1, exchanged, settled);
            low = j + 1;
        } else {
            quicksort(list, j + 1, high, exchanged, settled);
            high = i - 1;
        }
    }
}

}  // namespace dravik::detail
