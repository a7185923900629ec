#pragma once
// The engine's named entry points, in the program's own manner (lists indexed from 0 with entry
// 0 unused, a negative start meaning descending order). Each is a thin form of the typed
// functions of sort.hpp and parts.hpp, which the rest of the program uses.

#include <dravik/engine/sort.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

// Key positions or lengths of one job: entries 1..3 belong to key parts 1..3, entry 0 is unused.
using KeyNumbers = std::array<std::int32_t, 4>;

// The engine's key settings: key_pos holds each part's field number ("CSV") or first byte
// ("TEXT"), 0 = unused, negative = descending from the absolute position; key_len holds each
// "TEXT" part's length in bytes, 0 = to the end of the record.
struct KeySettings {
    KeyNumbers key_pos{};
    KeyNumbers key_len{};
};

// The file type that the entry points' type text names: "CSV" and "TEXT" exactly (letter case
// counts, nothing trimmed); anything else is `none`.
FileType file_type(std::u16string_view name);

// The key parts that key settings describe.
std::array<KeyPart, key_part_count> key_parts(const KeySettings& settings);

// One sort job. `p_type` is "CSV" or "TEXT" (compared exactly; any other text gives every
// record an empty key). `p_startrec` is the first record that takes part in the ordering.
// A negative position sorts that key part in descending order. Throws SortError on failure.
void prc_sort(std::u16string_view p_type, std::u16string_view p_readfile,
              std::u16string_view p_writefile, std::int32_t p_startrec, const KeyNumbers& p_ichi,
              const KeyNumbers& p_len, const EngineHooks& hooks = {});

// The scan alone: appends every record's key and offset to the lists (which hold entry 0 on
// entry) and returns the number of records. Throws SortError when the file cannot be read.
std::int32_t fnc_readkeys(std::vector<std::u16string>& key_list,
                          std::vector<std::int64_t>& offset_list, std::u16string_view p_readfile,
                          std::u16string_view p_type, const KeyNumbers& key_pos,
                          const KeyNumbers& key_len);

// Orders entries p_low..p_high of key_list ascending in binary order of UTF-16 code units
// (middle pivot, exchanges of keys equal to the pivot included, so equal keys come out in a
// fixed, not file, order), applying every exchange to offset_list too and calling `yield` after
// each exchange.
void prc_quicksort(std::vector<std::u16string>& key_list, std::vector<std::int64_t>& offset_list,
                   std::int64_t p_low, std::int64_t p_high,
                   const std::function<void()>& yield = {});

// Splits one line of a "CSV" file into fields (comma or tab separated, double quotes
// recognised). Stores the fields at p_fields[1..count], leaves p_fields[0] as it was, removes
// entries beyond count and returns count (at least 1).
std::size_t fnc_splitcsv(std::u16string_view p_line, std::vector<std::u16string>& p_fields);

// Number of bytes `p_text` takes in code page 932.
std::size_t fnc_ansilen(std::u16string_view p_text);

// The record of the file's bytes `p_file` that begins at `p_offset`: its bytes up to the first CR
// or LF or the end of the file, from its 1-based byte `p_start` on. Empty for an offset at or
// beyond the end of the file.
std::string_view fnc_getrecord(std::string_view p_file, std::uint64_t p_offset,
                               std::uint64_t p_start = 1) noexcept;

}  // namespace dravik
