// dravik-cli: the sort of one pattern file, for scripts and scheduled jobs. It takes the same
// decisions as the window's sort command and reports what the window would show on standard
// error.

#include <dravik/cli/console.hpp>

#include <dravik/engine/text.hpp>
#include <dravik/pattern/command_line.hpp>
#include <dravik/pattern/entry_points.hpp>
#include <dravik/window/messages.hpp>
#include <dravik/window/sort_command.hpp>
#include <dravik/window/texts.hpp>

#include <exception>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace dravik {

namespace {

constexpr int exit_sorted = 0;
constexpr int exit_refused = 1;
constexpr int exit_failed = 2;

constexpr std::string_view usage_text =
    "Usage: dravik-cli [--progress] PATTERN.ptn\n"
    "       dravik-cli --help | --version\n"
    "\n"
    "Sorts the input file of a pattern file (saved from the dravik window) into its output\n"
    "file, with the same checks and defaults as the window's sort button. Messages go to\n"
    "standard error; nothing is printed when the sort succeeds.\n"
    "\n"
    "  --progress  report the phase and percentage of the sort on standard error\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "  --          take the next argument as the pattern file even if it begins with \"-\"\n"
    "\n"
    "Exit status: 0 sorted, 1 refused by the checks (nothing sorted),\n"
    "             2 pattern file missing or unreadable, sort failed, or wrong arguments.\n"
    "\n"
    "使い方: dravik-cli [--progress] 抽出パターンファイル.ptn\n"
    "        dravik-cli --help | --version\n"
    "\n"
    "抽出パターンファイル (dravik の画面で保管したもの) の読込みファイルを並べ替えて、\n"
    "書出しファイルに書き出します。チェックと既定値は画面の並べ替えボタンと同じです。\n"
    "メッセージは標準エラー出力に出します。並べ替えが成功したときは何も出力しません。\n"
    "\n"
    "  --progress  並べ替えの段階と進み具合 (%) を標準エラー出力に表示します\n"
    "  --help      この説明を表示します\n"
    "  --version   バージョンを表示します\n"
    "  --          次の引数が \"-\" で始まっても抽出パターンファイル名とします\n"
    "\n"
    "終了コード: 0 並べ替えた、1 チェックで中止した (並べ替えていない)、\n"
    "            2 抽出パターンファイルがない・読めない、並べ替えに失敗した、引数の誤り\n";

struct ConsoleRequest {
    bool help = false;
    bool version = false;
    bool progress = false;
    std::vector<std::string_view> patterns;
    std::string_view unknown_option;
};

ConsoleRequest parse_arguments(std::span<const std::string> arguments) {
    ConsoleRequest request;
    bool options_ended = false;
    for (const std::string& argument : arguments) {
        if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
            request.patterns.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--help") {
            request.help = true;
        } else if (argument == "--version") {
            request.version = true;
        } else if (argument == "--progress") {
            request.progress = true;
        } else if (request.unknown_option.empty()) {
            request.unknown_option = argument;
        }
    }
    return request;
}

// One message box of the window as a block of lines; blocks are separated by a blank line.
class MessageWriter {
public:
    explicit MessageWriter(std::ostream& err) : err_(err) {}

    void show(std::u16string_view message) {
        std::u16string lines;
        for (std::size_t i = 0; i < message.size(); ++i) {
            if (message[i] == u'\r' && i + 1 < message.size() && message[i + 1] == u'\n') continue;
            lines += message[i] == u'\r' ? u'\n' : message[i];
        }
        if (shown_any_) err_ << '\n';
        err_ << text::to_utf8(lines) << '\n' << std::flush;
        shown_any_ = true;
    }

private:
    std::ostream& err_;
    bool shown_any_ = false;
};

std::string_view phase_name(Phase phase) {
    switch (phase) {
    case Phase::scan: return "scan";
    case Phase::order: return "order";
    case Phase::write: return "write";
    }
    return "sort";
}

// Prints "phase NN%" each time the whole percentage of a phase changes.
EngineHooks progress_hooks(std::ostream& err) {
    struct Last {
        Phase phase = Phase::scan;
        int percent = -1;
    };
    EngineHooks hooks;
    hooks.progress = [&err, last = Last{}](Phase phase, std::uint64_t done,
                                           std::uint64_t total) mutable {
        const int percent = total == 0 || done >= total
                                ? 100
                                : static_cast<int>(static_cast<long double>(done) * 100 / total);
        if (phase == last.phase && percent == last.percent) return;
        last = {phase, percent};
        err << phase_name(phase) << ' ' << percent << "%\n" << std::flush;
    };
    return hooks;
}

int usage_error(std::ostream& err, std::string_view problem) {
    err << "dravik-cli: " << problem << "\n"
        << "Try 'dravik-cli --help'. / 使い方は 'dravik-cli --help' で表示します。\n";
    return exit_failed;
}

// Writes the text that was asked for and reports whether it reached the stream.
int print(std::ostream& out, std::ostream& err, std::string_view content) {
    out << content << std::flush;
    if (out) return exit_sorted;
    err << "dravik-cli: cannot write to standard output\n";
    return exit_failed;
}

int sort_pattern(std::string_view pattern_name, bool progress, std::ostream& err) {
    MessageWriter messages(err);
    const std::u16string name = text::from_utf8(pattern_name);
    const std::filesystem::path pattern_path = text::file_path(name);
    if (!is_existing_file(name)) {
        messages.show(std::u16string(pattern_missing_message) + u"\r\n" + name);
        return exit_failed;
    }

    Fields fields;
    try {
        prc_readpattern(pattern_path, fields);
    } catch (const PatternError& failure) {
        messages.show(pattern_failure_message(failure));
        return exit_failed;
    }

    const SortPlan plan = plan_sort(fields);
    for (const std::u16string& message : plan.messages) messages.show(message);
    if (!plan.request) return exit_refused;

    try {
        run_sort(*plan.request, progress ? progress_hooks(err) : EngineHooks{});
    } catch (const SortError& failure) {
        messages.show(sort_failure_message(failure));
        return exit_failed;
    }
    return exit_sorted;
}

}  // namespace

int run_console(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
    const ConsoleRequest request = parse_arguments(arguments);
    if (!request.unknown_option.empty())
        return usage_error(err, "unknown option '" + std::string(request.unknown_option) + "'");
    if (request.help) return print(out, err, usage_text);
    if (request.version) {
        return print(out, err,
                     text::to_utf8(program_version_text()) + "\n");
    }
    if (request.patterns.empty()) return usage_error(err, "no pattern file given");
    if (request.patterns.size() > 1) return usage_error(err, "give exactly one pattern file");
    try {
        return sort_pattern(request.patterns.front(), request.progress, err);
    } catch (const std::exception& failure) {
        // Anything the sort command does not foresee (memory running out, among others).
        err << "dravik-cli: " << failure.what() << '\n';
        return exit_failed;
    }
}

}  // namespace dravik
