/*
 * Packs keys and records into length-framed items for scratch files, compares the keys in that
 * packed form, and streams items to and from disk through buffers. A long key keeps only its first
 * units in the item and is read further from KeyFile when a comparison gets that far; a long
 * record is left as a length and an offset. ItemReader walks a range of items from either end and
 * hands out views into its buffer, so a key needed for longer is copied by HeldKey. Sizing and
 * encoding must use the same ItemLimits, or the framing breaks.
 */
#include "scratch_items.hpp"

#include "key_store.hpp"

#include <algorithm>

namespace dravik::detail {
namespace {

// These flags share a 32-bit word with a length, so held key units must stay below 2^31 and an
// inline record's length below 2^30.
constexpr std::uint32_t elsewhere = 0x80000000u;  // the key or record is not in the item
constexpr std::uint32_t with_tie = 0x40000000u;   // of the record field: the item has a tie
// Item size, key field and record field at 4 bytes each, then the 8-byte prefix.
constexpr std::size_t header_bytes = 20;
constexpr std::size_t tie_bytes = 8;
constexpr std::size_t trailer_bytes = 4;
constexpr std::size_t reference_bytes = 16;
constexpr std::uint64_t prefix_units = 4;

template <class T>
T load(const char* p) noexcept {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
char* store(char* p, T value) noexcept {
    std::memcpy(p, &value, sizeof value);
    return p + sizeof value;
}

bool key_elsewhere(std::uint64_t units, const ItemLimits& limits) noexcept {
    // Two bytes a unit: with key_bytes = 100, 50 units stay in the item and 51 make it a long key.
    return 2 * units > limits.key_bytes;
}

std::uint64_t held_units(std::uint64_t units, const ItemLimits& limits) noexcept {
    return key_elsewhere(units, limits) ? std::min(units, held_units_of_long_key) : units;
}

std::uint64_t tail_bytes(std::uint64_t held) noexcept {
    // The first four units live in the prefix: 10 held units leave 12 bytes, three leave none.
    return held > prefix_units ? 2 * (held - prefix_units) : 0;
}

// Units as big-endian pairs, so that memcmp orders them as units.
char* store_pairs(char* out, std::u16string_view units) noexcept {
    for (const char16_t unit : units) {
        *out++ = static_cast<char>(unit >> 8);
        *out++ = static_cast<char>(unit);
    }
    return out;
}

// Units [from, from + count) of `key` as big-endian pairs: in memory, or read from the key
// file into `buffer`.
const unsigned char* pairs_of(const ItemKey& key, std::uint64_t from, std::size_t count,
                              const KeyFile& keys, char* buffer) {
    // The tail starts at unit 4, so `from` must be at least that; the key file holds the key from
    // unit 0 and needs no such shift.
    if (key.reference == no_reference) return key.tail + 2 * (from - prefix_units);
    keys.read(key.reference + 2 * from, buffer, 2 * count);
    return reinterpret_cast<const unsigned char*>(buffer);
}

// Units [from, to) of two keys, in pieces, where at least one of them is not held in memory.
int compare_far(const ItemKey& a, const ItemKey& b, std::uint64_t from, std::uint64_t to,
                const KeyFile& keys) {
    constexpr std::size_t piece = std::size_t{16} << 10;  // units
    const auto buffer = make_buffer(4 * piece);
    for (std::uint64_t k = from; k < to; k += piece) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece, to - k));
        const unsigned char* pa = pairs_of(a, k, count, keys, buffer.get());
        const unsigned char* pb = pairs_of(b, k, count, keys, buffer.get() + 2 * piece);
        if (const int order = std::memcmp(pa, pb, 2 * count)) return order < 0 ? -1 : 1;
    }
    return 0;
}

}  // namespace

std::size_t ItemLimits::largest_item() const noexcept {
    const auto long_key_tail = static_cast<std::size_t>(tail_bytes(held_units_of_long_key));
    return header_bytes + (ties ? tie_bytes : 0) + 2 * reference_bytes +
           std::max(key_bytes, long_key_tail) + record_bytes + trailer_bytes;
}

