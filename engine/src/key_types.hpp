#pragma once
// Number and date keys: a key part's decoded text turned once per record into code units whose
// plain binary comparison orders by value, so that sorting still compares units only.

#include <cstdint>
#include <string>
#include <string_view>

namespace dravik::detail {

// The unit a part gets when its text is empty or not of the part's type: it sorts after every
// encoded value in both orders, and all such parts compare equal. No value encoding begins
// with it.
inline constexpr char16_t not_a_value = u'\xFFFF';

// Appends the key units of the number in `text` to `out`: ordered by exact decimal value
// (descending when `descending`), prefix-free, or not_a_value. No allocation beyond `out`.
void append_number_key(std::u16string_view text, bool descending, std::u16string& out);

// The same for a date, with an optional time of day.
void append_date_key(std::u16string_view text, bool descending, std::u16string& out);

}  // namespace dravik::detail
