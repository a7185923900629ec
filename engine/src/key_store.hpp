#pragma once
// Keys and offsets of one job, held compactly: one 24-byte entry per record and a pool of the
// keys' code units beyond the fourth. Nothing is allocated per record, and a comparison reads
// the cached prefix first and the pool only when prefixes are equal.

#include "large_blocks.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace dravik::detail {

struct SortEntry {
    // The key's first code units packed big-endian, so that an integer comparison orders like
    // the units: four units of 16 bits as the scan stores them, or more of fewer bits once
    // pack_prefixes() found that the keys use few distinct units. A shorter key is padded
    // with zero bits.
    std::uint64_t prefix;
    // The record's offset (48 bits) and the key's length in units (16 bits; long_key means
    // that the real length is stored in the 8 bytes just before `tail`).
    std::uint64_t offset_and_length;
    // Units 4.. of the key as big-endian byte pairs, so that memcmp orders like the units;
    // null when the key has no more than four units.
    const unsigned char* tail;
};
static_assert(sizeof(SortEntry) <= 24);

// Many of them for a large file: from the system, and back to it when they go.
using SortEntries = std::vector<SortEntry, LargeBlocks<SortEntry>>;

// Room for the key tails of one thread's records: blocks that live as long as the store.
class TailPool {
public:
    // Room for `bytes`, followed by at least `padding` readable bytes.
    unsigned char* allocate(std::size_t bytes, std::size_t padding);

private:
    // Small enough that the partly used last blocks of many threads cost little.
    static constexpr std::size_t block_size = std::size_t{256} << 10;

    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    unsigned char* free_ = nullptr;  // unused room of the current block
    std::size_t free_size_ = 0;
};

class KeyStore {
public:
    static constexpr std::uint64_t max_offset = (std::uint64_t{1} << 48) - 1;

    // Room for `expected_records` records is taken at once; entry 0 is present and unused.
    explicit KeyStore(std::size_t expected_records);

    // Adds the next record: its offset (at most max_offset) and its key.
    void add(std::uint64_t offset, std::u16string_view key);

    SortEntries& entries() noexcept { return entries_; }

    // Keys built by several threads at once, each record's entry at its place in file order:
    // make_room() adds `records` empty entries and `pools` pools for the tails, one per thread;
    // place() then fills an entry added so, with its tail in the thread's own pool. The entries
    // are added in steps with `step()` before each, so that a caller can yield (or stop) in
    // between: they are the largest part of a job's memory, and filling them takes a while.
    template <class Step>
    void make_room(std::size_t records, std::size_t pools, Step&& step) {
        // Exactly the room asked for.
        entries_.reserve(entries_.size() + records);
        for (std::size_t left = records; left > 0;) {
            step();
            const std::size_t piece = std::min(left, entries_per_step);
            entries_.resize(entries_.size() + piece, SortEntry{0, 0, nullptr});
            left -= piece;
        }
        pools_.resize(pools_.size() + pools);
    }
    TailPool& pool(std::size_t k) noexcept { return pools_[k]; }
    void place(std::size_t index, std::uint64_t offset, std::u16string_view key, TailPool& pool) {
        entries_[index] = entry(offset, key, pool);
    }

    // An entry whose key is held elsewhere in the store's own form: its first four units packed
    // as `prefix`, units 4.. as big-endian pairs at `tail` (null for a key of at most four units)
    // with at least 7 readable bytes after them, and, for a key of `length_before_tail` units or
    // more, its length as 8 bytes just before `tail`.
    static constexpr std::uint64_t length_before_tail = 0xFFFF;
    static SortEntry entry_of(std::uint64_t offset, std::uint64_t prefix, std::uint64_t length,
                              const unsigned char* tail) noexcept {
        return {prefix, offset << 16 | std::min(length, long_key), tail};
    }

    // Once all keys are in: when they use so few distinct code units that a unit's rank among
    // them takes fewer than 16 bits, repacks every prefix from ranks, so that it holds more
    // units and fewer comparisons need the pool. The order compare() gives stays the same.
    void pack_prefixes();

