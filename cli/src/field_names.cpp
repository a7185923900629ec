/*
 * Takes the header record from the front of a file and finds which of its fields bear a given
 * text, so that a key written as a name can become a field number.
 */
#include "field_names.hpp"

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>
#include <dravik/engine/sample.hpp>

namespace dravik::detail {

std::u16string read_header_line(std::u16string_view name, Encoding encoding) {
    constexpr std::size_t limit = std::size_t{1} << 20;
    // Room for the mark comes on top of the limit, so a marked file still yields a full MiB.
    const FileStart start = read_file_start(name, limit + utf8_mark.size());
    std::string_view line = start.bytes;
    const std::size_t mark = utf8_mark_length(line);
    // Settled while the mark is still on the line, since the mark overrides the caller's encoding.
    encoding = file_encoding(line, encoding);
    line = line.substr(mark, limit);
    line = line.substr(0, static_cast<std::size_t>(find_line_end(line.data(), line.data() + line.size()) - line.data()));
    DecodedRecord decoded;
    decode_record(line, encoding, decoded);
    return decoded.text;
}

std::vector<std::int64_t> fields_named(std::u16string_view header, std::u16string_view name) {
    std::vector<std::u16string> fields;
    const std::size_t count = fnc_splitcsv(header, fields);
    std::vector<std::int64_t> numbers;
    // Fields count from 1: the header a,b,a and the name a give 1 and 3.
    for (std::size_t k = 1; k <= count; ++k)
        if (fields[k] == name) numbers.push_back(static_cast<std::int64_t>(k));
    return numbers;
}

}  // namespace dravik::detail
