// dravik-cli: the sort of one pattern file, or of settings given as options, for scripts and
// scheduled jobs. It takes the same decisions as the window's sort command and reports what the
// window would show on standard error.

#include <dravik/cli/console.hpp>
#include <dravik/cli/options.hpp>
#include <dravik/cli/usage.hpp>

#include "field_names.hpp"
#include "scratch.hpp"

#include <dravik/engine/text.hpp>
#include <dravik/pattern/command_line.hpp>
#include <dravik/pattern/pattern_file.hpp>
#include <dravik/window/messages.hpp>
#include <dravik/window/progress.hpp>
#include <dravik/window/sort_command.hpp>
#include <dravik/window/texts.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <memory>
#include <random>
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
constexpr int exit_out_of_order = 3;  // --check: a record is out of order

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

// Prints "段階 NN%" each time the whole percentage of a phase changes, the phase named (with the
// pass of a phase of several) as the window's progress window names it; after the scan, the
// counts of the values that the number and date parts of `keys` could not read.
EngineHooks progress_hooks(std::ostream& err, const KeyParts& keys) {
    struct Last {
        Phase phase = Phase::scan;
        int percent = -1;
        unsigned pass = 0;  // 0: the phase runs in one pass
        unsigned passes = 0;
    };
    const auto last = std::make_shared<Last>();
    EngineHooks hooks;
    hooks.pass_started = [last](Phase phase, unsigned pass, unsigned passes) {
        *last = {phase, -1, pass, passes};
    };
    hooks.progress = [&err, last](Phase phase, std::uint64_t done, std::uint64_t total) {
        const int percent = total == 0 || done >= total
                                ? 100
                                : static_cast<int>(static_cast<long double>(done) * 100 / total);
        if (phase != last->phase) *last = {phase, -1, 0, 0};
        if (percent == last->percent) return;
        last->percent = percent;
        err << text::to_utf8(phase_text(phase, last->pass, last->passes)) << ' ' << percent << "%\n"
            << std::flush;
    };
    hooks.scanned = [&err, keys](const PartCounts& unreadable) {
        for (const std::u16string& line : unreadable_values_texts(keys, unreadable))
            err << text::to_utf8(line) << '\n';
        err << std::flush;
    };
    return hooks;
}

int usage_error(std::ostream& err, std::string_view problem) {
    err << "dravik-cli: " << problem << "\n"
        << "使い方は 'dravik-cli --help' で表示します。\n";
    return exit_failed;
}

// Whether the start of `file` holds a comma or a tab, which separate the fields of a CSV file.
bool holds_field_separators(const std::string& file) {
    std::ifstream in(text::file_path(text::from_utf8(file)), std::ios::binary);
    std::vector<char> start(1 << 16);
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    const auto end = start.begin() + in.gcount();
    return std::find_if(start.begin(), end, [](char c) { return c == ',' || c == '\t'; }) != end;
}

// A usage error; for a key refused as a TEXT key only because the input's name ends in ".txt",
// and a file whose fields look separated, with how to sort it as CSV.
int usage_error(std::ostream& err, const ParsedArguments& parsed) {
    std::string problem = parsed.error;
    if (!parsed.text_by_name_input.empty() && holds_field_separators(parsed.text_by_name_input))
        problem += "\n" + parsed.text_by_name_input +
                   " は名前が .txt で終わるので、TEXT (固定長) として扱いました。コンマやタブで区切ら"
                   "れたファイルなら、-t csv を指定すると CSV として並べ替えます。";
    return usage_error(err, problem);
}

// A single name that is not a pattern file: most likely a file to sort, given without keys.
int not_a_pattern(std::ostream& err, std::u16string_view name) {
    return usage_error(err, text::to_utf8(name) +
                                " は抽出パターンファイルではありません (READFILE= などの行がありません)。\n"
                                "ファイルを並べ替えるには、キーをオプションで指定してください:\n"
                                "  dravik-cli -k キー [-k キー [-k キー]] [-t csv|text] [--header] "
                                "[-o 書出しファイル] 読込みファイル");
}

