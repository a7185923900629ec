// dravik-cli's arguments read into a configuration: every spelling, both forms, and each
// mistake with the message that names it.

#include <dravik/cli/options.hpp>
#include <dravik/engine/sort.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravik {
namespace {

using Arguments = std::vector<std::string>;

// The defaults describe a plain CSV key, ascending text with no length and no folds, so key(2) is
// enough for "-k2". Arguments are positional: a natural-order key must spell out length and
// direction first, as in key(2, 0, false, KeyType::natural). Because length defaults to 0, key(1)
// and key(1, 0) are the same key.
KeyPart key(std::int64_t start, std::int64_t length = 0, bool descending = false,
            KeyType type = KeyType::text, std::uint8_t folds = 0) {
    // The braces fill KeyPart by position, so this order has to follow the order of its members.
    return {start, length, descending, type, folds};
}

// Expected settings for a CSV sort. Type and encoding stay at the defaults of SortOptions, so the
// rows for "--type=csv" and "--encoding=sjis", which expect a plain csv() result, also fix what
// those defaults are.
SortOptions csv(std::vector<KeyPart> keys, std::string input = "in.csv") {
    SortOptions options;
    options.input = std::move(input);
    options.keys = std::move(keys);
    // key_names runs parallel to keys, one entry per key, with an empty name for a key given by
    // number. The size is read from options.keys after the move; the moved-from parameter can no
    // longer be relied on for it.
    options.key_names.resize(options.keys.size());  // every key by its number
    return options;
}

// Builds on csv() so that keys and key_names stay the same length, then changes only the type. The
// default input ends in ".txt", which lets a row without "-t" expect TEXT from the name alone.
SortOptions text_file(std::vector<KeyPart> keys, std::string input = "in.txt") {
    SortOptions options = csv(std::move(keys), std::move(input));
    options.type = FileType::text;
    return options;
}

// Expected result when the arguments describe the sort themselves. A thread count of 0 stands for
// "--threads" not given; it cannot be typed, since the parser is expected to refuse "--threads 0".
ConsoleConfig options_form(SortOptions sort, std::int32_t threads = 0, bool progress = false) {
    ConsoleConfig config;
    config.form = ConsoleForm::options;
    config.sort = std::move(sort);
    config.threads = threads;
    config.progress = progress;
    return config;
}

// The form and all of the sort settings are left at their defaults, so every row built with this
// also requires that a default ConsoleConfig has the pattern form and that nothing is written into
// sort.
ConsoleConfig pattern_form(std::string pattern, std::int32_t threads = 0, bool progress = false) {
    ConsoleConfig config;
    config.pattern_file = std::move(pattern);
    config.threads = threads;
    config.progress = progress;
    return config;
}

// Takes the settings by value and returns the changed copy, so one const by_2 can serve many rows.
// It works at two levels: inside options_form() it changes the SortOptions (header, output,
// stable), while around options_form() or pattern_form() it changes the ConsoleConfig (check,
// memory, temp_dir).
template <class Settings, class Change>
Settings with(Settings settings, Change change) {
    change(settings);
    return settings;
}

// A plain aggregate, so that a table row can be written as nested braces: the arguments first,
// then the whole configuration they must give.
struct Accepted {
    Arguments arguments;
    ConsoleConfig config;
};

// Each row compares the whole configuration, so it proves both that the named setting was taken
// and that no other setting moved from its default. A new setting is covered here only if the
// configuration's operator== compares it.
TEST(ConsoleOptions, AcceptedArgumentsGiveTheirConfiguration) {
    const SortOptions by_2 = csv({key(2)});
    // Only the form differs from a default configuration. The row "-k2 --help" therefore expects
    // the key to be absent from the result, and "--help a.ptn b.ptn" expects no complaint about
    // two pattern files, which would be an error without "--help".
    ConsoleConfig help;
    help.form = ConsoleForm::help;
    ConsoleConfig version;
    version.form = ConsoleForm::version;
    const Accepted cases[] = {
        // The four spellings of a key, and the input before or after it.
        {{"-k2", "in.csv"}, options_form(by_2)},
        {{"-k", "2", "in.csv"}, options_form(by_2)},
        {{"--key=2", "in.csv"}, options_form(by_2)},
        {{"--key", "2", "in.csv"}, options_form(by_2)},
        {{"in.csv", "-k2"}, options_form(by_2)},
        // Every flag, alone and together.
        {{"-k2:r", "in.csv"}, options_form(csv({key(2, 0, true)}))},
        {{"-k2:n", "in.csv"}, options_form(csv({key(2, 0, false, KeyType::number)}))},
        {{"-k2:d", "in.csv"}, options_form(csv({key(2, 0, false, KeyType::date)}))},
        {{"-k2:rn", "in.csv"}, options_form(csv({key(2, 0, true, KeyType::number)}))},
        {{"-k2:dr", "in.csv"}, options_form(csv({key(2, 0, true, KeyType::date)}))},
        {{"-k2:w", "in.csv"}, options_form(csv({key(2, 0, false, KeyType::text, fold_width)}))},
        {{"-k2:h", "in.csv"}, options_form(csv({key(2, 0, false, KeyType::text, fold_kana)}))},
        {{"-k2:f", "in.csv"}, options_form(csv({key(2, 0, false, KeyType::text, fold_case)}))},
        {{"-k2:fwhr", "in.csv"},
         options_form(csv({key(2, 0, true, KeyType::text, fold_width | fold_kana | fold_case)}))},
        {{"-k2:v", "in.csv"}, options_form(csv({key(2, 0, false, KeyType::natural)}))},
        {{"-k2:k", "in.csv"}, options_form(csv({key(2, 0, false, KeyType::kana)}))},
        {{"-k2:wvr", "in.csv"}, options_form(csv({key(2, 0, true, KeyType::natural, fold_width)}))},
        {{"-k2:khk", "in.csv"}, options_form(csv({key(2, 0, false, KeyType::kana, fold_kana)}))},
        {{"-k1,4:v", "in.txt"}, options_form(text_file({key(1, 4, false, KeyType::natural)}))},
        // Equal keys in file order, duplicates removed: sort settings of the options form.
        {{"-s", "-k2", "in.csv"}, options_form(with(by_2, [](auto& o) { o.stable = true; }))},
        {{"-k2", "--stable", "in.csv"}, options_form(with(by_2, [](auto& o) { o.stable = true; }))},
        {{"-u", "-k2", "in.csv"}, options_form(with(by_2, [](auto& o) { o.unique = true; }))},
        {{"--unique", "-s", "-k2", "in.csv"}, options_form(with(by_2, [](auto& o) {
             o.stable = true;
             o.unique = true;
         }))},
        // With --header, a field that is no number is named by the header line; a number is
        // still a number.
        {{"--header", "-k", "金額:rn", "-k2", "in.csv"},
         options_form(with(csv({key(1, 0, true, KeyType::number), key(2)}), [](auto& o) {
             o.header = true;
             // Entries match the keys by index. The key given by name holds start 1 and carries
             // "金額"; the second key, given as a number, holds its start 2 and an empty name.
             o.key_names = {"金額", ""};
         }))},
        {{"-k", "x1", "--header", "in.csv"}, options_form(with(csv({key(1)}), [](auto& o) {
             o.header = true;
             // "x1" contains a digit but is not a number, so it is a name. Here "-k" comes before
             // "--header", so a field text cannot be refused when it is met; the decision has to
             // wait until all arguments are read.
             o.key_names = {"x1"};
         }))},
        {{"--header", "-k2", "in.csv"}, options_form(with(by_2, [](auto& o) { o.header = true; }))},
        // --check in both forms.
        {{"--check", "-k2", "in.csv"}, with(options_form(by_2), [](auto& c) { c.check = true; })},
        {{"job.ptn", "--check"}, with(pattern_form("job.ptn"), [](auto& c) { c.check = true; })},
        // Up to three keys, in key order; the largest number.
        {{"-k3", "--key=1:r", "-k", "2147483647", "in.csv"},
         options_form(csv({key(3), key(1, 0, true), key(2147483647)}))},
        // The type: from the input's name in any letter case, or given.
        {{"-k5,2", "in.txt"}, options_form(text_file({key(5, 2)}))},
        {{"-k5,2:r", "DATA.Txt"}, options_form(text_file({key(5, 2, true)}, "DATA.Txt"))},
        {{"-k1,0", "-k3,4:n", "in.txt"},
         options_form(text_file({key(1, 0), key(3, 4, false, KeyType::number)}))},
        {{"-t", "text", "-k1,4", "in.csv"}, options_form(text_file({key(1, 4)}, "in.csv"))},
        {{"-tTEXT", "-k1,4", "in.csv"}, options_form(text_file({key(1, 4)}, "in.csv"))},
        {{"--type=csv", "-k2", "in.txt"}, options_form(csv({key(2)}, "in.txt"))},
        {{"--type", "text", "--type", "csv", "-k2", "in.txt"}, options_form(csv({key(2)}, "in.txt"))},
        {{"-k2", "in.txt.csv"}, options_form(csv({key(2)}, "in.txt.csv"))},
        // Standard input: no input, or "-"; csv unless told.
        {{"-k2"}, options_form(csv({key(2)}, ""))},
        {{"-k2", "-"}, options_form(csv({key(2)}, ""))},
        {{"-t", "text", "-k1,3", "-"}, options_form(text_file({key(1, 3)}, ""))},
        // Header, encoding, output.
        {{"--header", "-k2", "in.csv"}, options_form(with(by_2, [](auto& o) { o.header = true; }))},
        {{"--encoding", "utf-8", "-k2", "in.csv"},
         options_form(with(by_2, [](auto& o) { o.encoding = Encoding::utf8; }))},
        {{"--encoding=UTF-8", "-k2", "in.csv"},
         options_form(with(by_2, [](auto& o) { o.encoding = Encoding::utf8; }))},
        {{"--encoding=sjis", "-k2", "in.csv"}, options_form(by_2)},
        {{"-o", "out.csv", "-k2", "in.csv"}, options_form(with(by_2, [](auto& o) { o.output = "out.csv"; }))},
        {{"-oout.csv", "-k2", "in.csv"}, options_form(with(by_2, [](auto& o) { o.output = "out.csv"; }))},
        {{"--output=out.csv", "-k2", "in.csv"},
         options_form(with(by_2, [](auto& o) { o.output = "out.csv"; }))},
        {{"--output", "-out.csv", "-k2", "in.csv"},
         options_form(with(by_2, [](auto& o) { o.output = "-out.csv"; }))},
        {{"-k2", "--save-pattern", "job.ptn", "-o", "out.csv", "in.csv"},
         options_form(with(by_2, [](auto& o) {
             // Saving a pattern requires both an output and an input file. csv() already supplies
             // "in.csv", so setting the output completes the pair; without either one the
             // arguments belong in the table of mistakes.
             o.output = "out.csv";
             o.save_pattern = "job.ptn";
         }))},
        // "--" ends the options.
        {{"-k2", "--", "-in.csv"}, options_form(csv({key(2)}, "-in.csv"))},
        {{"--", "-k2"}, pattern_form("-k2")},
        // Threads and progress in both forms.
        {{"--threads", "4", "-k2", "in.csv"}, options_form(by_2, 4)},
        {{"--threads=8", "--progress", "-k2", "in.csv"}, options_form(by_2, 8, true)},
        {{"--threads", "3", "job.ptn"}, pattern_form("job.ptn", 3)},
        {{"job.ptn", "--progress"}, pattern_form("job.ptn", 0, true)},
        // The memory budget: bytes, or KiB, MiB, GiB in either case, from 1 MiB; and the
        // scratch folder; both forms.
        {{"--memory", "256M", "-k2", "in.csv"},
         with(options_form(by_2), [](auto& c) { c.memory = std::uint64_t{256} << 20; })},
        {{"--memory=1048576", "job.ptn"}, with(pattern_form("job.ptn"), [](auto& c) { c.memory = 1048576; })},
        {{"--memory", "1024k", "job.ptn"}, with(pattern_form("job.ptn"), [](auto& c) { c.memory = 1048576; })},
        {{"--memory=3g", "job.ptn"}, with(pattern_form("job.ptn"), [](auto& c) { c.memory = std::uint64_t{3} << 30; })},
        {{"--memory", "16777216G", "job.ptn"},
         with(pattern_form("job.ptn"), [](auto& c) { c.memory = std::uint64_t{1} << 54; })},
        {{"--temp-dir", "/scratch", "-k2", "in.csv"},
         with(options_form(by_2), [](auto& c) { c.temp_dir = "/scratch"; })},
        {{"--temp-dir=tmp dir", "--memory", "2M", "job.ptn"}, with(pattern_form("job.ptn"), [](auto& c) {
             // The space is part of a single argument. The parser gets arguments already separated
             // and must not split them again.
             c.temp_dir = "tmp dir";
             // 2 << 20 is 2097152 and fits an int. The larger budgets above shift a std::uint64_t
             // instead, because 3 << 30 is 3221225472, beyond a 32-bit int; likewise 16777216G is
             // 2^24 * 2^30 = 2^54.
             c.memory = 2 << 20;
         })},
        // One name and no settings is a pattern file, whatever its name.
        {{"job.ptn"}, pattern_form("job.ptn")},
        {{"in.txt"}, pattern_form("in.txt")},
        {{"-"}, pattern_form("-")},
        // Help and version win over everything else that is right.
        {{"-k2", "--help"}, help},
        {{"--help", "a.ptn", "b.ptn"}, help},
        {{"--version"}, version},
    };
    for (const Accepted& c : cases) {
        std::string shown;
        // Brackets mark where each argument begins and ends, so "[--temp-dir=tmp
        // dir][--memory][2M]" cannot be misread as four arguments.
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        // The list holds only the arguments, without a program name in front. The result carries
        // an error text and a configuration side by side, and an empty error means success.
        const ParsedArguments parsed = parse_console_arguments(c.arguments);
        EXPECT_EQ(parsed.error, "") << shown;
        // A failed bool check does not print which member differs, so the shown arguments are what
        // leads back to the row. EXPECT rather than ASSERT lets the remaining rows run after a
        // failure.
        EXPECT_TRUE(parsed.config == c.config) << shown;
    }
}

// The names people type for the two encodings, in any letter case.
TEST(ConsoleOptions, EncodingTakesTheUsualSpellings) {
    const struct {
        const char* value;
        Encoding encoding;
    } cases[] = {
        {"sjis", Encoding::shift_jis},  {"SJIS", Encoding::shift_jis},      {"shift_jis", Encoding::shift_jis},
        {"Shift_JIS", Encoding::shift_jis}, {"cp932", Encoding::shift_jis}, {"CP932", Encoding::shift_jis},
        {"utf-8", Encoding::utf8},      {"UTF-8", Encoding::utf8},          {"utf8", Encoding::utf8},
        {"UTF8", Encoding::utf8},       {"Utf8", Encoding::utf8},
    };
    for (const auto& c : cases) {
        // The key is needed even though only the encoding is tested: "--encoding" without "-k" is
        // itself a usage error.
        const ParsedArguments parsed = parse_console_arguments(Arguments{"--encoding", c.value, "-k2", "in.csv"});
        EXPECT_EQ(parsed.error, "") << c.value;
        // Shift_JIS is also what a sort gets without "--encoding", so those rows mainly prove that
        // the spelling is accepted. The UTF-8 rows prove that the value reaches the settings.
        EXPECT_EQ(parsed.config.sort.encoding, c.encoding) << c.value;
    }
}

// Holds the complete message, not a part of it, so any change of wording, quoting or spacing in
// the parser must be made here too.
struct Refused {
    Arguments arguments;
    std::string error;
};

TEST(ConsoleOptions, MistakesAreUsageErrorsNamingTheOption) {
    // The shared message parts are std::string objects because rows join them to literals with +,
    // which two bare literals would not allow. This one applies to a sort option given without
    // "-k". Even "-t csv a.ptn" expects it, so it depends on the option having been given, not on
    // a value that differs from the default.
    const std::string key_required =
        "並べ替えのオプション (-k, -t, -o, --header, --encoding, -s, -u) には、オプション '-k' が必要です。";
    // Expected in three situations: no "-o", no input at all, and "-" as input, since standard
    // input has no file name to store.
    const std::string save_needs =
        "オプション '--save-pattern' には読込みファイルと -o が必要です (抽出パターンに両方の名前を保存します)。";
    // Parts that begin with "は" follow the quoted value and one space, giving for example "オプション
    // '--threads': '0' は 1 から ...". The rows try both sides of the range: 0 and 2147483648 are
    // refused.
    const std::string threads = "は 1 から 2147483647 までの整数ではありません。";
    // For text that is not a whole number with an optional K, M or G, such as "64MB", "1.5G" or
    // "-1G", and also for sizes that do not fit 64 bits: 17179869184G is 2^34 * 2^30 = 2^64, one
    // more than the largest value.
    const std::string size = "はサイズ (整数、または K, M, G を付けた整数) ではありません。";
    // For a well-formed size below 1 MiB, or 1048576 bytes. "1023K" is 1047552 and is refused,
    // while "1024k" is exactly the minimum and is accepted.
    const std::string too_small = "は小さすぎます。1M 以上を指定してください。";
    // For an empty field or digits out of range, such as "0" or "2147483648". Digits are never
    // taken as a column name, so this message stays the same with "--header".
    const std::string field = "項目は 1 から 2147483647 までの整数で指定してください。";
    const std::string start = "位置は 1 から 2147483647 までの整数で指定してください。";
    // Zero is a valid length, unlike a zero start, so the two ranges differ. "1,2,3" gets this
    // message too: the text after the first comma, "2,3", is not a number.
    const std::string length = "長さは 0 から 2147483647 までの整数で指定してください。";
    // This part and the next depend on the file type: a comma is wrong in a CSV key and required
    // in a TEXT key. The row "-k5:r -t text" gives the type after the key, so keys can be checked
    // only once the type is settled.
    const std::string csv_key = "CSV のキーは 項目[:フラグ] です。";
    const std::string text_key = "TEXT のキーは 位置,長さ[:フラグ] (バイト単位) です。";
    // Replaces the plain field message when the text could be a column name, such as "x", "金額" or
    // "+2", and "--header" is absent. It tells the user which option would make the name usable.
    const std::string by_name = "項目は 1 から 2147483647 までの整数で指定してください (表題行の項目名で指定するには --header が必要です)。";
    const std::string no_folds = "w h f は文字・自然順・五十音のキーだけに指定でき、'n' や 'd' とは組み合わせられません。";
    // The message names the two letters in the order typed, so "dnr" reports 'd' and then 'n'.
    // Only different types conflict: repeating one, as in "khk", is accepted.
    const std::string one_type = "は同時に指定できません (n d v k はどれか 1 つだけです)。";
    // Expected even where "--save-pattern" has both the input and the "-o" it needs, so the
    // conflict with "--check" is reported for an otherwise complete command.
    const std::string check_writes_nothing = "オプション '--check' は何も書き出さないので、-o や --save-pattern とは一緒に指定できません。";
    const Refused cases[] = {
        // Options and their values.
        {{"-x"}, "'-x' というオプションはありません。"},
        {{"--sort", "a.ptn"}, "'--sort' というオプションはありません。"},
        {{"--keys=2"}, "'--keys' というオプションはありません。"},
        {{"-k"}, "オプション '-k' には値が必要です。"},
        {{"in.csv", "--key"}, "オプション '--key' には値が必要です。"},
        {{"-k2", "-o"}, "オプション '-o' には値が必要です。"},
        {{"--header=1", "-k2"}, "オプション '--header' には値を付けられません。"},
        {{"--progress=yes", "a.ptn"}, "オプション '--progress' には値を付けられません。"},
        {{"-t", "xml", "-k2"}, "オプション '-t': 'xml' は csv でも text でもありません。"},
        {{"--type=", "-k2"}, "オプション '--type': '' は csv でも text でもありません。"},
        {{"--encoding", "euc", "-k2"},
         "オプション '--encoding': 'euc' は sjis (shift_jis, cp932) でも utf-8 (utf8) でもありません。"},
        {{"--encoding=utf-16", "-k2"},
         "オプション '--encoding': 'utf-16' は sjis (shift_jis, cp932) でも utf-8 (utf8) でもありません。"},
        {{"-o", "", "-k2"}, "オプション '-o': ファイル名が空です。"},
        {{"--save-pattern=", "-k2"}, "オプション '--save-pattern': ファイル名が空です。"},
        {{"--threads", "0", "a.ptn"}, "オプション '--threads': '0' " + threads},
        {{"--threads", "-1", "a.ptn"}, "オプション '--threads': '-1' " + threads},
        {{"--threads=x", "-k2"}, "オプション '--threads': 'x' " + threads},
        {{"--threads=2147483648", "a.ptn"}, "オプション '--threads': '2147483648' " + threads},
        {{"--memory", "1048575", "a.ptn"}, "オプション '--memory': '1048575' " + too_small},
        {{"--memory=1023K", "a.ptn"}, "オプション '--memory': '1023K' " + too_small},
        {{"--memory", "0", "-k2"}, "オプション '--memory': '0' " + too_small},
        {{"--memory", "64MB", "a.ptn"}, "オプション '--memory': '64MB' " + size},
        {{"--memory=", "a.ptn"}, "オプション '--memory': '' " + size},
        {{"--memory", "M", "a.ptn"}, "オプション '--memory': 'M' " + size},
        {{"--memory", "-1G", "a.ptn"}, "オプション '--memory': '-1G' " + size},
        {{"--memory", "1.5G", "a.ptn"}, "オプション '--memory': '1.5G' " + size},
        {{"--memory", "16777216T", "a.ptn"}, "オプション '--memory': '16777216T' " + size},
        {{"--memory", "17179869184G", "a.ptn"}, "オプション '--memory': '17179869184G' " + size},
        {{"--memory", "18446744073709551616", "a.ptn"}, "オプション '--memory': '18446744073709551616' " + size},
        {{"a.ptn", "--memory"}, "オプション '--memory' には値が必要です。"},
        {{"--temp-dir=", "a.ptn"}, "オプション '--temp-dir': フォルダ名が空です。"},
        // The settings options need -k, and at most three of them.
        {{"-o", "out.csv", "in.csv"}, key_required},
        {{"--header", "in.csv"}, key_required},
        {{"-s", "in.csv"}, key_required},
        {{"--unique", "job.ptn"}, key_required},
        {{"--encoding", "utf-8"}, key_required},
        {{"-t", "csv", "a.ptn"}, key_required},
        {{"-k1", "-k2", "-k3", "-k4", "in.csv"}, "オプション '-k': キーは 3 つまでです。"},
        {{"-k1", "a.csv", "b.csv"}, "読込みファイルは 1 つだけ指定してください。"},
        // Key texts.
        {{"-k0", "in.csv"}, "オプション '-k': キー '0': " + field},
        {{"--key=x", "in.csv"}, "オプション '--key': キー 'x': " + by_name},
        {{"-k", "金額:n", "in.csv"}, "オプション '-k': キー '金額:n': " + by_name},
        {{"-k0", "--header", "in.csv"}, "オプション '-k': キー '0': " + field},
        {{"-k2147483648", "--header", "in.csv"}, "オプション '-k': キー '2147483648': " + field},
        {{"-k", "", "in.csv"}, "オプション '-k': キー '': " + field},
        {{"-k+2", "in.csv"}, "オプション '-k': キー '+2': " + by_name},
        {{"-k2147483648", "in.csv"}, "オプション '-k': キー '2147483648': " + field},
        {{"-k2,5", "in.csv"}, "オプション '-k': キー '2,5': " + csv_key},
        {{"-k5", "in.txt"}, "オプション '-k': キー '5': " + text_key},
        {{"-k5:r", "-t", "text"}, "オプション '-k': キー '5:r': " + text_key},
        {{"-k0,2", "in.txt"}, "オプション '-k': キー '0,2': " + start},
        {{"-k,2", "in.txt"}, "オプション '-k': キー ',2': " + start},
        {{"-k1,", "in.txt"}, "オプション '-k': キー '1,': " + length},
        {{"-k1,2,3", "in.txt"}, "オプション '-k': キー '1,2,3': " + length},
        {{"-k2:", "in.csv"}, "オプション '-k': キー '2:': ':' の後にフラグがありません (r n d v k w h f)。"},
        {{"-k2:z", "in.csv"}, "オプション '-k': キー '2:z': 'z' というフラグはありません (フラグ: r n d v k w h f)。"},
        {{"-k2:R", "in.csv"}, "オプション '-k': キー '2:R': 'R' というフラグはありません (フラグ: r n d v k w h f)。"},
        {{"-k2:nd", "in.csv"}, "オプション '-k': キー '2:nd': 'n' と 'd' " + one_type},
        {{"-k2:dnr", "in.csv"}, "オプション '-k': キー '2:dnr': 'd' と 'n' " + one_type},
        {{"-k2:vk", "in.csv"}, "オプション '-k': キー '2:vk': 'v' と 'k' " + one_type},
        {{"-k2:kn", "in.csv"}, "オプション '-k': キー '2:kn': 'k' と 'n' " + one_type},
        {{"-k2:dv", "in.csv"}, "オプション '-k': キー '2:dv': 'd' と 'v' " + one_type},
        {{"-k2:nw", "in.csv"}, "オプション '-k': キー '2:nw': " + no_folds},
        {{"-k2:hn", "in.csv"}, "オプション '-k': キー '2:hn': " + no_folds},
        {{"-k2:df", "in.csv"}, "オプション '-k': キー '2:df': " + no_folds},
        {{"-k1:r", "-k2:x", "in.csv"}, "オプション '-k': キー '2:x': 'x' というフラグはありません (フラグ: r n d v k w h f)。"},
        // --save-pattern: the options form, with an input file and -o.
        {{"--save-pattern", "p.ptn", "-k2", "in.csv"}, save_needs},
        {{"--save-pattern", "p.ptn", "-k2", "-o", "out.csv"}, save_needs},
        {{"--save-pattern", "p.ptn", "-k2", "-o", "out.csv", "-"}, save_needs},
        // --check writes nothing.
        {{"--check", "-k2", "-o", "out.csv", "in.csv"}, check_writes_nothing},
        {{"--check", "-k2", "--save-pattern", "p.ptn", "-o", "out.csv", "in.csv"}, check_writes_nothing},
        {{"--save-pattern", "p.ptn", "job.ptn"},
         "オプション '--save-pattern' は並べ替えのオプション (-k ...) と一緒にだけ指定できます。"},
        // The pattern form: exactly one file.
        {{}, "抽出パターンファイルが指定されていません。"},
        {{"--progress"}, "抽出パターンファイルが指定されていません。"},
        {{"a.ptn", "b.ptn"}, "抽出パターンファイルは 1 つだけ指定してください。"},
        {{"--", "--help", "a.ptn"}, "抽出パターンファイルは 1 つだけ指定してください。"},
        // A wrong option or value is reported even beside --help.
        {{"--help", "-t", "xml"}, "オプション '-t': 'xml' は csv でも text でもありません。"},
        {{"--version", "--bogus"}, "'--bogus' というオプションはありません。"},
    };
    for (const Refused& c : cases) {
        std::string shown;
        // An empty argument stays visible as "[]", as in "[-o][][-k2]". The row without arguments
        // shows nothing at all.
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        const ParsedArguments parsed = parse_console_arguments(c.arguments);
        EXPECT_EQ(parsed.error, c.error) << shown;
        // A refusal must hand back a default configuration, with nothing read before the mistake
        // left in it; "-k1 -k2 -k3 -k4" fails only at the fourth key. Since a default
        // configuration has the pattern form, a caller has to look at the error before using the
        // form.
        EXPECT_TRUE(parsed.config == ConsoleConfig{}) << shown;
    }
}

// A key refused as a TEXT key only because of the input's ".txt" name names that input, so that
// the message can tell how to sort it as CSV.
TEST(ConsoleOptions, AKeyRefusedAsTextByTheNameNamesTheInput) {
    // The input is expected only if the name chose TEXT and a key then failed. In the second row
    // the first key is good and the second has start 0, and the name still counts in capitals. In
    // the last row the key is valid TEXT and the empty output name is the mistake, so no input is
    // given.
    const struct {
        Arguments arguments;
        std::string input;
    } cases[] = {
        {{"-k2", "data.txt"}, "data.txt"},
        {{"-k1,2", "-k0,1", "DATA.TXT"}, "DATA.TXT"},
        {{"-t", "text", "-k2", "data.txt"}, ""},  // TEXT asked for
        {{"-k2:z", "in.csv"}, ""},
        {{"-k2,5", "in.csv"}, ""},
        {{"-k5,2", "-o", "", "data.txt"}, ""},  // another mistake
    };
    for (const auto& c : cases) {
        const ParsedArguments parsed = parse_console_arguments(c.arguments);
        // The first argument is enough to tell these rows apart. front() needs a nonempty list, so
        // a row without arguments must not be added here.
        EXPECT_NE(parsed.error, "") << c.arguments.front();
        EXPECT_EQ(parsed.text_by_name_input, c.input) << c.arguments.front();
    }
}

// The settings in the window's rows, as --save-pattern stores them.
TEST(ConsoleOptions, SettingsHoldTheKeysInTheWindowsRows) {
    // The two keys differ in every part, so a value stored in the wrong row or column shows up.
    // The second has length 0 and a fold, and the third row stays unused.
    SortOptions options = text_file({key(5, 2, true, KeyType::number), key(1, 0, false, KeyType::text, fold_case)});
    options.output = "out.txt";
    options.header = true;
    options.encoding = Encoding::utf8;
    options.stable = true;
    options.unique = true;
    Fields expected;
    // The window's fields hold UTF-16 text, while the sort settings hold narrow strings, so the
    // conversion is part of what is compared.
    expected.input_file = u"in.txt";
    expected.output_file = u"out.txt";
    expected.type_index = type_text_index;
    expected.header = 1;
    expected.encoding = encoding_utf8;
    expected.stable = 1;
    expected.unique = 1;
    // An empty length box means to the end of the record; an unused row is wholly empty.
    expected.key_start = {u"5", u"1", u""};
    expected.key_length = {u"2", u"", u""};
    // All the key arrays share one row index: row 0 is the descending number key, row 1 the
    // ascending text key. The unused row must hold 0 here as well, or the comparison fails.
    expected.key_order = {1, 0, 0};
    expected.key_type = {key_type_number, key_type_text, key_type_text};
    // The fold flags are a bit set stored as they are, and they belong to the second key.
    expected.key_fold = {0, fold_case, 0};
    EXPECT_TRUE(settings_fields(options_settings(options)) == expected);
    // The fields mean the settings again, as the window reads them.
    EXPECT_TRUE(sort_settings(expected) == options_settings(options));

    // A CSV key fills only its start box. Everything not set here, including the length boxes,
    // type, encoding and output, must equal the defaults of Fields, so a default sort and a
    // default window have to agree.
    Fields by_field;
    by_field.input_file = u"in.csv";
    by_field.key_start = {u"12", u"", u""};
    EXPECT_TRUE(settings_fields(options_settings(csv({key(12)}))) == by_field);
}

}  // namespace
}  // namespace dravik
