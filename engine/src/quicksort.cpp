// The ordering over plain lists of key strings and offsets.

#include "quicksort.hpp"

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>

#include <stdexcept>

namespace dravik {
namespace {

// Key i and offset i belong to one record, so both lists are exchanged together. Offering
// compare_entries makes this a GuardedList, so a range that keeps partitioning badly is checked by
// order_if_distinct.
class StringLists {
public:
    StringLists(std::vector<std::u16string>& keys, std::vector<std::int64_t>& offsets)
        : keys_(keys), offsets_(offsets) {}

    // A copy, since an exchange during the partition can move another key into the middle slot; a
    // reference would then change the pivot midway.
    std::u16string pivot_at(std::int64_t i) const { return keys_[index(i)]; }
    int compare(std::int64_t i, const std::u16string& pivot) const {
        return keys_[index(i)].compare(pivot);
    }
    int compare_entries(std::int64_t i, std::int64_t j) const {
        return keys_[index(i)].compare(keys_[index(j)]);
    }
    void exchange(std::int64_t i, std::int64_t j) {
        keys_[index(i)].swap(keys_[index(j)]);
        std::swap(offsets_[index(i)], offsets_[index(j)]);
    }
    void prefetch(std::int64_t) const noexcept {}

private:
    static std::size_t index(std::int64_t i) { return static_cast<std::size_t>(i); }

    std::vector<std::u16string>& keys_;
    std::vector<std::int64_t>& offsets_;
};

}  // namespace

void prc_quicksort(std::vector<std::u16string>& key_list, std::vector<std::int64_t>& offset_list,
                   std::int64_t p_low, std::int64_t p_high, const std::function<void()>& yield) {
    if (p_low >= p_high) return;
    const auto size = static_cast<std::int64_t>(key_list.size());
    // Both bounds are inclusive: five keys allow p_high up to 4. Ranges of fewer than two entries
    // have already returned, so their bounds are not checked.
    if (p_low < 0 || p_high >= size || key_list.size() != offset_list.size())
        throw std::out_of_range("prc_quicksort: range outside the lists");
    StringLists lists(key_list, offset_list);
    auto exchanged = [&yield] {
        // An empty function is accepted; calling it would throw std::bad_function_call.
        if (yield) yield();
    };
    auto settled = [](std::int64_t) {};
    detail::quicksort(lists, p_low, p_high, exchanged, settled);
}

}  // namespace dravik
