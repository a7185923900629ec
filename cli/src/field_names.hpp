#pragma once
// CSV key fields named by their text in the file's header line (`-k 金額:rn` with --header).

#include <dravik/engine/sort.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::detail {

// The first record of the file `name`, after a UTF-8 byte order mark, decoded as its keys are:
// in `encoding`, or in UTF-8 after the mark. No more than its first MiB is read. Throws
// SortError naming the file.
std::u16string read_header_line(std::u16string_view name, Encoding encoding);

// The numbers (from 1) of the fields of `header` whose text is `name`, split as the sort
// splits a record.
std::vector<std::int64_t> fields_named(std::u16string_view header, std::u16string_view name);

}  // namespace dravik::detail
