/*
 * Turns each key into a fixed-size sort entry whose prefix settles many comparisons, with the
 * remaining units in a pool's block or in the caller's memory. Entries come in through add(),
 * through make_room() and place(), or through entry_of(), and each route marks the units it sees
 * in a pool's table. Packing reads those tables to choose a narrower code, so it has to wait until
 * the keys are in, and compare() must switch to the new layout only after the prefixes are
 * rewritten. Duplicate removal and deepening then work on entries in place, and taking the offsets
 * ends the store's useful life.
 */
#include "key_store.hpp"

#include "platform.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace dravik::detail {

KeyStore::KeyStore(std::size_t expected_records) : pools_(1) {
    entries_.reserve(expected_records + 1);
    platform::advise_large_pages(entries_.data(), entries_.capacity() * sizeof(SortEntry));
    entries_.push_back({0, 0, nullptr});
}

void KeyStore::add(std::uint64_t offset, std::u16string_view key) {
    entries_.push_back(entry(offset, key, pools_[0]));
}

void KeyStore::make_room(std::size_t records, std::size_t pools) {
    // Exactly the room asked for: the entries are the largest part of a job's memory.
    entries_.reserve(entries_.size() + records);
    platform::advise_large_pages(entries_.data(), entries_.capacity() * sizeof(SortEntry));
    entries_.resize(entries_.size() + records);
    // Growing the vector may move the pools, so references from pool() must be fetched afterwards;
    // tails stay valid because the blocks themselves do not move.
    pools_.resize(pools_.size() + pools);
}

SortEntry KeyStore::entry(std::uint64_t offset, std::u16string_view key, TailPool& pool) {
    pool.note_units(key);
    const std::uint64_t length = key.size();
    // Zero-filled so that a short key is padded: "ab" gives the prefix 0x0061006200000000.
    char16_t first[stored_prefix_units] = {};
    std::memcpy(first, key.data(), std::min<std::uint64_t>(length, stored_prefix_units) * sizeof(char16_t));
    std::uint64_t prefix = 0;
    for (const char16_t unit : first) prefix = prefix << 16 | unit;

    const unsigned char* tail = nullptr;
    if (length > stored_prefix_units) {
        const bool is_long = length >= long_key;
        const std::size_t header = is_long ? sizeof length : 0;
        const std::size_t bytes = 2 * (key.size() - stored_prefix_units);
        unsigned char* out = pool.allocate(header + bytes, tail_padding);
        if (is_long) std::memcpy(out, &length, sizeof length);
        tail = out + header;
        store_big_endian(key.data() + stored_prefix_units, bytes, out + header);
    }
    // A length of exactly 0xFFFF already counts as long and has its 8-byte header. An offset above
    // max_offset would lose its high bits in the shift.
    return {prefix, offset << 16 | std::min(length, long_key), tail};
}

// The tail is not copied, so its memory must outlive the entry. Units are noted in the first pool,
// which add() also writes, so concurrent calls would race.
SortEntry KeyStore::entry_of(std::uint64_t offset, std::uint64_t prefix, std::uint64_t length,
                             const unsigned char* tail) noexcept {
    TailPool& pool = pools_[0];
    for (std::uint64_t k = 0; k < std::min(length, stored_prefix_units); ++k)
        pool.note_unit(static_cast<char16_t>(prefix >> (16 * (stored_prefix_units - 1 - k))));
    const unsigned char* pair = tail;
    for (std::uint64_t k = stored_prefix_units; k < length; ++k, pair += 2)
        pool.note_unit(static_cast<char16_t>(pair[0] << 8 | pair[1]));
    return {prefix, offset << 16 | std::min(length, long_key), tail};
}

