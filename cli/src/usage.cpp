// The usage text and the manual page: their prose around the table of options, and the table's
// entries laid out for each.

#include <dravik/cli/usage.hpp>

#include "option_table.hpp"

#include <cstdint>
#include <string_view>

namespace dravik {
namespace {

using detail::ArgumentKind;
using detail::OptionForm;
using detail::option_table;

// The column where an option's description starts in the usage text.
constexpr std::size_t description_column = 23;

// Columns that UTF-8 text takes on a terminal: CJK characters and full-width forms two.
std::size_t display_width(std::string_view text) {
    // Walks the text one code point at a time and trusts the lead byte alone for the sequence
    // length, so the text has to be valid UTF-8. An empty text gives 0.
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. The bytes E3 82 AD (キ) start as 3, become 0xC2 and end as 0x30AD.
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        // The second condition stops at the end of the text, so a sequence cut short is not read
        // past its last byte.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // These forms lie above 0x2E80 but take one column, so they have to be excepted from the
        // test below.
        const bool half_width_katakana = code >= 0xFF61 && code <= 0xFF9F;
        // One threshold stands in for a full width table: a code point from 0x2E80 up counts two
        // columns, a lower one counts one. So キー is 4 columns, though it is 6 bytes long.
        width += code >= 0x2E80 && !half_width_katakana ? 2 : 1;
        i += length;
    }
    return width;
}

// "  -k, --key KEY", "      --header", "  INPUT", "      --".
std::string usage_names(const OptionForm& option, bool japanese) {
    // Only the placeholder depends on the language; the spellings of the options are the same in
    // both lists.
    const std::string_view value = japanese ? option.value_ja : option.value;
    switch (option.kind) {
    case ArgumentKind::operand: return "  " + std::string(value);
    case ArgumentKind::options_end: return "      --";
    case ArgumentKind::option: break;
    }
    // Both branches are six columns wide ("  -k, " or six spaces), so the long names stand under
    // each other whether or not there is a short one.
    std::string names = option.short_name != '\0' ? std::string("  -") + option.short_name + ", " : "      ";
    names += "--" + std::string(option.long_name);
    // An empty placeholder adds nothing, not even the space, which would otherwise count towards
    // the width of the names.
    if (!value.empty()) names += " " + std::string(value);
    return names;
}

// The options' lines: the names, then the description from its column, on the names' line
// when they leave room.
std::string usage_options(bool japanese) {
    std::string lines;
    const std::string indent(description_column, ' ');
    for (const OptionForm& option : option_table) {
        const std::string names = usage_names(option, japanese);
        // Columns, not bytes: a Japanese placeholder has more bytes than columns, and padding by
        // size() would put its description too far left.
        const std::size_t width = display_width(names);
        lines += names;
        // "  -k, --key KEY" is 15 columns wide and gets 8 spaces to reach 23. Names of exactly 23
        // columns get one space, so that their description starts one column late but stays apart
        // from them; longer names push it to a line of its own.
        if (width < description_column) lines += std::string(description_column - width, ' ');
        else if (width == description_column) lines += ' ';
        else lines += "\n" + indent;
        const std::string_view text = japanese ? option.usage_ja : option.usage;
        // Splits the description at its line breaks. At the last piece `end` is npos, and substr
        // cuts the oversized count down to what is left. The loop stops before adding the indent,
        // so the next option's names start at the left edge. A description that ended in a line
        // break would add a line of spaces only.
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find('\n', start);
            lines += text.substr(start, end - start);
            lines += '\n';
            if (end == std::string_view::npos) break;
            lines += indent;
            start = end + 1;
        }
    }
    return lines;
}

// The synopsis is fixed text and does not follow option_table: a new option has to be added here,
// in usage_head_ja and in manual_head by hand. The same goes for the list of options that select
// the second form.
constexpr std::string_view usage_head =
    "Usage: dravik-cli [--check] [--progress] [--threads N] [--memory SIZE] [--temp-dir DIR]\n"
    "                  PATTERN.ptn\n"
    "       dravik-cli -k KEY [-k KEY [-k KEY]] [-t csv|text] [--header] [--encoding sjis|utf-8]\n"
    "                  [-s] [-u] [-o OUTPUT | --check] [--save-pattern FILE] [--progress]\n"
    "                  [--threads N] [--memory SIZE] [--temp-dir DIR] [INPUT]\n"
    "       dravik-cli --help | --version\n"
    "\n"
    "The first form sorts the input file of a pattern file (saved from the dravik window) into\n"
    "its output file. The second takes the settings as options instead; any of -k, -t, -o,\n"
    "--header, --encoding, -s, -u selects it. Both make the same checks and use the same\n"
    "defaults as the window's sort button. Messages go to standard error; nothing else is\n"
    "printed when the sort succeeds.\n"
    "\n";

