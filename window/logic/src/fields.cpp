/*
 * Gives the selected type's list text, empty for an index outside the list.
 */
#include <dravik/fields.hpp>

namespace dravik {

std::u16string_view Fields::type_text() const {
    if (type < 0 || static_cast<std::size_t>(type) >= type_items.size()) return {};
    return type_items[static_cast<std::size_t>(type)];
}

}  // namespace dravik
