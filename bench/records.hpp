#pragma once
// Seeded customer records for the benchmarks: the same seed gives the same records on every
// system (no standard-library distributions, whose results differ between implementations).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dravik::bench {

// Fields of one record, in file order.
enum Field : std::size_t {
    customer_number,  // digits
    kanji_name,       // family and given name in kanji, an ideographic space between
    kana_name,        // the reading in full-width katakana
    halfwidth_name,   // the reading in half-width katakana, an ASCII space between
    birth_date,       // YYYY/MM/DD
    amount,           // digits
    address,          // kanji address, sometimes with a comma before the building
    note,             // often empty; may hold commas and double quotes
    field_count
};

// The code page 932 bytes of each field, without quotes or padding.
using Record = std::array<std::string, field_count>;

class RecordMaker {
public:
    explicit RecordMaker(std::uint64_t seed);

    // Fills `record` with the next record of the sequence.
    void next(Record& record);

private:
    struct Name {
        std::string kanji, kana, halfwidth;
    };

    std::uint64_t random();
    std::size_t below(std::size_t bound);
    template <typename T>
    const T& pick(const std::vector<T>& choices) {
        return choices[below(choices.size())];
    }

    std::uint64_t state_;
    std::vector<Name> family_names_;
    std::vector<Name> given_names_;
    std::vector<std::string> cities_;
    std::vector<std::string> buildings_;
    std::vector<std::string> notes_;
    std::string ideographic_space_;
};

// Appends `value` in decimal digits, with leading zeros up to `min_digits`.
void append_number(std::uint64_t value, std::size_t min_digits, std::string& out);

// Byte width of every field in the fixed-width file.
using FieldWidths = std::array<std::size_t, field_count>;

// Widens `widths` so that every field of `record` fits.
void fit_widths(const Record& record, FieldWidths& widths);

// First byte position (counted from 1) of `field` in a fixed-width line.
std::size_t text_position(const FieldWidths& widths, Field field);

// Appends the record as one CSV line with CR LF. The fields before the address never hold a
// comma, tab or double quote, so a splitter that does not know quotes sees the same first fields.
void append_csv_line(const Record& record, std::string& out);

// Appends the record as one fixed-width line with CR LF: numbers right-aligned, texts
// left-aligned, padded with spaces to their width in bytes.
void append_text_line(const Record& record, const FieldWidths& widths, std::string& out);

}  // namespace dravik::bench
