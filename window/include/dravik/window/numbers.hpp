#pragma once
// Numbers as the fields and pattern files hold them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

// Reads a number from text: blanks, tabs and line feeds anywhere are skipped; the longest
// leading decimal number counts (sign, digits, point, fraction, exponent with E or D);
// "&H" and "&O" read hexadecimal and octal digits; a text without a numeric start reads as 0.
double read_number(std::u16string_view text);

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double round_half_even(double value);

// Rounds `value` as above; nothing when the result lies outside [low, high].
std::optional<long long> to_integer(double value, long long low, long long high);

// Writes a number in plain decimal form: no leading blank or zeros, no trailing zeros after the
// point, no point for a whole number ("12", "1.5", "-3").
std::u16string format_number(double value);

// Writes a count with its digits in groups of three: "1,234,567".
std::u16string grouped_digits(std::uint64_t count);

}  // namespace dravik
