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
// (descending when `descending`), prefix-free, or not_a_value. Returns false for not_a_value.
// No allocation beyond `out`.
bool append_number_key(std::u16string_view text, bool descending, std::u16string& out);

// The same for a date, with an optional time of day.
bool append_date_key(std::u16string_view text, bool descending, std::u16string& out);

// Whether `text` holds nothing but the blanks the readers skip around a value (spaces, tabs,
// ideographic spaces): an empty part rather than an unreadable one.
bool is_blank_text(std::u16string_view text) noexcept;

}  // namespace dravik::detail
