// Number and date keys. Both read the part's text once, without copying it, and write the
// value's units straight into the key.

#include "key_types.hpp"

#include <cstddef>

namespace dravik::detail {
namespace {

constexpr char16_t flip_all = 0xFFFF;  // u ^ flip_all = 0xFFFF - u reverses the unit order

constexpr bool is_digit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
constexpr bool is_blank(char16_t c) noexcept {
    return c == u' ' || c == u'\t' || c == u'\u3000';
}

// The part's text as the readers see it: full-width ASCII forms (U+FF01-U+FF5E) read as their
// ASCII characters, and the blanks around the value are outside it.
class Reader {
public:
    explicit Reader(std::u16string_view text) noexcept : text_(text), end_(text.size()) {
        while (pos_ < end_ && is_blank(text_[pos_])) ++pos_;
        while (end_ > pos_ && is_blank(text_[end_ - 1])) --end_;
    }

    bool at_end() const noexcept { return pos_ == end_; }
    std::size_t pos() const noexcept { return pos_; }
    std::size_t end() const noexcept { return end_; }

    // The character at `i`, or U+FFFF (which no reader expects) beyond the value.
    char16_t at(std::size_t i) const noexcept {
        if (i >= end_) return u'\xFFFF';
        const char16_t c = text_[i];
        return c >= 0xFF01 && c <= 0xFF5E ? static_cast<char16_t>(c - 0xFEE0) : c;
    }
    char16_t peek() const noexcept { return at(pos_); }

