// Natural order: text whose runs of digits compare by their value.

#include "text_orders.hpp"

#include <cstddef>

namespace dravik::detail {
namespace {

constexpr bool is_wide_digit(char16_t c) noexcept { return c >= 0xFF10 && c <= 0xFF19; }
constexpr bool is_digit(char16_t c) noexcept { return (c >= u'0' && c <= u'9') || is_wide_digit(c); }
constexpr unsigned digit_value(char16_t c) noexcept {
    return is_wide_digit(c) ? c - 0xFF10u : c - unsigned{u'0'};
}

// Markers of the later levels, below every unit of the first (level_shift) and above the U+0000
// that ends a part: a part without leading zeros sorts before one with them, and one whose
// digits are all ASCII before one with a full-width digit, the zeros deciding first.
constexpr char16_t widths_level = 1;
constexpr char16_t zeros_level = 2;
static_assert(zeros_level < level_shift);

// A count, ordered and self-delimiting for any 64-bit value: below 0x7000 one unit; else
// 0x7000 + n, then the count in n units of 15 bits, most significant first (n as small as it
// can be, so that a longer form is a larger count).
void append_count(std::uint64_t count, std::u16string& out) {
    constexpr std::uint64_t one_unit = 0x7000;
    if (count < one_unit) {
        out.push_back(static_cast<char16_t>(count));
        return;
    }
    unsigned units = 1;
    while (units < 5 && (count >> (15 * units)) != 0) ++units;
    out.push_back(static_cast<char16_t>(one_unit + units));
    for (unsigned k = units; k-- > 0;) out.push_back(static_cast<char16_t>((count >> (15 * k)) & 0x7FFF));
}

// Calls run(begin, first, end) for each run of digits [begin, end) of `text`, `first` being
// its first digit that is not a zero (end when all are), and other(c) for every other unit, in
// text order.
template <class Run, class Other>
void for_each_run(std::u16string_view text, Run&& run, Other&& other) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (!is_digit(text[i])) {
            other(text[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < n && is_digit(text[end])) ++end;
        std::size_t first = i;
        while (first < end && digit_value(text[first]) == 0) ++first;
        run(i, first, end);
        i = end;
    }
}

}  // namespace

void append_natural_key(std::u16string_view text, std::u16string& out) {
    bool leading_zeros = false;
    bool wide = false;
    for_each_run(
        text,
        [&](std::size_t begin, std::size_t first, std::size_t end) {
            leading_zeros = leading_zeros || first != begin;
            // Against any other unit, a run compares as the "0" it begins with would.
            append_level_unit(u'0', out);
            append_count(end - first, out);
            // The same number of digits on both sides, so the last group's padding is alike.
            unsigned group = 0;
            unsigned in_group = 0;
            for (std::size_t k = begin; k < end; ++k) {
                wide = wide || is_wide_digit(text[k]);
                if (k < first) continue;
                group = group * 10 + digit_value(text[k]);
                if (++in_group == 4) {
                    out.push_back(static_cast<char16_t>(group));
                    group = 0;
                    in_group = 0;
                }
            }
            if (in_group != 0) {
                for (; in_group < 4; ++in_group) group *= 10;
                out.push_back(static_cast<char16_t>(group));
            }
        },
        [&](char16_t c) { append_level_unit(c, out); });
    // Where the first levels are equal, both texts have the same runs and digits, so the later
    // levels line up unit for unit.
    if (leading_zeros) {
        out.push_back(zeros_level);
        for_each_run(
            text, [&](std::size_t begin, std::size_t first, std::size_t) { append_count(first - begin, out); },
            [](char16_t) {});
    }
    if (wide) {
        out.push_back(widths_level);
        for_each_run(
            text,
            [&](std::size_t begin, std::size_t, std::size_t end) {
                for (std::size_t k = begin; k < end; ++k) out.push_back(is_wide_digit(text[k]) ? 2 : 1);
            },
            [](char16_t) {});
    }
}

}  // namespace dravik::detail