// Must count exactly what encode_item writes, which stores this size at both ends of the item.
std::size_t item_size(std::uint64_t key_units, std::uint64_t record_length,
                      const ItemLimits& limits) noexcept {
    const bool record_elsewhere = record_length > limits.record_bytes;
    return header_bytes + (limits.ties ? tie_bytes : 0) +
           (key_elsewhere(key_units, limits) ? reference_bytes : 0) +
           (record_elsewhere ? reference_bytes : 0) +
           tail_bytes(held_units(key_units, limits)) +
           (record_elsewhere ? 0 : record_length) + trailer_bytes;
}

void encode_item(char* out, std::u16string_view key, std::uint64_t key_reference,
                 std::string_view record, std::uint64_t record_length, std::uint64_t record_offset,
                 const ItemLimits& limits) noexcept {
    const auto size = static_cast<std::uint32_t>(item_size(key.size(), record_length, limits));
    const bool long_key = key_elsewhere(key.size(), limits);
    const bool long_record = record_length > limits.record_bytes;
    const std::uint64_t held = held_units(key.size(), limits);
    std::uint64_t prefix = 0;
    // The first unit takes the highest bits, so comparing prefixes as integers orders them as
    // units. "AB" becomes 0x0041004200000000; absent units count as 0.
    for (std::size_t k = 0; k < prefix_units; ++k) prefix = prefix << 16 | (k < key.size() ? key[k] : 0u);

    char* p = store(out, size);
    p = store(p, static_cast<std::uint32_t>(held) | (long_key ? elsewhere : 0));
    p = store(p, (long_record ? elsewhere : static_cast<std::uint32_t>(record_length)) |
                     (limits.ties ? with_tie : 0));
    p = store(p, prefix);
    // With the offset as tie, equal keys are ordered by record offset.
    if (limits.ties) p = store(p, record_offset);
    if (long_key) {
        p = store(p, static_cast<std::uint64_t>(key.size()));
        p = store(p, key_reference);
    }
    if (long_record) {
        p = store(p, record_length);
        p = store(p, record_offset);
    }
    if (held > prefix_units) p = store_pairs(p, key.substr(prefix_units, held - prefix_units));
    if (!long_record) {
        // Here record.size() must equal record_length, from which the item's size was computed;
        // for a long record `record` is not read.
        std::memcpy(p, record.data(), record.size());
        p += record.size();
    }
    // Repeated at the end so that a backward reader can find where the item starts.
    store(p, size);
}

void read_item(const char* bytes, Item& item) noexcept {
    // Field by field into `item`: a whole Item built apart and copied would make the processor
    // wait for its parts to be stored before it can read them back as one.
    item.bytes = bytes;
    item.size = load<std::uint32_t>(bytes);
    const auto key_field = load<std::uint32_t>(bytes + 4);
    const auto record_field = load<std::uint32_t>(bytes + 8);
    item.key.prefix = load<std::uint64_t>(bytes + 12);
    const char* p = bytes + header_bytes;
    item.key.tie = 0;
    if (record_field & with_tie) {
        item.key.tie = load<std::uint64_t>(p);
        p += tie_bytes;
    }
    item.key.held = key_field & ~elsewhere;
    item.key.units = item.key.held;
    item.key.reference = no_reference;
    if (key_field & elsewhere) {
        item.key.units = load<std::uint64_t>(p);
        item.key.reference = load<std::uint64_t>(p + 8);
        p += reference_bytes;
    }
    item.record = nullptr;
    item.record_offset = 0;
    if (record_field & elsewhere) {
        item.record_length = load<std::uint64_t>(p);
        item.record_offset = load<std::uint64_t>(p + 8);
        p += reference_bytes;
    } else {
        item.record_length = record_field & ~with_tie;
    }
    // The tail and an inline record point into `bytes`, so the item is valid only while that
    // memory is unchanged.
    item.key.tail = reinterpret_cast<const unsigned char*>(p);
    p += tail_bytes(item.key.held);
    if (!(record_field & elsewhere)) item.record = p;
}

