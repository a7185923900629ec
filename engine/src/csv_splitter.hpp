#pragma once
// The field splitter's state machine, written once for decoded text (char16_t units) and for a
// record's raw code page 932 bytes. The two give the same fields because every character the
// splitter looks at (comma, tab, double quote, space, the controls below tab) is one byte
// below 0x40, and no such byte is ever part of a double-byte character.

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravik::detail {

enum class CsvClass : unsigned char { plain, separator, quote, dropped };

template <class Unit>
constexpr CsvClass csv_class(Unit unit) noexcept {
    if (unit == Unit(',') || unit == Unit('\t')) return CsvClass::separator;
    if (unit == Unit('"')) return CsvClass::quote;
    if (unit < Unit('\t')) return CsvClass::dropped;
    return CsvClass::plain;
}

// The end of the run of plain units from line[pos] on: the first position at or after `pos`
// whose unit the splitter acts on, or `length`.
template <class Unit>
std::size_t plain_run_end(const Unit* line, std::size_t pos, std::size_t length) noexcept {
    while (pos < length && csv_class(line[pos]) == CsvClass::plain) ++pos;
    return pos;
}

// Raw bytes, sixteen at a time where the processor can: a byte is plain unless it is a tab or
// below, a comma or a double quote.
inline std::size_t plain_run_end(const unsigned char* line, std::size_t pos, std::size_t length) noexcept {
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    for (; length - pos >= 16; pos += 16) {
        __m128i bytes;
        std::memcpy(&bytes, line + pos, sizeof bytes);
        const __m128i up_to_tab = _mm_cmpeq_epi8(_mm_min_epu8(bytes, tab), bytes);
        const __m128i marks = _mm_or_si128(up_to_tab, _mm_or_si128(_mm_cmpeq_epi8(bytes, comma),
                                                                   _mm_cmpeq_epi8(bytes, quote)));
        if (const int found = _mm_movemask_epi8(marks))
            return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
    }
#endif
    while (pos < length && csv_class(line[pos]) == CsvClass::plain) ++pos;
    return pos;
}

// Splits `line[0..length)` into fields. The field buffer `Fields` offers:
//   append(begin, end)     add line[begin..end) to the field being gathered
//   trim_leading_spaces()  remove spaces at the start of what has been gathered
//   store(number)          the field `number` is complete; empties the buffer; returns false
//                          when no later field is wanted (the split then stops early)
// and may offer
//   field_ends_at(pos)     the field about to be stored ends before line[pos] (its separator,
//                          or the end of the line), for a buffer that wants raw field bounds
// Returns the number of the last field stored: the field count when the split ran to the end.
template <class Fields>
void mark_field_end(Fields& fields, std::size_t pos) {
    if constexpr (requires { fields.field_ends_at(pos); }) fields.field_ends_at(pos);
}

template <class Unit, class Fields>
std::size_t split_csv(const Unit* line, std::size_t length, Fields& fields) {
    static_assert(std::is_unsigned_v<Unit>, "bytes above 0x7F must not compare below a tab");
    std::size_t number = 1;
    bool in_quotes = false;
    std::size_t pos = 0;
    while (pos < length) {
        switch (csv_class(line[pos])) {
        case CsvClass::plain: {
            const std::size_t run_end = plain_run_end(line, pos + 1, length);
            fields.append(pos, run_end);
            pos = run_end - 1;
            break;
        }
        case CsvClass::separator:
            if (in_quotes) {
                fields.append(pos, pos + 1);
            } else {
                mark_field_end(fields, pos);
                if (!fields.store(number)) return number;
                ++number;
            }
            break;
        case CsvClass::quote:
            if (!in_quotes) {
                fields.trim_leading_spaces();
                in_quotes = true;
            } else if (pos + 1 == length) {
                in_quotes = false;
            } else if (line[pos + 1] == Unit('"')) {
                fields.append(pos, pos + 1);
                ++pos;
            } else {
                in_quotes = false;
                while (pos + 1 < length && line[pos + 1] == Unit(' ')) ++pos;
            }
            break;
        case CsvClass::dropped:
            break;
        }
        ++pos;
    }
    mark_field_end(fields, length);
    fields.store(number);
    return number;
}

}  // namespace dravik::detail
