/*
 * Reads numbers from text and writes numbers as text, independently of the locale. read_number
 * drops blanks and goes by the prefix: &H is hexadecimal, &O octal, and the rest decimal. Reading
 * stops at the first character that does not fit, and text without a number gives 0. to_integer
 * rounds halves to the even neighbour before it checks the range, and format_number writes finite
 * values without an exponent.
 */
#include <dravik/window/numbers.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>

namespace dravik {
namespace {

bool is_skipped(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

int hex_digit(char16_t c) {
    if (is_digit(c)) return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

int octal_digit(char16_t c) { return c >= u'0' && c <= u'7' ? c - u'0' : -1; }

// Digits after "&H" or "&O", as many as there are; none reads as 0.
double read_radix(std::u16string_view digits, int radix, int (*digit_value)(char16_t)) {
    double value = 0;
    for (char16_t c : digits) {
        const int d = digit_value(c);
        if (d < 0) break;
        // A double cannot wrap around as an integer would, however many digits follow. For "FF"
        // the value goes from 15 to 15 * 16 + 15 = 255.
        value = value * radix + d;
    }
    return value;
}

// The longest decimal number at the start of `text`, which holds no blanks any more. It is put
// into the form that std::from_chars reads ("123.45e-6"), which unlike strtod does not depend
// on the locale that the window toolkit sets.
double read_decimal(std::u16string_view text) {
    std::size_t at = 0;
    bool negative = false;
    // The sign stays out of the mantissa, because std::from_chars refuses a leading plus; it is
    // applied to the result at the end.
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';

    std::string mantissa;
    long long digits_before_point = 0;  // leading zeros excluded, for the magnitude below
    long long leading_fraction_zeros = 0;
    bool any_digit = false;
    bool nonzero_seen = false;
    for (; at < text.size() && is_digit(text[at]); ++at) {
        mantissa += static_cast<char>(text[at]);
        any_digit = true;
        if (text[at] != u'0') nonzero_seen = true;
        if (nonzero_seen) ++digits_before_point;
    }
    // Only one point is taken, so "1.2.3" reads as 1.2.
    if (at < text.size() && text[at] == u'.') {
        mantissa += '.';
        for (++at; at < text.size() && is_digit(text[at]); ++at) {
            mantissa += static_cast<char>(text[at]);
            any_digit = true;
            if (text[at] != u'0') nonzero_seen = true;
            if (!nonzero_seen) ++leading_fraction_zeros;
        }
    }
    // Zero leaves here, so "-0" gives plain 0 and the magnitude below can count on a nonzero
    // digit.
    if (!any_digit || !nonzero_seen) return 0;

    // An exponent counts only with at least one digit; "1E" reads as 1.
    long long exponent = 0;
    std::string exponent_text;
    // D marks an exponent just as E does; both become the "e" that std::from_chars knows.
    if (at < text.size() &&
        (text[at] == u'E' || text[at] == u'e' || text[at] == u'D' || text[at] == u'd')) {
        std::size_t e = at + 1;
        bool exponent_negative = false;
        if (e < text.size() && (text[e] == u'+' || text[e] == u'-'))
            exponent_negative = text[e++] == u'-';
        if (e < text.size() && is_digit(text[e])) {
            exponent_text = exponent_negative ? "e-" : "e";
            constexpr long long saturated = 1'000'000'000;
            for (; e < text.size() && is_digit(text[e]); ++e) {
                exponent_text += static_cast<char>(text[e]);
                // The cap keeps a very long exponent from overflowing. It affects only the
                // magnitude below, as std::from_chars gets all the digits.
                exponent = std::min(saturated, exponent * 10 + (text[e] - u'0'));
            }
            if (exponent_negative) exponent = -exponent;
        }
    }

    const std::string number = mantissa + exponent_text;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Far beyond what a double holds: too large reads as infinity, too small as 0.
        const long long magnitude =
            digits_before_point > 0 ? digits_before_point + exponent : exponent - leading_fraction_zeros;
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

}  // namespace

double read_number(std::u16string_view text) {
    std::u16string compact;
    compact.reserve(text.size());
    // Blanks inside the number go as well, so "1 2 3" reads as 123.
    for (char16_t c : text)
        if (!is_skipped(c)) compact += c;

    const std::u16string_view rest(compact);
    if (rest.size() >= 2 && rest[0] == u'&') {
        if (rest[1] == u'H' || rest[1] == u'h') return read_radix(rest.substr(2), 16, hex_digit);
        if (rest[1] == u'O' || rest[1] == u'o') return read_radix(rest.substr(2), 8, octal_digit);
        // An ampersand followed by any other letter is not tried as a decimal number.
        return 0;
    }
    return read_decimal(rest);
}

// 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3, which is odd, so the result is -2.
// Infinities and NaN come back unchanged.
double round_half_even(double value) {
    if (!std::isfinite(value)) return value;
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5) return below;
    if (fraction > 0.5) return below + 1;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

std::optional<long long> to_integer(double value, long long low, long long high) {
    // Rounding comes before the range check: with a high of 10, 10.5 becomes 10 and passes, while
    // 10.6 becomes 11 and fails.
    const double rounded = round_half_even(value);
    // Written so that NaN fails too.
    if (!(rounded >= static_cast<double>(low) && rounded <= static_cast<double>(high)))
        return std::nullopt;
    return static_cast<long long>(rounded);
}

std::u16string format_number(double value) {
    if (value == 0) return u"0";  // -0 included
    if (std::isnan(value)) return u"nan";
    if (std::isinf(value)) return value < 0 ? u"-inf" : u"inf";

    // Fifteen significant digits, as many as a double always holds exactly, so that a sum
    // like 0.1 + 0.2 is written as "0.3".
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::scientific, 14);
    (void)error;  // the buffer is large enough for any double
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

    // Splits the text into bare digits and a power of ten: 1200 arrives as "1.20000000000000e+03"
    // and leaves digits "12" and exponent 3.
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e + 1);
    // std::from_chars accepts a minus but no plus, so the plus is stepped over.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    std::string plain = value < 0 ? "-" : "";
    const auto count = static_cast<int>(digits.size());
    // The exponent places the point. 0.05 has digits "5" and exponent -2, so one zero goes between
    // "0." and the 5; 1200 gets two zeros after "12"; 12.5 has digits "125" and exponent 1, so the
    // point follows the second digit.
    if (exponent < 0) {
        plain += "0.";
        plain.append(static_cast<std::size_t>(-exponent - 1), '0');
        plain += digits;
    } else if (exponent + 1 >= count) {
        plain += digits;
        plain.append(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
        plain += digits.substr(0, static_cast<std::size_t>(exponent + 1));
        plain += '.';
        plain += digits.substr(static_cast<std::size_t>(exponent + 1));
    }
    return {plain.begin(), plain.end()};
}

std::u16string grouped_digits(std::uint64_t count) {
    std::u16string digits;
    // Digits are added from the right, with a comma before every third one: 1234567 becomes
    // "1,234,567". The test for n == 0 lets a count of 0 still give "0".
    for (int n = 0; count > 0 || n == 0; ++n, count /= 10) {
        if (n > 0 && n % 3 == 0) digits.insert(digits.begin(), u',');
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + count % 10));
    }
    return digits;
}

}  // namespace dravik
