#pragma once
// Keys arranged against the ordering: McIlroy's adversary ("A Killer Adversary for Quicksort",
// 1999) played against the engine's own quicksort. Every entry starts as "gas", above every
// value given so far; when a comparison meets two gas entries, one of them is frozen to the next
// value, and which one follows the pivot the sort seems to be using. The values the entries end
// up with, put back at the entries' first places, are an input on which that sort makes a
// quadratic number of comparisons. All values differ.

#include "quicksort.hpp"

#include <cstdint>
#include <numeric>
#include <vector>

namespace dravik::bench {

class Adversary {
public:
    // Values for `count` entries, 0..count-1 each once, in the entries' first order: the
    // ordering runs over entries 1..count, as a sort job's does.
    static std::vector<std::uint32_t> keys(std::uint32_t count) {
        Adversary adversary(count);
        auto exchanged = [] {};
        auto settled = [](std::int64_t) {};
        detail::quicksort(adversary, 1, count, exchanged, settled);
        std::vector<std::uint32_t> values(count);
        for (std::uint32_t item = 1; item <= count; ++item) {
            if (adversary.value_[item] == adversary.gas_) adversary.value_[item] = adversary.solid_++;
            values[item - 1] = adversary.value_[item];
        }
        return values;
    }

    // The list the ordering works on: the entries are items, known by their first place.
    std::uint32_t pivot_at(std::int64_t i) const { return at_[static_cast<std::size_t>(i)]; }
    int compare(std::int64_t i, std::uint32_t pivot) {
        const std::uint32_t x = at_[static_cast<std::size_t>(i)];
        if (value_[x] == gas_ && value_[pivot] == gas_) freeze(x == candidate_ ? x : pivot);
        if (value_[x] == gas_)
            candidate_ = x;
        else if (value_[pivot] == gas_)
            candidate_ = pivot;
        return value_[x] < value_[pivot] ? -1 : (value_[x] > value_[pivot] ? 1 : 0);
    }
    void exchange(std::int64_t i, std::int64_t j) {
        std::swap(at_[static_cast<std::size_t>(i)], at_[static_cast<std::size_t>(j)]);
    }
    void prefetch(std::int64_t) const noexcept {}

private:
    // Item i is the entry that starts at place i; place 0 is not ordered.
    explicit Adversary(std::uint32_t count) : value_(count + 1, count), at_(count + 1), gas_(count) {
        std::iota(at_.begin(), at_.end(), 0u);
    }

    void freeze(std::uint32_t item) { value_[item] = solid_++; }

    std::vector<std::uint32_t> value_;  // by item; gas_ until frozen
    std::vector<std::uint32_t> at_;     // the item at each place
    std::uint32_t gas_;
    std::uint32_t solid_ = 0;
    std::uint32_t candidate_ = ~std::uint32_t{0};
};

}  // namespace dravik::bench
