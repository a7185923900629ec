// Reading and writing pattern files.

#include <dravik/engine/text.hpp>

#include <dravik/engine/codepage.hpp>
#include <dravik/engine/files.hpp>
#include <dravik/engine/sort.hpp>
#include <dravik/pattern/entry_points.hpp>
#include <dravik/pattern/pattern_file.hpp>
#include <dravik/window/messages.hpp>
#include <dravik/window/numbers.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <optional>
#include <vector>
#include <string>

namespace dravik {

namespace {

constexpr std::u16string_view line_end = u"\r\n";
constexpr std::u16string_view end_marker = u"[WRITEPATTERN]";

constexpr std::u16string_view key_readfile = u"READFILE";
constexpr std::u16string_view key_type = u"READFILETYPE";
constexpr std::u16string_view key_record_length = u"RECORDLENGTH";
constexpr std::u16string_view key_hyoudai = u"HYOUDAI";
constexpr std::array<std::u16string_view, key_rows> key_items{u"ITEM000", u"ITEM001", u"ITEM002"};
constexpr std::u16string_view key_writefile = u"WRITEFILE";
// Settings added to the nine lines, each written only when it differs from its default, so that
// a pattern with default settings is the same file as ever; no key begins with an older one.
constexpr std::array<std::u16string_view, key_rows> key_types{u"KEYTYPE000", u"KEYTYPE001",
                                                              u"KEYTYPE002"};
constexpr std::array<std::u16string_view, key_rows> key_folds{u"KEYFOLD000", u"KEYFOLD001",
                                                              u"KEYFOLD002"};
constexpr std::u16string_view key_encoding = u"ENCODING";
constexpr std::u16string_view key_stable = u"STABLE";
constexpr std::u16string_view key_unique = u"UNIQUE";

// The values stored are the lists' indexes and the folding boxes' sum, as the fields hold them;
// a value beyond what a list offers is not taken.
template <class List>
constexpr std::int16_t last_index(const List& list) {
    return static_cast<std::int16_t>(list.size() - 1);
}
// Files in use store these sums; the engine's folds must keep their values.
static_assert(fold_width == 1 && fold_kana == 2 && fold_case == 4);

// The width of the position and length columns of a row value.
constexpr std::size_t number_width = 6;

// The value behind "KEY=" when `line` begins with it (letter case ignored in the comparison).
std::optional<std::u16string_view> value_of(std::u16string_view line, std::u16string_view key) {
    if (line.size() <= key.size() || line[key.size()] != u'=') return std::nullopt;
    if (text::ascii_upper(line.substr(0, key.size())) != text::ascii_upper(key)) return std::nullopt;
    return line.substr(key.size() + 1);
}

std::u16string decimal(long long number) {
    const std::string digits = std::to_string(number);
    return {digits.begin(), digits.end()};
}

// The last `count` characters of `text`, or all of it when it is shorter.
std::u16string last_characters(std::u16string_view text, std::size_t count) {
    return std::u16string(text.substr(text.size() - std::min(count, text.size())));
}

// The last `width` characters of `text` behind `width` spaces.
std::u16string right_aligned(std::u16string_view text, std::size_t width) {
    return last_characters(std::u16string(width, u' ') + std::u16string(text), width);
}

std::u16string row_value(const Fields& fields, std::size_t row) {
    return right_aligned(fields.key_start[row], number_width) + u',' +
           right_aligned(fields.key_length[row], number_width) + u',' +
           last_characters(decimal(fields.key_order[row] + 100LL), 2) + u',';
}

// One line of the file and the field it carries, named as the window labels it; the field's
// text when it is a file name.
struct PatternLine {
    std::u16string text;
    std::u16string_view field;
    std::u16string_view file_name = {};
};

std::vector<PatternLine> pattern_lines(const Fields& fields) {
    const auto line = [](std::u16string_view key, std::u16string_view value) {
        return std::u16string(key) + u'=' + std::u16string(value);
    };
    std::vector<PatternLine> lines{
        {line(key_readfile, fields.input_file), u"読込みファイル", fields.input_file},
        {line(key_type, decimal(fields.type_index)), u"ファイルの種類"},
        {line(key_record_length, fields.record_length), u"レコード長"},
        {line(key_hyoudai, decimal(fields.header)), u"表題行有り"},
        {line(key_items[0], row_value(fields, 0)), u"ソートキー@1"},
        {line(key_items[1], row_value(fields, 1)), u"ソートキー@2"},
        {line(key_items[2], row_value(fields, 2)), u"ソートキー@3"},
        {line(key_writefile, fields.output_file), u"書出しファイル", fields.output_file},
    };
    const Fields defaults;
    for (std::size_t row = 0; row < key_rows; ++row)
        if (fields.key_type[row] != defaults.key_type[row])
            lines.push_back({line(key_types[row], decimal(fields.key_type[row])), {}});
    for (std::size_t row = 0; row < key_rows; ++row)
        if (fields.key_fold[row] != defaults.key_fold[row])
            lines.push_back({line(key_folds[row], decimal(fields.key_fold[row])), {}});
    if (fields.encoding != defaults.encoding)
        lines.push_back({line(key_encoding, decimal(fields.encoding)), {}});
    if (fields.stable != defaults.stable) lines.push_back({line(key_stable, decimal(fields.stable)), {}});
    if (fields.unique != defaults.unique) lines.push_back({line(key_unique, decimal(fields.unique)), {}});
    lines.push_back({std::u16string(end_marker), u"終了行"});
    return lines;
}

// A load starts every added setting from its default, so that a line missing means the
// default and one file always sorts the same way.
void reset_added_settings(Fields& fields) {
    const Fields defaults;
    fields.key_type = defaults.key_type;
    fields.key_fold = defaults.key_fold;
    fields.encoding = defaults.encoding;
    fields.stable = defaults.stable;
    fields.unique = defaults.unique;
}

// Characters `first`.. of `value`, at most `count`; columns beyond its end are empty.
std::u16string_view columns(std::u16string_view value, std::size_t first, std::size_t count) {
    return first < value.size() ? value.substr(first, count) : std::u16string_view{};
}

// A position or length box takes the number of its columns in plain decimal form; a number of 0
// empties it. A number the box cannot show (an overflow) leaves it as it was.
void set_number_box(std::u16string_view number_columns, std::u16string& box) {
    const double number = read_number(number_columns);
    if (!std::isfinite(number)) return;
    const std::u16string shown = format_number(number);
    box = read_number(shown) == 0 ? std::u16string() : shown;
}

// A list index or check box value taken from `value` when the control offers it.
void set_choice(std::u16string_view value, long long low, long long high, std::int16_t& choice) {
    if (const auto number = to_integer(read_number(value), low, high))
        choice = static_cast<std::int16_t>(*number);
}

// Applies lines to the fields until the end marker; a line carries at most one key.
class PatternApplier {
public:
    explicit PatternApplier(Fields& fields) : fields_(fields) { reset_added_settings(fields_); }