Item read_item(const char* bytes) noexcept {
    Item item;
    read_item(bytes, item);
    return item;
}

std::uint64_t key_memory_beside(const ItemKey& key) noexcept {
    // The length before the tail, the units, and the padding the comparison reads past them.
    if (key.reference == no_reference && key.units < KeyStore::length_before_tail) return 0;
    return 8 + 2 * key.units + 8;
}

std::uint64_t ordering_memory(const Item& item) noexcept {
    return item.size + sizeof(SortEntry) + key_memory_beside(item.key);
}

std::uint64_t KeyFile::append(std::u16string_view key) {
    constexpr std::size_t piece = std::size_t{16} << 10;  // units
    // Held for the whole key, so that keys appended by several threads do not interleave and
    // `start` refers to one unbroken run.
    std::lock_guard lock(mutex_);
    if (!file_) file_ = std::make_unique<platform::ScratchFile>(folder_);
    const std::uint64_t start = end_;
    const auto buffer = make_buffer(2 * piece);
    for (std::size_t k = 0; k < key.size(); k += piece) {
        const std::u16string_view units = key.substr(k, piece);
        store_pairs(buffer.get(), units);
        file_->write(end_, buffer.get(), 2 * units.size());
        end_ += 2 * units.size();
    }
    return start;
}

void KeyFile::read(std::uint64_t offset, char* buffer, std::size_t size) const {
    file_->read(offset, buffer, size);
}

namespace {

int compare_units(const ItemKey& a, const ItemKey& b, const KeyFile& keys) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    const std::uint64_t common = std::min(a.units, b.units);
    if (common > prefix_units) {
        // Units held by both are compared in memory, the rest in pieces by compare_far. With 150
        // common units and 200 and 64 held, units 4 to 63 come from the tails and 64 to 149 need
        // the key file.
        const std::uint64_t in_memory = std::min({common, a.held, b.held});
        if (in_memory > prefix_units) {
            if (const int order = std::memcmp(a.tail, b.tail, 2 * (in_memory - prefix_units)))
                return order < 0 ? -1 : 1;
        }
        if (in_memory < common) {
            if (const int order = compare_far(a, b, in_memory, common, keys)) return order;
        }
    }
    // Decides when one key begins the other, and also when a real 0 unit equals the prefix's
    // padding.
    return a.units < b.units ? -1 : (a.units > b.units ? 1 : 0);
}

}  // namespace

int compare_keys(const ItemKey& a, const ItemKey& b, const KeyFile& keys) {
    if (const int order = compare_units(a, b, keys)) return order;
    return a.tie < b.tie ? -1 : (a.tie > b.tie ? 1 : 0);
}

bool same_units(const ItemKey& a, const ItemKey& b, const KeyFile& keys) {
    return compare_units(a, b, keys) == 0;
}

void HeldKey::hold(const ItemKey& key) {
    key_ = key;
    const std::uint64_t bytes = tail_bytes(key.held);
    tail_.assign(key.tail, key.tail + bytes);
    // Points at the copy, because the memory `key` came from may be overwritten, as a reader's
    // buffer is by its next fill.
    key_.tail = tail_.data();
}

ItemWriter::ItemWriter(platform::ScratchFile& file, std::uint64_t at, std::size_t buffer_size)
    : file_(file), buffer_(make_buffer(buffer_size)), capacity_(buffer_size), flushed_(at) {}

// `size` must not exceed the capacity, since flushing empties the buffer but does not enlarge it.
// After a later flush the space is reused, so the pointer must not be kept.
char* ItemWriter::reserve(std::size_t size) {
    if (used_ + size > capacity_) flush();
    return buffer_.get() + used_;
}

void ItemWriter::flush() {
    if (used_ == 0) return;
    file_.write(flushed_, buffer_.get(), used_);
    // Moved only after the write returns: if it throws, the bytes are still buffered for the same
    // place.
    flushed_ += used_;
    used_ = 0;
}

