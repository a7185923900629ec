// dravik-cli: the sort of one pattern file, or of settings given as options, for scripts and
// scheduled jobs. It takes the same decisions as the window's sort command and reports what the
// window would show on standard error.

#include <dravik/cli/console.hpp>
#include <dravik/cli/options.hpp>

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

constexpr std::string_view usage_text =
    "Usage: dravik-cli [--progress] [--threads N] [--memory SIZE] [--temp-dir DIR] PATTERN.ptn\n"
    "       dravik-cli -k KEY [-k KEY [-k KEY]] [-t csv|text] [--header] [--encoding sjis|utf-8]\n"
    "                  [-o OUTPUT] [--save-pattern FILE] [--progress] [--threads N]\n"
    "                  [--memory SIZE] [--temp-dir DIR] [INPUT]\n"
    "       dravik-cli --help | --version\n"
    "\n"
    "The first form sorts the input file of a pattern file (saved from the dravik window) into\n"
    "its output file. The second takes the settings as options instead; any of -k, -t, -o,\n"
    "--header, --encoding selects it. Both make the same checks and use the same defaults as\n"
    "the window's sort button. Messages go to standard error; nothing else is printed when the\n"
    "sort succeeds.\n"
    "\n"
    "  -k, --key KEY        a sort key, up to three, in key order:\n"
    "                         CSV   FIELD[:FLAGS]         the field number, from 1\n"
    "                         TEXT  START,LENGTH[:FLAGS]  the first byte (from 1) and the number\n"
    "                                                     of bytes (0: to the end of the record)\n"
    "                       START and LENGTH count bytes, as in the window; this differs from\n"
    "                       GNU sort, where -k 2,5 means fields 2 to 5.\n"
    "                       FLAGS: r descending, n number, d date, w width folding,\n"
    "                       h hiragana as katakana, f A-Z as a-z; n and d go neither together\n"
    "                       nor with w, h, f\n"
    "  -t, --type csv|text  the file type; without it an INPUT ending in \".txt\" (any letter\n"
    "                       case) is text, any other and standard input csv\n"
    "      --header         keep the first line on top\n"
    "      --encoding sjis|utf-8\n"
    "                       the encoding of the keys (default sjis: Shift_JIS); shift_jis and\n"
    "                       cp932 are sjis, utf8 is utf-8, in any letter case\n"
    "  -o, --output FILE    the output file, replaced safely; naming INPUT sorts it in place.\n"
    "                       Without -o the records go to standard output\n"
    "  INPUT                the input file; absent or \"-\": standard input\n"
    "      --save-pattern FILE\n"
    "                       also save the settings as a pattern file the window loads\n"
    "                       (needs INPUT and -o; the names are stored as full paths)\n"
    "      --threads N      sort on N threads (default: one per processor); the output is\n"
    "                       the same for every N\n"
    "      --memory SIZE    the memory the sort may use, in bytes or with K, M, G (KiB, MiB,\n"
    "                       GiB), at least 1M (default: half of the memory free now, at least\n"
    "                       64M). A file that does not fit is sorted through scratch files,\n"
    "                       with the same output\n"
    "      --temp-dir DIR   the folder of those scratch files (default: the output's folder)\n"
    "      --progress       report the phase (読込み, 並べ替え, 書出し) and percentage of the\n"
    "                       sort on standard error\n"
    "      --help           show this text\n"
    "      --version        show the version\n"
    "      --               end of the options: the arguments after it are file names\n"
    "Options go in any order; -k2, -k 2, --key=2 and --key 2 are the same.\n"
    "\n"
    "Exit status: 0 sorted, 1 refused by the checks (nothing sorted),\n"
    "             2 pattern file missing or unreadable, sort failed, or wrong arguments.\n"
    "\n"
    "使い方: dravik-cli [--progress] [--threads N] [--memory サイズ] [--temp-dir フォルダ]\n"
    "                   抽出パターンファイル.ptn\n"
    "        dravik-cli -k キー [-k キー [-k キー]] [-t csv|text] [--header]\n"
    "                   [--encoding sjis|utf-8] [-o 書出しファイル] [--save-pattern ファイル]\n"
    "                   [--progress] [--threads N] [--memory サイズ] [--temp-dir フォルダ]\n"
    "                   [読込みファイル]\n"
    "        dravik-cli --help | --version\n"
    "\n"
    "1 つめの形は、抽出パターンファイル (dravik の画面で保管したもの) の読込みファイルを\n"
    "並べ替えて、書出しファイルに書き出します。2 つめの形は、設定をオプションで指定します\n"
    "(-k, -t, -o, --header, --encoding のどれかがあればこの形です)。どちらもチェックと既定値は\n"
    "画面の並べ替えボタンと同じです。メッセージは標準エラー出力に出します。並べ替えが成功\n"
    "したときは、ほかに何も出力しません。\n"
    "\n"
    "  -k, --key キー       ソートキー。キーの順に 3 つまで:\n"
    "                         CSV   項目[:フラグ]       項目の番号 (1 から)\n"
    "                         TEXT  位置,長さ[:フラグ]  先頭のバイト位置 (1 から) とバイト数\n"
    "                                                   (0: レコードの終わりまで)\n"
    "                       位置と長さは画面と同じくバイト単位です。GNU sort の -k 2,5\n"
    "                       (項目 2 から 5 まで) とは意味が違います。\n"
    "                       フラグ: r 降順、n 数値、d 日付、w 全角と半角を同一視、\n"
    "                       h ひらがなとカタカナを同一視、f 英大文字と小文字を同一視。\n"
    "                       n と d は同時に指定できず、w h f とも組み合わせられません\n"
    "  -t, --type csv|text  ファイルの種類。指定がなければ、読込みファイル名が \".txt\"\n"
    "                       (大文字小文字を問わない) で終わるときは text、それ以外と\n"
    "                       標準入力は csv\n"
    "      --header         先頭の行を表題行として先頭に残します (表題行有り)\n"
    "      --encoding sjis|utf-8\n"
    "                       文字コード (既定は sjis: Shift_JIS)。shift_jis と cp932 は sjis、\n"
    "                       utf8 は utf-8 と同じです (大文字小文字を問わない)\n"
    "  -o, --output ファイル 書出しファイル (安全に置き換えます)。読込みファイルと同じ名前\n"
    "                       なら、その場で並べ替えます。-o がなければ標準出力に書き出します\n"
    "  読込みファイル       省略するか \"-\" なら標準入力\n"
    "      --save-pattern ファイル\n"
    "                       設定を画面で読み込める抽出パターンファイルにも保存します\n"
    "                       (読込みファイルと -o が必要。ファイル名は絶対パスで保存します)\n"
    "      --threads N      N 個のスレッドで並べ替えます (既定: プロセッサの数)。\n"
    "                       出力はどの N でも同じです\n"
    "      --memory サイズ  並べ替えに使うメモリ。バイト数、または K, M, G (KiB, MiB, GiB)\n"
    "                       を付けた数で、1M 以上 (既定: いま空いているメモリの半分、最低\n"
    "                       64M)。収まらないファイルは作業ファイルを使って並べ替えます\n"
    "                       (出力は同じです)\n"
    "      --temp-dir フォルダ\n"
    "                       作業ファイルを置くフォルダ (既定: 書出しファイルのフォルダ)\n"
    "      --progress       並べ替えの段階と進み具合 (%) を標準エラー出力に表示します\n"
    "      --help           この説明を表示します\n"
    "      --version        バージョンを表示します\n"
    "      --               オプションの終わり。後の引数は \"-\" で始まってもファイル名です\n"
    "オプションの順序は自由です。-k2、-k 2、--key=2、--key 2 は同じ意味です。\n"
    "\n"
    "終了コード: 0 並べ替えた、1 チェックで中止した (並べ替えていない)、\n"
    "            2 抽出パターンファイルがない・読めない、並べ替えに失敗した、引数の誤り\n";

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
// pass of a phase of several) as the window's progress window names it.
EngineHooks progress_hooks(std::ostream& err) {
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

// What both forms share: the window's checks and messages on `fields`.
SortPlan checked_plan(Fields& fields, MessageWriter& messages) {
    SortPlan plan = plan_sort(fields);
    for (const std::u16string& message : plan.messages) messages.show(message);
    return plan;
}

// What both forms share: the job, its failure shown as the window shows it. A copy of standard
// input at `standard_input` is named as what it stands for.
int run_job(SortRequest request, const ConsoleConfig& config, const ConsoleStreams& streams,
            MessageWriter& messages, const std::filesystem::path& standard_input = {}) {
    request.threads = static_cast<unsigned>(config.threads);
    request.memory = config.memory;
    request.scratch_folder = text::from_utf8(config.temp_dir);
    EngineHooks hooks = config.progress ? progress_hooks(streams.err) : EngineHooks{};
    hooks.yield = [&streams] {
        if (stop_requested(streams)) throw Stopped{};
    };
    try {
        run_sort(request, hooks);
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

    const SortPlan plan = checked_plan(fields, messages);
    if (!plan.request) return exit_refused;
    return run_job(*plan.request, config, streams, messages);
}

// The settings as the window would save them, with the file names made full paths: a pattern is
// loaded later, from wherever the window or a script runs.
void save_options_pattern(const std::string& pattern_file, Fields fields) {
    for (std::u16string* name : {&fields.input_file, &fields.output_file})
        *name = text::path_text(std::filesystem::absolute(text::file_path(*name)));
    write_pattern_file(text::file_path(text::from_utf8(pattern_file)), fields);
}

int sort_options(const ConsoleConfig& config, const ConsoleStreams& streams) {
    const SortOptions& options = config.sort;
    MessageWriter messages(streams.err);
    Fields fields = options_fields(options);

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
        fields.input_file = text::path_text(input_copy->path());
    }
    const std::filesystem::path sorted =
        scratch_folder ? scratch_folder->path() / "output" : std::filesystem::path();
    if (options.output.empty()) fields.output_file = text::path_text(sorted);

    SortPlan plan = checked_plan(fields, messages);
    if (!plan.request) return exit_refused;
    // Scripts sort in place without the window's extra copy in the current folder.
    plan.request->scratch_copy = false;

    if (!options.save_pattern.empty()) {
        try {
            save_options_pattern(options.save_pattern, fields);
        } catch (const PatternError& failure) {
            messages.show(pattern_failure_message(failure));
            return exit_failed;
        }
    }

    const int status = run_job(*plan.request, config, streams, messages,
                               input_copy ? input_copy->path() : std::filesystem::path());
    if (status != exit_sorted || !options.output.empty()) return status;
    return send_to_standard_output(sorted, streams, messages) ? exit_sorted : exit_failed;
}

}  // namespace

int run_console(std::span<const std::string> arguments, const ConsoleStreams& streams) {
    const ParsedArguments parsed = parse_console_arguments(arguments);
    if (!parsed.error.empty()) return usage_error(streams.err, parsed);
    const ConsoleConfig& config = parsed.config;
    try {
        switch (config.form) {
        case ConsoleForm::help: return print(streams.out, streams.err, usage_text);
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