    bool done() const { return marker_seen_; }
    // Whether a line so far set a setting or was the end marker.
    bool pattern_line_seen() const { return pattern_line_seen_; }

    void apply(std::u16string_view line) {
        if (marker_seen_) return;
        const bool carried_a_key = apply_keys(line);
        marker_seen_ = line.starts_with(end_marker);
        pattern_line_seen_ = pattern_line_seen_ || carried_a_key || marker_seen_;
    }

private:
    // Applies the key `line` carries; false when it carries none.
    bool apply_keys(std::u16string_view line) {
        if (const auto value = value_of(line, key_readfile)) {
            fields_.input_file = *value;
        } else if (const auto type = value_of(line, key_type)) {
            set_choice(*type, -1, last_index(type_list), fields_.type_index);
        } else if (const auto length = value_of(line, key_record_length)) {
            fields_.record_length = *length;
        } else if (const auto hyoudai = value_of(line, key_hyoudai)) {
            set_choice(*hyoudai, 0, 2, fields_.header);
        } else if (const auto writefile = value_of(line, key_writefile)) {
            fields_.output_file = *writefile;
        } else if (const auto encoding = value_of(line, key_encoding)) {
            set_choice(*encoding, 0, last_index(encoding_list), fields_.encoding);
        } else if (const auto stable = value_of(line, key_stable)) {
            set_choice(*stable, 0, 1, fields_.stable);
        } else if (const auto unique = value_of(line, key_unique)) {
            set_choice(*unique, 0, 1, fields_.unique);
        } else {
            for (std::size_t row = 0; row < key_rows; ++row) {
                if (const auto item = value_of(line, key_items[row])) {
                    apply_row(*item, row);
                } else if (const auto type_value = value_of(line, key_types[row])) {
                    set_choice(*type_value, 0, last_index(key_type_list), fields_.key_type[row]);
                } else if (const auto folds = value_of(line, key_folds[row])) {
                    set_choice(*folds, 0, all_folds, fields_.key_fold[row]);
                } else {
                    continue;
                }
                return true;
            }
            return false;
        }
        return true;
    }

