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

// How the ordering treats equal keys. With `file_order`, they compare by where their records lie
// in the file, so that every ordering of the entries keeps them in file order. With
// `compared_after`, the entries are compared with one another once they are ordered (to find
// duplicates), so they keep the one form that makes any two comparable: no range of them has
// its common beginning skipped (KeyStore::deepen), which would leave its entries comparable only
// with one another.
struct EqualKeys {
    bool file_order = false;
    bool compared_after = false;
};

// What `request` asks of equal keys: in file order, and when duplicates go in file order too,
// so that the first in the file is the one kept.
inline EqualKeys equal_keys(const SortRequest& request) noexcept {
    return {request.stable || request.unique, request.unique};
}

// The entries as the ordering sees them, equal keys treated as `equal` says; an entry's place in
// the file as `tie` gives it.
template <class Tie = EntryOffset>
class EntryList {
public:
    EntryList(KeyStore& keys, EqualKeys equal, Tie tie = {})
        : keys_(keys), entries_(keys.entries().data()), size_(keys.entries().size()), equal_(equal),
          tie_(tie) {}

    SortEntry pivot_at(std::int64_t i) const { return entries_[i]; }
    int compare(std::int64_t i, const SortEntry& pivot) const { return compare(entries_[i], pivot); }
    // With ties in file order no two entries are equal, so that the quadratic guard's own sort
    // gives the one order there is.
    int compare_entries(std::int64_t i, std::int64_t j) const { return compare(entries_[i], entries_[j]); }
    bool deepen(std::int64_t low, std::int64_t high) noexcept {
        return !equal_.compared_after &&
               keys_.deepen(static_cast<std::size_t>(low), static_cast<std::size_t>(high));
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
    int compare(const SortEntry& a, const SortEntry& b) const {
        const int order = keys_.compare(a, b);
        if (order != 0 || !equal_.file_order) return order;
        const std::uint64_t tie_a = tie_(a);
        const std::uint64_t tie_b = tie_(b);
        return tie_a < tie_b ? -1 : (tie_a > tie_b ? 1 : 0);
    }

    KeyStore& keys_;
    SortEntry* entries_;
    std::size_t size_;
    EqualKeys equal_;
    Tie tie_;
};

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

// Orders the entries low..high of `keys`, yielding after every exchange; equal keys as `equal`
// says.
inline void order_keys(KeyStore& keys, std::int64_t low, std::int64_t high, EqualKeys equal,
                       const EngineHooks& hooks) {
    const std::uint64_t total = high >= low ? static_cast<std::uint64_t>(high - low + 1) : 0;
    PhaseProgress progress(hooks, Phase::order, total);
    keys.pack_prefixes();
    EntryList list(keys, equal);
    std::uint64_t settled_count = 0;
    auto exchanged = [&hooks] { yield(hooks); };
    auto settled = [&](std::int64_t count) {
        progress.update(settled_count += static_cast<std::uint64_t>(count));
    };
    quicksort(list, low, high, exchanged, settled);
    progress.finish();
}

}  // namespace dravik::detail
