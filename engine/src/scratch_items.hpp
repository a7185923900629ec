#pragma once
// The items of a job sorted through scratch files: one item per record, holding the record's key
// and its bytes, framed by its size at both ends so that a run of items reads from either end.
// A key too long for an item lies in the job's key file, where the comparison reads it in
// pieces; a record too long for an item stays in the input and is copied from there when it is
// written.
//
// An item: u32 size | u32 key units held (bit 31: the key lies in the key file) | u32 record
// bytes held (bit 31: the record stays in the input; bit 30: the item carries a tie) | u64 the
// key's first four units packed big-endian | for an item with a tie: u64 the record's offset in
// the input | for a key in the key file: u64 its units, u64 where they begin there | for a
// record in the input: u64 its bytes, u64 its offset | units 4.. of the held key as big-endian
// pairs | the held record's bytes | u32 size. Scratch files never leave the process, so the
// numbers are in the machine's own byte order.

#include "large_blocks.hpp"
#include "platform.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace dravik::detail {

// How large the parts of an item may be.
struct ItemLimits {
    std::size_t record_bytes;  // a record of more bytes stays in the input
    std::size_t key_bytes;     // a key of more bytes (2 a unit) goes to the key file
    // Whether items carry their record's offset as the tie of their keys, for a job whose
    // equal keys keep their file order.
    bool ties = false;

    // The largest item these limits give.
    std::size_t largest_item() const noexcept;
};

// Units of a key in the key file that its item holds too, for a first comparison.
inline constexpr std::uint64_t held_units_of_long_key = 32;
inline constexpr std::uint64_t no_reference = ~std::uint64_t{0};

// A key as the ordering compares it.
struct ItemKey {
    std::uint64_t prefix = 0;  // units 0..3 packed big-endian, zero bits after a shorter key
    std::uint64_t units = 0;   // its length
    std::uint64_t held = 0;    // units held in memory: all of them, or the first few
    std::uint64_t reference = no_reference;  // where all its units begin in the key file
    const unsigned char* tail = nullptr;  // held units 4.. as big-endian pairs
    std::uint64_t tie = 0;  // orders equal keys: the record's offset, or 0 for items without
};

// One item, read in place.
struct Item {
    const char* bytes = nullptr;
    std::uint32_t size = 0;
    ItemKey key;
    std::uint64_t record_length = 0;
    const char* record = nullptr;    // the record's bytes; null when they stay in the input
    std::uint64_t record_offset = 0;  // where they are in the input
};

// The item that starts at `bytes`.
Item read_item(const char* bytes) noexcept;
void read_item(const char* bytes, Item& item) noexcept;

// The size of the item of a key of `key_units` units and a record of `record_length` bytes.
std::size_t item_size(std::uint64_t key_units, std::uint64_t record_length,
                      const ItemLimits& limits) noexcept;

// Writes that item into out[0..item_size): `key_reference` is where the key begins in the key
// file when it is too long to be held, `record` the record's bytes when it is short enough; the
// record's offset is its tie when the limits ask for ties.
void encode_item(char* out, std::u16string_view key, std::uint64_t key_reference,
                 std::string_view record, std::uint64_t record_length, std::uint64_t record_offset,
                 const ItemLimits& limits) noexcept;

// The memory an item takes when its range is ordered in memory: the item, its entry, and the
// whole key for a key that lies in the key file or is too long for the entry's length field.
std::uint64_t ordering_memory(const Item& item) noexcept;
// The part of that taken by such a key beside the item: 0 for any other key.
std::uint64_t key_memory_beside(const ItemKey& key) noexcept;

// The keys too long for their items: written once during the scan, read in pieces afterwards.
class KeyFile {
public:
    explicit KeyFile(const std::filesystem::path& folder) : folder_(folder) {}

    // Appends all units of `key`; returns where they begin. Safe from several threads.
    std::uint64_t append(std::u16string_view key);
    // Bytes [offset, offset + size) of the file: units as big-endian pairs.
    void read(std::uint64_t offset, char* buffer, std::size_t size) const;
    std::uint64_t size() const noexcept { return end_; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<platform::ScratchFile> file_;  // made with the first long key
    std::mutex mutex_;
    std::uint64_t end_ = 0;
};

// Three-way comparison of two keys in binary order of their units, a proper prefix first (the
// order of KeyStore::compare()), equal ones by their ties.
int compare_keys(const ItemKey& a, const ItemKey& b, const KeyFile& keys);
// Whether two keys have the same units, whatever their ties.
bool same_units(const ItemKey& a, const ItemKey& b, const KeyFile& keys);

// A copy of a key that outlives the buffer it was read from (a pivot).
class HeldKey {
public:
    HeldKey() = default;
    explicit HeldKey(const ItemKey& key) { hold(key); }
    // Holds `key` instead, in the room of the one before where it fits.
    void hold(const ItemKey& key);
    const ItemKey& key() const noexcept { return key_; }

private:
    std::vector<unsigned char> tail_;
    ItemKey key_;
};

// Appends items to a scratch file from a given offset on, through a buffer.
class ItemWriter {
public:
    ItemWriter(platform::ScratchFile& file, std::uint64_t at, std::size_t buffer_size);

    // Room for `size` bytes (at most the buffer's size), which commit() then adds.
    char* reserve(std::size_t size);
    void commit(std::size_t size) noexcept { used_ += size; }
    void append(const char* bytes, std::size_t size) {
        std::memcpy(reserve(size), bytes, size);
        commit(size);
    }
    // The file offset after everything appended so far.
    std::uint64_t position() const noexcept { return flushed_ + used_; }
    void flush();

private:
    platform::ScratchFile& file_;
    Buffer buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::uint64_t flushed_;  // the file offset of the buffer's first byte
};

// Reads the items of bytes [begin, end) of a scratch file from either end, through a buffer
// that holds at least the largest item.
class ItemReader {
public:
    explicit ItemReader(std::size_t buffer_size);

    // Starts on [begin, end), reading from `begin` forward or from `end` backward. With
    // `discard`, the bytes read are given back to the file system as the reading goes on: no
    // one reads them again.
    void start(platform::ScratchFile& file, std::uint64_t begin, std::uint64_t end, bool forward,
               bool discard = false);
    // The next item; it stays valid until the next call. False when there is none.
    bool next(Item& item);

private:
    // Reads more of the file, at least `need` bytes held in all.
    void fill(std::size_t need);
    void discard_read(bool all);

    Buffer buffer_;
    std::size_t capacity_;
    platform::ScratchFile* file_ = nullptr;
    bool forward_ = true;
    bool discard_ = false;
    std::uint64_t kept_begin_ = 0;  // the bytes not given back yet
    std::uint64_t kept_end_ = 0;
    std::uint64_t unread_begin_ = 0;  // the file bytes not yet in the buffer
    std::uint64_t unread_end_ = 0;
    std::size_t first_ = 0;  // the buffer's unconsumed bytes
    std::size_t last_ = 0;
};

}  // namespace dravik::detail
