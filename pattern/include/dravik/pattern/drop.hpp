#pragma once
// Files dropped on the window.

#include <dravik/window/fields.hpp>
#include <dravik/window/pattern_commands.hpp>
#include <dravik/window/services.hpp>

#include <span>
#include <string>

namespace dravik {

inline constexpr std::u16string_view drop_several_message = u"ドロップできるファイルは1つだけです。";
inline constexpr std::u16string_view drop_folder_message = u"フォルダはドロップできません。";

// What a drop of `paths` does to `fields`: a pattern file (".ptn", any letter case) is loaded
// wherever it lands, as by the load command, and txt_pattern takes its name; any other file
// becomes the output file when dropped on its field, else the input file, whose ending selects
// the type as the input chooser's does. Several files, or a folder, are refused with a message.
DropOutcome drop_files(std::span<const std::u16string> paths, bool on_output_field, Fields& fields,
                       Services& services);

}  // namespace dravik
