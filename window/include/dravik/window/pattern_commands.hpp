#pragma once
// What the window does with pattern files and its command line, as the window's form calls it;
// pattern/ provides it, so that the form reaches it without depending on pattern/.

#include <dravik/window/common_dialog.hpp>
#include <dravik/window/fields.hpp>
#include <dravik/window/services.hpp>

#include <span>
#include <string>
#include <string_view>

namespace dravik {

class MainForm;

enum class DropOutcome { refused, pattern, input, output };

// What the window does with pattern files and the command line; pattern/ provides it.
class PatternCommands {
public:
    virtual ~PatternCommands() = default;
    // Loads the pattern file `name` into `fields`, a failure shown; returns whether it loaded.
    virtual bool load_file(std::u16string_view name, Fields& fields, Services& services) = 0;
    // The load and save commands with their dialog; the load returns whether a pattern loaded.
    virtual bool load(Fields& fields, CommonDialog& dialog, Services& services,
                      std::u16string_view program_dir) = 0;
    virtual void save(Fields& fields, CommonDialog& dialog, Services& services,
                      std::u16string_view program_dir) = 0;
    // What a drop of `paths` does to `fields`.
    virtual DropOutcome drop(std::span<const std::u16string> paths, bool on_output_field,
                             Fields& fields, Services& services) = 0;
    // The command-line start, the last step of Form_Load: may load a pattern into `form`, run
    // its sort, or end the program before the window is shown.
    virtual void start(MainForm& form) = 0;
};

}  // namespace dravik
