// The number reader on arbitrary text: blanks anywhere change nothing, rounding lands on an
// integer at most a half away, and a number written in plain form reads back as itself.

#include "fuzz_support.hpp"

#include <dravik/window/numbers.hpp>

#include <cmath>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dravik;
    fuzz::Reader reader(data, size);
    const auto blank_at = reader.take<std::uint16_t>();
    const auto blank_kind = reader.take<std::uint8_t>();
    std::u16string text;
    const std::string_view rest = reader.rest();
    // Mostly characters that numbers are made of, so the fuzzer reaches the interesting paths.
    static constexpr char16_t alphabet[] = u"0123456789+-.eEdD&HhOo \t\nabfF";
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
        const auto low = static_cast<unsigned char>(rest[i]);
        const auto high = static_cast<unsigned char>(rest[i + 1]);
        text += high < 0xC0 ? alphabet[low % (std::size(alphabet) - 1)]
                            : static_cast<char16_t>(low | (high << 8));
    }

    const double value = read_number(text);
    fuzz::check(!std::isnan(value), "a number is never NaN");

    std::u16string spaced = text;
    const char16_t blank = blank_kind % 3 == 0 ? u' ' : blank_kind % 3 == 1 ? u'\t' : u'\n';
    spaced.insert(spaced.begin() + static_cast<std::ptrdiff_t>(blank_at % (text.size() + 1)), blank);
    const double spaced_value = read_number(spaced);
    fuzz::check(spaced_value == value, "blanks anywhere are skipped");

    if (std::isfinite(value)) {
        const double rounded = round_half_even(value);
        fuzz::check(rounded == std::floor(rounded), "rounding gives an integer");
        fuzz::check(std::fabs(rounded - value) <= 0.5, "rounding moves at most a half");
        if (std::fabs(rounded - value) == 0.5)
            fuzz::check(std::fmod(rounded, 2.0) == 0, "halves go to the even neighbour");
        if (const auto integer = to_integer(value, -32768, 32767))
            fuzz::check(*integer >= -32768 && *integer <= 32767 && *integer == rounded,
                        "to_integer keeps to its range");

        const double reread = read_number(format_number(value));
        const double tolerance = std::fabs(value) * 1e-14;
        fuzz::check(std::fabs(reread - value) <= tolerance || (value != 0 && std::fabs(value) < 1e-300),
                    "a written number reads back");
    }
    return 0;
}
