// What the command line asks for at start-up.

#include <dravik/engine/text.hpp>

#include <dravik/pattern/command_line.hpp>

#include <system_error>

namespace dravik {

namespace {

constexpr std::u16string_view run_switch = u"/RUN";

// The name inside one pair of quotes that wraps all of `name`; `name` itself otherwise (a lone
// quote, or quotes inside, stay as they are).
std::u16string_view without_quotes(std::u16string_view name) {
    if (name.size() < 2 || name.front() != u'"' || name.back() != u'"') return name;
    const std::u16string_view inside = name.substr(1, name.size() - 2);
    return inside.find(u'"') == std::u16string_view::npos ? inside : name;
}

}  // namespace

CommandLineStart parse_command_line_text(std::u16string_view arguments, QuotedName quoted) {
    CommandLineStart start;
    if (arguments.empty()) return start;
    start.given = true;
    std::u16string rest(arguments);
    // Only the first switch counts; it is cut out of the text as given, whatever stands around it.
    const auto position = text::ascii_upper(rest).find(run_switch);
    if (position != std::u16string::npos) {
        start.run = true;
        rest.erase(position, run_switch.size());
    }
    const std::u16string_view name = text::trim_spaces(rest);
    start.pattern_file = quoted == QuotedName::unwrapped ? without_quotes(name) : name;
    return start;
}

std::u16string_view arguments_text(std::u16string_view command_line) {
    // The program's name ends at its closing quote when it starts with one (quotes inside it
    // cannot be escaped), otherwise at the first blank.
    std::size_t end = 0;
    if (!command_line.empty() && command_line.front() == u'"') {
        end = command_line.find(u'"', 1);
        end = end == std::u16string_view::npos ? command_line.size() : end + 1;
    } else {
        end = command_line.find_first_of(u" \t");
        if (end == std::u16string_view::npos) end = command_line.size();
    }
    const std::size_t rest = command_line.find_first_not_of(u" \t", end);
    return rest == std::u16string_view::npos ? std::u16string_view{} : command_line.substr(rest);
}

CommandLineStart parse_command_line_arguments(std::span<const std::u16string> arguments) {
    CommandLineStart start;
    // The arguments text is empty when there are none, or a single empty one.
    if (arguments.empty() || (arguments.size() == 1 && arguments[0].empty())) return start;
    start.given = true;
    std::u16string joined;
    bool first_part = true;
    for (const std::u16string& argument : arguments) {
        // A switch is a whole argument here: "/run/x.ptn" names a file under /run.
        if (!start.run && text::ascii_upper(argument) == run_switch) {
            start.run = true;
            continue;
        }
        if (!first_part) joined += u' ';
        joined += argument;
        first_part = false;
    }
    start.pattern_file = text::trim_spaces(joined);
    return start;
}

bool is_existing_file(std::u16string_view name) {
    if (name.empty()) return false;
    std::error_code error;
    return std::filesystem::is_regular_file(text::file_path(name), error);
}

}  // namespace dravik