// The cause of the stream failure just seen; errno holds it when a system call failed.
std::error_code last_stream_error() {
    if (errno != 0) return {errno, std::generic_category()};
    return std::make_error_code(std::errc::io_error);
}

// A reader that went away (`| head -1` closing the pipe) wants no more: as with other filters,
// no failure to report, though the exit status tells that not everything was written.
bool reader_gone(std::error_code cause) { return cause == std::errc::broken_pipe; }

// Writes the text that was asked for and reports whether it reached the stream.
int print(std::ostream& out, std::ostream& err, std::string_view content) {
    errno = 0;
    out << content << std::flush;
    if (out) return exit_sorted;
    if (!reader_gone(last_stream_error())) err << "dravik-cli: 標準出力に書き出せません。\n";
    return exit_failed;
}

// A failure of the standard streams or their temporary files, in the shape of a sort failure:
// the title, then what failed and its cause.
std::u16string stream_failure_message(std::u16string_view what, std::error_code code) {
    std::u16string message(sort_failure_title);
    message += u"\r\n";
    message += what;
    if (code) message += u" (" + error_cause_text(code) + u')';
    return message;
}

// The free space a copy of standard input leaves on its file system, beyond the room for the
// sorted result when that goes there too: other programs go on writing there.
constexpr std::uint64_t scratch_margin = std::uint64_t{128} << 20;

// Thrown from the job's yield when the user asks the program to stop: the job ends as a cancel
// ends it, every file it made removed.
struct Stopped {};

bool stop_requested(const ConsoleStreams& streams) {
    return streams.stop_requested && streams.stop_requested();
}

void show_standard_input_failure(const scratch::Failure& failure, MessageWriter& messages) {
    messages.show(stream_failure_message(
        u"標準入力: 一時フォルダ " + text::path_text(failure.where) + u" に保存できません。", failure.code));
}

// Standard input into `copy`, which then stands for it as the input file. False when that
// failed (and was said) or the user stopped the program.
bool save_standard_input(const ConsoleStreams& streams, scratch::InputCopy& copy, MessageWriter& messages) {
    std::vector<char> block(1 << 16);
    errno = 0;
    try {
        while (streams.input && !stop_requested(streams)) {
            streams.input.read(block.data(), static_cast<std::streamsize>(block.size()));
            copy.append({block.data(), static_cast<std::size_t>(streams.input.gcount())});
        }
    } catch (const scratch::Failure& failure) {
        show_standard_input_failure(failure, messages);
        return false;
    }
    // A stop breaks off a read of standard input: that is no failure to tell.
    if (stop_requested(streams)) return false;
    if (!streams.input.bad()) return true;
    messages.show(stream_failure_message(u"標準入力: 読み込めません。", last_stream_error()));
    return false;
}

// The sorted records of `file` to standard output; the file goes as it is opened.
bool send_to_standard_output(const std::filesystem::path& file, const ConsoleStreams& streams,
                             MessageWriter& messages) {
    std::vector<char> block(1 << 16);
    try {
        scratch::Reader sorted(file);
        errno = 0;
        for (std::string_view bytes = sorted.read(block); !bytes.empty() && !stop_requested(streams);
             bytes = sorted.read(block))
            if (!streams.records.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) break;
    } catch (const scratch::Failure& failure) {
        messages.show(stream_failure_message(
            u"一時ファイル " + text::path_text(failure.where) + u" を読めません。", failure.code));
        return false;
    }
    if (stop_requested(streams)) return false;
    if (streams.records.flush()) return true;
    const std::error_code cause = last_stream_error();
    if (!reader_gone(cause)) messages.show(stream_failure_message(u"標準出力: 書き出せません。", cause));
    return false;
}

