#include "key_store.hpp"

#include <bit>

namespace dravik::detail {

KeyStore::KeyStore(std::size_t expected_records) : pools_(1) {
    entries_.reserve(expected_records + 1);
    entries_.push_back({0, 0, nullptr});
}

void KeyStore::add(std::uint64_t offset, std::u16string_view key) {
    entries_.push_back(entry(offset, key, pools_[0]));
}

SortEntry KeyStore::entry(std::uint64_t offset, std::u16string_view key, TailPool& pool) {
    std::uint64_t prefix = 0;
    for (std::size_t k = 0; k < stored_prefix_units; ++k)
        prefix = prefix << 16 | (k < key.size() ? key[k] : 0u);

    const std::uint64_t length = key.size();
    const unsigned char* tail = nullptr;
    if (length > stored_prefix_units) {
        const bool is_long = length >= long_key;
        const std::size_t header = is_long ? sizeof length : 0;
        unsigned char* out =
            pool.allocate(header + 2 * (key.size() - stored_prefix_units), tail_padding);
        if (is_long) std::memcpy(out, &length, sizeof length);
        unsigned char* units = out + header;
        tail = units;
        for (std::size_t k = stored_prefix_units; k < key.size(); ++k) {
            *units++ = static_cast<unsigned char>(key[k] >> 8);
            *units++ = static_cast<unsigned char>(key[k]);
        }
    }
    return {prefix, offset << 16 | std::min(length, long_key), tail};
}

unsigned char* TailPool::allocate(std::size_t bytes, std::size_t padding) {
    // A big key gets a block of its own, so that the current block's room is not wasted.
    if (bytes > block_size / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(bytes + padding));
        return blocks_.back().get();
    }
    if (bytes > free_size_) {
        blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(block_size + padding));
        free_ = blocks_.back().get();
        free_size_ = block_size;
    }
    unsigned char* out = free_;
    free_ += bytes;
    free_size_ -= bytes;
    return out;
}

void KeyStore::pack_prefixes() {
    if (entries_.size() < 3) return;  // nothing to order
    UnitSet used = no_units();
    collect_units(1, entries_.size(), used);
    if (const auto how = packing(used)) {
        repack(1, entries_.size(), *how);
        packed(*how);
    }
}

void KeyStore::collect_units(std::size_t begin, std::size_t end, UnitSet& used) const noexcept {
    // Padding of short keys may add unit 0, which costs at most one rank and changes nothing
    // else.
    for (std::size_t i = begin; i < end; ++i) {
        const SortEntry& entry = entries_[i];
        const std::uint64_t length = std::max(key_length(entry), stored_prefix_units);
        for (std::uint64_t k = 0; k < length; ++k) {
            const char16_t u = unit(entry, k);
            used[u / 64] |= std::uint64_t{1} << (u % 64);
        }
    }
}

std::optional<KeyStore::Packing> KeyStore::packing(const UnitSet& used) {
    Packing how;
    how.rank.resize(0x10000);
    std::uint32_t distinct = 0;
    for (std::uint32_t u = 0; u < 0x10000; ++u)
        if (used[u / 64] >> (u % 64) & 1) how.rank[u] = static_cast<std::uint16_t>(distinct++);
    how.bits = std::max(1, static_cast<int>(std::bit_width(distinct - 1)));
    how.units = 64 / static_cast<std::uint64_t>(how.bits);
    if (how.units <= stored_prefix_units) return std::nullopt;
    return how;
}

void KeyStore::repack(std::size_t begin, std::size_t end, const Packing& how) noexcept {
    // Ranks keep the units' order and equal ranks mean equal units, so comparing packed ranks
    // orders like comparing the units; a shorter key's zero padding sorts it first or leaves
    // the decision to the lengths, as before.
    for (std::size_t i = begin; i < end; ++i) {
        SortEntry& entry = entries_[i];
        const std::uint64_t length = std::min(key_length(entry), how.units);
        std::uint64_t prefix = 0;
        for (std::uint64_t k = 0; k < how.units; ++k)
            prefix = prefix << how.bits | (k < length ? how.rank[unit(entry, k)] : 0u);
        entry.prefix = prefix;
    }
}

}  // namespace dravik::detail
