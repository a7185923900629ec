/*
 * Decides what a drop does to the fields through a chain of tests where the first match returns,
 * so their order sets the priority.
 */
#include <dravik/pattern/drop.hpp>

#include <dravik/engine/text.hpp>
#include <dravik/pattern/commands.hpp>
#include <dravik/window/choosers.hpp>

#include <filesystem>

namespace dravik {

DropOutcome drop_files(std::span<const std::u16string> paths, bool on_output_field, Fields& fields,
                       Services& services) {
    if (paths.size() != 1) {
        services.message(drop_several_message);
        return DropOutcome::refused;
    }
    const std::u16string& name = paths.front();
    // An error here counts as no folder, so a path that cannot be examined goes on to the tests
    // below.
    std::error_code ignored;
    if (std::filesystem::is_directory(text::file_path(name), ignored)) {
        services.message(drop_folder_message);
        return DropOutcome::refused;
    }
    // Tested before the target field, so "a.ptn" dropped on the output field still loads; the
    // outcome is pattern even when loading fails.
    if (text::ascii_upper(name).ends_with(u".PTN")) {
        fields.pattern_file = name;
        load_pattern_file(name, fields, services);
        return DropOutcome::pattern;
    }
    if (on_output_field) {
        fields.output_file = name;
        return DropOutcome::output;
    }
    fields.input_file = name;
    select_type_by_ending(fields);
    return DropOutcome::input;
}

}  // namespace dravik
