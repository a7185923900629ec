// Key building with arbitrary key settings on arbitrary records, "CSV" and "TEXT": the key
// built from the raw bytes must be the key that the rules give for the decoded record.

#include "fuzz_support.hpp"

#include <dravik/codepage.hpp>
#include <dravik/engine_parts.hpp>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace dravik;

void append_part(std::u16string& key, std::u16string_view part, bool descending) {
    if (descending) {
        for (char16_t u : part) key += static_cast<char16_t>(0xFFFE - u);
        key += u'\xFFFF';
    } else {
        key += part;
    }
    key += u'\0';
}

std::u16string expected_csv_key(std::string_view record, const KeySettings& settings) {
    std::u16string text;
    cp932().decode(record, text);
    std::vector<std::u16string> fields;
    const std::size_t count = fnc_splitcsv(text, fields);
    std::u16string key;
    for (std::size_t part = 1; part <= 3; ++part) {
        const std::int64_t position = settings.key_pos[part];
        if (position == 0) {
            key += u'\0';
            continue;
        }
        const auto field = static_cast<std::uint64_t>(std::llabs(position));
        const bool supplied = count >= part && field <= count;
        append_part(key, supplied ? std::u16string_view(fields[field]) : std::u16string_view(),
                    position < 0);
    }
    return key;
}

std::u16string expected_text_key(std::string_view record, const KeySettings& settings) {
    std::u16string key;
    for (std::size_t part = 1; part <= 3; ++part) {
        const std::int64_t position = settings.key_pos[part];
        if (position == 0) {
            key += u'\0';
            continue;
        }
        const auto start = static_cast<std::uint64_t>(std::llabs(position)) - 1;
        std::u16string text;
        if (start < record.size()) {
            const auto length = static_cast<std::uint64_t>(settings.key_len[part]);
            cp932().decode(record.substr(start, length == 0 ? std::string_view::npos : length), text);
        }
        append_part(key, text, position < 0);
    }
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader reader(data, size);
    const auto type_selector = reader.take<std::uint8_t>();
    KeySettings settings;
    for (std::size_t part = 1; part <= 3; ++part) {
        settings.key_pos[part] = fuzz::key_number(reader.take<std::uint8_t>(), reader.take<std::int32_t>());
        settings.key_len[part] = fuzz::key_number(reader.take<std::uint8_t>(), reader.take<std::int32_t>());
    }
    const FileType type = type_selector % 3 == 0 ? FileType::csv
                          : type_selector % 3 == 1 ? FileType::text
                                                   : FileType::other;
    const std::string_view bytes = reader.rest();
    const auto record_length = find_line_end(bytes.data(), bytes.data() + bytes.size()) - bytes.data();
    const std::string_view record = bytes.substr(0, static_cast<std::size_t>(record_length));

    if (!KeyBuilder::accepts(type, settings)) {
        fuzz::check(type == FileType::text, "only TEXT refuses settings");
        try {
            KeyBuilder refused(type, settings);
            fuzz::fail("refused settings build keys");
        } catch (const std::invalid_argument&) {
        }
        return 0;
    }
    KeyBuilder builder(type, settings);
    const std::u16string key(builder.build(record));
    switch (type) {
        case FileType::csv: fuzz::check(key == expected_csv_key(record, settings), "CSV key"); break;
        case FileType::text: fuzz::check(key == expected_text_key(record, settings), "TEXT key"); break;
        case FileType::other: fuzz::check(key.empty(), "no key for another type"); break;
    }
    // The builder keeps nothing of one record for the next.
    fuzz::check(builder.build(record) == key, "same record, same key");
    return 0;
}
