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

KeyOption key(std::int32_t start, std::int32_t length = 0, bool descending = false,
              std::int16_t type = key_type_text, std::int16_t folds = 0) {
    return {start, length, descending, type, folds};
}

SortOptions csv(std::vector<KeyOption> keys, std::string input = "in.csv") {
    SortOptions options;
    options.input = std::move(input);
    options.keys = std::move(keys);
    return options;
}

SortOptions text_file(std::vector<KeyOption> keys, std::string input = "in.txt") {
    SortOptions options = csv(std::move(keys), std::move(input));
    options.type_index = type_text_index;
    return options;
}

ConsoleConfig options_form(SortOptions sort, std::int32_t threads = 0, bool progress = false) {
    ConsoleConfig config;
    config.form = ConsoleForm::options;
    config.sort = std::move(sort);
    config.threads = threads;
    config.progress = progress;
    return config;
}

ConsoleConfig pattern_form(std::string pattern, std::int32_t threads = 0, bool progress = false) {
    ConsoleConfig config;
    config.pattern_file = std::move(pattern);
    config.threads = threads;
    config.progress = progress;
    return config;
}

template <class Settings, class Change>
Settings with(Settings settings, Change change) {
    change(settings);
    return settings;
}

struct Accepted {
    Arguments arguments;
    ConsoleConfig config;
};

