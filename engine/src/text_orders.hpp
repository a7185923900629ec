#pragma once
// Natural and kana order: a text part's text turned once per record into code units whose plain
// binary comparison orders the way the part asks, in levels, so that sorting still compares
// units only.
//
// Both write the first level as the text's units raised by `level_shift` (level_unit), which
// leaves the units below it free to end the level: a part whose first level is a prefix of
// another's then sorts first whatever its further levels hold, and the later levels decide only
// where the first ones are equal. No unit written is 0xFFFF, so that the key builder's
// descending form (each unit u as 0xFFFE - u, then 0xFFFF) reverses the whole order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::detail {

inline constexpr char16_t level_shift = 3;

// Appends text unit `u` to a first level: u + level_shift, or for the five units from 0xFFFB
// on, 0xFFFE and a second unit that tells them apart (only ever compared with another such).
inline void append_level_unit(char16_t u, std::u16string& out) {
    constexpr char16_t last_single = 0xFFFD - level_shift;
    if (u <= last_single) {
        out.push_back(static_cast<char16_t>(u + level_shift));
    } else {
        out.push_back(u'\xFFFE');
        out.push_back(static_cast<char16_t>(u - last_single - 1));
    }
}

// Natural order. Level 1: the text, each run of digits (U+0030-U+0039 and U+FF10-U+FF19, mixed)
// as the unit of "0" followed by its value: the number of its significant digits, then those
// digits four to a unit. Level 2, written only when a run has leading zeros: the runs' counts
// of leading zeros, fewer first. Level 3, written only when a digit is full-width: each digit's
// width, ASCII first. So texts compare equal only when they are equal.
void append_natural_key(std::u16string_view text, std::u16string& out);

// Kana order (see kana_order.cpp for the rules and their source). Keeps buffers between calls,
// so that building a key allocates nothing once they have grown.
class KanaKeyWriter {
public:
    void append(std::u16string_view text, std::u16string& out);

private:
    std::vector<std::uint8_t> weights_;  // level 2, one per kana
    std::vector<std::uint8_t> scripts_;  // level 3, one per kana
};

}  // namespace dravik::detail
