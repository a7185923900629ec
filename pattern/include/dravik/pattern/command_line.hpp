#pragma once
// The command-line start: the pattern file to load at start-up and whether to sort at once.

#include <span>
#include <string>
#include <string_view>

namespace dravik {

struct CommandLineStart {
    bool given = false;          // false: no arguments, the window opens with its defaults
    bool run = false;            // the "/RUN" switch was given
    std::u16string pattern_file; // the pattern file name, used literally
};

// What a pattern name wrapped in one pair of double quotes means. Shortcuts, file associations
// and a file dropped on the program's icon quote a path that holds blanks; on Windows no file
// name can hold a quote, so the name is the one inside. Elsewhere a quote is part of a name.
enum class QuotedName { kept, unwrapped };
#ifdef _WIN32
inline constexpr QuotedName system_quoted_name = QuotedName::unwrapped;
#else
inline constexpr QuotedName system_quoted_name = QuotedName::kept;
#endif

// The arguments text as Windows passes it: "/RUN" found anywhere in any letter case and
// removed literally, the rest trimmed; then a name in one pair of quotes as `quoted` says.
CommandLineStart parse_command_line_text(std::u16string_view arguments,
                                         QuotedName quoted = system_quoted_name);
// The arguments text of a whole Windows command line (as GetCommandLineW gives it): the
// program's name cut off, quoted or not, with the blanks after it. The rest stays as it is.
std::u16string_view arguments_text(std::u16string_view command_line);
// The arguments as a POSIX system passes them: "/RUN" counts only as a whole argument; the
// others are joined with single spaces.
CommandLineStart parse_command_line_arguments(std::span<const std::u16string> arguments);

// True when `name` names an existing plain file (a directory does not count, nor does an
// empty name).
bool is_existing_file(std::u16string_view name);

inline constexpr std::u16string_view pattern_missing_message = u"抽出パターンファイルが見つかりません";

}  // namespace dravik
