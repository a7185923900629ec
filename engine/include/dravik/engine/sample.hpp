#pragma once
// What a preview shows of a few records: the bytes each key part takes, the records decoded
// character by character, and the order a job would give them.

#include <dravik/engine/parts.hpp>
#include <dravik/engine/sort.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

using KeyRanges = std::array<std::optional<ByteRange>, key_part_count>;

// The bytes of `record` that each key part is built from, as the key builder takes them: for
// "TEXT" the byte range, cut to the record (also where it cuts a double-byte character); for
// "CSV" the field's raw bytes, its quotes and the spaces around them included. An unused part,
// and a part that is empty for this record, has no range.
KeyRanges key_ranges(FileType type, const KeyParts& parts, std::string_view record);

// The order a job with `request` gives a file that holds just `records`: record indexes in
// output order, the records before `first_sorted_record` first and in place, the duplicates a
// job with `unique` leaves out left out. Uses the job's own key building and ordering, its keys
// decoded as `request.encoding` says (a caller that found the UTF-8 byte order mark gives
// UTF-8); the files of `request` are not touched. `unreadable`, when given, receives the counts
// a job gives in SortResult::unreadable for these records.
std::vector<std::size_t> sample_order(std::span<const std::string_view> records,
                                      const SortRequest& request, PartCounts* unreadable = nullptr);

// A record decoded for display: its text and, for each character, the bytes it came from.
struct DecodedRecord {
    std::u16string text;
    // For each UTF-16 unit of `text`, the first byte of the character it belongs to; one more
    // entry at the end holds the record's length in bytes.
    std::vector<std::uint32_t> byte_of_unit;
};

// The start of the file `name` for a sample: at most `limit` bytes of it and its size, opened
// and refused as the job opens its input, and no more of it read. Throws SortError.
struct FileStart {
    std::string bytes;
    std::uint64_t file_size = 0;
};
FileStart read_file_start(std::u16string_view name, std::size_t limit);

// Decodes `record` in `encoding` as the key builder does, one character at a time.
void decode_record(std::string_view record, Encoding encoding, DecodedRecord& out);

}  // namespace dravik
