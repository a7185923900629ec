// Reading dravik-cli's arguments: every spelling of an option comes to the same setting, and
// every mistake stops the reading with a message that names the option, in Japanese like every
// other message of the program.

#include <dravik/cli/options.hpp>

#include "option_table.hpp"

#include <dravik/engine/sort.hpp>
#include <dravik/engine/text.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {
namespace {

using detail::OptionForm;
using detail::OptionId;
using detail::option_table;

// The names of the encodings, compared in lower case: the option's own and those people type.
struct EncodingName {
    // Has to be in lower case: the typed value is lowered before the comparison, so a capital here
    // would never match.
    std::string_view name;
    Encoding encoding;
};
// Several spellings lead to one encoding: CP932 is lowered to cp932 and gives the same setting as
// sjis.
constexpr std::array<EncodingName, 5> encoding_names{{
    {"sjis", Encoding::shift_jis},
    {"shift_jis", Encoding::shift_jis},
    {"cp932", Encoding::shift_jis},
    {"utf-8", Encoding::utf8},
    {"utf8", Encoding::utf8},
}};

// finish_options refuses more keys than this, and options_settings relies on that when it copies
// them. The message there says 3 in words, so it has to change along with key_rows.
constexpr std::size_t max_keys = key_rows;
// Less leaves too little for the buffers of a sort through scratch files.
constexpr std::uint64_t least_memory = std::uint64_t{1} << 20;
// The upper bound for field numbers, byte positions, lengths and thread counts, all read by
// whole_number.
constexpr std::int32_t largest_number = std::numeric_limits<std::int32_t>::max();

// Matches the whole name, so --enc does not find --encoding. The test of the kind matters for an
// argument such as --=x, whose name is empty: the rows of the operand and of "--" have an empty
// long name as well.
const OptionForm* find_long(std::string_view name) {
    for (const OptionForm& option : option_table)
        if (option.kind == detail::ArgumentKind::option && option.long_name == name) return &option;
    return nullptr;
}

// Letters match in their exact case, so -K finds nothing. Rows without a letter hold '\0', which
// is kept from counting as a match.
const OptionForm* find_short(char name) {
    for (const OptionForm& option : option_table)
        if (option.kind == detail::ArgumentKind::option && option.short_name != '\0' &&
            option.short_name == name)
            return &option;
    return nullptr;
}

// Changes A-Z alone, whatever the locale. The bytes of a multibyte UTF-8 character lie outside
// that range and pass through unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// A whole number of plain digits from `low` up to the largest int32.
std::optional<std::int32_t> whole_number(std::string_view digits, std::int32_t low) {
    // The largest int32, 2147483647, has ten digits. Stopping at ten also keeps the 64-bit sum
    // below from overflowing. Leading zeros count towards the ten.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Ten digits can still be too many: 9999999999 fits in the int64 and is refused here.
    if (value < low || value > largest_number) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// A size in bytes: plain digits, optionally followed by K, M or G (either case) for KiB, MiB
// or GiB; nothing when it is not one or does not fit in 64 bits.
std::optional<std::uint64_t> size_value(std::string_view text) {
    std::uint64_t unit = 1;
    if (!text.empty()) {
        const std::string_view suffixes = "KMG";
        const char last = text.back() >= 'a' && text.back() <= 'z' ? static_cast<char>(text.back() - 'a' + 'A')
                                                                    : text.back();
        if (const std::size_t k = suffixes.find(last); k != std::string_view::npos) {
            // K, M and G stand at 0, 1 and 2, so the shifts are 10, 20 and 30: 4m finds k = 1 and
            // gets a unit of 1048576.
            unit = std::uint64_t{1} << (10 * (k + 1));
            text.remove_suffix(1);
        }
    }
    // A bare M is empty once its suffix is gone and ends here. Twenty digits are as many as the
    // largest 64-bit number has.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, because unsigned arithmetic would wrap silently and
        // turn a huge size into a small one.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The product can overflow even when the digits fit: 17179869183G passes, while 17179869184G
    // would be exactly 2 to the 64th.
    if (value > std::numeric_limits<std::uint64_t>::max() / unit) return std::nullopt;
    return value * unit;
}

std::string range_text(std::int32_t low) {
    return std::to_string(low) + " から " + std::to_string(largest_number) + " までの整数";
}

std::string option_problem(std::string_view shown, std::string_view what) {
    return "オプション '" + std::string(shown) + "': " + std::string(what);
}

// A -k value as the user wrote it, read once the file type is known.
struct KeyText {
    std::string shown;  // the option's spelling
    std::string value;
};

// Quotes the key itself, since -k may be given several times and the option's name alone would not
// tell which one is wrong.
std::string key_problem(const KeyText& key, std::string_view what) {
    return option_problem(key.shown, "キー '" + key.value + "': " + std::string(what));
}

// Empty text has to be tested apart, as all_of is true for it.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads one key; an empty error when it is right. With `header`, a "CSV" field that is no
// number is the field's name in the header line, given in `name`.
std::string read_key(const KeyText& key, bool text_type, bool header, KeyPart& out, std::string& name) {
    const std::string_view value = key.value;
    const std::size_t colon = value.find(':');
    // Without a colon, `colon` is npos and substr takes the whole value. With 3:rn the body is 3
    // and the flags are rn.
    const std::string_view body = value.substr(0, colon);
    if (text_type) {
        const std::size_t comma = body.find(',');
        if (comma == std::string_view::npos)
            return key_problem(key, "TEXT のキーは 位置,長さ[:フラグ] (バイト単位) です。");
        const auto start = whole_number(body.substr(0, comma), 1);
        if (!start) return key_problem(key, "位置は " + range_text(1) + "で指定してください。");
        const auto length = whole_number(body.substr(comma + 1), 0);
        if (!length) return key_problem(key, "長さは " + range_text(0) + "で指定してください。");
        out.position = *start;
        out.length = *length;
    } else {
        // Tested before names are considered, so 2,5 is refused here with or without --header.
        if (body.find(',') != std::string_view::npos)
            return key_problem(key, "CSV のキーは 項目[:フラグ] です。");
        // Digits alone are a field number even with --header, so 2024 means field 2024 and not a
        // field of that name. An empty body goes on to whole_number, which refuses it.
        if (header && !body.empty() && !all_digits(body)) {
            name = body;
            // A position that is not 0, so that the key counts as used until its name is read.
            out.position = 1;
        } else if (const auto field = whole_number(body, 1)) {
            out.position = *field;
        } else {
            // The hint about --header is added just when the body could have been meant as a name.
            // For 0 or an empty field it would mislead.
            return key_problem(key, "項目は " + range_text(1) + "で指定してください" +
                                        (all_digits(body) || body.empty()
                                             ? "。"
                                             : " (表題行の項目名で指定するには --header が必要です)。"));
        }
    }
    if (colon == std::string_view::npos) return {};

    const std::string_view flags = value.substr(colon + 1);
    if (flags.empty()) return key_problem(key, "':' の後にフラグがありません (r n d v k w h f)。");
    // The letters of the key's type, and the type each gives.
    struct TypeFlag {
        char letter;
        KeyType type;
    };
    static constexpr TypeFlag type_flags[] = {
        {'n', KeyType::number}, {'d', KeyType::date}, {'v', KeyType::natural}, {'k', KeyType::kana}};
    // Keeps the letter and not just the type, so that a repeated nn passes while nd is refused
    // with both letters in the message.
    std::optional<char> type_letter;
    for (const char flag : flags) {
        const auto typed = std::find_if(std::begin(type_flags), std::end(type_flags),
                                        [flag](const TypeFlag& t) { return t.letter == flag; });
        if (typed != std::end(type_flags)) {
            if (type_letter && *type_letter != flag)
                return key_problem(key, std::string("'") + *type_letter + "' と '" + flag +
                                            "' は同時に指定できません (n d v k はどれか 1 つだけです)。");
            type_letter = flag;
            out.type = typed->type;
            continue;
        }
        // These flags combine and may repeat. The folds gather as bits: wf sets both fold_width
        // and fold_case.
        switch (flag) {
        case 'r': out.descending = true; break;
        case 'w': out.folds |= fold_width; break;
        case 'h': out.folds |= fold_kana; break;
        case 'f': out.folds |= fold_case; break;
        default:
            return key_problem(key, std::string("'") + flag +
                                        "' というフラグはありません (フラグ: r n d v k w h f)。");
        }
    }
    // Waits until all flags are read, because they come in any order: wn and nw are both refused
    // here.
    if ((out.type == KeyType::number || out.type == KeyType::date) && out.folds != 0)
        return key_problem(key, "w h f は文字・自然順・五十音のキーだけに指定でき、'n' や 'd' とは"
                                "組み合わせられません。");
    return {};
}

bool ends_with_txt(std::string_view name) {
    // The length is tested first: for a shorter name size() - 4 would wrap round and substr would
    // throw.
    return name.size() >= 4 && lower(name.substr(name.size() - 4)) == ".txt";
}

// The reading itself: the options in order, then the checks that need all of them.
class ArgumentReader {
public:
    // Goes through the arguments until one fails; finish() runs only when none did. The result is
    // moved out at the end, so a reader serves for a single call.
    ParsedArguments read(std::span<const std::string> arguments) {
        for (std::size_t i = 0; i < arguments.size() && result_.error.empty(); ++i) {
            const std::string& argument = arguments[i];
            // A lone "-" counts as a file name, as does everything after "--".
            if (options_ended_ || argument.empty() || argument[0] != '-' || argument == "-") {
                positionals_.push_back(argument);
            } else if (argument == "--") {
                options_ended_ = true;
            } else {
                // When the value was the next argument, the index returned is that of the value,
                // and the loop's ++i then steps past it.
                i = read_option(arguments, i);
            }
        }
        if (result_.error.empty()) finish();
        return std::move(result_);
    }

private:
    // Reads the option at `at` and its value; returns the index of the last argument used.
    std::size_t read_option(std::span<const std::string> arguments, std::size_t at) {
        const std::string& argument = arguments[at];
        const OptionForm* option = nullptr;
        std::string shown;
        std::optional<std::string> value;
        if (argument.starts_with("--")) {
            // The first '=' ends the name, so --output=a=b.csv names the file a=b.csv.
            const std::size_t equals = argument.find('=');
            shown = argument.substr(0, equals);
            option = find_long(std::string_view(shown).substr(2));
            if (equals != std::string::npos) value = argument.substr(equals + 1);
        } else {
            shown = argument.substr(0, 2);
            option = find_short(argument[1]);
            // What follows the letter is its value: -k1:n gives 1:n. Short options therefore
            // cannot be joined: -su is -s with the value u, which is refused below.
            if (argument.size() > 2) value = argument.substr(2);
        }
        if (option == nullptr) {
            result_.error = "'" + shown + "' というオプションはありません。";
            return at;
        }
        // An attached value counts even when it is empty, so --output= does not take the next
        // argument and is refused in apply.
        if (option->takes_value() && !value) {
            if (at + 1 == arguments.size()) {
                result_.error = "オプション '" + shown + "' には値が必要です。";
                return at;
            }
            // Taken whatever it looks like: -o -s names an output file called -s.
            value = arguments[++at];
        } else if (!option->takes_value() && value) {
            result_.error = "オプション '" + shown + "' には値を付けられません。";
            return at;
        }
        if (option->selects_options_form) settings_given_ = true;
        apply(*option, shown, value.value_or(std::string()));
        return at;
    }

    // Stores one option. A repeated option overwrites its earlier value, so -t csv -t text means
    // text, while keys add up in the order given. A call of refuse() sets the error that ends the
    // loop in read().
    void apply(const OptionForm& option, const std::string& shown, const std::string& value) {
        ConsoleConfig& config = result_.config;
        SortOptions& sort = config.sort;
        const auto refuse = [&](std::string_view what) { result_.error = option_problem(shown, what); };
        switch (option.id) {
        case OptionId::key:
            // Kept as text, because an option that changes its meaning may still follow, as in -k
            // 1,5 -t text or -k 金額 --header.
            keys_.push_back({shown, value});
            break;
        case OptionId::type:
            if (lower(value) == "csv") type_ = FileType::csv;
            else if (lower(value) == "text") type_ = FileType::text;
            else refuse("'" + value + "' は csv でも text でもありません。");
            break;
        case OptionId::output:
            if (value.empty()) refuse("ファイル名が空です。");
            sort.output = value;
            break;
        case OptionId::header: sort.header = true; break;
        case OptionId::stable: sort.stable = true; break;
        case OptionId::unique: sort.unique = true; break;
        case OptionId::check: config.check = true; break;
        case OptionId::encoding: {
            const auto known = std::find_if(encoding_names.begin(), encoding_names.end(),
                                            [&](const EncodingName& e) { return e.name == lower(value); });
            if (known != encoding_names.end()) sort.encoding = known->encoding;
            else refuse("'" + value + "' は sjis (shift_jis, cp932) でも utf-8 (utf8) でもありません。");
            break;
        }
        case OptionId::save_pattern:
            if (value.empty()) refuse("ファイル名が空です。");
            sort.save_pattern = value;
            break;
        case OptionId::threads:
            if (const auto threads = whole_number(value, 1)) config.threads = *threads;
            else refuse("'" + value + "' は " + range_text(1) + "ではありません。");
            break;
        case OptionId::memory:
            // The empty case comes first, so the branches after it may read *bytes.
            if (const auto bytes = size_value(value); !bytes)
                refuse("'" + value + "' はサイズ (整数、または K, M, G を付けた整数) ではありません。");
            else if (*bytes < least_memory)
                refuse("'" + value + "' は小さすぎます。1M 以上を指定してください。");
            else
                config.memory = *bytes;
            break;
        case OptionId::temp_dir:
            if (value.empty()) refuse("フォルダ名が空です。");
            config.temp_dir = value;
            break;
        case OptionId::progress: config.progress = true; break;
        // Only noted here: the reading goes on, so --help followed by an unknown option still ends
        // in that error.
        case OptionId::help: help_ = true; break;
        case OptionId::version: version_ = true; break;
        case OptionId::input:
        case OptionId::end: break;  // no options: found as positions, never by name
        }
    }

    void finish() {
        ConsoleConfig& config = result_.config;
        SortOptions& sort = config.sort;
        std::string& error = result_.error;
        // Help goes before version, and both before the checks on keys and files, so --help works
        // without -k or a file name.
        if (help_) {
            config.form = ConsoleForm::help;
        } else if (version_) {
            config.form = ConsoleForm::version;
        } else if (!settings_given_) {
            // No sort setting was given, so the one file name is a pattern file. Options such as
            // --threads or --check do not change that.
            config.form = ConsoleForm::pattern;
            if (!sort.save_pattern.empty())
                error = "オプション '--save-pattern' は並べ替えのオプション (-k ...) と一緒にだけ"
                        "指定できます。";
            else if (positionals_.empty()) error = "抽出パターンファイルが指定されていません。";
            else if (positionals_.size() > 1) error = "抽出パターンファイルは 1 つだけ指定してください。";
            else config.pattern_file = positionals_.front();
        } else {
            config.form = ConsoleForm::options;
            finish_options(sort, error);
        }
        // Nothing but the usage error is to act on.
        if (!error.empty()) config = ConsoleConfig{};
    }

    // The order of the steps counts: the input's name has to be known before the type can be
    // guessed from it, and the type before a key can be read.
    void finish_options(SortOptions& sort, std::string& error) {
        if (positionals_.size() > 1) {
            error = "読込みファイルは 1 つだけ指定してください。";
            return;
        }
        // A "-" leaves the input empty, just as no file name does, so standard input has one form
        // in the settings.
        if (!positionals_.empty() && positionals_.front() != "-") sort.input = positionals_.front();
        if (keys_.empty()) {
            error = "並べ替えのオプション (-k, -t, -o, --header, --encoding, -s, -u) には、オプション "
                    "'-k' が必要です。";
            return;
        }
        if (keys_.size() > max_keys) {
            error = "オプション '-k': キーは 3 つまでです。";
            return;
        }
        // An explicit -t wins over the name. Standard input has an empty name here and so becomes
        // CSV.
        sort.type = type_.value_or(ends_with_txt(sort.input) ? FileType::text : FileType::csv);
        for (const KeyText& key : keys_) {
            KeyPart option;
            std::string name;
            error = read_key(key, sort.type == FileType::text, sort.header, option, name);
            if (!error.empty()) {
                // Set only when the type came from the file's name. It lies outside `config`, so
                // it outlives the reset at the end of finish().
                if (!type_ && sort.type == FileType::text) result_.text_by_name_input = sort.input;
                return;
            }
            // The two lists grow together: key_names[i] belongs to keys[i] and is empty when that
            // key was given by number.
            sort.keys.push_back(option);
            sort.key_names.push_back(std::move(name));
        }
        if (result_.config.check && (!sort.output.empty() || !sort.save_pattern.empty()))
            error = "オプション '--check' は何も書き出さないので、-o や --save-pattern とは一緒に"
                    "指定できません。";
        else if (!sort.save_pattern.empty() && (sort.input.empty() || sort.output.empty()))
            error = "オプション '--save-pattern' には読込みファイルと -o が必要です (抽出パターンに"
                    "両方の名前を保存します)。";
    }

    ParsedArguments result_;
    std::vector<std::string> positionals_;
    std::vector<KeyText> keys_;
    // Empty until -t is given, which is how finish_options tells a chosen type from a guessed one.
    std::optional<FileType> type_;
    bool options_ended_ = false;
    bool settings_given_ = false;
    bool help_ = false;
    bool version_ = false;
};

}  // namespace

// Each call gets a reader of its own, since the flags and lists it gathers are not reset.
ParsedArguments parse_console_arguments(std::span<const std::string> arguments) {
    return ArgumentReader().read(arguments);
}

// Expects no more than max_keys keys, as the argument reader ensures. Positions are copied as they
// stand, so a key given by name still has the placeholder 1 unless its field number was put in
// before.
SortSettings options_settings(const SortOptions& options) {
    SortSettings settings;
    settings.type = options.type;
    settings.input_file = text::from_utf8(options.input);
    settings.output_file = text::from_utf8(options.output);
    // Records count from 1: with a header line the sort begins at record 2 and leaves the first on
    // top.
    settings.first_record = options.header ? 2 : 1;
    // Rows without a key stay unused, as the window leaves them.
    std::copy(options.keys.begin(), options.keys.end(), settings.keys.begin());
    settings.encoding = options.encoding;
    settings.stable = options.stable;
    settings.unique = options.unique;
    return settings;
}

}  // namespace dravik
