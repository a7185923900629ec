// Files dropped on the window: what each drop does to the fields.

#include "fakes.hpp"

#include <dravik/pattern/drop.hpp>
#include <dravik/pattern/pattern_file.hpp>

#include <test_support.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace dravik {
namespace {

using testing::FakeServices;
using testing::TempDir;

// Apart from the pattern and the folder, none of the dropped names exists on disk: what happens to
// them is decided by their count, their ending and the target alone.
TEST(DropFiles, DecidesByCountKindEndingAndTarget) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    Fields saved;
    saved.input_file = u"from-pattern.csv";
    saved.key_start = {u"7", u"", u""};
    // The upper-case ending shows that a pattern is recognised whatever the case of its letters.
    write_pattern_file(dir / "keys.PTN", saved);
    const auto in = [&](std::string_view name) { return (dir / name).u16string(); };

    struct Case {
        const char* name;
        std::vector<std::u16string> paths;
        bool on_output;
        DropOutcome outcome;
        std::u16string_view message;
        // Gets the fields as they are after the drop. The lambdas hold dir and before by
        // reference, so both must be declared ahead of the table and outlive it.
        std::function<void(const Fields&)> check;
    };
    const Fields before;
    const Case cases[] = {
        {"a .csv elsewhere: input and type CSV", {in("a.csv")}, false, DropOutcome::input, {},
         [&](const Fields& f) {
             EXPECT_EQ(f.input_file, in("a.csv"));
             EXPECT_EQ(f.type_index, type_csv_index);
         }},
        {"a .Txt elsewhere: input and type TEXT", {in("b.Txt")}, false, DropOutcome::input, {},
         [&](const Fields& f) { EXPECT_EQ(f.type_index, type_text_index); }},
        {"another ending elsewhere: input, the type stays", {in("c.dat")}, false, DropOutcome::input, {},
         [&](const Fields& f) {
             EXPECT_EQ(f.input_file, in("c.dat"));
             EXPECT_EQ(f.type_index, before.type_index);
         }},
        {"on the output field: output, the type stays", {in("d.txt")}, true, DropOutcome::output, {},
         [&](const Fields& f) {
             EXPECT_EQ(f.output_file, in("d.txt"));
             EXPECT_EQ(f.input_file, before.input_file);
             EXPECT_EQ(f.type_index, before.type_index);
         }},
        {"a pattern on the output field is loaded", {in("keys.PTN")}, true, DropOutcome::pattern, {},
         [&](const Fields& f) {
             // The pattern ending wins over the target: the dropped name goes to pattern_file, and
             // the output field does not take it although the drop landed there.
             EXPECT_EQ(f.pattern_file, in("keys.PTN"));
             EXPECT_EQ(f.input_file, u"from-pattern.csv");
             EXPECT_EQ(f.key_start[0], u"7");
             EXPECT_EQ(f.output_file, before.output_file);
         }},
        {"several files", {in("a.csv"), in("b.csv")}, false, DropOutcome::refused,
         drop_several_message, [&](const Fields& f) { EXPECT_EQ(f, before); }},
        {"a folder", {in("folder")}, true, DropOutcome::refused, drop_folder_message,
         [&](const Fields& f) { EXPECT_EQ(f, before); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fields fields = before;
        FakeServices services;
        EXPECT_EQ(drop_files(c.paths, c.on_output, fields, services), c.outcome);
        // An empty message in the table means that none may be shown. Otherwise the list must hold
        // exactly that one, so a second message fails as well.
        if (c.message.empty())
            EXPECT_TRUE(services.messages.empty());
        else
            EXPECT_EQ(services.texts(), std::vector<std::u16string>{std::u16string(c.message)});
        c.check(fields);
    }
}

// The outcome tells how the drop was taken, not that loading worked, so a missing pattern still
// gives DropOutcome::pattern and the failure shows only in the message.
TEST(DropFiles, APatternThatCannotBeReadIsReportedAndKeepsItsName) {
    TempDir dir;
    Fields fields;
    FakeServices services;
    const std::u16string name = (dir / "gone.ptn").u16string();
    EXPECT_EQ(drop_files(std::vector{name}, false, fields, services), DropOutcome::pattern);
    ASSERT_EQ(services.messages.size(), 1u);
    // Only the name is looked for, which leaves the wording of the message free here.
    EXPECT_NE(services.messages[0].text.find(name), std::u16string::npos);
    EXPECT_EQ(fields.pattern_file, name);
}

}  // namespace
}  // namespace dravik
