/*
 * Holds a compile-time table with a row for each option, for the input operand and for the "--"
 * that ends the options. The argument reader searches the rows by long name or short letter, asks
 * takes_value() whether a value belongs to the option, notes selects_options_form and then
 * switches on the id. Empty strings and '\0' carry meaning in a row: no value, no long name, no
 * short letter. A change to a spelling or to `value` therefore changes what the command line
 * accepts, not just what the texts say.
 */
#pragma once
// dravik-cli's arguments, described once: how each is spelt, whether it takes a value, which
// form it selects, and what it does in the usage text (English and Japanese) and in the manual
// page. The reader of the arguments, --help and docs/dravik-cli.1 all come from this table.

#include <array>
#include <string_view>

namespace dravik::detail {

// The reader switches on these ids and not on the spellings, so a new option needs an id here, a
// row in option_table and a case in ArgumentReader::apply. The ids `input` and `end` belong to
// rows that are no options: find_long and find_short pass over them by their kind, so apply has
// nothing to do for either.
enum class OptionId {
    key, type, header, encoding, stable, unique, output, input, check, save_pattern, threads, memory,
    temp_dir, progress, help, version, end
};

// An option; the input file, which is no option; and "--", which ends the options.
enum class ArgumentKind { option, operand, options_end };

// One row of the table. The rows are filled by position, so the order of these members is the
// order of the values in option_table. Several neighbours are string_views, and swapping two of
// them would still compile while the texts land in the wrong place. The views point at string
// literals, which last as long as the program, so a pointer to a row can be handed around without
// a copy.
struct OptionForm {
    OptionId id;
    ArgumentKind kind;
    char short_name;             // '\0': long spelling only
    std::string_view long_name;  // empty for the operand and for "--"
    // The value as the usage names it: a placeholder ("KEY", "FILE") or the choices
    // ("csv|text"); empty when the option takes none. An operand's name.
    std::string_view value;
    // The same placeholder for the Japanese usage text. Choices stay in the form they are typed,
    // because the reader accepts those words in either language: csv|text is the same in both
    // members, while FILE becomes ファイル. The two functions below look at `value` alone, so an
    // option that takes a value needs that member filled even if this one is.
    std::string_view value_ja;
    bool selects_options_form;  // a sort setting: the options form
    // What it does, in the usage text; each line after the first goes under the first.
    std::string_view usage;
    // Breaks its lines at places of its own, so it need not have as many as the English text: the
    // row for `unique` has one line there and two here. Both texts state limits, such as three
    // keys or 1M of memory, that options.cpp enforces with its own constants and repeats in its
    // messages, so a changed limit has to be changed in all of these places.
    std::string_view usage_ja;
    // What it does, in the manual page (troff).
    std::string_view manual;

