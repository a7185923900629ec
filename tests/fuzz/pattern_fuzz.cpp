// The pattern reader on arbitrary text, and a saved pattern loading back: whatever a file sets,
// saving those fields and loading them again gives the same fields, apart from what the format
// normalises (numbers in plain form, the last six characters of a long number, an order list
// with nothing selected, which cannot be stored).

#include "fuzz_support.hpp"

#include <dravik/engine/codepage.hpp>
#include <dravik/pattern/entry_points.hpp>
#include <dravik/pattern/pattern_file.hpp>

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dravik;
    std::u16string text;
    cp932().decode(std::string_view(reinterpret_cast<const char*>(data), size), text);

    Fields loaded;
    apply_pattern_text(text, loaded);

    Fields reloaded;
    apply_pattern_text(pattern_text(loaded), reloaded);
    fuzz::check(reloaded.input_file == loaded.input_file, "input path kept");
    fuzz::check(reloaded.output_file == loaded.output_file, "output path kept");
    fuzz::check(reloaded.record_length == loaded.record_length, "record length kept");
    fuzz::check(reloaded.type_index == loaded.type_index, "type kept");
    fuzz::check(reloaded.header == loaded.header, "header value kept");
    for (std::size_t row = 0; row < key_rows; ++row) {
        const std::int16_t order = loaded.key_order[row] == -1 ? std::int16_t{0} : loaded.key_order[row];
        fuzz::check(reloaded.key_order[row] == order, "order kept");
        if (loaded.key_start[row].size() <= 6) fuzz::check(reloaded.key_start[row] == loaded.key_start[row], "position kept");
        if (loaded.key_length[row].size() <= 6) fuzz::check(reloaded.key_length[row] == loaded.key_length[row], "length kept");
        fuzz::check(reloaded.key_type[row] == loaded.key_type[row], "key type kept");
        fuzz::check(reloaded.key_type[row] >= 0 && reloaded.key_type[row] <= key_type_kana, "a type the list offers");
        fuzz::check(reloaded.key_fold[row] == loaded.key_fold[row], "folds kept");
        fuzz::check(reloaded.key_fold[row] >= 0 && reloaded.key_fold[row] <= 7, "folds the switches offer");
    }
    fuzz::check(reloaded.encoding == loaded.encoding, "encoding kept");
    fuzz::check(reloaded.encoding == 0 || reloaded.encoding == 1, "an encoding the list offers");
    fuzz::check(reloaded.stable == loaded.stable && reloaded.unique == loaded.unique, "file order and duplicates kept");
    fuzz::check((reloaded.stable == 0 || reloaded.stable == 1) && (reloaded.unique == 0 || reloaded.unique == 1),
                "values the check boxes offer");
    // With the added settings at their defaults, the file is the nine lines of old.
    Fields defaults_only = loaded;
    defaults_only.key_type = {};
    defaults_only.key_fold = {};
    defaults_only.encoding = 0;
    defaults_only.stable = 0;
    defaults_only.unique = 0;
    const std::u16string nine = pattern_text(defaults_only);
    const std::u16string last_two = u"WRITEFILE=" + defaults_only.output_file + u"\r\n[WRITEPATTERN]\r\n";
    fuzz::check(std::count(nine.begin(), nine.end(), u'\n') == 9 && nine.ends_with(last_two),
                "defaults write the nine lines only");

    // Once normalised, a pattern travels unchanged.
    Fields again;
    apply_pattern_text(pattern_text(reloaded), again);
    fuzz::check(again == reloaded, "a saved pattern loads back to the same fields");
    return 0;
}