ItemReader::ItemReader(std::size_t buffer_size)
    : buffer_(make_buffer(buffer_size)), capacity_(buffer_size) {}

// `begin` and `end` must fall on item borders. The unread bounds track what is still to be loaded,
// the kept bounds what has not been discarded.
void ItemReader::start(platform::ScratchFile& file, std::uint64_t begin, std::uint64_t end,
                       bool forward, bool discard) {
    file_ = &file;
    forward_ = forward;
    discard_ = discard;
    unread_begin_ = kept_begin_ = begin;
    unread_end_ = kept_end_ = end;
    first_ = last_ = 0;
}

void ItemReader::discard_read(bool all) {
    // In steps large enough to cost little.
    constexpr std::uint64_t step = std::uint64_t{8} << 20;
    if (!discard_) return;
    const std::uint64_t held = last_ - first_;
    if (forward_) {
        // Bytes still in the buffer are not counted as read. With loading at 10 MiB and 1 MiB
        // buffered, 9 MiB are read; counted from 0 that passes the 8 MiB step and is discarded.
        const std::uint64_t read = all ? kept_end_ : unread_begin_ - held;
        if (read - kept_begin_ < step && !all) return;
        file_->discard(kept_begin_, read - kept_begin_);
        kept_begin_ = read;
    } else {
        const std::uint64_t read = all ? kept_begin_ : unread_end_ + held;
        if (kept_end_ - read < step && !all) return;
        file_->discard(read, kept_end_ - read);
        kept_end_ = read;
    }
}

void ItemReader::fill(std::size_t need) {
    // Reads of a size the processor's cache holds, so that the items are still there when they
    // are parsed; more when one item needs it.
    constexpr std::size_t step = std::size_t{128} << 10;
    discard_read(false);
    const std::size_t kept = last_ - first_;
    const std::uint64_t unread = unread_end_ - unread_begin_;
    // Free space and unread bytes cap the read. With 50000 bytes kept and 200000 needed, 150000
    // are asked for, more than the 131072 of a step.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(
        {capacity_ - kept, std::max(step, need > kept ? need - kept : 0), unread}));
    if (forward_) {
        // Moving the kept bytes invalidates the pointers of items handed out before.
        std::memmove(buffer_.get(), buffer_.get() + first_, kept);
        file_->read(unread_begin_, buffer_.get() + kept, count);
        unread_begin_ += count;
        first_ = 0;
        last_ = kept + count;
    } else {
        // Backward, the buffer fills from its end, so new bytes go in front of the kept ones.
        std::memmove(buffer_.get() + capacity_ - kept, buffer_.get() + first_, kept);
        file_->read(unread_end_ - count, buffer_.get() + capacity_ - kept - count, count);
        unread_end_ -= count;
        first_ = capacity_ - kept - count;
        last_ = capacity_;
    }
}

// Hands out one item, valid until the next call, and returns false once the range is used up. It
// loads more only when the buffer lacks the size field or the whole item.
bool ItemReader::next(Item& item) {
    if (first_ == last_ && unread_begin_ == unread_end_) {
        discard_read(true);
        return false;
    }
    if (last_ - first_ < trailer_bytes) fill(trailer_bytes);
    const auto framed = [&]() -> std::size_t {
        return load<std::uint32_t>(buffer_.get() + (forward_ ? first_ : last_ - trailer_bytes));
    };
    std::size_t size = last_ - first_ >= trailer_bytes ? framed() : 0;
    if (size > last_ - first_) {
        fill(size);
        size = framed();
    }
    // Reached with size 0 when fewer than four bytes remain, or with a size beyond what the range
    // or the buffer can supply; either way the framing is broken.
    if (size < header_bytes + trailer_bytes || size > last_ - first_)
        throw SortError(FileOperation::read_scratch, file_->folder(),
                        std::make_error_code(std::errc::io_error));
    if (forward_) {
        read_item(buffer_.get() + first_, item);
        first_ += size;
    } else {
        last_ -= size;
        read_item(buffer_.get() + last_, item);
    }
    return true;
}

}  // namespace dravik::detail