    // pack_prefixes() in steps, for entries split among threads: the units the keys of entries
    // [begin, end) use are added to `used`; packing() decides from all of them; repack() packs
    // [begin, end); and once every entry is repacked, packed() makes compare() read them so.
    using UnitSet = std::vector<std::uint64_t>;  // 0x10000 bits
    struct Packing {
        std::vector<std::uint16_t, LargeBlocks<std::uint16_t>> rank;  // a unit's rank among the used units
        int bits = 0;                     // bits per rank
        std::uint64_t units = 0;          // ranks per prefix
    };
    static UnitSet no_units() { return UnitSet(0x10000 / 64); }
    void collect_units(std::size_t begin, std::size_t end, UnitSet& used) const noexcept;
    // How to repack; nothing when the keys use too many units to hold more than before.
    static std::optional<Packing> packing(const UnitSet& used);
    void repack(std::size_t begin, std::size_t end, const Packing& packing) noexcept;
    void packed(const Packing& packing) noexcept { prefix_units_ = packing.units; }

    // Three-way comparison of two entries' keys in binary order of their code units; of two
    // keys where one is a proper prefix of the other, the shorter is smaller.
    int compare(const SortEntry& a, const SortEntry& b) const noexcept {
        if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
        // Equal prefixes: the first min(length, prefix_units_) units are equal.
        const std::uint64_t length_a = key_length(a);
        const std::uint64_t length_b = key_length(b);
        if (length_a > prefix_units_ && length_b > prefix_units_) {
            const std::uint64_t common = std::min(length_a, length_b) - prefix_units_;
            const std::size_t skip = 2 * (prefix_units_ - stored_prefix_units);
            if (const int order = compare_tails(a.tail + skip, b.tail + skip, 2 * common))
                return order;
        }
        return length_a < length_b ? -1 : (length_a > length_b ? 1 : 0);
    }

    // The offsets in entry order (entry 0 first). Frees the keys and the entries, so that what
    // is left for the write phase is 8 bytes per record. In steps like make_room().
    template <class Step>
    std::vector<std::uint64_t> take_offsets(Step&& step) {
        std::vector<TailPool>().swap(pools_);
        std::vector<std::uint64_t> offsets;
        offsets.reserve(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (i % entries_per_step == 0) step();
            offsets.push_back(entries_[i].offset_and_length >> 16);
        }
        SortEntries().swap(entries_);
        return offsets;
    }
    std::vector<std::uint64_t> take_offsets() {
        return take_offsets([] {});
    }

private:
    static constexpr std::size_t entries_per_step = std::size_t{1} << 18;
    static constexpr std::uint64_t stored_prefix_units = 4;  // units in the prefix, not the pool
    static constexpr std::uint64_t long_key = length_before_tail;
    static constexpr std::size_t tail_padding = 7;

    static std::uint64_t key_length(const SortEntry& entry) noexcept {
        const std::uint64_t length = entry.offset_and_length & long_key;
        if (length != long_key) return length;
        std::uint64_t real_length;
        std::memcpy(&real_length, entry.tail - sizeof real_length, sizeof real_length);
        return real_length;
    }

    // Unit `k` of an entry's key (k below its length).
    static char16_t unit(const SortEntry& entry, std::uint64_t k) noexcept {
        if (k < stored_prefix_units)
            return static_cast<char16_t>(entry.prefix >> (16 * (stored_prefix_units - 1 - k)));
        const unsigned char* pair = entry.tail + 2 * (k - stored_prefix_units);
        return static_cast<char16_t>(pair[0] << 8 | pair[1]);
    }

    // Eight bytes at a time, as big-endian integers. The last word may reach up to seven bytes
    // beyond the tail (the pool's blocks end in padding for it); those bytes are masked off.
    static int compare_tails(const unsigned char* a, const unsigned char* b,
                             std::uint64_t bytes) noexcept {
        for (; bytes >= 8; bytes -= 8, a += 8, b += 8) {
            const std::uint64_t word_a = load_big_endian(a);
            const std::uint64_t word_b = load_big_endian(b);
            if (word_a != word_b) return word_a < word_b ? -1 : 1;
        }
        if (bytes == 0) return 0;
        const std::uint64_t mask = ~std::uint64_t{0} << (64 - 8 * bytes);
        const std::uint64_t word_a = load_big_endian(a) & mask;
        const std::uint64_t word_b = load_big_endian(b) & mask;
        return word_a == word_b ? 0 : (word_a < word_b ? -1 : 1);
    }

    static std::uint64_t load_big_endian(const unsigned char* p) noexcept {
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = word << 8 | p[i];
        return word;
    }

    static SortEntry entry(std::uint64_t offset, std::u16string_view key, TailPool& pool);

    SortEntries entries_;
    std::vector<TailPool> pools_;  // the first one for add()
    std::uint64_t prefix_units_ = stored_prefix_units;  // units the prefixes hold
};

}  // namespace dravik::detail
