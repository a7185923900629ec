#pragma once
// The pattern commands of the window's form: the pattern files of the file menu and of dropped
// files, and the command-line start.

#include <dravik/pattern/command_line.hpp>
#include <dravik/window/pattern_commands.hpp>

namespace dravik {

class WindowPatterns final : public PatternCommands {
public:
    // `start` is what the command line asked for.
    explicit WindowPatterns(CommandLineStart start = {}) : start_(std::move(start)) {}

    bool load_file(std::u16string_view name, Fields& fields, Services& services) override;
    bool load(Fields& fields, CommonDialog& dialog, Services& services,
              std::u16string_view program_dir) override;
    void save(Fields& fields, CommonDialog& dialog, Services& services,
              std::u16string_view program_dir) override;
    DropOutcome drop(std::span<const std::u16string> paths, bool on_output_field, Fields& fields,
                     Services& services) override;
    // Without a pattern name, nothing; a name of no existing file: the message, and the program
    // ends unshown; otherwise the pattern loads (not into txt_pattern), and with "/RUN" the sort
    // runs as its button would.
    void start(MainForm& form) override;

private:
    CommandLineStart start_;
};

}  // namespace dravik
