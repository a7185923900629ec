#include <dravik/window/fields.hpp>

namespace dravik {

std::u16string_view Fields::type_text() const {
    if (type_index < 0 || static_cast<std::size_t>(type_index) >= type_items.size()) return {};
    return type_items[static_cast<std::size_t>(type_index)];
}

}  // namespace dravik
