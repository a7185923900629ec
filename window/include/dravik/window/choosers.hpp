#pragma once
// The input-file and output-file choosers: they set the shared dialog up, show it and put the
// chosen name into the fields.

#include <dravik/window/common_dialog.hpp>
#include <dravik/window/fields.hpp>

#include <string_view>

namespace dravik {

inline constexpr std::u16string_view input_filter =
    u"テキスト ファイル (*.txt*.csv)|*.txt;*.csv|全てのファイル|*.*|";

// Chooses the input file. A name ending in ".CSV" or ".TXT" (any letter case) also selects the
// type "CSV" or "TEXT". Returns false, changing nothing, when the dialog is cancelled or ends
// with an empty name.
bool choose_input_file(Fields& fields, CommonDialog& dialog, std::u16string_view program_dir);

// The input file's ending selects the type: ".CSV" gives "CSV", ".TXT" gives "TEXT" (any letter
// case); any other ending leaves the type as it is.
void select_type_by_ending(Fields& fields);

// Chooses the output file; the type stays. Returns false, changing nothing, as above.
bool choose_output_file(Fields& fields, CommonDialog& dialog, std::u16string_view program_dir);

}  // namespace dravik
