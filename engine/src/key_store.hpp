#pragma once
// Keys and offsets of one job, held compactly: one 24-byte entry per record and a pool of the
// keys' code units beyond the fourth. Nothing is allocated per record, and a comparison reads
// the cached prefix first and the pool only when prefixes are equal.

#include "large_blocks.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace dravik::detail {

// The allocator of large blocks, leaving the elements a vector adds uninitialised: for arrays
// whose elements are all written before they are read, so that no pass of zeros goes before
// the work that fills them, and the workers that fill them touch their pages first.
template <class T>
struct Uninitialised : LargeBlocks<T> {
    template <class U>
    struct rebind {
        using other = Uninitialised<U>;
    };
    Uninitialised() noexcept = default;
    template <class U>
    Uninitialised(const Uninitialised<U>&) noexcept {}

    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

// Record offsets in an order of the job's.
using Offsets = std::vector<std::uint64_t, Uninitialised<std::uint64_t>>;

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
using SortEntries = std::vector<SortEntry, Uninitialised<SortEntry>>;

// Room for the key tails of one thread's records: blocks that live as long as the store. The
// pool also notes which code units the thread's keys use.
class TailPool {
public:
    TailPool() : used_(std::make_unique<unsigned char[]>(0x10000)) {}

    // Room for `bytes`, followed by at least `padding` readable bytes.
    unsigned char* allocate(std::size_t bytes, std::size_t padding);

    // A byte per code unit, not 0 for the units of the keys noted. A byte rather than a bit, so
    // that noting a unit is one store that waits for nothing.
    void note_units(std::u16string_view key) noexcept {
        for (const char16_t unit : key) note_unit(unit);
    }
    void note_unit(char16_t unit) noexcept { used_[unit] = 1; }
    const unsigned char* used_units() const noexcept { return used_.get(); }

private:
    // The blocks grow from the first, so that a few keys take little room, to one large page,
    // so that many keys take few pages.
    static constexpr std::size_t first_block_size = std::size_t{64} << 10;

    struct BlockDeleter {
        std::align_val_t alignment;
        void operator()(unsigned char* block) const noexcept { ::operator delete(block, alignment); }
    };
    using Block = std::unique_ptr<unsigned char[], BlockDeleter>;
    static Block new_block(std::size_t bytes, std::size_t alignment);

    std::vector<Block> blocks_;
    unsigned char* free_ = nullptr;  // unused room of the current block
    std::size_t free_size_ = 0;
    std::size_t next_block_size_ = first_block_size;
    std::unique_ptr<unsigned char[]> used_;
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
    // make_room() adds `records` entries, not yet set, and `pools` pools for the tails, one per
    // thread; place() then sets an entry added so, with its tail in the thread's own pool.
    void make_room(std::size_t records, std::size_t pools);
    TailPool& pool(std::size_t k) noexcept { return pools_[k]; }
    void place(std::size_t index, std::uint64_t offset, std::u16string_view key, TailPool& pool) {
        entries_[index] = entry(offset, key, pool);
    }

    // An entry whose key is held elsewhere in the store's own form: its first four units packed
    // as `prefix`, units 4.. as big-endian pairs at `tail` (null for a key of at most four units)
    // with at least 7 readable bytes after them, and, for a key of `length_before_tail` units or
    // more, its length as 8 bytes just before `tail`.
    static constexpr std::uint64_t length_before_tail = 0xFFFF;
    // The key's units are noted for pack_prefixes(), as add() notes them.
    SortEntry entry_of(std::uint64_t offset, std::uint64_t prefix, std::uint64_t length,
                       const unsigned char* tail) noexcept;

    // Once all keys are in: when they use so few distinct code units that a unit's rank among
    // them takes fewer than 16 bits, repacks every prefix from ranks, so that it holds more
    // units and fewer comparisons need the pool. The order compare() gives stays the same.
    void pack_prefixes();

    // pack_prefixes() in steps, for entries split among threads: packing() decides from the
    // units the pools noted; repack() packs entries [begin, end); and once every entry is
    // repacked, packed() makes compare() read them so.
    struct Packing {
        std::vector<std::uint16_t, LargeBlocks<std::uint16_t>> rank;  // a unit's rank among the used units
        int bits = 0;                     // bits per rank
        std::uint64_t units = 0;          // ranks per prefix
    };
    // How to repack, or nothing when the keys use too many units to hold more than before.
    std::optional<Packing> packing() const;
    void repack(std::size_t begin, std::size_t end, const Packing& packing) noexcept;
    void packed(Packing packing) noexcept {
        prefix_units_ = packing.units;
        packing_ = std::move(packing);
    }

    // When the entries low..high all have the same prefix, and keys longer than it, their keys
    // all begin with the same prefix_units_ units and order as the rest of them do: turns each
    // entry into one of its key without those units (the prefix packed from the units after
    // them, the tail and the length moved on past them) and returns true. The entries then
    // compare with each other as before, no longer with others; the comparisons of the range
    // that tied on the prefix now look at the next units in the entry instead of the pool.
    // False, with nothing changed, otherwise.
    bool deepen(std::size_t low, std::size_t high) noexcept;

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

    // The record's offset: in file order for the entries of one file.
    static std::uint64_t offset(const SortEntry& entry) noexcept { return entry.offset_and_length >> 16; }

    // From entry `first` on, keeps an entry only when its key differs from the key of the entry
    // before it (entries in key order keep the first of each run of equal keys), moving the
    // kept ones together; returns how many went.
    std::uint64_t drop_repeats(std::size_t first) noexcept;

    // The offsets in entry order (entry 0 first). Frees the keys and the entries, so that what
    // is left for the write phase is 8 bytes per record. In steps, for entries split among
    // threads: copy_offsets() of entries [begin, end) to out[begin, end), then release().
    Offsets take_offsets();
    void copy_offsets(std::size_t begin, std::size_t end, std::uint64_t* out) const noexcept {
        for (std::size_t i = begin; i < end; ++i) out[i] = entries_[i].offset_and_length >> 16;
    }
    void release() noexcept;

private:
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
    // Writes the units as big-endian byte pairs, `bytes` of them.
    static void store_big_endian(const char16_t* units, std::size_t bytes, unsigned char* out) noexcept;

    SortEntries entries_;
    std::vector<TailPool> pools_;  // the first one for add()
    std::uint64_t prefix_units_ = stored_prefix_units;  // units the prefixes hold
    std::optional<Packing> packing_;  // how the prefixes hold them, when not as 16-bit units
};

}  // namespace dravik::detail