// What both forms share: how the job may run, which no pattern holds.
JobOptions job_options(const ConsoleConfig& config) {
    return {static_cast<unsigned>(config.threads), config.memory, text::from_utf8(config.temp_dir)};
}

// What both forms share: the window's messages of its checks.
void show_messages(const SortPlan& plan, MessageWriter& messages) {
    for (const std::u16string& message : plan.messages) messages.show(message);
}

// The line number of the first record out of order, for --check.
std::u16string out_of_order_message(std::u16string_view input, std::uint64_t line) {
    const std::string number = std::to_string(line);
    return std::u16string(input) + u": " + std::u16string(number.begin(), number.end()) +
           u" 行目のレコードが並べ替えの順になっていません。";
}

// What both forms share: the job, its failure shown as the window shows it, or with --check
// the check of the input's order. A copy of standard input at `standard_input` is named as what
// it stands for.
int run_job(SortRequest request, const ConsoleConfig& config, const ConsoleStreams& streams,
            MessageWriter& messages, const std::filesystem::path& standard_input = {}) {
    EngineHooks hooks = config.progress ? progress_hooks(streams.err, request.keys) : EngineHooks{};
    hooks.yield = [&streams] {
        if (stop_requested(streams)) throw Stopped{};
    };
    const std::u16string input_name = standard_input.empty() ? request.input_file : u"標準入力";
    try {
        if (config.check) {
            const CheckResult checked = check_order(request, hooks);
            if (stop_requested(streams)) return exit_failed;
            if (checked.out_of_order == 0) return exit_sorted;
            messages.show(out_of_order_message(input_name, checked.out_of_order));
            return exit_out_of_order;
        }
        const SortResult result = run_sort(request, hooks);
        if (config.progress && request.unique && !stop_requested(streams))
            messages.show(removed_records_message(result.removed));
    } catch (const Stopped&) {
        return exit_failed;
    } catch (const SortError& failure) {
        if (!standard_input.empty() && failure.file() == standard_input)
            messages.show(sort_failure_message(
                SortError(failure.operation(), std::filesystem::path(u"標準入力"), failure.code())));
        else
            messages.show(sort_failure_message(failure));
        return exit_failed;
    }
    return stop_requested(streams) ? exit_failed : exit_sorted;
}

int sort_pattern(const ConsoleConfig& config, const ConsoleStreams& streams) {
    MessageWriter messages(streams.err);
    const std::u16string name = text::from_utf8(config.pattern_file);
    const std::filesystem::path pattern_path = text::file_path(name);
    if (!is_existing_file(name)) {
        messages.show(std::u16string(pattern_missing_message) + u"\r\n" + name);
        return exit_failed;
    }

    Fields fields;
    try {
        if (!read_pattern_file(pattern_path, fields)) return not_a_pattern(streams.err, name);
    } catch (const PatternError& failure) {
        messages.show(pattern_failure_message(failure));
        return exit_failed;
    }

    SortPlan plan = plan_sort(fields, job_options(config));
    show_messages(plan, messages);
    if (!plan.request) return exit_refused;
    return run_job(*plan.request, config, streams, messages);
}

// The numbers of the "CSV" key fields named by their text in the header line of the settings'
// input, into `settings`. Nothing when each name is found once; otherwise the usage error that
// names it, or an empty text once a failure to read the input has been shown.
std::optional<std::string> find_named_fields(const SortOptions& options, SortSettings& settings,
                                             MessageWriter& messages) {
    if (std::all_of(options.key_names.begin(), options.key_names.end(),
                    [](const std::string& name) { return name.empty(); }))
        return std::nullopt;
    std::u16string header;
    try {
        header = detail::read_header_line(settings.input_file, settings.encoding);
    } catch (const SortError& failure) {
        messages.show(sort_failure_message(failure));
        return std::string();
    }
    for (std::size_t k = 0; k < options.key_names.size(); ++k) {
        const std::string& name = options.key_names[k];
        if (name.empty()) continue;
        const std::vector<std::int64_t> fields = detail::fields_named(header, text::from_utf8(name));
        if (fields.size() != 1)
            return "オプション '-k': 表題行に項目 '" + name + "' が" +
                   (fields.empty() ? std::string("ありません。") : " " + std::to_string(fields.size()) + " つあります。");
        settings.keys[k].position = fields.front();
    }
    return std::nullopt;
}

