// The Win32 window: the details switch's repaint, the encoding's place and the fold boxes, its
// caption, size, menu, DPI and colours, the type switch, the header box, the fields' round
// trip, the menu commands and the choosers, with scripted dialogs and fake services.
#include <dravik/win32/frm_dravik.hpp>

#include <dravik/window/texts.hpp>

#include "window_fixture.hpp"

#include <fakes.hpp>
#include <print_fields.hpp>
#include <test_support.hpp>

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dravik::testing::utf8;
using dravik::testing::client_rect_of;
using dravik::testing::selection;
using dravik::testing::set_text;
using dravik::testing::text_of;
using dravik::testing::Win32WindowTest;

// The frames change their size with the switch: each is to be painted anew at its new size,
// from its edge to the caption, or the old edge stays on the screen.
TEST_F(Win32WindowTest, TheDetailsSwitchRepaintsTheFramesAtTheirNewSize) {
    // The window has to be on the screen: Windows keeps no update region for a hidden one, and
    // GetUpdateRect would find nothing.
    show();
    for (const bool details : {true, false}) {
        SCOPED_TRACE(details ? "switched on" : "switched off");
        // Paints whatever is still pending, in the children too, so that an update region found
        // below was made by the switch alone.
        RedrawWindow(window->hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        choose_menu(dravik::form::details_item);
        for (HWND frame : {window->Frame2, window->Frame_sortkey}) {
            RECT client, update{};
            GetClientRect(frame, &client);
            // The layout is in twips. At 96 dpi a pixel is 1440 / 96 = 15 of them, hence the
            // division. The client area is compared with the full width, so the frame must have no
            // border outside its client area.
            EXPECT_EQ(client.right, dravik::form::place_of(dravik::form::control(
                                        frame == window->Frame2 ? u"Frame2" : u"Frame_sortkey"), details).width / 15);
            // Sending the menu command does not run the message loop, so the WM_PAINT is still
            // outstanding here. A pump before this line would empty the region. FALSE asks for the
            // rectangle without erasing the background.
            ASSERT_TRUE(GetUpdateRect(frame, &update, FALSE)) << "the frame waits to be painted";
            EXPECT_TRUE(EqualRect(&update, &client)) << "all of it";
        }
    }
}

// With the details switch on, the encoding's label shows every character beside its list, and
// the list ends with the file fields.
TEST_F(Win32WindowTest, TheEncodingFitsBesideTheHeaderBox) {
    // The details switch is off in a new window, so one choice of the item turns it on.
    choose_menu(dravik::form::details_item);
    const RECT label = client_rect_of(window->lbl_encoding, window->hwnd());
    const RECT list = client_rect_of(window->cmb_encoding, window->hwnd());
    const RECT box = client_rect_of(window->chk_hyoudai, window->hwnd());
    EXPECT_EQ(text_of(window->lbl_encoding), "文字コード");
    RECT overlap;
    // IntersectRect gives FALSE when the rectangles share no pixel. The right edge is exclusive,
    // so a label that ends at 100 and a list that starts at 100 only touch and still pass.
    EXPECT_FALSE(IntersectRect(&overlap, &label, &list)) << "the label ends at " << label.right << ", the list starts at "
                                                          << list.left;
    EXPECT_FALSE(IntersectRect(&overlap, &label, &box));
    // The right edges can be compared directly because client_rect_of maps each control to the
    // main window's coordinates, whichever frame holds it.
    EXPECT_LE(list.right, client_rect_of(window->txt_ReadFile, window->hwnd()).right);
    EXPECT_LE(list.right, client_rect_of(window->txt_WriteFile, window->hwnd()).right);
}

// The folds apply to text: the boxes of a row of numbers or dates are disabled.
TEST_F(Win32WindowTest, TheFoldBoxesFollowTheirRowsType) {
    // With the details off the boxes are disabled whatever the type, so the switch comes first.
    choose_menu(dravik::form::details_item);
    // The states come in the order width, kana, case, for one row counted from 0.
    const auto enabled = [this](std::size_t row) {
        return std::vector<bool>{IsWindowEnabled(window->chk_width[row]) != FALSE,
                                 IsWindowEnabled(window->chk_kana[row]) != FALSE,
                                 IsWindowEnabled(window->chk_case[row]) != FALSE};
    };
    const std::vector<bool> all(3, true), none(3, false);
    EXPECT_EQ(enabled(1), all);
    // CB_SETCURSEL sends no notification to the parent, so pick adds the CBN_SELCHANGE that a
    // user's choice would cause. Without it the window would not learn of the new type.
    pick(window->cmb_keytype[1], dravik::key_type_number);
    EXPECT_EQ(enabled(1), none);
    EXPECT_EQ(enabled(0), all) << "the other rows keep theirs";
    pick(window->cmb_keytype[1], dravik::key_type_date);
    EXPECT_EQ(enabled(1), none);
    pick(window->cmb_keytype[1], dravik::key_type_text);
    EXPECT_EQ(enabled(1), all);

    // Starting from the fields as they stand changes only the type of the third row. No
    // CBN_SELCHANGE arrives on this path, so write_fields itself has to bring the boxes up to
    // date.
    dravik::Fields loaded = window->form.read_fields();
    loaded.key_type[2] = dravik::key_type_date;
    window->form.write_fields(loaded);
    EXPECT_EQ(enabled(2), none) << "also when a pattern sets the type";
    choose_menu(dravik::form::details_item);
    // Row 0 still has a type that allows the folds, so it is the switch that disables its boxes
    // here.
    EXPECT_EQ(enabled(0), none) << "the switch off disables them all";
}

// The expected sizes hold for 96 dpi: 7245 / 15 gives 483 pixels across and 4830 / 15 gives 322
// down.
TEST_F(Win32WindowTest, TheWindowHasItsCaptionSizeMenuAndPlace) {
    show();
    EXPECT_EQ(text_of(window->hwnd()), "dravik");
    RECT client;
    GetClientRect(window->hwnd(), &client);
    EXPECT_EQ(client.right, 7245 / 15);
    EXPECT_EQ(client.bottom, 4830 / 15);
    const LONG style = GetWindowLongW(window->hwnd(), GWL_STYLE);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << "a fixed size";

    // Centred on its screen with its outer size.
    RECT outer;
    GetWindowRect(window->hwnd(), &outer);
    // GetMonitorInfoW needs the structure's size filled in before the call.
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(window->hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    // The sum of two opposite edges is twice the centre, which avoids a division. A difference of
    // 1 is half a pixel, left over when the spare space is odd. The whole monitor counts, not the
    // work area beside the taskbar.
    EXPECT_NEAR(outer.left + outer.right, monitor.rcMonitor.left + monitor.rcMonitor.right, 1);
    EXPECT_NEAR(outer.top + outer.bottom, monitor.rcMonitor.top + monitor.rcMonitor.bottom, 1);

    // Hidden items are left out; the help and the guide are items of the bar itself.
    const auto menu_texts = [](HMENU menu) {
        // GetMenuItemCount gives -1 for an invalid menu, so the loop is skipped and the list stays
        // empty, which then fails the comparison instead of crashing.
        std::vector<std::string> texts;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[64]{};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            // wchar_t is 16 bits wide on Windows, so the buffer can be read as char16_t.
            texts.push_back(utf8(reinterpret_cast<const char16_t*>(text)));
        }
        return texts;
    };
    HMENU bar = GetMenu(window->hwnd());
    EXPECT_EQ(menu_texts(bar), (std::vector<std::string>{"ファイル(&F)", "表示(&V)", "ヘルプ(&H)", "使い方(&G)"}));
    EXPECT_EQ(menu_texts(GetSubMenu(bar, 1)), (std::vector<std::string>{"詳細設定(&D)", "プレビュー(&P)"}));
    EXPECT_EQ(GetMenuState(GetSubMenu(bar, 1), 0, MF_BYPOSITION) & MF_CHECKED, 0u);
    // An item without a submenu is a command of its own. GetMenuItemID confirms it, since it gives
    // a real id for a command and -1 for an item that opens a submenu.
    EXPECT_EQ(GetSubMenu(bar, 2), nullptr);
    EXPECT_EQ(GetMenuItemID(bar, 2), static_cast<UINT>(dravik::frm_dravik::menu_id(u"mnu_help")));
    EXPECT_EQ(GetSubMenu(bar, 3), nullptr);
    EXPECT_EQ(GetMenuItemID(bar, 3), static_cast<UINT>(dravik::frm_dravik::menu_id(dravik::form::guide_item)));
    EXPECT_EQ(menu_texts(GetSubMenu(bar, 0)),
              (std::vector<std::string>{"抽出パターン読込み", "抽出パターン保管", "", "バージョン", "終了"}));
    // Positions count from 0, so 4 is the fifth entry of the file menu.
    EXPECT_EQ(GetMenuItemID(GetSubMenu(bar, 0), 4), static_cast<UINT>(dravik::frm_dravik::menu_id(u"mnu_end")));
}

// Moved to a screen of 144 dpi, the window and its controls grow by half.
TEST_F(Win32WindowTest, ADpiChangeScalesTheLayout) {
    // The window takes its position from this rectangle but its size from its own layout: the
    // client width below is 725, not what a width of 790 would leave.
    RECT suggested{10, 20, 800, 600};
    // 144 dpi is one and a half times 96, so a pixel covers 1440 / 144 = 10 twips instead of 15.
    // The message is sent, not posted, so the rectangle on the stack lives as long as it is used.
    SendMessageW(window->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT client;
    GetClientRect(window->hwnd(), &client);
    EXPECT_EQ(client.right, 725);  // 7245 twips at 10 twips per pixel, rounded
    EXPECT_EQ(client.bottom, 483);
    const RECT input = client_rect_of(window->txt_ReadFile, window->hwnd());
    // The field's left edge is the sum of two offsets in twips: 1755 / 10 = 175.5, which goes up
    // to 176.
    EXPECT_EQ(input.left, 176);  // (90 + 1665) / 10, rounded
    EXPECT_EQ(input.right - input.left, 515);
    const RECT list = client_rect_of(window->cmb_type, window->hwnd());
    // A closed drop-down list takes its height from its font and item height, not from the height
    // given to the window, so it has to be scaled separately. 30 pixels at 144 dpi match 20 at 96.
    EXPECT_EQ(list.bottom - list.top, 30);
    RECT outer;
    GetWindowRect(window->hwnd(), &outer);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
}

// The colours are checked in two ways: the brush the window answers with for a control, and a
// pixel that a frame has really painted.
TEST_F(Win32WindowTest, FramesAndLabelsHaveTheirColours) {
    const auto colour_for = [this](HWND child) {
        HDC dc = GetDC(child);
        // A static control or a check box asks its parent for the background with this message, so
        // the test asks the same question directly. The brush stays the window's and must not be
        // deleted here.
        const auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(window->hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(child)));
        ReleaseDC(child, dc);
        // Starts as zeros, so an answer without a brush reads as black and matches neither
        // expected colour.
        LOGBRUSH description{};
        GetObjectW(brush, sizeof description, &description);
        return description.lbColor;
    };
    const COLORREF pale_yellow = RGB(255, 255, 192), grey = RGB(224, 224, 224);
    EXPECT_EQ(colour_for(window->chk_hyoudai), pale_yellow);
    EXPECT_EQ(colour_for(window->lbl_RecordLength), pale_yellow);
    EXPECT_EQ(colour_for(window->lbl_ReadCount), grey);
    EXPECT_EQ(colour_for(window->lbl_ichi), grey);
    EXPECT_EQ(colour_for(window->lbl_selectNo[2]), grey);

    // The frames paint their colour under the controls they hold.
    show();
    UpdateWindow(window->hwnd());
    const auto pixel_in = [this](HWND frame) {
        const RECT rect = client_rect_of(frame, window->hwnd());
        HDC dc = GetDC(window->hwnd());
        // The point lies 6 pixels in from the right and bottom edges, clear of the frame's border
        // line.
        const COLORREF pixel = GetPixel(dc, rect.right - 6, rect.bottom - 6);
        ReleaseDC(window->hwnd(), dc);
        return pixel;
    };
    EXPECT_EQ(pixel_in(window->Frame2), pale_yellow);
    EXPECT_EQ(pixel_in(window->Frame_sortkey), grey);
}

// Every member of the fields goes into the control that shows it and comes back from there.
TEST_F(Win32WindowTest, EveryFieldReachesItsControlAndComesBack) {
    const dravik::Fields fields = dravik::every_member_set();
    window->form.write_fields(fields);
    // Equality after the round trip would also hold if two controls were swapped in both
    // directions, so the checks below look at each control by itself.
    EXPECT_EQ(window->form.read_fields(), fields);
    const auto& w = *window;
    const auto ticked = [](HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0); };
    EXPECT_EQ(text_of(w.txt_ReadFile), "/data/in.txt");
    EXPECT_EQ(text_of(w.txt_WriteFile), "/data/out.txt");
    EXPECT_EQ(selection(w.cmb_type), dravik::type_text_index);
    EXPECT_EQ(text_of(w.txt_RecordLength), "80");
    // The header member has three states. 2 shows as the undetermined tick.
    EXPECT_EQ(ticked(w.chk_hyoudai), BST_INDETERMINATE);
    EXPECT_EQ(text_of(w.txt_pattern), "/data/job.ptn");
    EXPECT_EQ(selection(w.cmb_encoding), dravik::encoding_utf8);
    EXPECT_EQ(ticked(w.chk_stable), BST_CHECKED);
    EXPECT_EQ(ticked(w.chk_unique), BST_CHECKED);
    const char* starts[] = {"5", "7", "9"};
    const char* lengths[] = {"2", "1", "4"};
    const int types[] = {dravik::key_type_natural, dravik::key_type_date, dravik::key_type_kana};
    // Starts, lengths and types differ from row to row, and each row has just one fold ticked:
    // width in the first, kana in the second, case in the third. A value in the wrong row or box
    // therefore shows up.
    for (std::size_t row = 0; row < dravik::key_rows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(text_of(w.txt_ichi[row]), starts[row]);
        EXPECT_EQ(text_of(w.txt_len[row]), lengths[row]);
        EXPECT_EQ(selection(w.cmb_sort[row]), 1);
        EXPECT_EQ(selection(w.cmb_keytype[row]), types[row]);
        EXPECT_EQ(ticked(w.chk_width[row]), row == 0 ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(ticked(w.chk_kana[row]), row == 1 ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(ticked(w.chk_case[row]), row == 2 ? BST_CHECKED : BST_UNCHECKED);
    }
}

// The undetermined state can be loaded from the fields, but clicks do not lead back to it.
TEST_F(Win32WindowTest, TheHeaderBoxTogglesOnlyBetweenTickedAndNot) {
    dravik::Fields fields = window->form.read_fields();
    fields.header = 2;
    window->form.write_fields(fields);
    EXPECT_EQ(SendMessageW(window->chk_hyoudai, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
    std::vector<int> values;
    for (int i = 0; i < 3; ++i) {
        // From 2 the first click gives 1, the second 0 and the third 1 again. A standard
        // three-state box would pass through the undetermined state within these three clicks.
        click(window->chk_hyoudai);
        values.push_back(window->form.read_fields().header);
    }
    EXPECT_EQ(values, (std::vector<int>{1, 0, 1}));
}

// A text file is sorted by position and length, a CSV file by column, so the length fields are
// hidden for CSV but keep what was typed.
TEST_F(Win32WindowTest, TheTypeSwitchRearrangesTheRowsAndKeepsTheirValues) {
    pick(window->cmb_type, dravik::type_text_index);
    EXPECT_EQ(text_of(window->lbl_ichi), "開始位置");
    // The style bit is read because the window is not shown in this test: IsWindowVisible also
    // looks at the parents and would give FALSE for every control.
    EXPECT_TRUE(GetWindowLongW(window->lbl_len, GWL_STYLE) & WS_VISIBLE);
    for (HWND length : window->txt_len) EXPECT_TRUE(GetWindowLongW(length, GWL_STYLE) & WS_VISIBLE);
    set_text(window->txt_len[1], u"4");

    pick(window->cmb_type, dravik::type_csv_index);
    EXPECT_EQ(text_of(window->lbl_ichi), "並替えする列");
    EXPECT_FALSE(GetWindowLongW(window->lbl_len, GWL_STYLE) & WS_VISIBLE);
    for (HWND length : window->txt_len) EXPECT_FALSE(GetWindowLongW(length, GWL_STYLE) & WS_VISIBLE);
    // The field is hidden at this point, yet it still holds the 4 typed under the text type.
    EXPECT_EQ(text_of(window->txt_len[1]), "4");
    for (HWND order : window->cmb_sort) EXPECT_FALSE(GetWindowLongW(order, GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongW(window->Label4, GWL_STYLE) & WS_VISIBLE);

    // A caption that grows also widens its label.
    const RECT csv = client_rect_of(window->lbl_ichi, window->hwnd());
    // Going back to text gives the second width to compare: the CSV caption has six characters,
    // the text caption four.
    pick(window->cmb_type, dravik::type_text_index);
    const RECT text = client_rect_of(window->lbl_ichi, window->hwnd());
    EXPECT_GT(csv.right - csv.left, text.right - text.left);
}

TEST_F(Win32WindowTest, HelpVersionAndExitFromTheMenu) {
    choose_menu(u"mnu_help");
    choose_menu(u"mnu_Version");
    ASSERT_EQ(services.messages.size(), 2u);
    EXPECT_EQ(services.messages[0].text, dravik::help_text());
    EXPECT_TRUE(services.messages[0].information_icon);
    EXPECT_EQ(services.messages[1].text, dravik::program_version_text());
    EXPECT_FALSE(services.messages[1].information_icon);

    // The handle is kept because hwnd() is null once the window has closed, and IsWindow needs the
    // old value.
    HWND closing = window->hwnd();
    choose_menu(u"mnu_end");
    // The command is sent, not posted, so the window is already destroyed when choose_menu
    // returns.
    EXPECT_FALSE(IsWindow(closing));
    EXPECT_EQ(window->hwnd(), nullptr);
    EXPECT_EQ(window->form.end_status(), 0);
}

// Choosing an input file also sets the type from its name, while choosing an output file leaves
// the type alone.
TEST_F(Win32WindowTest, TheFileChoosersFillTheirFields) {
    dialog.answer = u"C:\\data\\in.txt";
    click(window->cmd_ReadFileOpen);
    EXPECT_EQ(text_of(window->txt_ReadFile), "C:\\data\\in.txt");
    EXPECT_EQ(selection(window->cmb_type), dravik::type_text_index);
    EXPECT_EQ(text_of(window->lbl_ichi), "開始位置") << "the type switch ran";

    // The extension differs from the input's on purpose: had the output name set the type, the
    // list would now show CSV.
    dialog.answer = u"C:\\data\\out.csv";
    click(window->cmd_WriteFile);
    EXPECT_EQ(text_of(window->txt_WriteFile), "C:\\data\\out.csv");
    EXPECT_EQ(selection(window->cmb_type), dravik::type_text_index) << "the type stays";

    dialog.answer.reset();  // cancelled: nothing changes
    click(window->cmd_ReadFileOpen);
    click(window->cmd_WriteFile);
    EXPECT_EQ(text_of(window->txt_ReadFile), "C:\\data\\in.txt");
    EXPECT_EQ(text_of(window->txt_WriteFile), "C:\\data\\out.csv");
    // The two cancelled choosers count as well, which proves that they were opened and that the
    // fields stayed the same because of the empty answer.
    ASSERT_EQ(dialog.shown.size(), 4u);
    EXPECT_EQ(dialog.shown[0].init_dir, program_dir);
}

}  // namespace
