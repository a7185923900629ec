/*
 * Converts between the window's fields, which hold texts and list indexes, and the typed settings
 * of a job. sort_settings reads the fields and gives nothing when a start or length does not fit
 * 32 bits; settings_fields goes the other way. Both treat the header field as the number of
 * records above the first sorted one.
 */
#include <dravik/window/sort_settings.hpp>

#include <dravik/window/numbers.hpp>

#include <algorithm>
#include <limits>
#include <string>

namespace dravik {
namespace {

std::optional<std::int64_t> to_int32(double number) {
    return to_integer(number, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max());
}

std::u16string decimal(std::int64_t number) {
    const std::string digits = std::to_string(number);
    return {digits.begin(), digits.end()};
}

}  // namespace

std::int64_t first_sorted_record(const Fields& fields) {
    // There is nothing above record 1 to keep in place.
    return std::max<std::int64_t>(1, std::int64_t{fields.header} + 1);
}

std::optional<SortSettings> sort_settings(const Fields& fields) {
    SortSettings settings;
    settings.type = item_value(type_list, fields.type_index).value_or(FileType::none);
    settings.input_file = fields.input_file;
    settings.output_file = fields.output_file;
    settings.first_record = first_sorted_record(fields);
    for (std::size_t row = 0; row < key_rows; ++row) {
        // A list on any item but "昇順" turns the start around, nothing selected too, and a typed
        // negative start turns it as well: the job's signed 32-bit start, whose sign is the order.
        double signed_start = read_number(fields.key_start[row]);
        // A start of 5 under a descending list becomes -5: position 5, descending. A typed -5
        // under the same list becomes 5, ascending.
        if (item_value(order_list, fields.key_order[row]).value_or(true)) signed_start = -signed_start;
        const auto start = to_int32(signed_start);
        const auto length = to_int32(read_number(fields.key_length[row]));
        if (!start || !length) return std::nullopt;
        KeyPart& part = settings.keys[row];
        // The value is held in 64 bits, so negating the lowest 32-bit number cannot overflow. A
        // start of 0 carries no sign, so its row is never descending.
        part.position = *start < 0 ? -*start : *start;
        part.length = *length;
        part.descending = *start < 0;
        part.type = item_value(key_type_list, fields.key_type[row]).value_or(KeyType::text);
        part.folds = static_cast<std::uint8_t>(fields.key_fold[row] & all_folds);
    }
    settings.encoding = item_value(encoding_list, fields.encoding).value_or(Encoding::shift_jis);
    // Only 1 counts as ticked; any other value turns the option off.
    settings.stable = fields.stable == 1;
    settings.unique = fields.unique == 1;
    return settings;
}

Fields settings_fields(const SortSettings& settings) {
    Fields fields;
    fields.input_file = settings.input_file;
    fields.output_file = settings.output_file;
    fields.type_index = item_index(type_list, settings.type);
    // First record 1 gives 0, 2 gives 1, and 3 or more gives 2.
    fields.header = static_cast<std::int16_t>(std::clamp<std::int64_t>(settings.first_record - 1, 0, 2));
    for (std::size_t row = 0; row < key_rows; ++row) {
        const KeyPart& part = settings.keys[row];
        // Zero is written as an empty text, which is how plan_sort recognises a row that is not
        // filled in.
        fields.key_start[row] = part.position != 0 ? decimal(part.position) : std::u16string();
        fields.key_length[row] = part.length != 0 ? decimal(part.length) : std::u16string();
        fields.key_order[row] = item_index(order_list, part.descending);
        fields.key_type[row] = item_index(key_type_list, part.type);
        fields.key_fold[row] = static_cast<std::int16_t>(part.folds & all_folds);
    }
    fields.encoding = item_index(encoding_list, settings.encoding);
    fields.stable = settings.stable ? 1 : 0;
    fields.unique = settings.unique ? 1 : 0;
    return fields;
}

}  // namespace dravik