// The settings as the window would save them, with the file names made full paths: a pattern is
// loaded later, from wherever the window or a script runs.
void save_options_pattern(const std::string& pattern_file, const SortSettings& settings) {
    Fields fields = settings_fields(settings);
    for (std::u16string* name : {&fields.input_file, &fields.output_file})
        *name = text::path_text(std::filesystem::absolute(text::file_path(*name)));
    write_pattern_file(text::file_path(text::from_utf8(pattern_file)), fields);
}

int sort_options(const ConsoleConfig& config, const ConsoleStreams& streams) {
    const SortOptions& options = config.sort;
    MessageWriter messages(streams.err);
    SortSettings settings = options_settings(options);
    settings.job = job_options(config);

    std::optional<scratch::Folder> scratch_folder;
    if (options.input.empty() || options.output.empty()) {
        try {
            scratch_folder.emplace();
        } catch (const scratch::Failure& failure) {
            messages.show(stream_failure_message(
                text::path_text(failure.where) + u": 一時フォルダを作成できません。", failure.code));
            return exit_failed;
        }
    }
    std::optional<scratch::InputCopy> input_copy;
    if (options.input.empty()) {
        try {
            input_copy.emplace(*scratch_folder, scratch_margin, options.output.empty());
        } catch (const scratch::Failure& failure) {
            show_standard_input_failure(failure, messages);
            return exit_failed;
        }
        if (!save_standard_input(streams, *input_copy, messages)) return exit_failed;
        settings.input_file = text::path_text(input_copy->path());
    }
    const std::filesystem::path sorted =
        scratch_folder ? scratch_folder->path() / "output" : std::filesystem::path();
    if (options.output.empty()) settings.output_file = text::path_text(sorted);
    if (const std::optional<std::string> problem = find_named_fields(options, settings, messages))
        return problem->empty() ? exit_failed : usage_error(streams.err, *problem);

    SortPlan plan = plan_sort(settings);
    show_messages(plan, messages);
    if (!plan.request) return exit_refused;
    // Scripts sort in place without the window's extra copy in the current folder.
    plan.request->scratch_copy = false;

    if (!options.save_pattern.empty()) {
        try {
            save_options_pattern(options.save_pattern, settings);
        } catch (const PatternError& failure) {
            messages.show(pattern_failure_message(failure));
            return exit_failed;
        }
    }

    const int status = run_job(*plan.request, config, streams, messages,
                               input_copy ? input_copy->path() : std::filesystem::path());
    if (status != exit_sorted || !options.output.empty() || config.check) return status;
    return send_to_standard_output(sorted, streams, messages) ? exit_sorted : exit_failed;
}

}  // namespace

int run_console(std::span<const std::string> arguments, const ConsoleStreams& streams) {
    const ParsedArguments parsed = parse_console_arguments(arguments);
    if (!parsed.error.empty()) return usage_error(streams.err, parsed);
    const ConsoleConfig& config = parsed.config;
    try {
        switch (config.form) {
        case ConsoleForm::help: return print(streams.out, streams.err, usage_text());
        case ConsoleForm::version:
            return print(streams.out, streams.err, text::to_utf8(program_version_text()) + "\n");
        case ConsoleForm::pattern: return sort_pattern(config, streams);
        case ConsoleForm::options: return sort_options(config, streams);
        }
    } catch (const std::exception& failure) {
        // Anything the sort command does not foresee (memory running out, among others).
        streams.err << "dravik-cli: " << text::to_utf8(unforeseen_failure_text(failure)) << '\n';
    }
    return exit_failed;
}

}  // namespace dravik
