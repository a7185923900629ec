#include "fakes.hpp"

#include <dravik/pattern.hpp>

#include <test_support.hpp>

#include <gtest/gtest.h>

namespace dravik {
namespace {

using testing::read_file;
using testing::RecordingServices;
using testing::ScriptedDialog;
using testing::TempDir;
using testing::write_file;

constexpr std::u16string_view program_dir = u"/opt/dravik/";
constexpr std::u16string_view filter = u"抽出パターン ファイル (*.ptn)|*.ptn|全てのファイル|*.*|";

class PatternCommands : public ::testing::Test {
protected:
    std::u16string name(std::string_view file) const { return (dir / file).u16string(); }

    TempDir dir;
    Fields fields;
    ScriptedDialog dialog;
    RecordingServices services;
};

TEST_F(PatternCommands, SaveSetsUpTheDialogAndWritesThePattern) {
    fields.pattern = u"earlier.ptn";
    fields.ReadFile = u"in.csv";
    dialog.answer = name("a.ptn");
    mnu_Select_FileWrite_Click(fields, dialog, services, program_dir);

    ASSERT_EQ(dialog.shown.size(), 1u);
    const auto& shown = dialog.shown[0];
    EXPECT_EQ(shown.DialogTitle, u"抽出パターン保管");
    EXPECT_EQ(shown.Flags, 6);
    EXPECT_EQ(shown.InitDir, program_dir);
    EXPECT_EQ(shown.FileName, u"earlier.ptn");
    EXPECT_EQ(shown.Filter, filter);
    EXPECT_EQ(shown.DefaultExt, u".ptn");

    EXPECT_EQ(fields.pattern, name("a.ptn"));
    EXPECT_EQ(read_file(dir / "a.ptn"), testing::utf8(pattern_text(fields)));
    EXPECT_EQ(services.pointer_changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(PatternCommands, LoadSetsUpTheDialogAndKeepsTheDefaultExtension) {
    write_file(dir / "a.ptn", "READFILE=loaded.csv\r\nREADFILETYPE=0\r\n[WRITEPATTERN]\r\n");
    fields.pattern = u"earlier.ptn";
    dialog.DefaultExt = u".left";
    dialog.answer = name("a.ptn");
    mnu_Select_FileRead_Click(fields, dialog, services, program_dir);

    ASSERT_EQ(dialog.shown.size(), 1u);
    const auto& shown = dialog.shown[0];
    EXPECT_EQ(shown.DialogTitle, u"抽出パターン読込み");
    EXPECT_EQ(shown.Flags, 4);
    EXPECT_EQ(shown.InitDir, program_dir);
    EXPECT_EQ(shown.FileName, u"earlier.ptn");
    EXPECT_EQ(shown.Filter, filter);
    EXPECT_EQ(shown.DefaultExt, u".left");

    EXPECT_EQ(fields.pattern, name("a.ptn"));
    EXPECT_EQ(fields.ReadFile, u"loaded.csv");
    EXPECT_EQ(fields.type, type_text_index);
    EXPECT_EQ(services.pointer_changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(PatternCommands, CancelOrEmptyNameChangesNothing) {
    write_file(dir / "earlier.ptn", "READFILE=from file\r\n");
    fields.pattern = name("earlier.ptn");
    const Fields before = fields;
    for (const bool cancel : {true, false}) {
        dialog.cancel = cancel;
        dialog.answer = u"";
        mnu_Select_FileRead_Click(fields, dialog, services, program_dir);
        mnu_Select_FileWrite_Click(fields, dialog, services, program_dir);
        EXPECT_EQ(fields, before);
    }
    EXPECT_EQ(read_file(dir / "earlier.ptn"), "READFILE=from file\r\n");
    EXPECT_TRUE(services.pointer_changes.empty());
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(PatternCommands, LoadFailureIsShownWithTheNormalPointerAndChangesNothingElse) {
    fields.ReadFile = u"kept.csv";
    dialog.answer = name("missing.ptn");
    mnu_Select_FileRead_Click(fields, dialog, services, program_dir);

    EXPECT_EQ(services.messages,
              (std::vector<std::u16string>{u"抽出パターンファイルを開けません。\r\n" + name("missing.ptn") +
                                           u"\r\n(ファイルまたはフォルダが見つかりません)"}));
    EXPECT_EQ(services.pointer_at_message, (std::vector<bool>{false}));
    EXPECT_EQ(services.pointer_changes, (std::vector<bool>{true, false}));
    Fields expected;
    expected.ReadFile = u"kept.csv";
    expected.pattern = name("missing.ptn");
    EXPECT_EQ(fields, expected);
}

TEST_F(PatternCommands, SaveFailureIsShownAndTheOldPatternKept) {
    write_file(dir / "old.ptn", "READFILE=old\r\n");
    fields.WriteFile = u"出力\u00e9.csv";
    dialog.answer = name("old.ptn");
    mnu_Select_FileWrite_Click(fields, dialog, services, program_dir);

    EXPECT_EQ(services.messages, (std::vector<std::u16string>{
                                     u"抽出パターンファイルを保存できません。\r\n" + name("old.ptn") +
                                     u"\r\n書出しファイルに保存できない文字があります。"}));
    EXPECT_EQ(services.pointer_at_message, (std::vector<bool>{false}));
    EXPECT_EQ(read_file(dir / "old.ptn"), "READFILE=old\r\n");
    EXPECT_EQ(fields.pattern, name("old.ptn"));
}

}  // namespace
}  // namespace dravik
