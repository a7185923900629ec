/*
 * Asks for the input or output file through one dialog and stores the answer in the fields. Both
 * choosers go through choose and leave the fields untouched when it returns nothing. Choosing an
 * input also sets the type from the name's ending; choosing an output does not.
 */
#include <dravik/window/choosers.hpp>
#include <dravik/engine/text.hpp>

#include <algorithm>
#include <optional>

namespace dravik {
namespace {

// Shows the dialog with the settings both choosers make, in the order they make them; the
// filter, when given, comes last. Returns the chosen name, nothing when cancelled or empty.
std::optional<std::u16string> choose(CommonDialog& dialog, std::u16string_view title, int flags,
                                     std::u16string_view program_dir,
                                     std::u16string_view preset,
                                     std::optional<std::u16string_view> filter) {
    dialog.DialogTitle = title;
    dialog.Flags = flags;
    dialog.InitDir = program_dir;
    dialog.FileName = preset;
    // Without a filter the dialog keeps the Filter it already had.
    if (filter) dialog.Filter = *filter;
    if (!dialog.ShowOpen() || dialog.FileName.empty()) return std::nullopt;
    return dialog.FileName;
}

}  // namespace

bool choose_input_file(Fields& fields, CommonDialog& dialog,
                            std::u16string_view program_dir) {
    const auto chosen = choose(dialog, u"読込みファイル指定", CommonDialog::flag_hide_read_only,
                               program_dir, fields.input_file, input_filter);
    if (!chosen) return false;
    fields.input_file = *chosen;
    select_type_by_ending(fields);
    return true;
}

void select_type_by_ending(Fields& fields) {
    const std::u16string_view name(fields.input_file);
    // Takes at most the last four characters; the min keeps the start from wrapping below zero for
    // a shorter name. Upper case makes "data.csv" match ".CSV".
    const std::u16string ending = text::ascii_upper(name.substr(name.size() - std::min<std::size_t>(4, name.size())));
    // Any other ending leaves the selected type as it was.
    if (ending == u".CSV") fields.type_index = type_csv_index;
    if (ending == u".TXT") fields.type_index = type_text_index;
}

bool choose_output_file(Fields& fields, CommonDialog& dialog,
                             std::u16string_view program_dir) {
    const auto chosen =
        choose(dialog, u"書出しファイル指定",
               CommonDialog::flag_hide_read_only | CommonDialog::flag_overwrite_prompt,
               program_dir, fields.output_file, std::nullopt);
    if (!chosen) return false;
    fields.output_file = *chosen;
    return true;
}

}  // namespace dravik