    void apply_row(std::u16string_view value, std::size_t row) {
        if (value.empty()) return;
        set_number_box(columns(value, 0, number_width), fields_.key_start[row]);
        set_number_box(columns(value, number_width + 1, number_width), fields_.key_length[row]);
        set_choice(columns(value, 2 * number_width + 2, 2), -1, last_index(order_list), fields_.key_order[row]);
    }

    Fields& fields_;
    bool marker_seen_ = false;
    bool pattern_line_seen_ = false;
};

// Cuts text into lines that end at CR LF, a lone CR or a lone LF, fed in pieces of any size; a
// last line without a line end counts too.
template <typename Char>
class LineSplitter {
public:
    using View = std::basic_string_view<Char>;

    template <typename OnLine>
    void feed(View piece, OnLine&& on_line) {
        for (const Char c : piece) {
            if (after_cr_ && c == Char('\n')) {
                after_cr_ = false;
                continue;
            }
            after_cr_ = c == Char('\r');
            if (after_cr_ || c == Char('\n')) {
                on_line(View(line_));
                line_.clear();
            } else {
                line_ += c;
            }
        }
    }

    template <typename OnLine>
    void finish(OnLine&& on_line) {
        if (!line_.empty()) on_line(View(line_));
        line_.clear();
    }

private:
    std::basic_string<Char> line_;
    bool after_cr_ = false;
};

// The cause of a failed stream operation: the system's code, which the stream leaves in errno.
std::error_code stream_error() { return {errno, std::generic_category()}; }

}  // namespace

std::u16string fnc_read(std::u16string_view p_str, std::u16string_view p_param,
                        std::u16string_view p_atai) {
    return std::u16string(value_of(p_str, p_param).value_or(p_atai));
}

std::u16string pattern_text(const Fields& fields) {
    std::u16string text;
    for (const PatternLine& line : pattern_lines(fields)) text += line.text + std::u16string(line_end);
    return text;
}

void apply_pattern_text(std::u16string_view text, Fields& fields) {
    PatternApplier applier(fields);
    LineSplitter<char16_t> splitter;
    const auto apply = [&](std::u16string_view line) { applier.apply(line); };
    splitter.feed(text, apply);
    splitter.finish(apply);
}

void prc_readpattern(const std::filesystem::path& path, Fields& fields) {
    // The window loads whatever the file holds; only the console tells other files apart.
    static_cast<void>(read_pattern_file(path, fields));
}

bool read_pattern_file(const std::filesystem::path& path, Fields& fields) {
    // A pipe would block the opening, a device might never end: neither is a pattern file. A
    // folder is left to the opening, which says what it is.
    std::error_code status_error;
    const auto status = std::filesystem::status(path, status_error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status))
        throw PatternError(PatternOperation::read, path, FileCause::not_a_file);
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PatternError(PatternOperation::read, path, stream_error());

    // Lines go to a copy, so a file that fails half way changes nothing. The bytes are cut into
    // lines before decoding: CR and LF never occur inside a double-byte character.
    Fields loaded = fields;
    PatternApplier applier(loaded);
    LineSplitter<char> splitter;
    std::u16string decoded;
    const auto apply = [&](std::string_view line) {
        decoded.clear();
        cp932().decode(line, decoded);
        applier.apply(decoded);
    };
    std::array<char, 64 * 1024> buffer{};
    while (!applier.done() && in) {
        errno = 0;
        in.read(buffer.data(), buffer.size());
        splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())), apply);
    }
    if (in.bad()) throw PatternError(PatternOperation::read, path, stream_error());
    splitter.finish(apply);
    fields = std::move(loaded);
    return applier.pattern_line_seen();
}

void write_pattern_file(const std::filesystem::path& path, const Fields& fields) {
    std::string bytes;
    for (const PatternLine& line : pattern_lines(fields)) {
        if (!cp932().encode(line.text + std::u16string(line_end), bytes)) {
            throw PatternError(PatternOperation::save, path, {},
                               {std::u16string(line.field), std::u16string(line.file_name)});
        }
    }
    try {
        replace_file(path, bytes);
    } catch (const SortError& error) {
        throw PatternError(PatternOperation::save, path, error.code());
    }
}

}  // namespace dravik