    bool take(char16_t c) noexcept {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    // Skips blanks; tells whether there were any.
    bool skip_blanks() noexcept {
        const std::size_t start = pos_;
        while (is_blank(peek())) ++pos_;
        return pos_ != start;
    }
    std::size_t skip_digits() noexcept {
        const std::size_t start = pos_;
        while (is_digit(peek())) ++pos_;
        return pos_ - start;
    }
    // Reads `min`..`max` digits (no more digits may follow) as a number.
    bool read_number(std::size_t min, std::size_t max, int& value) noexcept {
        std::size_t count = 0;
        value = 0;
        for (; count < max && is_digit(peek()); ++count, ++pos_) value = value * 10 + (peek() - u'0');
        return count >= min && !is_digit(peek());
    }

private:
    std::u16string_view text_;
    std::size_t pos_ = 0;
    std::size_t end_;
};

// ---- numbers ----
// Encoding: a class unit (negative 1, zero 2, positive 3); for a non-zero value the magnitude
// as 0.d1d2... x 10^e follows: the exponent e, then the significant digits (no leading or
// trailing zeros) four to a unit as group + 1, then the terminator 0, which sorts before any
// further digits. A negative magnitude is complemented. Every part of it is self-delimiting, so
// the encoding is prefix-free and equal values give equal units.

constexpr bool is_sign(char16_t c) noexcept {
    return c == u'+' || c == u'-' || c == u'\u2212' || c == u'\u25B3' || c == u'\u25B2';
}
constexpr bool is_currency(char16_t c) noexcept {
    return c == u'\u00A5' || c == u'\uFFE5' || c == u'\\';
}

// A run of digits with commas only between digits, from the reader's position. Returns the
// number of digits, 0 when there is none.
std::size_t skip_grouped_digits(Reader& reader) noexcept {
    std::size_t digits = reader.skip_digits();
    if (digits == 0) return 0;
    while (reader.peek() == u',' && is_digit(reader.at(reader.pos() + 1))) {
        reader.take(u',');
        digits += reader.skip_digits();
    }
    return digits;
}

// The exponent, ordered and self-delimiting for any 64-bit value: exponents below 0x4000 in
// size take one unit around 0x8000; larger ones a unit that gives their length in units and
// the offset beyond the one-unit range (complemented below zero, so that longer means smaller).
constexpr std::size_t max_exponent_units = 5;
char16_t* write_exponent(std::int64_t exponent, char16_t flip, char16_t* out) noexcept {
    constexpr std::int64_t one_unit = 0x4000;
    if (exponent > -one_unit && exponent < one_unit) {
        *out++ = static_cast<char16_t>((0x8000 + exponent) ^ flip);
        return out;
    }
    const bool above = exponent > 0;
    const std::uint64_t beyond = above ? static_cast<std::uint64_t>(exponent - one_unit)
                                       : static_cast<std::uint64_t>(-(exponent + one_unit));
    unsigned units = 1;
    while (units < 4 && (beyond >> (16 * units)) != 0) ++units;
    const char16_t extra = above ? 0 : flip_all;
    *out++ = static_cast<char16_t>((above ? 0xC000 + units : 0x4000 - units) ^ flip);
    for (unsigned k = units; k-- > 0;)
        *out++ = static_cast<char16_t>((beyond >> (16 * k)) ^ extra ^ flip);
    return out;
}

}  // namespace

bool is_blank_text(std::u16string_view text) noexcept {
    for (const char16_t c : text)
        if (!is_blank(c)) return false;
    return true;
}

bool append_number_key(std::u16string_view text, bool descending, std::u16string& out) {
    Reader reader(text);
    const bool parenthesized = reader.take(u'(');
    bool negative = parenthesized;
    bool signed_ = false;
    const auto take_sign = [&] {
        const char16_t c = reader.peek();
        if (signed_ || !is_sign(c)) return;
        reader.take(c);
        signed_ = true;
        negative = c != u'+';
    };
    take_sign();
    if (is_currency(reader.peek())) reader.take(reader.peek());
    take_sign();
    const std::size_t digits_begin = reader.pos();
    const std::size_t integer_digits = parenthesized && signed_ ? 0 : skip_grouped_digits(reader);
    bool valid = integer_digits != 0;
    if (valid && reader.take(u'.')) valid = reader.skip_digits() > 0;
    const std::size_t digits_end = reader.pos();
    reader.take(u'\u5186');
    if (valid && parenthesized) valid = reader.take(u')');
    if (!valid || !reader.at_end()) {
        out.push_back(not_a_value);
        return false;
    }

    // The value is 0.d1d2... x 10^(integer digits - zeros before the first non-zero digit).
    const char16_t order_flip = descending ? flip_all : 0;
    std::size_t first = digits_begin;
    std::int64_t leading_zeros = 0;
    for (; first < digits_end; ++first) {
        const char16_t c = reader.at(first);
        if (c == u'0')
            ++leading_zeros;
        else if (is_digit(c))
            break;
    }
    if (first == digits_end) {
        out.push_back(static_cast<char16_t>(2 ^ order_flip));
        return true;
    }
    std::size_t last = digits_end - 1;
    while (reader.at(last) == u'0' || !is_digit(reader.at(last))) --last;

    // Written on the stack and appended in one go, or, for a number too long for that,
    // straight into room for the longest encoding, cut afterwards to what was written.
    constexpr std::size_t stack_units = 32;
    char16_t stack[stack_units];
    const std::size_t room = 1 + max_exponent_units + (last - first + 4) / 4 + 1;
    const std::size_t old_size = out.size();
    const bool on_stack = room <= stack_units;
    if (!on_stack) out.resize(old_size + room);
    char16_t* const begin = on_stack ? stack : out.data() + old_size;
    char16_t* o = begin;
    const char16_t flip = negative != descending ? flip_all : 0;
    *o++ = static_cast<char16_t>((negative ? 1 : 3) ^ order_flip);
    o = write_exponent(static_cast<std::int64_t>(integer_digits) - leading_zeros, flip, o);
    unsigned group = 0;
    unsigned in_group = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const char16_t c = reader.at(i);
        if (!is_digit(c)) continue;
        group = group * 10 + (c - u'0');
        if (++in_group == 4) {
            *o++ = static_cast<char16_t>((group + 1) ^ flip);
            group = 0;
            in_group = 0;
        }
    }
    if (in_group != 0) {
        for (; in_group < 4; ++in_group) group *= 10;
        *o++ = static_cast<char16_t>((group + 1) ^ flip);
    }
    *o++ = flip;
    const auto written = static_cast<std::size_t>(o - begin);
    if (on_stack)
        out.append(stack, written);
    else
        out.resize(old_size + written);
    return true;
}

namespace {

// ---- dates ----

// The western year of an era's first year, or 0 when no era is at the reader's position
// (which it then skips).
int take_era(Reader& reader) noexcept {
    struct Era {
        char16_t name[2];
        char16_t letter;
        char16_t symbol;
        int first_year;
    };
    static constexpr Era eras[] = {
        {{u'\u660E', u'\u6CBB'}, u'M', u'\u337E', 1868},  // 明治 ㍾
        {{u'\u5927', u'\u6B63'}, u'T', u'\u337D', 1912},  // 大正 ㍽
        {{u'\u662D', u'\u548C'}, u'S', u'\u337C', 1926},  // 昭和 ㍼
        {{u'\u5E73', u'\u6210'}, u'H', u'\u337B', 1989},  // 平成 ㍻
        {{u'\u4EE4', u'\u548C'}, u'R', u'\u32FF', 2019},  // 令和 ㋿
    };
    const char16_t c = reader.peek();
    if (is_digit(c)) return 0;  // the common case: a western date
    const char16_t upper = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
    for (const Era& era : eras) {
        if (upper == era.letter || c == era.symbol) {
            reader.take(c);
            return era.first_year;
        }
        if (c == era.name[0] && reader.at(reader.pos() + 1) == era.name[1]) {
            reader.take(c);
            reader.take(era.name[1]);
            return era.first_year;
        }
    }
    return 0;
}

bool is_leap(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in(int year, int month) noexcept {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

struct Moment {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

// "/M/D", "-M-D" or ".M.D" after the year (the separator twice), or "年M月D日" with blanks
// between the parts. `spaced`: blanks came already between the era and the year, which only
// the 年月日 form allows.
bool read_month_day(Reader& reader, bool spaced, Moment& m) noexcept {
    spaced = reader.skip_blanks() || spaced;
    if (reader.take(u'\u5E74')) {  // 年
        reader.skip_blanks();
        if (!reader.read_number(1, 2, m.month)) return false;
        reader.skip_blanks();
        if (!reader.take(u'\u6708')) return false;  // 月
        reader.skip_blanks();
        if (!reader.read_number(1, 2, m.day)) return false;
        reader.skip_blanks();
        return reader.take(u'\u65E5');  // 日
    }
    const char16_t separator = reader.peek();
    if (spaced || (separator != u'/' && separator != u'-' && separator != u'.')) return false;
    reader.take(separator);
    if (!reader.read_number(1, 2, m.month) || !reader.take(separator)) return false;
    return reader.read_number(1, 2, m.day);
}

bool read_date(std::u16string_view text, Moment& m) noexcept {
    Reader reader(text);
    if (const int first_year = take_era(reader)) {
        const bool spaced = reader.skip_blanks();
        int year = 0;
        if (reader.take(u'\u5143'))  // 元
            year = 1;
        else if (!reader.read_number(1, 2, year) || year == 0)
            return false;
        m.year = first_year + year - 1;
        if (!read_month_day(reader, spaced, m)) return false;
    } else {
        const std::size_t start = reader.pos();
        const std::size_t digits = reader.skip_digits();
        if (digits == 8) {
            const auto number = [&](std::size_t from, std::size_t count) {
                int value = 0;
                for (std::size_t i = start + from; i < start + from + count; ++i)
                    value = value * 10 + (reader.at(i) - u'0');
                return value;
            };
            m.year = number(0, 4);
            m.month = number(4, 2);
            m.day = number(6, 2);
        } else if (digits == 4) {
            for (std::size_t i = start; i < start + 4; ++i)
                m.year = m.year * 10 + (reader.at(i) - u'0');
            if (!read_month_day(reader, false, m)) return false;
        } else {
            return false;
        }
    }
    // The time, after blanks. The date's last number admits no further digit, so a time
    // without blanks before it is never taken for part of the date.
    reader.skip_blanks();
    if (!reader.at_end()) {
        if (!reader.read_number(1, 2, m.hour) || !reader.take(u':') ||
            !reader.read_number(2, 2, m.minute))
            return false;
        if (reader.take(u':') && !reader.read_number(2, 2, m.second)) return false;
    }
    return reader.at_end() && m.year >= 1 && m.year <= 9999 && m.month >= 1 && m.month <= 12 &&
           m.day >= 1 && m.day <= days_in(m.year, m.month) && m.hour <= 23 && m.minute <= 59 &&
           m.second <= 59;
}

}  // namespace

// Three fixed-width units: the year; month, day and the high bit of the second of the day;
// the low 16 bits of that second. Fixed width makes them prefix-free; years from 1 keep the
// first unit off 0xFFFF in both orders.
bool append_date_key(std::u16string_view text, bool descending, std::u16string& out) {
    Moment m;
    if (!read_date(text, m)) {
        out.push_back(not_a_value);
        return false;
    }
    const unsigned second = static_cast<unsigned>((m.hour * 60 + m.minute) * 60 + m.second);
    const char16_t flip = descending ? flip_all : 0;
    const char16_t units[] = {
        static_cast<char16_t>(m.year ^ flip),
        static_cast<char16_t>((m.month << 6 | m.day << 1 | second >> 16) ^ flip),
        static_cast<char16_t>((second & 0xFFFF) ^ flip),
    };
    out.append(units, 3);
    return true;
}

}  // namespace dravik::detail
