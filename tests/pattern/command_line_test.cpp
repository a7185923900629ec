/*
 * Turns made-up command lines into start requests and checks whether anything was given, whether
 * the run switch was found and which pattern name is left. Two routes lead to the same kind of
 * result: one works on the raw text after the program name, which arguments_text cuts out, the
 * other on arguments already split into a list. They treat the switch differently, so the same
 * words can have another answer in the other table. The last test needs real files and works in a
 * temporary folder.
 */
#include <dravik/pattern/command_line.hpp>

#include <test_support.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace dravik {
namespace {

using testing::utf8;

struct Expected {
    bool given, run;
    std::u16string_view pattern;
};

// The input goes into each failure message, because the tables run in a loop and the source
// position alone would not tell which case failed.
void expect_start(const CommandLineStart& start, const Expected& expected, const std::string& input) {
    EXPECT_EQ(start.given, expected.given) << input;
    EXPECT_EQ(start.run, expected.run) << input;
    EXPECT_EQ(start.pattern_file, expected.pattern) << input;
}

TEST(CommandLineText, SwitchIsCutOutLiterallyWhereverItStands) {
    struct Case {
        std::u16string_view arguments;
        Expected expected;
    };
    // Only the first switch goes: "/RUN a.ptn /RUN" leaves "a.ptn /RUN". The cut also works inside
    // a word, so "my/RUNfile.ptn" becomes "myfile.ptn". Spaces at both ends are trimmed, a tab is
    // not, and a switch alone counts as given although no name is left.
    const Case cases[] = {
        {u"", {false, false, u""}},
        {u"aaa.ptn", {true, false, u"aaa.ptn"}},
        {u"/RUN aaa.ptn", {true, true, u"aaa.ptn"}},
        {u"aaa.ptn /run", {true, true, u"aaa.ptn"}},
        {u"/Run aaa.ptn", {true, true, u"aaa.ptn"}},
        {u"C:\\pat\\Daily.PTN /rUN", {true, true, u"C:\\pat\\Daily.PTN"}},
        {u"my/RUNfile.ptn", {true, true, u"myfile.ptn"}},
        {u"/RUN a.ptn /RUN", {true, true, u"a.ptn /RUN"}},
        {u"  my file.ptn  ", {true, false, u"my file.ptn"}},
        {u"*.ptn", {true, false, u"*.ptn"}},
        {u"/RUN", {true, true, u""}},
        {u" /run ", {true, true, u""}},
        {u"\tx.ptn", {true, false, u"\tx.ptn"}},
    };
    for (const Case& c : cases) {
        expect_start(parse_command_line_text(c.arguments, QuotedName::kept), c.expected, utf8(c.arguments));
    }
}

// Shortcuts and file associations quote a path that holds blanks. Where a file name cannot hold a
// quote (Windows), one pair around the whole name is taken off; elsewhere the quotes stay.
TEST(CommandLineText, OnePairOfQuotesAroundTheNameIsTakenOffWhereNamesCannotHoldQuotes) {
    struct Case {
        std::u16string_view arguments;
        bool run;
        std::u16string_view unwrapped;  // the name where quotes are taken off
        std::u16string_view kept;       // the name where they stay
    };
    // The pair encloses the whole name only once the switch and the outer blanks are gone, as in
    // the second case. A single quote character is both first and last but no pair, and two quoted
    // names in a row begin and end with a quote yet stay whole.
    const Case cases[] = {
        {u"\"バッチ 用.ptn\"", false, u"バッチ 用.ptn", u"\"バッチ 用.ptn\""},
        {u"\"バッチ 用.ptn\" /RUN", true, u"バッチ 用.ptn", u"\"バッチ 用.ptn\""},
        {u"/run \"C:\\パターン\\a b.ptn\"", true, u"C:\\パターン\\a b.ptn", u"\"C:\\パターン\\a b.ptn\""},
        {u"  \"a.ptn\"  ", false, u"a.ptn", u"\"a.ptn\""},
        {u"\"a.ptn", false, u"\"a.ptn", u"\"a.ptn"},  // a lone quote stays
        {u"a.ptn\" /RUN", true, u"a.ptn\"", u"a.ptn\""},
        {u"\"", false, u"\"", u"\""},
        {u"a\"b\".ptn", false, u"a\"b\".ptn", u"a\"b\".ptn"},  // quotes inside stay
        {u"\"a.ptn\" \"b.ptn\"", false, u"\"a.ptn\" \"b.ptn\"", u"\"a.ptn\" \"b.ptn\""},
        {u"\"\"", false, u"", u"\"\""},  // empty quotes: an empty name, reported missing
        {u"/RUN \"\"", true, u"", u"\"\""},
    };
    const bool unwrapped_here = system_quoted_name == QuotedName::unwrapped;
#ifdef _WIN32
    EXPECT_TRUE(unwrapped_here);
#else
    EXPECT_FALSE(unwrapped_here);
#endif
    // Each case has some text, so given is expected to be true throughout, even where empty quotes
    // leave an empty name. The call without a mode must agree with the mode of this platform.
    for (const Case& c : cases) {
        const std::string shown = utf8(c.arguments);
        expect_start(parse_command_line_text(c.arguments, QuotedName::unwrapped), {true, c.run, c.unwrapped}, shown);
        expect_start(parse_command_line_text(c.arguments, QuotedName::kept), {true, c.run, c.kept}, shown);
        expect_start(parse_command_line_text(c.arguments), {true, c.run, unwrapped_here ? c.unwrapped : c.kept},
                     shown);
    }
}

TEST(CommandLineText, ProgramNameAndTheBlanksAfterItAreCutOff) {
    struct Case {
        std::u16string_view command_line;
        std::u16string_view arguments;
    };
    // A quoted program name ends at its closing quote, even with no blank after it; without a
    // closing quote the whole line counts as the program name and nothing is left. Spaces at the
    // end stay, since trimming them is the parser's work.
    const Case cases[] = {
        {u"", u""},
        {u"dravik.exe", u""},
        {u"dravik.exe   ", u""},
        {u"dravik.exe aaa.ptn /RUN", u"aaa.ptn /RUN"},
        {u"dravik.exe \t  my file.ptn  ", u"my file.ptn  "},
        {u"\"C:\\Program Files\\dravik\\dravik.exe\" /run a.ptn", u"/run a.ptn"},
        {u"\"C:\\Program Files\\dravik.exe\"a.ptn", u"a.ptn"},
        {u"\"C:\\dravik.exe\"", u""},
        {u"\"C:\\no end quote.exe a.ptn", u""},
        {u"dravik.exe \"quoted name.ptn\"", u"\"quoted name.ptn\""},
        {u"C:\\dravik\\dravik.exe x", u"x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arguments_text(c.command_line), c.arguments) << utf8(c.command_line);
}

TEST(CommandLineArguments, SwitchCountsOnlyAsAWholeArgument) {
    struct Case {
        std::vector<std::u16string> arguments;
        Expected expected;
    };
    // A path such as /run/user/0/aaa.ptn must survive, which the literal cut would turn into
    // /user/0/aaa.ptn. The remaining arguments are joined with one blank, so "my" and "file.ptn"
    // give "my file.ptn". Two empty arguments count as given, one does not.
    const Case cases[] = {
        {{}, {false, false, u""}},
        {{u"aaa.ptn"}, {true, false, u"aaa.ptn"}},
        {{u"/RUN", u"aaa.ptn"}, {true, true, u"aaa.ptn"}},
        {{u"aaa.ptn", u"/run"}, {true, true, u"aaa.ptn"}},
        {{u"/Run", u"aaa.ptn"}, {true, true, u"aaa.ptn"}},
        {{u"/run/user/0/aaa.ptn"}, {true, false, u"/run/user/0/aaa.ptn"}},
        {{u"/RUN", u"/run/aaa.ptn"}, {true, true, u"/run/aaa.ptn"}},
        {{u"my/RUNfile.ptn"}, {true, false, u"my/RUNfile.ptn"}},
        {{u"my", u"file.ptn"}, {true, false, u"my file.ptn"}},
        {{u"/RUN", u"a.ptn", u"/RUN"}, {true, true, u"a.ptn /RUN"}},
        {{u"\"a.ptn\""}, {true, false, u"\"a.ptn\""}},
        {{u" a.ptn "}, {true, false, u"a.ptn"}},
        {{u"/RUN"}, {true, true, u""}},
        {{u""}, {false, false, u""}},  // an empty arguments text, as no arguments
        {{u"", u""}, {true, false, u""}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& argument : c.arguments) shown += "[" + utf8(argument) + "]";
        expect_start(parse_command_line_arguments(c.arguments), c.expected, shown);
    }
}

TEST(CommandLineFile, OnlyAnExistingPlainFileCounts) {
    testing::TempDir dir;
    testing::write_file(dir / "a.ptn", "");
    // The Japanese name shows that a path in UTF-16 reaches the file system without loss.
    testing::write_file(dir.path() / std::u16string(u"データ.ptn"), "");
    std::filesystem::create_directory(dir / "folder");
    EXPECT_TRUE(is_existing_file((dir / "a.ptn").u16string()));
    EXPECT_TRUE(is_existing_file(dir.path().u16string() + u"/データ.ptn"));
    EXPECT_FALSE(is_existing_file((dir / "missing.ptn").u16string()));
    EXPECT_FALSE(is_existing_file((dir / "folder").u16string()));
    EXPECT_FALSE(is_existing_file(u""));
}

}  // namespace
}  // namespace dravik
