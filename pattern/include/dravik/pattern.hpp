#pragma once
// Pattern files: the window's settings stored as nine lines of code page 932 text, their load
// and save commands, and the command-line start that loads a pattern and can run the sort.

#include <dravik/common_dialog.hpp>
#include <dravik/fields.hpp>
#include <dravik/services.hpp>

#include <filesystem>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace dravik {

// A pattern file that cannot be read or written; what() is the message to show the user, which
// names the file and, when the system gave one, the cause.
class PatternError : public std::runtime_error {
public:
    PatternError(const std::string& message, std::filesystem::path file, std::error_code code = {})
        : std::runtime_error(message), file_(std::move(file)), code_(code) {}

    const std::filesystem::path& file() const noexcept { return file_; }
    std::error_code code() const noexcept { return code_; }

private:
    std::filesystem::path file_;
    std::error_code code_;
};

// The line lookup: the rest of `p_str` behind "KEY=" when the line begins with `p_param` and
// "=" (compared in upper case); otherwise `p_atai`.
std::u16string fnc_read(std::u16string_view p_str, std::u16string_view p_param,
                        std::u16string_view p_atai);

// The text of a pattern file for `fields`: nine lines, each ending CR LF.
std::u16string pattern_text(const Fields& fields);

// Applies the lines of a pattern file's text to `fields`, up to the end marker.
void apply_pattern_text(std::u16string_view text, Fields& fields);

// Loads the pattern file at `path` into `fields`. Throws PatternError when it cannot be read.
void prc_readpattern(const std::filesystem::path& path, Fields& fields);

// Saves `fields` to `path`; an existing file is replaced only once the new one is complete.
// Throws PatternError when it cannot be saved (nothing is changed then).
void write_pattern(const std::filesystem::path& path, const Fields& fields);

// Loads the pattern file named `name` into `fields` under the hourglass, as the load command
// and the command-line start do; a failure is shown once the pointer is normal again. Returns
// whether the pattern loaded.
bool load_pattern(std::u16string_view name, Fields& fields, Services& services);

// The save and load commands of the file menu. `program_dir` is the folder of the program.
void mnu_Select_FileWrite_Click(Fields& fields, CommonDialog& dialog, Services& services,
                                std::u16string_view program_dir);
void mnu_Select_FileRead_Click(Fields& fields, CommonDialog& dialog, Services& services,
                               std::u16string_view program_dir);

// What the command line asks for at start-up.
struct CommandLineStart {
    bool given = false;          // false: no arguments, the window opens with its defaults
    bool run = false;            // the "/RUN" switch was given
    std::u16string pattern;      // the pattern file name, used literally
};

// The arguments text as Windows passes it: "/RUN" found anywhere in any letter case and
// removed literally, the rest trimmed.
CommandLineStart parse_command_line_text(std::u16string_view arguments);
// The arguments as a POSIX system passes them: "/RUN" counts only as a whole argument; the
// others are joined with single spaces.
CommandLineStart parse_command_line_arguments(std::span<const std::u16string> arguments);

// True when `name` names an existing plain file (a directory does not count, nor does an
// empty name).
bool is_existing_file(std::u16string_view name);

inline constexpr std::u16string_view pattern_missing_message = u"抽出パターンファイルが見つかりません";

// The console front end: runs the sort of one pattern file. Returns the exit status.
int run_console(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

}  // namespace dravik
