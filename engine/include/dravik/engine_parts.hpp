#pragma once
// Pieces of the sort job that other parts of the program, the tests and the benchmarks use on
// their own: the record scan, the field splitter, key building and the ordering.

#include <dravik/engine.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

// The engine's key settings: entries 1..3 of each belong to key parts 1..3, entry 0 is unused.
// key_pos: field number ("CSV") or first byte position ("TEXT"), 0 = unused, negative =
// descending order from the absolute position. key_len: length in bytes ("TEXT"), 0 = to the
// end of the record.
struct KeySettings {
    KeyNumbers key_pos{};
    KeyNumbers key_len{};
};

enum class FileType { csv, text, other };

// "CSV" and "TEXT" exactly (letter case counts, nothing trimmed); anything else is `other`.
FileType file_type(std::u16string_view p_type);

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

// First CR or LF in [begin, end), or end.
const char* find_line_end(const char* begin, const char* end) noexcept;

// The record of the file's bytes `p_file` that begins at `p_offset`: its bytes up to the first CR
// or LF or the end of the file, from its 1-based byte `p_start` on. Empty for an offset at or
// beyond the end of the file.
std::string_view fnc_getrecord(std::string_view p_file, std::uint64_t p_offset,
                               std::uint64_t p_start = 1) noexcept;

// Splits one line of a "CSV" file into fields (comma or tab separated, double quotes
// recognised). Stores the fields at p_fields[1..count], leaves p_fields[0] as it was, removes
// entries beyond count and returns count (at least 1).
std::size_t fnc_splitcsv(std::u16string_view p_line, std::vector<std::u16string>& p_fields);

// Number of bytes `p_text` takes in code page 932.
std::size_t fnc_ansilen(std::u16string_view p_text);

// Builds the key string of a record from the record's own bytes: three parts, each followed by
// U+0000 (no parts at all for a type other than "CSV" and "TEXT"). A descending part holds
// 0xFFFE - u for each code unit u, then one 0xFFFF.
class KeyBuilder {
public:
    // Whether the engine runs a job with these settings: "TEXT" refuses negative lengths.
    static bool accepts(FileType type, const KeySettings& settings) noexcept;

    // Throws std::invalid_argument when `accepts` is false.
    KeyBuilder(FileType type, const KeySettings& settings);
    ~KeyBuilder();
    KeyBuilder(const KeyBuilder&) = delete;
    KeyBuilder& operator=(const KeyBuilder&) = delete;

    // The key of `record`; the view stays valid until the next call.
    std::u16string_view build(std::string_view record);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// Orders entries p_low..p_high of key_list ascending in binary order of UTF-16 code units
// (middle pivot, exchanges of keys equal to the pivot included, so equal keys come out in a
// fixed, not file, order), applying every exchange to offset_list too and calling `yield` after
// each exchange.
void prc_quicksort(std::vector<std::u16string>& key_list, std::vector<std::int64_t>& offset_list,
                   std::int64_t p_low, std::int64_t p_high,
                   const std::function<void()>& yield = {});

}  // namespace dravik