void KeyStore::store_big_endian(const char16_t* units, std::size_t bytes, unsigned char* out) noexcept {
    // Four units at a time: each unit's two bytes turned around in a word.
    for (; bytes >= 8; bytes -= 8, units += 4, out += 8) {
        std::uint64_t word;
        std::memcpy(&word, units, sizeof word);
        // Swaps bytes within each 16-bit unit, not across the word, so the units keep their order:
        // bytes 41 00 42 00 become 00 41 00 42.
        if constexpr (std::endian::native == std::endian::little)
            word = (word & 0x00FF00FF00FF00FFu) << 8 | (word >> 8 & 0x00FF00FF00FF00FFu);
        std::memcpy(out, &word, sizeof word);
    }
    for (; bytes > 0; bytes -= 2, ++units) {
        *out++ = static_cast<unsigned char>(*units >> 8);
        *out++ = static_cast<unsigned char>(*units);
    }
}

TailPool::Block TailPool::new_block(std::size_t bytes, std::size_t alignment) {
    const std::align_val_t aligned{alignment};
    // The deleter carries the alignment because aligned operator delete must be given the same one
    // as the allocation.
    Block block(static_cast<unsigned char*>(::operator new(bytes, aligned)), BlockDeleter{aligned});
    if (alignment == platform::large_page_size) platform::advise_large_pages(block.get(), bytes);
    return block;
}

unsigned char* TailPool::allocate(std::size_t bytes, std::size_t padding) {
    // A big key gets a block of its own, so that the current block's room is not wasted.
    if (bytes > next_block_size_ / 4) {
        blocks_.push_back(new_block(bytes + padding, alignof(std::max_align_t)));
        return blocks_.back().get();
    }
    if (bytes > free_size_) {
        const std::size_t size = next_block_size_;
        blocks_.push_back(new_block(size, size == platform::large_page_size ? size : alignof(std::max_align_t)));
        free_ = blocks_.back().get();
        // Holding back the padding keeps the bytes after the block's last tail readable; after an
        // earlier tail, the following room serves. A request that gets here is at most a quarter
        // of the block size, so it fits a fresh block.
        free_size_ = size - padding;
        next_block_size_ = std::min(2 * size, platform::large_page_size);
    }
    unsigned char* out = free_;
    free_ += bytes;
    free_size_ -= bytes;
    return out;
}

void KeyStore::pack_prefixes() {
    if (entries_.size() < 3) return;  // nothing to order
    if (auto how = packing()) {
        // Entry 0 is skipped: its key is empty and its prefix is zero in either layout.
        repack(1, entries_.size(), *how);
        packed(std::move(*how));
    }
}

std::optional<KeyStore::Packing> KeyStore::packing() const {
    Packing how;
    how.rank.resize(0x10000);
    std::uint32_t distinct = 0;
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
        const bool used = std::any_of(pools_.begin(), pools_.end(),
                                      [u](const TailPool& pool) { return pool.used_units()[u] != 0; });
        // Units are visited in ascending order, so a smaller unit gets a smaller rank.
        if (used) how.rank[u] = static_cast<std::uint16_t>(distinct++);
    }
    // With 27 distinct units the ranks run from 0 to 26 and take 5 bits, so a prefix holds 12
    // units. A single distinct unit still needs one bit. Above 4096 distinct units a rank takes 13
    // bits or more and only four fit, which gains nothing.
    how.bits = std::max(1, static_cast<int>(std::bit_width(std::max<std::uint32_t>(distinct, 1) - 1)));
    how.units = 64 / static_cast<std::uint64_t>(how.bits);
    if (how.units <= stored_prefix_units) return std::nullopt;
    return how;
}

