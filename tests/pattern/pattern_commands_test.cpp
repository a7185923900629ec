/*
 * Runs the save and load commands against a scripted dialog and recording services, with real
 * files in a temporary folder. A test sets the fields and the dialog's answer, calls a command,
 * then compares what the dialog was shown, what became of the fields and the file, and how the
 * hourglass and the messages were used. A confirmed name stays in the fields even when reading or
 * writing then fails.
 */
#include "fakes.hpp"

#include <dravik/pattern/commands.hpp>
#include <dravik/pattern/entry_points.hpp>

#include <test_support.hpp>

#include <gtest/gtest.h>

namespace dravik {
namespace {

using testing::read_file;
using testing::FakeServices;
using testing::ScriptedDialog;
using testing::TempDir;
using testing::write_file;

constexpr std::u16string_view program_dir = u"/opt/dravik/";
constexpr std::u16string_view filter = u"抽出パターン ファイル (*.ptn)|*.ptn|全てのファイル|*.*|";

// Google Test builds a new fixture for each test, so the folder, the fields and the recorded calls
// start fresh.
class PatternCommands : public ::testing::Test {
protected:
    std::u16string name(std::string_view file) const { return (dir / file).u16string(); }

    TempDir dir;
    Fields fields;
    ScriptedDialog dialog;
    FakeServices services;
};

TEST_F(PatternCommands, SaveSetsUpTheDialogAndWritesThePattern) {
    fields.pattern_file = u"earlier.ptn";
    fields.input_file = u"in.csv";
    dialog.answer = name("a.ptn");
    save_pattern(fields, dialog, services, program_dir);

    ASSERT_EQ(dialog.shown.size(), 1u);
    const auto& shown = dialog.shown[0];
    EXPECT_EQ(shown.title, u"抽出パターン保管");
    EXPECT_EQ(shown.flags, 6);
    EXPECT_EQ(shown.init_dir, program_dir);
    EXPECT_EQ(shown.file_name, u"earlier.ptn");
    EXPECT_EQ(shown.filter, filter);
    EXPECT_EQ(shown.default_ext, u".ptn");

    EXPECT_EQ(fields.pattern_file, name("a.ptn"));
    EXPECT_EQ(read_file(dir / "a.ptn"), testing::utf8(pattern_text(fields)));
    // On before the work and off after it; without the second call the hourglass would stay.
    EXPECT_EQ(services.busy_calls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(PatternCommands, LoadSetsUpTheDialogAndKeepsTheDefaultExtension) {
    write_file(dir / "a.ptn", "READFILE=loaded.csv\r\nREADFILETYPE=0\r\n[WRITEPATTERN]\r\n");
    fields.pattern_file = u"earlier.ptn";
    // Stands for a value left by an earlier dialog: load must show it unchanged, while save puts
    // .ptn in its place.
    dialog.DefaultExt = u".left";
    dialog.answer = name("a.ptn");
    load_pattern(fields, dialog, services, program_dir);

    ASSERT_EQ(dialog.shown.size(), 1u);
    const auto& shown = dialog.shown[0];
    EXPECT_EQ(shown.title, u"抽出パターン読込み");
    EXPECT_EQ(shown.flags, 4);
    EXPECT_EQ(shown.init_dir, program_dir);
    EXPECT_EQ(shown.file_name, u"earlier.ptn");
    EXPECT_EQ(shown.filter, filter);
    EXPECT_EQ(shown.default_ext, u".left");

    EXPECT_EQ(fields.pattern_file, name("a.ptn"));
    EXPECT_EQ(fields.input_file, u"loaded.csv");
    EXPECT_EQ(fields.type_index, type_text_index);
    EXPECT_EQ(services.busy_calls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(PatternCommands, CancelOrEmptyNameChangesNothing) {
    // The file names an input that the fields do not have, so a load by mistake would show in the
    // fields and a save by mistake in the file.
    write_file(dir / "earlier.ptn", "READFILE=from file\r\n");
    fields.pattern_file = name("earlier.ptn");
    const Fields before = fields;
    for (const bool cancel : {true, false}) {
        // No value stands for a cancelled dialog, an empty text for one confirmed without a name.
        dialog.answer = cancel ? std::nullopt : std::optional<std::u16string>(u"");
        load_pattern(fields, dialog, services, program_dir);
        save_pattern(fields, dialog, services, program_dir);
        EXPECT_EQ(fields, before);
    }
    EXPECT_EQ(read_file(dir / "earlier.ptn"), "READFILE=from file\r\n");
    EXPECT_TRUE(services.busy_calls.empty());
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(PatternCommands, LoadFailureIsShownWithTheNormalPointerAndChangesNothingElse) {
    fields.input_file = u"kept.csv";
    dialog.answer = name("missing.ptn");
    load_pattern(fields, dialog, services, program_dir);

    EXPECT_EQ(services.texts(),
              (std::vector<std::u16string>{u"抽出パターンファイルを開けません。\r\n" + name("missing.ptn") +
                                           u"\r\n(ファイルまたはフォルダが見つかりません)"}));
    // The hourglass must be off before the message appears; the list of pointer changes alone
    // would not show that order.
    EXPECT_EQ(services.busy_at_messages(), (std::vector<bool>{false}));
    EXPECT_EQ(services.busy_calls, (std::vector<bool>{true, false}));
    Fields expected;
    expected.input_file = u"kept.csv";
    expected.pattern_file = name("missing.ptn");
    EXPECT_EQ(fields, expected);
}

TEST_F(PatternCommands, SaveFailureIsShownAndTheOldPatternKept) {
    write_file(dir / "old.ptn", "READFILE=old\r\n");
    // The letter é is not in code page 932, so this name cannot be stored and the save has to
    // fail.
    fields.output_file = u"出力\u00e9.csv";
    dialog.answer = name("old.ptn");
    save_pattern(fields, dialog, services, program_dir);

    EXPECT_EQ(services.texts(), (std::vector<std::u16string>{
                                     u"抽出パターンファイルを保存できません。\r\n" + name("old.ptn") +
                                     u"\r\n書出しファイルの名前に、抽出パターンファイルに保存できない文字があります。"
                                     u"\r\n出力\u00e9.csv"}));
    EXPECT_EQ(services.busy_at_messages(), (std::vector<bool>{false}));
    // A refused save must leave the bytes of the old file as they were.
    EXPECT_EQ(read_file(dir / "old.ptn"), "READFILE=old\r\n");
    EXPECT_EQ(fields.pattern_file, name("old.ptn"));
}

}  // namespace
}  // namespace dravik