// The empty line at the end separates the English half from the Japanese one that usage_text puts
// after it. The exit statuses are also listed in usage_tail_ja and manual_tail, and the three have
// to agree.
constexpr std::string_view usage_tail =
    "Options go in any order; -k2, -k 2, --key=2 and --key 2 are the same.\n"
    "\n"
    "Exit status: 0 sorted (with --check: in order), 1 refused by the checks (nothing sorted),\n"
    "             2 pattern file missing or unreadable, sort failed, or wrong arguments,\n"
    "             3 with --check: a record out of order.\n"
    "\n";

// Aligned by hand for a terminal: the Japanese heading takes 8 columns where "Usage: " takes 7, so
// the lines below it are indented one column more than in the English text.
constexpr std::string_view usage_head_ja =
    "使い方: dravik-cli [--check] [--progress] [--threads N] [--memory サイズ]\n"
    "                   [--temp-dir フォルダ] 抽出パターンファイル.ptn\n"
    "        dravik-cli -k キー [-k キー [-k キー]] [-t csv|text] [--header]\n"
    "                   [--encoding sjis|utf-8] [-s] [-u] [-o 書出しファイル | --check]\n"
    "                   [--save-pattern ファイル] [--progress] [--threads N]\n"
    "                   [--memory サイズ] [--temp-dir フォルダ] [読込みファイル]\n"
    "        dravik-cli --help | --version\n"
    "\n"
    "1 つめの形は、抽出パターンファイル (dravik の画面で保管したもの) の読込みファイルを\n"
    "並べ替えて、書出しファイルに書き出します。2 つめの形は、設定をオプションで指定します\n"
    "(-k, -t, -o, --header, --encoding, -s, -u のどれかがあればこの形です)。どちらもチェックと\n"
    "既定値は画面の並べ替えボタンと同じです。メッセージは標準エラー出力に出します。並べ替え\n"
    "が成功したときは、ほかに何も出力しません。\n"
    "\n";

constexpr std::string_view usage_tail_ja =
    "オプションの順序は自由です。-k2、-k 2、--key=2、--key 2 は同じ意味です。\n"
    "\n"
    "終了コード: 0 並べ替えた (--check では、並んでいた)、1 チェックで中止した (並べ替えて\n"
    "            いない)、2 抽出パターンファイルがない・読めない、並べ替えに失敗した、引数の\n"
    "            誤り、3 --check で、順の崩れたレコードがあった\n";

