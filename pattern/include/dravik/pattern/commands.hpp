#pragma once
// The file menu's commands for pattern files.

#include <dravik/window/common_dialog.hpp>
#include <dravik/window/fields.hpp>
#include <dravik/window/services.hpp>

#include <string_view>

namespace dravik {

// Loads the pattern file named `name` into `fields` under the hourglass, as the load command
// and the command-line start do; a failure is shown once the pointer is normal again. Returns
// whether the pattern loaded.
bool load_pattern_file(std::u16string_view name, Fields& fields, Services& services);

// The save and load commands. `program_dir` is the folder of the program, where the dialog
// opens. The load command returns whether a pattern loaded.
void save_pattern(Fields& fields, CommonDialog& dialog, Services& services,
                  std::u16string_view program_dir);
bool load_pattern(Fields& fields, CommonDialog& dialog, Services& services,
                  std::u16string_view program_dir);

}  // namespace dravik
