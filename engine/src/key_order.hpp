#pragma once
// The ordering phase over a job's keys, shared by the sort job and the ordering of a preview's
// sample, so that both give the same order.

#include "job_hooks.hpp"
#include "key_store.hpp"
#include "prefetch.hpp"
#include "quicksort.hpp"

#include <dravik/engine/parts.hpp>

#include <cstdint>
#include <utility>

namespace dravik::detail {

// An entry's place in the file: the offset it was added with.
struct EntryOffset {
    std::uint64_t operator()(const SortEntry& entry) const noexcept { return KeyStore::offset(entry); }
};

// The entries as the ordering sees them. With `file_order_ties`, equal keys compare by where
// their records lie in the file, as `tie` gives it, so that every ordering of the entries keeps
// them in file order.
template <class Tie = EntryOffset>
class EntryList {
public:
    EntryList(KeyStore& keys, bool file_order_ties, Tie tie = {})
        : keys_(keys), entries_(keys.entries().data()), size_(keys.entries().size()),
          file_order_ties_(file_order_ties), tie_(tie) {}

    SortEntry pivot_at(std::int64_t i) const { return entries_[i]; }
    int compare(std::int64_t i, const SortEntry& pivot) const {
        const int order = keys_.compare(entries_[i], pivot);
        if (order != 0 || !file_order_ties_) return order;
        const std::uint64_t a = tie_(entries_[i]);
        const std::uint64_t b = tie_(pivot);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    void exchange(std::int64_t i, std::int64_t j) { std::swap(entries_[i], entries_[j]); }
    // The entries lie in order in memory; their tails in the key pool do not.
    void prefetch(std::int64_t i) const noexcept {
        if (static_cast<std::uint64_t>(i) < size_) detail::prefetch(entries_[i].tail);
    }

private:
    const KeyStore& keys_;
    SortEntry* entries_;
    std::size_t size_;
    bool file_order_ties_;
    Tie tie_;
};

// Equal keys keep their file order when the job asks for it, and when duplicates go, so that
// the first in the file is the one kept.
inline bool file_order_ties(const SortRequest& request) noexcept {
    return request.stable || request.unique;
}

// Removing duplicates tells unreadable values apart by their texts.
inline Unreadable unreadable_parts(const SortRequest& request) noexcept {
    return request.unique ? Unreadable::by_text : Unreadable::all_equal;
}

// The counts of unreadable values a job reports are those of the records it sorts: the ones
// before the first sorted record (a header line's "金額") go into a count of their own with
// count_parts(), which without_head() takes off.
inline void count_parts(std::uint8_t parts, PartCounts& counts) noexcept {
    for (std::size_t k = 0; k < key_part_count; ++k) counts[k] += parts >> k & 1u;
}
inline PartCounts without_head(PartCounts counts, const PartCounts& head) noexcept {
    for (std::size_t k = 0; k < key_part_count; ++k) counts[k] -= head[k];
    return counts;
}

// After the ordering of entries first..last: the duplicates go when the job asks for it.
// Returns how many went.
inline std::uint64_t drop_duplicates(KeyStore& keys, const SortRequest& request,
                                     std::int64_t first, std::int64_t last) noexcept {
    if (!request.unique || first > last) return 0;
    return keys.drop_repeats(static_cast<std::size_t>(first));
}

// Orders the entries low..high of `keys`, yielding after every exchange; equal keys in file
// order with `file_order_ties`.
inline void order_keys(KeyStore& keys, std::int64_t low, std::int64_t high, bool file_order_ties,
                       const EngineHooks& hooks) {
    const std::uint64_t total = high >= low ? static_cast<std::uint64_t>(high - low + 1) : 0;
    PhaseProgress progress(hooks, Phase::order, total);
    keys.pack_prefixes();
    EntryList list(keys, file_order_ties);
    std::uint64_t settled_count = 0;
    auto exchanged = [&hooks] { yield(hooks); };
    auto settled = [&](std::int64_t count) {
        progress.update(settled_count += static_cast<std::uint64_t>(count));
    };
    quicksort(list, low, high, exchanged, settled);
    progress.finish();
}

}  // namespace dravik::detail
