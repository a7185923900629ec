#pragma once
// Pieces of the sort job that other parts of the program, the tests and the benchmarks use on
// their own: the record scan and key building.

#include <dravik/engine/sort.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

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

// The UTF-8 byte order mark. It belongs to no record, and a file that begins with it is UTF-8
// whatever a request says.
inline constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
// The length of the mark at the start of `bytes`: 3, or 0 when there is none.
std::size_t utf8_mark_length(std::string_view bytes) noexcept;
// The encoding of the keys of a file that begins with `bytes`, when `requested` was asked for.
Encoding file_encoding(std::string_view bytes, Encoding requested) noexcept;

// Bytes [begin, end) of a record.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The bytes a "TEXT" part takes of a record of `record_size` bytes: `length` bytes from its
// 1-based `position` (a length of 0, or one beyond the record, to the record's end; a double-
// byte character may be cut); nothing when it starts beyond the record or is unused.
constexpr std::optional<ByteRange> text_part_bytes(const KeyPart& part, std::size_t record_size) noexcept {
    if (part.position <= 0) return std::nullopt;
    const auto start = static_cast<std::uint64_t>(part.position - 1);
    if (start >= record_size) return std::nullopt;
    const std::uint64_t rest = record_size - start;
    const auto length = static_cast<std::uint64_t>(part.length);
    return ByteRange{static_cast<std::size_t>(start),
                     static_cast<std::size_t>(start + (length == 0 || length > rest ? rest : length))};
}

// Whether "CSV" part `k` (0, 1, 2) of a record split into `field_count` fields has its field:
// the record needs as many fields as the part's own number, and the field the part names.
constexpr bool csv_part_has_field(std::size_t k, std::uint64_t position, std::size_t field_count) noexcept {
    return field_count >= k + 1 && position >= 1 && position <= field_count;
}

// First CR or LF in [begin, end), or end.
const char* find_line_end(const char* begin, const char* end) noexcept;

using KeyParts = std::array<KeyPart, key_part_count>;

// How number and date parts that are not values compare with one another: all equal, as the
// ordering has them; or equal only when their texts are, as duplicates are told apart.
enum class Unreadable : std::uint8_t { all_equal, by_text };

// Builds the key string of a record from the record's own bytes, decoded in `encoding`: three
// parts, each followed by U+0000 (no parts at all for the type `none`). A text part holds its
// text, folded by the part's folds; descending, it holds 0xFFFE - u for each code unit u, then
// one 0xFFFF. A number or date part holds the units of its value, or not a value; a natural or
// kana part the units of its folded text's order, turned around the same way when descending.
// With Unreadable::by_text, the texts of the number and date parts that are not values follow
// the three parts.
class KeyBuilder {
public:
    // Whether the engine runs a job with these parts: no negative position, and for "TEXT" no
    // negative length.
    static bool accepts(FileType type, const KeyParts& parts) noexcept;

    // Throws std::invalid_argument when `accepts` is false.
    KeyBuilder(FileType type, const KeyParts& parts, Encoding encoding = Encoding::shift_jis,
               Unreadable unreadable = Unreadable::all_equal);
    ~KeyBuilder();
    KeyBuilder(const KeyBuilder&) = delete;
    KeyBuilder& operator=(const KeyBuilder&) = delete;

    // The key of `record`; the view stays valid until the next call.
    std::u16string_view build(std::string_view record);

    // For each part, the records built so far whose number or date part was not blank and yet
    // no value.
    const PartCounts& unreadable() const noexcept;
    // Those parts of the record built last: bit k for part k.
    std::uint8_t last_unreadable() const noexcept;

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
