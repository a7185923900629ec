// Key building with arbitrary key settings, types, folds and encodings on arbitrary records,
// "CSV" and "TEXT": the key built from the raw bytes must be the key that the rules give for the
// decoded record, and typed, natural and kana parts must keep their own properties.

#include "fuzz_support.hpp"

#include "key_types.hpp"
#include "text_folding.hpp"
#include "text_orders.hpp"
#include "utf8_decoder.hpp"

#include <dravik/engine/codepage.hpp>
#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace dravik;

std::u16string decoded(std::string_view bytes, Encoding encoding) {
    std::u16string text;
    if (encoding == Encoding::shift_jis) {
        cp932().decode(bytes, text);
        return text;
    }
    text.resize(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    text.resize(static_cast<std::size_t>(detail::decode_utf8_to(p, p + bytes.size(), text.data()) - text.data()));
    return text;
}

std::u16string folded(const KeyPart& part, std::u16string_view text) {
    std::u16string units;
    if (part.folds != 0) detail::append_folded(text, part.folds, units);
    else units = text;
    return units;
}

// The units of one part for its decoded text: typed parts by value; text parts folded, natural
// and kana parts in their order after folding; these three, when descending, turned (U+FFFF,
// which only UTF-8 text holds, as U+FFFE).
std::u16string part_units(const KeyPart& part, std::u16string_view text) {
    std::u16string units;
    switch (part.type) {
        case KeyType::number: detail::append_number_key(text, part.descending, units); return units;
        case KeyType::date: detail::append_date_key(text, part.descending, units); return units;
        case KeyType::text: units = folded(part, text); break;
        case KeyType::natural: detail::append_natural_key(folded(part, text), units); break;
        case KeyType::kana: detail::KanaKeyWriter().append(folded(part, text), units); break;
    }
    if (part.descending) {
        for (char16_t& u : units) u = static_cast<char16_t>(0xFFFE - std::min(u, u'\xFFFE'));
        units += u'\xFFFF';
    }
    return units;
}

// The key that the rules give: for each used part, the units of the text that
// `part_text(part)` takes, then the separator.
template <class PartText>
std::u16string expected_key(const KeyParts& parts, PartText part_text) {
    std::u16string key;
    for (std::size_t k = 0; k < key_part_count; ++k) {
        if (parts[k].position != 0) key += part_units(parts[k], part_text(k));
        key += u'\0';
    }
    return key;
}

std::u16string expected_csv_key(std::string_view record, const KeyParts& parts, Encoding encoding) {
    std::vector<std::u16string> fields;
    const std::size_t count = fnc_splitcsv(decoded(record, encoding), fields);
    return expected_key(parts, [&](std::size_t k) {
        const auto field = static_cast<std::uint64_t>(parts[k].position);
        return count >= k + 1 && field <= count ? fields[field] : std::u16string();
    });
}

std::u16string expected_text_key(std::string_view record, const KeyParts& parts, Encoding encoding) {
    return expected_key(parts, [&](std::size_t k) {
        const auto position = static_cast<std::uint64_t>(parts[k].position);
        if (position - 1 >= record.size()) return std::u16string();
        const auto length = static_cast<std::uint64_t>(parts[k].length);
        return decoded(record.substr(position - 1, length == 0 ? std::string_view::npos : length), encoding);
    });
}

// Natural and kana parts, on the two halves of a text: equal exactly when the folded texts
// are, no unit U+FFFF (so that the descending form turns every level around).
void check_ordered_text_part(const KeyPart& part, std::u16string_view text) {
    if (part.type != KeyType::natural && part.type != KeyType::kana) return;
    KeyPart ascending = part;
    ascending.descending = false;
    const std::u16string_view a = text.substr(0, text.size() / 2);
    const std::u16string_view b = text.substr(text.size() / 2);
    const std::u16string units_a = part_units(ascending, a);
    const std::u16string units_b = part_units(ascending, b);
    fuzz::check((units_a == units_b) == (folded(part, a) == folded(part, b)),
                "equal keys exactly for equal folded texts");
    fuzz::check(units_a.find(u'\xFFFF') == std::u16string::npos, "no unit U+FFFF");
}

// A number or date part that reads as a value keeps it with a trailing ".0" (numbers without a
// fraction) and loses it with a leading "x"; not a value is one unit, in both orders.
void check_typed_part(const KeyPart& part, std::u16string_view text) {
    if (part.type != KeyType::number && part.type != KeyType::date) return;
    const std::u16string units = part_units(part, text);
    const std::u16string refused = part_units(part, u"x" + std::u16string(text));
    fuzz::check(refused == std::u16string(1, detail::not_a_value), "a leading x is not a value");
    if (!units.empty() && units[0] == detail::not_a_value)
        fuzz::check(units.size() == 1, "not a value is one unit");
    const bool plain_digits_end = !text.empty() && text.back() >= u'0' && text.back() <= u'9' &&
                                  text.find_first_of(u".\uFF0E") == std::u16string_view::npos;
    if (part.type == KeyType::number && plain_digits_end && units != refused)
        fuzz::check(part_units(part, std::u16string(text) + u".0") == units, "n and n.0 are equal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader reader(data, size);
    const auto type_selector = reader.take<std::uint8_t>();
    const KeySettings settings = fuzz::key_settings(reader);
    const KeyParts parts = fuzz::typed_key_parts(reader, settings);
    const Encoding encoding = fuzz::encoding(type_selector / 3);
    const FileType type = type_selector % 3 == 0 ? FileType::csv
                          : type_selector % 3 == 1 ? FileType::text
                                                   : FileType::none;
    const std::string_view bytes = reader.rest();
    const auto record_length = find_line_end(bytes.data(), bytes.data() + bytes.size()) - bytes.data();
    const std::string_view record = bytes.substr(0, static_cast<std::size_t>(record_length));

    if (!KeyBuilder::accepts(type, parts)) {
        fuzz::check(type == FileType::text, "only TEXT refuses settings");
        try {
            KeyBuilder refused(type, parts, encoding);
            fuzz::fail("refused settings build keys");
        } catch (const std::invalid_argument&) {
        }
        return 0;
    }
    KeyBuilder builder(type, parts, encoding);
    const std::u16string key(builder.build(record));
    switch (type) {
        case FileType::csv: fuzz::check(key == expected_csv_key(record, parts, encoding), "CSV key"); break;
        case FileType::text: fuzz::check(key == expected_text_key(record, parts, encoding), "TEXT key"); break;
        case FileType::none: fuzz::check(key.empty(), "no key for another type"); break;
    }
    for (const KeyPart& part : parts) {
        check_typed_part(part, decoded(record, encoding));
        check_ordered_text_part(part, decoded(record, encoding));
    }
    // The builder keeps nothing of one record for the next.
    fuzz::check(builder.build(record) == key, "same record, same key");
    return 0;
}
