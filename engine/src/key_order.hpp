#pragma once
// The ordering phase over a job's keys, shared by the sort job and the ordering of a preview's
// sample, so that both give the same order.

#include "job_hooks.hpp"
#include "key_store.hpp"
#include "prefetch.hpp"
#include "quicksort.hpp"

#include <cstdint>
#include <utility>

namespace dravik::detail {

// The entries as the ordering sees them.
class EntryList {
public:
    explicit EntryList(KeyStore& keys)
        : keys_(keys), entries_(keys.entries().data()), size_(keys.entries().size()) {}

    SortEntry pivot_at(std::int64_t i) const { return entries_[i]; }
    int compare(std::int64_t i, const SortEntry& pivot) const {
        return keys_.compare(entries_[i], pivot);
    }
    int compare_entries(std::int64_t i, std::int64_t j) const {
        return keys_.compare(entries_[i], entries_[j]);
    }
    bool deepen(std::int64_t low, std::int64_t high) noexcept {
        return keys_.deepen(static_cast<std::size_t>(low), static_cast<std::size_t>(high));
    }
    void exchange(std::int64_t i, std::int64_t j) { std::swap(entries_[i], entries_[j]); }
    // The entries lie in order in memory; their tails in the key pool do not. A tail read from
    // past its beginning may run into the next line.
    void prefetch(std::int64_t i) const noexcept {
        if (static_cast<std::uint64_t>(i) >= size_) return;
        detail::prefetch(entries_[i].tail);
        detail::prefetch_after(entries_[i].tail, 48);
    }

private:
    KeyStore& keys_;
    SortEntry* entries_;
    std::size_t size_;
};

// Orders the entries low..high of `keys`, yielding after every exchange.
inline void order_keys(KeyStore& keys, std::int64_t low, std::int64_t high,
                       const EngineHooks& hooks) {
    const std::uint64_t total = high >= low ? static_cast<std::uint64_t>(high - low + 1) : 0;
    PhaseProgress progress(hooks, Phase::order, total);
    keys.pack_prefixes();
    EntryList list(keys);
    std::uint64_t settled_count = 0;
    auto exchanged = [&hooks] { yield(hooks); };
    auto settled = [&](std::int64_t count) {
        progress.update(settled_count += static_cast<std::uint64_t>(count));
    };
    quicksort(list, low, high, exchanged, settled);
    progress.finish();
}

}  // namespace dravik::detail