// A name in troff: every "-" escaped, so that it is a hyphen and not a dash.
std::string troff_name(std::string_view name) {
    std::string escaped;
    for (const char c : name) {
        if (c == '-') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The tag line of an option's paragraph: `.BR \-k ", " \-\-key " \fIKEY\fR"` and the like, the
// option's spelling bold, a placeholder italic and choices plain.
std::string manual_tag(const OptionForm& option) {
    // The result is a single line without a line break, because manual_page puts it after .TP,
    // which takes the next input line as the tag.
    if (option.kind == ArgumentKind::operand) return ".I " + std::string(option.value);
    if (option.kind == ArgumentKind::options_end) return ".B \\-\\-";
    const std::string long_name = "\\-\\-" + troff_name(option.long_name);
    const std::string value(option.value);
    // .BR sets its arguments in bold and roman by turns and joins them without spaces, so the
    // spaces have to be inside the quotes. The value comes fourth, in roman; a placeholder needs
    // \fI and \fR around it, since the macro has no third font.
    if (option.short_name != '\0') {
        const std::string names = ".BR \\-" + std::string(1, option.short_name) + " \", \" " + long_name;
        if (value.empty()) return names;
        return names + (option.value_is_choice() ? " \" " + value + "\"" : " \" \\fI" + value + "\\fR\"");
    }
    if (value.empty()) return ".B " + long_name;
    // Without a short name the value is the second argument, so the macro itself gives the font: a
    // placeholder N after threads becomes .BI \-\-threads " N", and choices use .BR to stay roman.
    return (option.value_is_choice() ? ".BR " : ".BI ") + long_name + " \" " + value + "\"";
}

// A raw string, so the backslashes reach troff as written; the text must not contain a closing
// parenthesis followed directly by a double quote, which would end it. A line that starts with a
// dot is a request to troff, not prose. It ends with the OPTIONS heading, under which manual_page
// puts the table's entries.
constexpr std::string_view manual_head = R"(.TH DRAVIK-CLI 1 "" "dravik" "User Commands"
.SH NAME
dravik-cli \- sort the records of a text file by up to three keys, for scripts
.SH SYNOPSIS
.B dravik-cli
.RB [ \-\-check ]
.RB [ \-\-progress ]
.RB [ \-\-threads
.IR N ]
.RB [ \-\-memory
.IR SIZE ]
.RB [ \-\-temp\-dir
.IR DIR ]
.I PATTERN.ptn
.br
.B dravik-cli
.B \-k
.I KEY
.RB [ \-k
.IR KEY " [" \-k
.IR KEY ]]
.RB [ \-t " csv|text]"
.RB [ \-\-header ]
.RB [ \-\-encoding " sjis|utf-8]"
.RB [ \-s ]
.RB [ \-u ]
.RB [ \-o
.IR OUTPUT " |"
.BR \-\-check ]
.RB [ \-\-save\-pattern
.IR FILE ]
.RB [ \-\-progress ]
.RB [ \-\-threads
.IR N ]
.RB [ \-\-memory
.IR SIZE ]
.RB [ \-\-temp\-dir
.IR DIR ]
.RI [ INPUT ]
.br
.B dravik-cli
.BR \-\-help " | " \-\-version
.SH DESCRIPTION
.B dravik-cli
sorts a file of records, one record per line, and writes the records in the new order, each
unchanged and ending in CR LF.
The first form sorts the input file of a pattern file saved from the dravik window into its
output file.
The second form takes the settings as options instead; any of
.BR \-k ", " \-t ", " \-o ", " \-\-header ", " \-\-encoding ", " \-s ", " \-u
selects it, and
.B \-k
is then required.
A single file name without any of these options is always a pattern file; a file without a
pattern line (a line that sets a setting, such as READFILE=, or the end marker
[WRITEPATTERN]) is reported as no pattern file, with the second form to sort it.
Both forms make the same checks and use the same defaults as the window's sort button.
Messages go to standard error, in Japanese like the window's; nothing else is printed when
the sort succeeds.
On Windows, messages to a console are written as Unicode text, whatever the console's code
page; redirected to a file or a pipe, they are code page 932 with CR LF line ends.
.PP
Options go in any order;
.BR \-k2 ", " "\-k 2" ", " \-\-key=2 " and " "\-\-key 2"
are the same, and
.B \-\-
ends the options.
.SH OPTIONS
)";

// Its first heading closes the OPTIONS section. In the examples \- is a character to type and \(en
// the dash of a range: the key 5,2 is position 5 and length 2, thus bytes 5 to 6.
constexpr std::string_view manual_tail = R"(.SH EXIT STATUS
.TP
.B 0
Sorted; with
.BR \-\-check ,
the input is in order.
.TP
.B 1
Refused by the checks; nothing was sorted.
.TP
.B 2
Wrong arguments, a pattern file missing or unreadable, or the sort failed (also when standard
input cannot be saved or standard output cannot be written).
.TP
.B 3
With
.BR \-\-check :
a record is out of order.
.PP
Stopped by SIGINT, SIGTERM or SIGHUP, the program removes every file the sort made and then
ends by that signal.
.SH EXAMPLES
Sort a CSV file by field 4, numbers, descending, into a file:
.PP
.RS
.B dravik-cli \-k 4:rn \-o sorted.csv sales.csv
.RE
.PP
Sort a fixed-width file by bytes 5\(en6, then bytes 1\(en4:
.PP
.RS
.B dravik-cli \-t text \-k 5,2 \-k 1,4 \-o sorted.dat orders.dat
.RE
.PP
Sort standard input to standard output, keeping the header line on top:
.PP
.RS
.B produce\-report | dravik-cli \-\-header \-k 2 | lpr
.RE
.PP
Sort slip codes in natural order (A\-2 before A\-10), then the reading column in kana order:
.PP
.RS
.B dravik-cli \-k 1:v \-k 3:k \-o sorted.csv customers.csv
.RE
.PP
Keep one line per customer code, the field named in the header line, the first of each in the
file:
.PP
.RS
.B dravik-cli \-\-header \-u \-k 顧客コード \-o customers.csv slips.csv
.RE
.PP
Tell whether a file is in the order of its date column already:
.PP
.RS
.B dravik-cli \-\-check \-\-header \-k 日付:d sales.csv
.RE
.SH SEE ALSO
.BR sort (1)
)";

}  // namespace

// Goes through the table twice, so the result holds both languages, whatever the user's locale.
std::string usage_text() {
    return std::string(usage_head) + usage_options(false) + std::string(usage_tail) +
           std::string(usage_head_ja) + usage_options(true) + std::string(usage_tail_ja);
}

// manual_gen.cpp hands this function to write_or_check, so after a change to the table or to the
// page's text the committed page has to be written again.
std::string manual_page() {
    std::string page(manual_head);
    // Paragraphs come in table order, as in the usage text. The manual field goes in unescaped,
    // unlike the long name, so it has to be troff source already.
    for (const OptionForm& option : option_table)
        page += ".TP\n" + manual_tag(option) + "\n" + std::string(option.manual) + "\n";
    return page + std::string(manual_tail);
}

}  // namespace dravik
