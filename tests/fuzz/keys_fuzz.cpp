// Key building with arbitrary key settings on arbitrary records, "CSV" and "TEXT": the key
// built from the raw bytes must be the key that the rules give for the decoded record.

#include "fuzz_support.hpp"

#include <dravik/engine/codepage.hpp>
#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace dravik;

// The key that the rules give: for each used part, the text that `part_text(part, position)`
// takes for the absolute position, turned for a descending part, then the separator.
template <class PartText>
std::u16string expected_key(const KeySettings& settings, PartText part_text) {
    std::u16string key;
    for (std::size_t part = 1; part <= 3; ++part) {
        const std::int64_t position = settings.key_pos[part];
        if (position != 0) {
            const std::u16string text = part_text(part, static_cast<std::uint64_t>(std::llabs(position)));
            if (position < 0) {
                for (char16_t u : text) key += static_cast<char16_t>(0xFFFE - u);
                key += u'\xFFFF';
            } else {
                key += text;
            }
        }
        key += u'\0';
    }
    return key;
}

std::u16string expected_csv_key(std::string_view record, const KeySettings& settings) {
    std::u16string text;
    cp932().decode(record, text);
    std::vector<std::u16string> fields;
    const std::size_t count = fnc_splitcsv(text, fields);
    return expected_key(settings, [&](std::size_t part, std::uint64_t field) {
        return count >= part && field <= count ? fields[field] : std::u16string();
    });
}

std::u16string expected_text_key(std::string_view record, const KeySettings& settings) {
    return expected_key(settings, [&](std::size_t part, std::uint64_t position) {
        std::u16string text;
        if (position - 1 < record.size()) {
            const auto length = static_cast<std::uint64_t>(settings.key_len[part]);
            cp932().decode(record.substr(position - 1, length == 0 ? std::string_view::npos : length), text);
        }
        return text;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader reader(data, size);
    const auto type_selector = reader.take<std::uint8_t>();
    const KeySettings settings = fuzz::key_settings(reader);
    const FileType type = type_selector % 3 == 0 ? FileType::csv
                          : type_selector % 3 == 1 ? FileType::text
                                                   : FileType::none;
    const std::string_view bytes = reader.rest();
    const auto record_length = find_line_end(bytes.data(), bytes.data() + bytes.size()) - bytes.data();
    const std::string_view record = bytes.substr(0, static_cast<std::size_t>(record_length));

    if (!KeyBuilder::accepts(type, key_parts(settings))) {
        fuzz::check(type == FileType::text, "only TEXT refuses settings");
        try {
            KeyBuilder refused(type, key_parts(settings));
            fuzz::fail("refused settings build keys");
        } catch (const std::invalid_argument&) {
        }
        return 0;
    }
    KeyBuilder builder(type, key_parts(settings));
    const std::u16string key(builder.build(record));
    switch (type) {
        case FileType::csv: fuzz::check(key == expected_csv_key(record, settings), "CSV key"); break;
        case FileType::text: fuzz::check(key == expected_text_key(record, settings), "TEXT key"); break;
        case FileType::none: fuzz::check(key.empty(), "no key for another type"); break;
    }
    // The builder keeps nothing of one record for the next.
    fuzz::check(builder.build(record) == key, "same record, same key");
    return 0;
}
