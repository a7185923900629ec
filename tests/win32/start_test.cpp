// The pattern commands and the command-line start in the Win32 window.
#include <dravik/win32/frm_dravik.hpp>

#include <dravik/pattern/pattern_file.hpp>

#include "window_fixture.hpp"

#include <fakes.hpp>
#include <test_support.hpp>

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dravik::testing::TempDir;
using dravik::testing::utf8;
using dravik::testing::set_text;
using dravik::testing::text_of;
using dravik::testing::Win32WindowTest;

// Each field is saved, then changed, then loaded, so the values checked at the end can come only
// from the file. The dialog's answer is not changed in between, so both commands work on the same
// path.
TEST_F(Win32WindowTest, ThePatternCommandsSaveAndLoadTheFields) {
    TempDir folder;
    set_text(window->txt_ReadFile, u"C:\\data\\in.csv");
    // The leading zeros do not survive the round trip: 007 is typed and 7 comes back.
    set_text(window->txt_ichi[1], u"007");
    click(window->chk_hyoudai);
    const std::u16string pattern = (folder.path() / "saved.ptn").u16string();
    dialog.answer = pattern;
    choose_menu(u"mnu_Select_FileWrite");
    EXPECT_EQ(dravik::window_text(window->txt_pattern), pattern);
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "saved.ptn"));

    set_text(window->txt_ReadFile, u"C:\\data\\other.csv");
    set_text(window->txt_ichi[1], u"");
    // The second click takes the tick off again, so the tick found after loading was set by the
    // pattern.
    click(window->chk_hyoudai);
    choose_menu(u"mnu_Select_FileRead");
    EXPECT_EQ(text_of(window->txt_ReadFile), "C:\\data\\in.csv");
    EXPECT_EQ(text_of(window->txt_ichi[1]), "7");
    EXPECT_EQ(SendMessageW(window->chk_hyoudai, BM_GETCHECK, 0, 0), BST_CHECKED);
    ASSERT_EQ(dialog.shown.size(), 2u);
    EXPECT_EQ(utf8(dialog.shown[0].title), "抽出パターン保管");
    EXPECT_EQ(utf8(dialog.shown[1].title), "抽出パターン読込み");
}

TEST_F(Win32WindowTest, AMissingPatternEndsTheStartUnshown) {
    // SetUp has already made one window with the same services, so its messages are dropped before
    // the second window is made.
    services.messages.clear();
    create_window(dravik::parse_command_line_text(u"C:\\nowhere\\missing.ptn /RUN"));
    EXPECT_EQ(services.texts(), std::vector<std::u16string>{std::u16string(dravik::pattern_missing_message)});
    EXPECT_EQ(window->form.end_status(), 1);
    EXPECT_FALSE(IsWindowVisible(window->hwnd()));
    EXPECT_TRUE(jobs.empty());
}

TEST_F(Win32WindowTest, TheRunSwitchLoadsAndSortsBeforeTheWindowShows) {
    TempDir folder;
    dravik::Fields fields;
    fields.input_file = u"C:\\data\\in.csv";
    fields.output_file = u"C:\\data\\out.csv";
    fields.key_start = {u"2", u"", u""};
    dravik::write_pattern_file(folder.path() / "start.ptn", fields);
    bool visible_while_sorting = true;
    // The hook has to be set before create_window, because the sort runs inside it, in Form_Load.
    // The flag starts as true, so a hook that never ran would fail the test.
    while_sorting = [&](const dravik::EngineHooks&) { visible_while_sorting = IsWindowVisible(window->hwnd()); };
    create_window(dravik::parse_command_line_text(u"/run " + (folder.path() / "start.ptn").u16string()));
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].input_file, u"C:\\data\\in.csv");
    EXPECT_FALSE(visible_while_sorting);
    EXPECT_EQ(text_of(window->txt_ichi[0]), "2");
    // No end status means that the window stays open after the sort, unlike the start with a
    // missing pattern, which ends with 1.
    EXPECT_FALSE(window->form.end_status().has_value());
}

}  // namespace