TEST(ConsoleOptions, AcceptedArgumentsGiveTheirConfiguration) {
    const SortOptions by_2 = csv({key(2)});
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
        {{"-k2:n", "in.csv"}, options_form(csv({key(2, 0, false, key_type_number)}))},
        {{"-k2:d", "in.csv"}, options_form(csv({key(2, 0, false, key_type_date)}))},
        {{"-k2:rn", "in.csv"}, options_form(csv({key(2, 0, true, key_type_number)}))},
        {{"-k2:dr", "in.csv"}, options_form(csv({key(2, 0, true, key_type_date)}))},
        {{"-k2:w", "in.csv"}, options_form(csv({key(2, 0, false, key_type_text, fold_width)}))},
        {{"-k2:h", "in.csv"}, options_form(csv({key(2, 0, false, key_type_text, fold_kana)}))},
        {{"-k2:f", "in.csv"}, options_form(csv({key(2, 0, false, key_type_text, fold_case)}))},
        {{"-k2:fwhr", "in.csv"},
         options_form(csv({key(2, 0, true, key_type_text, fold_width | fold_kana | fold_case)}))},
        // Up to three keys, in key order; the largest number.
        {{"-k3", "--key=1:r", "-k", "2147483647", "in.csv"},
         options_form(csv({key(3), key(1, 0, true), key(2147483647)}))},
        // The type: from the input's name in any letter case, or given.
        {{"-k5,2", "in.txt"}, options_form(text_file({key(5, 2)}))},
        {{"-k5,2:r", "DATA.Txt"}, options_form(text_file({key(5, 2, true)}, "DATA.Txt"))},
        {{"-k1,0", "-k3,4:n", "in.txt"},
         options_form(text_file({key(1, 0), key(3, 4, false, key_type_number)}))},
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
         options_form(with(by_2, [](auto& o) { o.encoding = encoding_utf8; }))},
        {{"--encoding=UTF-8", "-k2", "in.csv"},
         options_form(with(by_2, [](auto& o) { o.encoding = encoding_utf8; }))},
        {{"--encoding=sjis", "-k2", "in.csv"}, options_form(by_2)},
        {{"-o", "out.csv", "-k2", "in.csv"}, options_form(with(by_2, [](auto& o) { o.output = "out.csv"; }))},
        {{"-oout.csv", "-k2", "in.csv"}, options_form(with(by_2, [](auto& o) { o.output = "out.csv"; }))},
        {{"--output=out.csv", "-k2", "in.csv"},
         options_form(with(by_2, [](auto& o) { o.output = "out.csv"; }))},
        {{"--output", "-out.csv", "-k2", "in.csv"},
         options_form(with(by_2, [](auto& o) { o.output = "-out.csv"; }))},
        {{"-k2", "--save-pattern", "job.ptn", "-o", "out.csv", "in.csv"},
         options_form(with(by_2, [](auto& o) {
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
             c.temp_dir = "tmp dir";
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
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        const ParsedArguments parsed = parse_console_arguments(c.arguments);
        EXPECT_EQ(parsed.error, "") << shown;
        EXPECT_TRUE(parsed.config == c.config) << shown;
    }
}

struct Refused {
    Arguments arguments;
    std::string error;
};

TEST(ConsoleOptions, MistakesAreUsageErrorsNamingTheOption) {
    const std::string key_required =
        "option '-k' is required with the sort options (-k, -t, -o, --header, --encoding)";
    const std::string save_needs =
        "option '--save-pattern' needs an input file and -o (a pattern stores both names)";
    const Refused cases[] = {
        // Options and their values.
        {{"-x"}, "unknown option '-x'"},
        {{"--sort", "a.ptn"}, "unknown option '--sort'"},
        {{"--keys=2"}, "unknown option '--keys'"},
        {{"-k"}, "option '-k' needs a value"},
        {{"in.csv", "--key"}, "option '--key' needs a value"},
        {{"-k2", "-o"}, "option '-o' needs a value"},
        {{"--header=1", "-k2"}, "option '--header' takes no value"},
        {{"--progress=yes", "a.ptn"}, "option '--progress' takes no value"},
        {{"-t", "xml", "-k2"}, "option '-t': 'xml' is neither csv nor text"},
        {{"--type=", "-k2"}, "option '--type': '' is neither csv nor text"},
        {{"--encoding", "euc", "-k2"}, "option '--encoding': 'euc' is neither sjis nor utf-8"},
        {{"-o", "", "-k2"}, "option '-o': the file name is empty"},
        {{"--save-pattern=", "-k2"}, "option '--save-pattern': the file name is empty"},
        {{"--threads", "0", "a.ptn"}, "option '--threads': '0' is not a whole number from 1 to 2147483647"},
        {{"--threads", "-1", "a.ptn"}, "option '--threads': '-1' is not a whole number from 1 to 2147483647"},
        {{"--threads=x", "-k2"}, "option '--threads': 'x' is not a whole number from 1 to 2147483647"},
        {{"--threads=2147483648", "a.ptn"},
         "option '--threads': '2147483648' is not a whole number from 1 to 2147483647"},
        {{"--memory", "1048575", "a.ptn"}, "option '--memory': '1048575' is less than 1M"},
        {{"--memory=1023K", "a.ptn"}, "option '--memory': '1023K' is less than 1M"},
        {{"--memory", "0", "-k2"}, "option '--memory': '0' is less than 1M"},
        {{"--memory", "64MB", "a.ptn"},
         "option '--memory': '64MB' is not a size (a whole number, or one with K, M or G after it)"},
        {{"--memory=", "a.ptn"}, "option '--memory': '' is not a size (a whole number, or one with K, M or G after it)"},
        {{"--memory", "M", "a.ptn"}, "option '--memory': 'M' is not a size (a whole number, or one with K, M or G after it)"},
        {{"--memory", "-1G", "a.ptn"},
         "option '--memory': '-1G' is not a size (a whole number, or one with K, M or G after it)"},
        {{"--memory", "1.5G", "a.ptn"},
         "option '--memory': '1.5G' is not a size (a whole number, or one with K, M or G after it)"},
        {{"--memory", "16777216T", "a.ptn"},
         "option '--memory': '16777216T' is not a size (a whole number, or one with K, M or G after it)"},
        {{"--memory", "17179869184G", "a.ptn"},
         "option '--memory': '17179869184G' is not a size (a whole number, or one with K, M or G after it)"},
        {{"--memory", "18446744073709551616", "a.ptn"},
         "option '--memory': '18446744073709551616' is not a size (a whole number, or one with K, M or G after it)"},
        {{"a.ptn", "--memory"}, "option '--memory' needs a value"},
        {{"--temp-dir=", "a.ptn"}, "option '--temp-dir': the folder name is empty"},
        // The settings options need -k, and at most three of them.
        {{"-o", "out.csv", "in.csv"}, key_required},
        {{"--header", "in.csv"}, key_required},
        {{"--encoding", "utf-8"}, key_required},
        {{"-t", "csv", "a.ptn"}, key_required},
        {{"-k1", "-k2", "-k3", "-k4", "in.csv"}, "option '-k': at most three keys"},
        {{"-k1", "a.csv", "b.csv"}, "give at most one input file"},
        // Key texts.
        {{"-k0", "in.csv"}, "option '-k': key '0': FIELD must be a whole number from 1 to 2147483647"},
        {{"--key=x", "in.csv"}, "option '--key': key 'x': FIELD must be a whole number from 1 to 2147483647"},
        {{"-k", "", "in.csv"}, "option '-k': key '': FIELD must be a whole number from 1 to 2147483647"},
        {{"-k+2", "in.csv"}, "option '-k': key '+2': FIELD must be a whole number from 1 to 2147483647"},
        {{"-k2147483648", "in.csv"},
         "option '-k': key '2147483648': FIELD must be a whole number from 1 to 2147483647"},
        {{"-k2,5", "in.csv"}, "option '-k': key '2,5': a CSV key is FIELD[:FLAGS]"},
        {{"-k5", "in.txt"}, "option '-k': key '5': a TEXT key is START,LENGTH[:FLAGS] (bytes)"},
        {{"-k5:r", "-t", "text"}, "option '-k': key '5:r': a TEXT key is START,LENGTH[:FLAGS] (bytes)"},
        {{"-k0,2", "in.txt"}, "option '-k': key '0,2': START must be a whole number from 1 to 2147483647"},
        {{"-k,2", "in.txt"}, "option '-k': key ',2': START must be a whole number from 1 to 2147483647"},
        {{"-k1,", "in.txt"}, "option '-k': key '1,': LENGTH must be a whole number from 0 to 2147483647"},
        {{"-k1,2,3", "in.txt"}, "option '-k': key '1,2,3': LENGTH must be a whole number from 0 to 2147483647"},
        {{"-k2:", "in.csv"}, "option '-k': key '2:': no FLAGS after ':' (r n d w h f)"},
        {{"-k2:z", "in.csv"}, "option '-k': key '2:z': unknown flag 'z' (flags: r n d w h f)"},
        {{"-k2:R", "in.csv"}, "option '-k': key '2:R': unknown flag 'R' (flags: r n d w h f)"},
        {{"-k2:nd", "in.csv"}, "option '-k': key '2:nd': 'n' and 'd' cannot go together"},
        {{"-k2:dnr", "in.csv"}, "option '-k': key '2:dnr': 'n' and 'd' cannot go together"},
        {{"-k2:nw", "in.csv"}, "option '-k': key '2:nw': the folds w h f are for text keys, not with 'n' or 'd'"},
        {{"-k2:hn", "in.csv"}, "option '-k': key '2:hn': the folds w h f are for text keys, not with 'n' or 'd'"},
        {{"-k2:df", "in.csv"}, "option '-k': key '2:df': the folds w h f are for text keys, not with 'n' or 'd'"},
        {{"-k1:r", "-k2:x", "in.csv"}, "option '-k': key '2:x': unknown flag 'x' (flags: r n d w h f)"},
        // --save-pattern: the options form, with an input file and -o.
        {{"--save-pattern", "p.ptn", "-k2", "in.csv"}, save_needs},
        {{"--save-pattern", "p.ptn", "-k2", "-o", "out.csv"}, save_needs},
        {{"--save-pattern", "p.ptn", "-k2", "-o", "out.csv", "-"}, save_needs},
        {{"--save-pattern", "p.ptn", "job.ptn"},
         "option '--save-pattern' goes only with the sort options (-k ...)"},
        // The pattern form: exactly one file.
        {{}, "no pattern file given"},
        {{"--progress"}, "no pattern file given"},
        {{"a.ptn", "b.ptn"}, "give exactly one pattern file"},
        {{"--", "--help", "a.ptn"}, "give exactly one pattern file"},
        // A wrong option or value is reported even beside --help.
        {{"--help", "-t", "xml"}, "option '-t': 'xml' is neither csv nor text"},
        {{"--version", "--bogus"}, "unknown option '--bogus'"},
    };
    for (const Refused& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        const ParsedArguments parsed = parse_console_arguments(c.arguments);
        EXPECT_EQ(parsed.error, c.error) << shown;
        EXPECT_TRUE(parsed.config == ConsoleConfig{}) << shown;
    }
}

TEST(ConsoleOptions, FieldsHoldTheKeysInTheWindowsRows) {
    SortOptions options = text_file({key(5, 2, true, key_type_number), key(1, 0, false, key_type_text, fold_case)});
    options.output = "out.txt";
    options.header = true;
    options.encoding = encoding_utf8;
    Fields expected;
    expected.input_file = u"in.txt";
    expected.output_file = u"out.txt";
    expected.type_index = type_text_index;
    expected.header = 1;
    expected.encoding = encoding_utf8;
    // An empty length box means to the end of the record; an unused row is wholly empty.
    expected.key_start = {u"5", u"1", u""};
    expected.key_length = {u"2", u"", u""};
    expected.key_order = {1, 0, 0};
    expected.key_type = {key_type_number, key_type_text, key_type_text};
    expected.key_fold = {0, fold_case, 0};
    EXPECT_TRUE(options_fields(options) == expected);

    Fields by_field;
    by_field.input_file = u"in.csv";
    by_field.key_start = {u"12", u"", u""};
    EXPECT_TRUE(options_fields(csv({key(12)})) == by_field);
}

}  // namespace
}  // namespace dravik
