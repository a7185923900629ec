/*
 * Drives the input and output file choosers through a scripted dialog that hands back a prepared
 * answer and notes each request in `shown`, so both the request and its effect on Fields can be
 * checked. An accepted name goes into Fields, and the input name's ending may also switch the type
 * index. The dialog keeps its settings from one call to the next, so the output test runs the
 * input chooser first and compares the two filters. The last test covers splitting filter strings
 * into entries and patterns.
 */
#include <dravik/window/choosers.hpp>

#include "fakes.hpp"

#include <test_support.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dravik::Fields;
using dravik::testing::ScriptedDialog;
using dravik::testing::utf8;

const std::u16string program_dir = u"/opt/dravik/bin";

TEST(InputChooser, ShowsTheDialogAsSetUp) {
    ScriptedDialog dialog;
    dialog.DefaultExt = u".ptn";  // left by an earlier command
    Fields fields;
    fields.input_file = u"/data/old.txt";
    dialog.answer = u"/data/new.dat";

    EXPECT_TRUE(dravik::choose_input_file(fields, dialog, program_dir));

    ASSERT_EQ(dialog.shown.size(), 1u);
    const auto& shown = dialog.shown[0];
    EXPECT_EQ(utf8(shown.title), "読込みファイル指定");
    EXPECT_EQ(shown.flags, 4);
    EXPECT_EQ(shown.init_dir, program_dir);
    EXPECT_EQ(shown.file_name, u"/data/old.txt");
    EXPECT_EQ(utf8(shown.filter), "テキスト ファイル (*.txt*.csv)|*.txt;*.csv|全てのファイル|*.*|");
    // The input chooser leaves the default extension alone: the value set before the call arrives
    // unchanged.
    EXPECT_EQ(shown.default_ext, u".ptn");
    EXPECT_EQ(fields.input_file, u"/data/new.dat");
}

TEST(InputChooser, TheEndingSelectsTheType) {
    // The ending counts from the last dot and ignores case: "a.csv.bak" and a bare "csv" do not
    // select CSV, but ".csv" does. Rows with a known ending start from the other type, so a
    // chooser that did nothing would fail; the remaining rows show that either type is kept.
    const std::tuple<std::u16string, std::int16_t, std::int16_t> cases[] = {
        {u"a.Csv", dravik::type_text_index, dravik::type_csv_index},
        {u"a.CSV", dravik::type_text_index, dravik::type_csv_index},
        {u"a.txt", dravik::type_csv_index, dravik::type_text_index},
        {u"a.TxT", dravik::type_csv_index, dravik::type_text_index},
        {u"a.dat", dravik::type_text_index, dravik::type_text_index},
        {u"a.dat", dravik::type_csv_index, dravik::type_csv_index},
        {u"csv", dravik::type_text_index, dravik::type_text_index},
        {u".csv", dravik::type_text_index, dravik::type_csv_index},
        {u"a.csv.bak", dravik::type_text_index, dravik::type_text_index},
        {u"x", dravik::type_csv_index, dravik::type_csv_index},
    };
    for (const auto& [name, before, after] : cases) {
        ScriptedDialog dialog;
        dialog.answer = name;
        Fields fields;
        fields.type_index = before;
        dravik::choose_input_file(fields, dialog, program_dir);
        EXPECT_EQ(fields.type_index, after) << utf8(name);
        EXPECT_EQ(fields.input_file, name);
    }
}

TEST(Choosers, CancelOrAnEmptyNameChangesNothing) {
    for (const auto& answer : {std::optional<std::u16string>{}, std::optional<std::u16string>{u""}}) {
        Fields fields;
        fields.input_file = u"/data/in.txt";
        fields.output_file = u"/data/out.txt";
        // A chooser that worked out the type again from the old ".txt" name would switch it to
        // text and fail the comparison below.
        fields.type_index = dravik::type_csv_index;  // chosen by hand after the ".txt" name
        const Fields before = fields;
        ScriptedDialog dialog;
        dialog.answer = answer;
        EXPECT_FALSE(dravik::choose_input_file(fields, dialog, program_dir));
        EXPECT_FALSE(dravik::choose_output_file(fields, dialog, program_dir));
        EXPECT_EQ(fields, before);
        // Both dialogs were really shown, so the two false results come from the answers.
        EXPECT_EQ(dialog.shown.size(), 2u);
    }
}

TEST(OutputChooser, KeepsTheFilterAndNeverChangesTheType) {
    ScriptedDialog dialog;
    Fields fields;
    fields.input_file = u"/data/in.txt";
    fields.output_file = u"/data/out.txt";
    dialog.answer = u"/data/in.txt";
    ASSERT_TRUE(dravik::choose_input_file(fields, dialog, program_dir));
    // The type has to be text at this point, or the ".csv" name chosen next could not reveal an
    // unwanted switch.
    ASSERT_EQ(fields.type_index, dravik::type_text_index);

    dialog.answer = u"/data/sorted.csv";
    EXPECT_TRUE(dravik::choose_output_file(fields, dialog, program_dir));

    ASSERT_EQ(dialog.shown.size(), 2u);
    const auto& shown = dialog.shown[1];
    EXPECT_EQ(utf8(shown.title), "書出しファイル指定");
    EXPECT_EQ(shown.flags, 6);
    EXPECT_EQ(shown.init_dir, program_dir);
    EXPECT_EQ(shown.file_name, u"/data/out.txt");
    EXPECT_EQ(shown.filter, dialog.shown[0].filter);  // what the input chooser left
    EXPECT_EQ(fields.output_file, u"/data/sorted.csv");
    EXPECT_EQ(fields.type_index, dravik::type_text_index);
}

TEST(ParseFilter, SplitsEntriesAndPatterns) {
    using Entry = dravik::FilterEntry;
    EXPECT_EQ(dravik::parse_filter(dravik::input_filter),
              (std::vector<Entry>{{u"テキスト ファイル (*.txt*.csv)", {u"*.txt", u"*.csv"}},
                                  {u"全てのファイル", {u"*.*"}}}));
    EXPECT_EQ(dravik::parse_filter(u"Patterns|*.ptn"), (std::vector<Entry>{{u"Patterns", {u"*.ptn"}}}));
    // Empty patterns around semicolons are dropped, and a last label with no bar after it gives an
    // entry without patterns.
    EXPECT_EQ(dravik::parse_filter(u"A|*.a;;*.b;|B"),
              (std::vector<Entry>{{u"A", {u"*.a", u"*.b"}}, {u"B", {}}}));
    EXPECT_EQ(dravik::parse_filter(u""), std::vector<Entry>{});
    // An empty label still makes an entry, while the closing bar starts no further one.
    EXPECT_EQ(dravik::parse_filter(u"|*.x|"), (std::vector<Entry>{{u"", {u"*.x"}}}));
}

}  // namespace
