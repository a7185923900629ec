#pragma once
// Pieces of the sort job that other parts of the program, the tests and the benchmarks use on
// their own: the record scan, the file type's name and key building.

#include <dravik/engine/sort.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

// "CSV" and "TEXT" exactly (letter case counts, nothing trimmed); anything else is `none`.
FileType file_type(std::u16string_view name);

// The records of a file's bytes, in file order. A record ends at CR LF, a lone CR or a lone LF,
// which are not part of it; a last line without a line end is a record; a line end at the very
// end of the bytes starts no further record.
class RecordScanner {
public:
    explicit RecordScanner(std::string_view bytes) noexcept;

    // The next record (a view into the bytes); false when there is none.
    bool next(std::string_view& record) noexcept;
    // Offset of the first byte after the last record returned, its line end included.
    std::uint64_t position() const noexcept { return static_cast<std::uint64_t>(cursor_ - begin_); }

private:
    const char* begin_;
    const char* cursor_;
    const char* end_;
};

// The length of the UTF-8 byte order mark at the start of `bytes`: 3, or 0 when there is none.
// It belongs to no record, and a file that begins with it is UTF-8.
std::size_t utf8_mark_length(std::string_view bytes) noexcept;

// First CR or LF in [begin, end), or end.
const char* find_line_end(const char* begin, const char* end) noexcept;

using KeyParts = std::array<KeyPart, key_part_count>;

// Builds the key string of a record from the record's own bytes, decoded in `encoding`: three
// parts, each followed by U+0000 (no parts at all for the type `none`). A text part holds its
// text, folded by the part's folds; descending, it holds 0xFFFE - u for each code unit u, then
// one 0xFFFF. A number or date part holds the units of its value, or not a value.
class KeyBuilder {
public:
    // Whether the engine runs a job with these parts: no negative position, and for "TEXT" no
    // negative length.
    static bool accepts(FileType type, const KeyParts& parts) noexcept;

    // Throws std::invalid_argument when `accepts` is false.
    KeyBuilder(FileType type, const KeyParts& parts, Encoding encoding = Encoding::shift_jis);
    ~KeyBuilder();
    KeyBuilder(const KeyBuilder&) = delete;
    KeyBuilder& operator=(const KeyBuilder&) = delete;

    // The key of `record`; the view stays valid until the next call.
    std::u16string_view build(std::string_view record);

    // How many first bytes of a record its key depends on, when `start`, the record's first
    // bytes, tells: the key of that many bytes is the key of the whole record. Nothing when a
    // longer start is needed (a "CSV" field the key needs is not complete in it, or a "TEXT"
    // part runs to the end of the record).
    std::optional<std::size_t> key_extent(std::string_view start);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dravik
