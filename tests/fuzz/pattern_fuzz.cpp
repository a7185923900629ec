// The pattern reader on arbitrary text, and a saved pattern loading back: whatever a file sets,
// saving those fields and loading them again gives the same fields, apart from what the format
// normalises (numbers in plain form, the last six characters of a long number, an order list
// with nothing selected, which cannot be stored).

#include "fuzz_support.hpp"

#include <dravik/codepage.hpp>
#include <dravik/pattern.hpp>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dravik;
    std::u16string text;
    cp932().decode(std::string_view(reinterpret_cast<const char*>(data), size), text);

    Fields loaded;
    apply_pattern_text(text, loaded);

    Fields reloaded;
    apply_pattern_text(pattern_text(loaded), reloaded);
    fuzz::check(reloaded.ReadFile == loaded.ReadFile, "input path kept");
    fuzz::check(reloaded.WriteFile == loaded.WriteFile, "output path kept");
    fuzz::check(reloaded.RecordLength == loaded.RecordLength, "record length kept");
    fuzz::check(reloaded.type == loaded.type, "type kept");
    fuzz::check(reloaded.hyoudai == loaded.hyoudai, "header value kept");
    for (std::size_t row = 0; row < key_rows; ++row) {
        const std::int16_t order = loaded.sort[row] == -1 ? std::int16_t{0} : loaded.sort[row];
        fuzz::check(reloaded.sort[row] == order, "order kept");
        if (loaded.ichi[row].size() <= 6) fuzz::check(reloaded.ichi[row] == loaded.ichi[row], "position kept");
        if (loaded.len[row].size() <= 6) fuzz::check(reloaded.len[row] == loaded.len[row], "length kept");
    }

    // Once normalised, a pattern travels unchanged.
    Fields again;
    apply_pattern_text(pattern_text(reloaded), again);
    fuzz::check(again == reloaded, "a saved pattern loads back to the same fields");
    return 0;
}