// Expects prefixes still in the 16-bit layout, so an entry may be repacked only once. Tails still
// start at unit 4; compare() skips the part that the wider prefix now covers.
void KeyStore::repack(std::size_t begin, std::size_t end, const Packing& how) noexcept {
    // Ranks keep the units' order and equal ranks mean equal units, so comparing packed ranks
    // orders like comparing the units; a shorter key's zero padding sorts it first or leaves
    // the decision to the lengths, as before.
    for (std::size_t i = begin; i < end; ++i) {
        SortEntry& entry = entries_[i];
        const std::uint64_t length = std::min(key_length(entry), how.units);
        std::uint64_t prefix = 0;
        std::uint64_t k = 0;
        for (; k < std::min(length, stored_prefix_units); ++k)
            prefix = prefix << how.bits | how.rank[static_cast<char16_t>(entry.prefix >> (16 * (stored_prefix_units - 1 - k)))];
        for (const unsigned char* pair = entry.tail; k < length; ++k, pair += 2)
            prefix = prefix << how.bits | how.rank[static_cast<char16_t>(pair[0] << 8 | pair[1])];
        // Left-aligns short keys: three units at 5 bits, 12 to a prefix, shift by 45. An empty key
        // can need a shift of 64, which is undefined for a 64-bit integer, hence the separate
        // zero.
        const auto padding = static_cast<std::uint64_t>(how.bits) * (how.units - length);
        entry.prefix = padding >= 64 ? 0 : prefix << padding;
    }
}

std::uint64_t KeyStore::drop_repeats(std::size_t first) noexcept {
    if (first + 1 >= entries_.size()) return 0;
    // Everything before `kept` is final, and `kept` never passes `i`, so no unread entry is
    // overwritten.
    std::size_t kept = first + 1;
    for (std::size_t i = first + 1; i < entries_.size(); ++i)
        if (compare(entries_[i], entries_[kept - 1]) != 0) entries_[kept++] = entries_[i];
    const std::uint64_t dropped = entries_.size() - kept;
    entries_.resize(kept);
    return dropped;
}

bool KeyStore::deepen(std::size_t low, std::size_t high) noexcept {
    const std::uint64_t prefix = entries_[low].prefix;
    if (entries_[high].prefix != prefix) return false;  // the usual answer, found at once
    // The whole range is checked before anything is written, so a refusal changes nothing. Long
    // keys are refused because their length sits just before the tail, which moving the tail would
    // lose.
    for (std::size_t i = low; i <= high; ++i) {
        const SortEntry& entry = entries_[i];
        const std::uint64_t length = entry.offset_and_length & long_key;
        if (entry.prefix != prefix || length <= prefix_units_ || length == long_key) return false;
    }
    const int bits = packing_ ? packing_->bits : 16;
    // The tail starts at unit 4, so with 12 units per prefix the next unit is 16 bytes in.
    const std::uint64_t skip = 2 * (prefix_units_ - stored_prefix_units);
    for (std::size_t i = low; i <= high; ++i) {
        SortEntry& entry = entries_[i];
        const std::uint64_t rest = (entry.offset_and_length & long_key) - prefix_units_;
        const unsigned char* pair = entry.tail + skip;
        std::uint64_t deeper = 0;
        for (std::uint64_t k = 0; k < prefix_units_; ++k, pair += 2) {
            const auto unit = static_cast<char16_t>(k < rest ? pair[0] << 8 | pair[1] : 0);
            // Past the key's end the padding is plain zero bits, as in repack(), not the rank of
            // unit 0.
            deeper = deeper << bits | (k >= rest ? 0u : packing_ ? packing_->rank[unit] : unit);
        }
        entry.prefix = deeper;
        entry.tail += 2 * prefix_units_;
        // The length occupies the low 16 bits and exceeds prefix_units_, so the subtraction cannot
        // borrow from the offset: length 20 becomes 8 with 12-unit prefixes.
        entry.offset_and_length -= prefix_units_;
    }
    return true;
}

Offsets KeyStore::take_offsets() {
    Offsets offsets(entries_.size());
    copy_offsets(0, entries_.size(), offsets.data());
    release();
    return offsets;
}

void KeyStore::release() noexcept {
    // Swapping with empty temporaries gives the memory back, where clear() would keep the vectors'
    // capacity. No pool remains afterwards, so add() must not follow.
    std::vector<TailPool>().swap(pools_);
    SortEntries().swap(entries_);
}

}  // namespace dravik::detail