    // Steers the reading: when true, the reader takes the text attached to the option or else the
    // next argument; when false, an attached value is an error. So -o out.csv and -oout.csv both
    // give out.csv, while --header=x is refused because the value of `header` is empty. The kind
    // is tested too, since the operand also fills `value`, with the name INPUT, which is there to
    // be shown and not to be read.
    bool takes_value() const { return kind == ArgumentKind::option && !value.empty(); }
    // A value of the form "a|b" names its choices; any other names what to write.
    bool value_is_choice() const { return value.find('|') != std::string_view::npos; }
};

// The size is written out, so an added row needs a larger number; a missing row would leave a
// blank one of kind `option` with an empty long name. Adjacent literals join into one string, so a
// comma dropped or added between lines shifts the members after it. The bool after the two
// placeholders decides what a lone file name means: with -k 1 it is the input to sort, with
// --progress alone it is a pattern file. In the last string a line that begins with a dot is a
// troff request, and \\- reaches troff as \-.
inline constexpr std::array<OptionForm, 17> option_table{{
    {OptionId::key, ArgumentKind::option, 'k', "key", "KEY", "キー", true,
     "a sort key, up to three, in key order:\n"
     "  CSV   FIELD[:FLAGS]         the field number, from 1, or with\n"
     "                              --header its name in the header line\n"
     "  TEXT  START,LENGTH[:FLAGS]  the first byte (from 1) and the number\n"
     "                              of bytes (0: to the end of the record)\n"
     "START and LENGTH count bytes, as in the window; this differs from\n"
     "GNU sort, where -k 2,5 means fields 2 to 5.\n"
     "FLAGS: r descending, n number, d date, v natural order (digits by\n"
     "their value), k kana order (五十音), w width folding, h hiragana\n"
     "as katakana, f A-Z as a-z; one of n d v k at most, and w, h, f\n"
     "not with n or d",
     "ソートキー。キーの順に 3 つまで:\n"
     "  CSV   項目[:フラグ]       項目の番号 (1 から)。--header があれば\n"
     "                            表題行の項目名でも指定できます\n"
     "  TEXT  位置,長さ[:フラグ]  先頭のバイト位置 (1 から) とバイト数\n"
     "                            (0: レコードの終わりまで)\n"
     "位置と長さは画面と同じくバイト単位です。GNU sort の -k 2,5\n"
     "(項目 2 から 5 まで) とは意味が違います。\n"
     "フラグ: r 降順、n 数値、d 日付、v 自然順 (数字を数の大きさで比較)、\n"
     "k 五十音順、w 全角と半角を同一視、h ひらがなとカタカナを同一視、\n"
     "f 英大文字と小文字を同一視。n d v k はどれか 1 つだけで、w h f は\n"
     "n や d とは組み合わせられません",
     "A sort key; up to three, in key order.\n"
     "For CSV files\n"
     ".IR FIELD [: FLAGS ],\n"
     "the field number from 1; with\n"
     ".BR \\-\\-header ,\n"
     "also the field's name in the header line, decoded as the file's keys are\n"
     ".RB ( \"\\-k 金額:rn\" );\n"
     "a name that the header line does not hold, or holds twice, is a usage error.\n"
     "For TEXT (fixed-width) files\n"
     ".IR START , LENGTH [: FLAGS ],\n"
     "the first byte from 1 and the number of bytes (0: to the end of the record).\n"
     "START and LENGTH count bytes, as in the window; this differs from GNU\n"
     ".BR sort (1),\n"
     "where\n"
     ".B \\-k 2,5\n"
     "means fields 2 to 5.\n"
     "FLAGS are letters:\n"
     ".B r\n"
     "descending,\n"
     ".B n\n"
     "number,\n"
     ".B d\n"
     "date,\n"
     ".B v\n"
     "natural order (each run of digits by its value: A\\-2 before A\\-10),\n"
     ".B k\n"
     "kana order (五十音, as Japanese dictionaries order readings),\n"
     ".B w\n"
     "full-width and half-width forms alike,\n"
     ".B h\n"
     "hiragana and katakana alike,\n"
     ".B f\n"
     "A\\(enZ compared as a\\(enz.\n"
     "Of\n"
     ".BR n \", \" d \", \" v \" and \" k\n"
     "one at most goes with a key, and\n"
     ".BR w \", \" h \", \" f\n"
     "not with\n"
     ".B n\n"
     "or\n"
     ".BR d ."},
    {OptionId::type, ArgumentKind::option, 't', "type", "csv|text", "csv|text", true,
     "the file type; without it an INPUT ending in \".txt\" (any letter\n"
     "case) is text, any other and standard input csv",
     "ファイルの種類。指定がなければ、読込みファイル名が \".txt\"\n"
     "(大文字小文字を問わない) で終わるときは text、それ以外と\n"
     "標準入力は csv",
     "The file type.\n"
     "Without it, an INPUT whose name ends in \".txt\" (in any letter case) is text; any other, and\n"
     "standard input, csv.\n"
     "When a key is refused as a TEXT key for that reason and the start of the file holds a comma\n"
     "or a tab, the message adds that\n"
     ".B \\-t csv\n"
     "sorts it as CSV."},
    {OptionId::header, ArgumentKind::option, '\0', "header", "", "", true,
     "keep the first line on top",
     "先頭の行を表題行として先頭に残します (表題行有り)",
     "Keep the first line on top (the window's 表題行有り)."},
    {OptionId::encoding, ArgumentKind::option, '\0', "encoding", "sjis|utf-8", "sjis|utf-8", true,
     "the encoding of the keys (default sjis: Shift_JIS); shift_jis and\n"
     "cp932 are sjis, utf8 is utf-8, in any letter case",
     "文字コード (既定は sjis: Shift_JIS)。shift_jis と cp932 は sjis、\n"
     "utf8 は utf-8 と同じです (大文字小文字を問わない)",
     "The encoding of the keys (the window's 文字コード); the default is sjis (Shift_JIS, code page\n"
     "932).\n"
     ".B shift_jis\n"
     "and\n"
     ".B cp932\n"
     "are sjis,\n"
     ".B utf8\n"
     "is utf-8; any letter case is the same."},
    {OptionId::stable, ArgumentKind::option, 's', "stable", "", "", true,
     "keep records with equal keys in their order in the file",
     "キーが同じレコードを元の順のまま並べます (同じキーは元の順)",
     "Records whose keys are equal keep their order in the file (the window's 同じキーは元の順);\n"
     "without it, their order is the one the sort's quicksort gives."},
    {OptionId::unique, ArgumentKind::option, 'u', "unique", "", "", true,
     "of the records with equal keys, write only the first in the file",
     "キーが同じレコードは、ファイルで最初のものだけを書き出します\n"
     "(重複を除く)",
     "Of the records whose keys are equal, write only the first in the file (the window's\n"
     "重複を除く); the header line stays. Keys are equal after their folds; a number or date that\n"
     "is no value equals only the same text."},
    {OptionId::output, ArgumentKind::option, 'o', "output", "FILE", "ファイル", true,
     "the output file, replaced safely; naming INPUT sorts it in place.\n"
     "Without -o the records go to standard output",
     "書出しファイル (安全に置き換えます)。読込みファイルと同じ名前\n"
     "なら、その場で並べ替えます。-o がなければ標準出力に書き出します",
     "The output file, replaced only once the result is complete.\n"
     "Naming the input sorts it in place; this form never writes\n"
     ".BR DRAVIK.TMP .\n"
     "Without\n"
     ".B \\-o\n"
     "the records go to standard output."},
    {OptionId::input, ArgumentKind::operand, '\0', "", "INPUT", "読込みファイル", true,
     "the input file; absent or \"-\": standard input",
     "省略するか \"-\" なら標準入力",
     "The input file; absent or \"\\-\", standard input, which is saved in a temporary file first: in a\n"
     "folder of its own under\n"
     ".B TMPDIR\n"
     "(on Windows\n"
     ".BR TMP ),\n"
     "readable by its user only, removed when the program ends (also on SIGINT, SIGTERM and SIGHUP).\n"
     "The copy stops with a message while the file system still has room for the sorted result and\n"
     "128 MiB more."},
    {OptionId::check, ArgumentKind::option, '\0', "check", "", "", false,
     "write nothing; tell whether the input is in the keys' order:\n"
     "exit 0 when it is (with --unique, no two keys equal), 3 with\n"
     "the line number of the first record out of order",
     "何も書き出さず、読込みファイルがキーの順に並んでいるかを調べます。\n"
     "並んでいれば 0 (--unique があれば、同じキーもないとき)、並んで\n"
     "いなければ最初に順の崩れたレコードの行番号を表示して 3 で終わります",
     "Write nothing; tell whether the input is already in the order the keys give, in either form.\n"
     "The exit status is 0 when every record's key is at least the key before it (with\n"
     ".BR \\-\\-unique ,\n"
     "greater), and 3 with a message that names the first record out of order by its line number.\n"
     "Not with\n"
     ".B \\-o\n"
     "or\n"
     ".BR \\-\\-save\\-pattern ."},
    {OptionId::save_pattern, ArgumentKind::option, '\0', "save-pattern", "FILE", "ファイル", false,
     "also save the settings as a pattern file the window loads\n"
     "(needs INPUT and -o; the names are stored as full paths)",
     "設定を画面で読み込める抽出パターンファイルにも保存します\n"
     "(読込みファイルと -o が必要。ファイル名は絶対パスで保存します)",
     "Also save the settings as a pattern file that the window loads, with the file names as full\n"
     "paths. Needs an input file and\n"
     ".BR \\-o ."},
    {OptionId::threads, ArgumentKind::option, '\0', "threads", "N", "N", false,
     "sort on N threads (default: one per processor); the output is\n"
     "the same for every N",
     "N 個のスレッドで並べ替えます (既定: プロセッサの数)。\n"
     "出力はどの N でも同じです",
     "Sort on N threads, a whole number from 1; without it, one thread per processor the program\n"
     "may run on. A larger N uses no more threads than that, and a small input fewer. The output is\n"
     "the same for every N."},
    {OptionId::memory, ArgumentKind::option, '\0', "memory", "SIZE", "サイズ", false,
     "the memory the sort may use, in bytes or with K, M, G (KiB, MiB,\n"
     "GiB), at least 1M (default: half of the memory free now, at least\n"
     "64M). A file that does not fit is sorted through scratch files,\n"
     "with the same output",
     "並べ替えに使うメモリ。バイト数、または K, M, G (KiB, MiB, GiB)\n"
     "を付けた数で、1M 以上 (既定: いま空いているメモリの半分、最低\n"
     "64M)。収まらないファイルは作業ファイルを使って並べ替えます\n"
     "(出力は同じです)",
     "The memory the sort may use: a whole number of bytes, or of KiB, MiB or GiB with\n"
     ".BR K \", \" M \" or \" G\n"
     "after it, at least 1M; without it, half of the memory the system can give the program, at\n"
     "least 64M. A file whose records, keys and entries do not fit is sorted through scratch files,\n"
     "in passes that read and write files only in order, with the same output; peak memory is then\n"
     "the budget and at most 48 MiB for buffers."},
    {OptionId::temp_dir, ArgumentKind::option, '\0', "temp-dir", "DIR", "フォルダ", false,
     "the folder of those scratch files (default: the output's folder)",
     "作業ファイルを置くフォルダ (既定: 書出しファイルのフォルダ)",
     "The folder of those scratch files; without it, the output's folder. They have no name (Linux)\n"
     "or are deleted by the system (Windows), so none is left after a failure or a kill. A sort\n"
     "refuses to start when the disks lack the room it needs, naming the folder, the room needed and\n"
     "the room free."},
    {OptionId::progress, ArgumentKind::option, '\0', "progress", "", "", false,
     "report the phase (読込み, 並べ替え, 書出し) and percentage of the\n"
     "sort on standard error; after the scan, how many values a number\n"
     "or date key could not read; with --unique, how many records went",
     "並べ替えの段階と進み具合 (%) を標準エラー出力に表示します。\n"
     "読込みの後に数値・日付のキーとして読めなかった値の件数を、\n"
     "--unique があれば除いたレコードの件数も表示します",
     "Report the phase and percentage of the sort on standard error, a line each time the whole\n"
     "percentage changes, with the phases named as in the window's progress window:\n"
     "\"読込み 40%\", \"並べ替え 100%\", \"書出し 7%\".\n"
     "After the scan, a line for each number or date key with values that are no number or date\n"
     "(the header line not counted): \"@1: 数値として読めない値 12件\"; with\n"
     ".BR \\-\\-unique ,\n"
     "at the end how many records were removed: \"重複するレコードを3件除きました。\""},
    {OptionId::help, ArgumentKind::option, '\0', "help", "", "", false,
     "show this text",
     "この説明を表示します",
     "Show the usage in English and Japanese."},
    {OptionId::version, ArgumentKind::option, '\0', "version", "", "", false,
     "show the version",
     "バージョンを表示します",
     "Show the version."},
    {OptionId::end, ArgumentKind::options_end, '\0', "", "", "", false,
     "end of the options: the arguments after it are file names",
     "オプションの終わり。後の引数は \"-\" で始まってもファイル名です",
     "End the options: the arguments after it are file names, also when they begin with\n"
     "\"\\-\"."},
}};

}  // namespace dravik::detail
