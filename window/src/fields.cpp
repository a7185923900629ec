/*
 * Answers questions about the fields that depend on their list indexes.
 */
#include <dravik/window/fields.hpp>

namespace dravik {

std::u16string_view Fields::type_text() const {
    if (type_index < 0 || static_cast<std::size_t>(type_index) >= type_items.size()) return {};
    return type_items[static_cast<std::size_t>(type_index)];
}

// One key row off its defaults is enough, as is one changed setting of the whole job.
bool Fields::needs_details() const {
    for (std::size_t row = 0; row < key_rows; ++row)
        if (key_order[row] != 0 || key_type[row] != key_type_text || key_fold[row] != 0) return true;
    return encoding != encoding_shift_jis || stable != 0 || unique != 0;
}

}  // namespace dravik
