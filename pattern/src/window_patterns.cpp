/*
 * Passes the form's pattern commands on to the free functions that do the work and hands their
 * results back unchanged; only the start-up step has logic of its own, driven by the stored
 * command-line request.
 */
#include <dravik/pattern/window_patterns.hpp>

#include <dravik/pattern/commands.hpp>
#include <dravik/pattern/drop.hpp>
#include <dravik/window/main_form.hpp>

namespace dravik {

bool WindowPatterns::load_file(std::u16string_view name, Fields& fields, Services& services) {
    return load_pattern_file(name, fields, services);
}

bool WindowPatterns::load(Fields& fields, CommonDialog& dialog, Services& services,
                          std::u16string_view program_dir) {
    return load_pattern(fields, dialog, services, program_dir);
}

void WindowPatterns::save(Fields& fields, CommonDialog& dialog, Services& services,
                          std::u16string_view program_dir) {
    save_pattern(fields, dialog, services, program_dir);
}

DropOutcome WindowPatterns::drop(std::span<const std::u16string> paths, bool on_output_field,
                                 Fields& fields, Services& services) {
    return drop_files(paths, on_output_field, fields, services);
}

void WindowPatterns::start(MainForm& form) {
    if (!start_.given) return;
    // A lone "/RUN" counts as given but leaves the name empty, which is_existing_file turns down,
    // so it ends here too. The return keeps the load and sort below from running after the end is
    // requested.
    if (!is_existing_file(start_.pattern_file)) {
        form.services().message(pattern_missing_message);
        form.end_program(1);
        return;
    }
    // A pattern that did not load leaves nothing worth sorting.
    if (form.load_pattern_file(start_.pattern_file) && start_.run) form.cmd_select_Click();
}

}  // namespace dravik
