// The real form on Win32, checked through the Win32 API against the form description, and the
// commands run through the window's handlers with scripted dialogs and fake services.
#include <dravik/win32/frm_dravik.hpp>

#include <dravik/pattern/pattern_file.hpp>
#include <dravik/window/texts.hpp>

#include "window_fixture.hpp"

#include <fakes.hpp>
#include <test_support.hpp>

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using dravik::form::Control;
using dravik::form::ControlKind;
using dravik::testing::FakeServices;
using dravik::testing::ScriptedDialog;
using dravik::testing::TempDir;
using dravik::testing::utf8;
using dravik::testing::client_rect_of;
using dravik::testing::selection;
using dravik::testing::set_text;
using dravik::testing::text_of;
using dravik::testing::Win32WindowTest;


std::string class_of(HWND window) {
    wchar_t name[64]{};
    GetClassNameW(window, name, 64);
    return utf8(reinterpret_cast<const char16_t*>(name));
}

std::vector<std::string> list_items(HWND list) {
    std::vector<std::string> items;
    const auto count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::u16string item(static_cast<std::size_t>(SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, u'\0');
        item.resize(static_cast<std::size_t>(
            SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()))));
        items.push_back(utf8(item));
    }
    return items;
}


std::string expected_class(ControlKind kind) {
    switch (kind) {
    case ControlKind::frame: return "dravik_frame";
    case ControlKind::button:
    case ControlKind::check_box:
    case ControlKind::three_state_box: return "Button";
    case ControlKind::text_box: return "Edit";
    case ControlKind::drop_down_list: return "ComboBox";
    case ControlKind::label:
    case ControlKind::count_label: return "Static";
    }
    return {};
}

// Every control as described, in the CSV arrangement the window starts with, with the details
// switch off and on.
void expect_as_described(dravik::frm_dravik& window, bool details) {
    ASSERT_EQ(window.details_shown(), details);
    for (const Control& description : dravik::form::controls()) {
        const std::string name = utf8(description.name) + "(" + std::to_string(description.index) +
                                 ")" + (details ? " with details" : "");
        SCOPED_TRACE(name);
        HWND control = window.control(description.name, description.index);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetDlgItem(window.hwnd(), GetDlgCtrlID(control)), control);
        EXPECT_EQ(GetParent(control), window.hwnd());
        EXPECT_EQ(class_of(control), expected_class(description.kind));

        if (description.kind == ControlKind::drop_down_list) {
            std::vector<std::string> items;
            for (const auto item : description.items) items.push_back(utf8(item));
            EXPECT_EQ(list_items(control), items);
            EXPECT_EQ(selection(control), description.selected);
        } else if (description.name == u"lbl_ichi") {
            EXPECT_EQ(text_of(control), "並替えする列");
        } else {
            EXPECT_EQ(text_of(control), utf8(description.caption));
        }
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        if (description.kind == ControlKind::three_state_box) {
            EXPECT_EQ(style & BS_TYPEMASK, BS_3STATE);
        }
        if (description.kind == ControlKind::check_box) {
            EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
        }
        EXPECT_EQ((style & SS_TYPEMASK) == SS_RIGHT,
                  description.right_aligned && description.kind != ControlKind::text_box &&
                      description.kind != ControlKind::drop_down_list);
        EXPECT_EQ((style & WS_BORDER) != 0, description.kind == ControlKind::count_label);

        const dravik::form::Twips place = dravik::form::place_of(description, details);
        int left = place.left, top = place.top;
        if (!description.parent.empty()) {
            const Control& frame = dravik::form::control(description.parent);
            left += dravik::form::place_of(frame, details).left;
            top += dravik::form::place_of(frame, details).top;
        }
        const RECT rect = client_rect_of(control, window.hwnd());
        EXPECT_EQ(rect.left, left / 15);
        EXPECT_EQ(rect.top, top / 15);
        if (place.width > 0) {
            EXPECT_EQ(rect.right - rect.left, place.width / 15);
            EXPECT_EQ(rect.bottom - rect.top, place.height / 15);
        } else if (!text_of(control).empty()) {
            EXPECT_GT(rect.right - rect.left, 0) << "sized to its caption";
            EXPECT_GT(rect.bottom - rect.top, 0);
        }
        EXPECT_EQ(IsWindowVisible(control) != FALSE, dravik::form::is_shown(description, u"CSV", details));
        EXPECT_EQ(IsWindowEnabled(control) != FALSE, dravik::form::is_enabled(description, details, window.read_fields()));
        EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) != 0, description.tab_index >= 0);
    }
    EXPECT_EQ(window.read_fields(), dravik::Fields{});
    RECT client;
    GetClientRect(window.hwnd(), &client);
    EXPECT_EQ(client.right, dravik::form::client_area_for(details).width / 15);
}

TEST_F(Win32WindowTest, EveryControlAsDescribed) {
    show();
    ASSERT_EQ(GetDpiForWindow(window->hwnd()), 96u) << "the layout is checked at 96 dpi";
    expect_as_described(*window, false);
    choose_menu(dravik::form::details_item);
    expect_as_described(*window, true);
    choose_menu(dravik::form::details_item);
    expect_as_described(*window, false);
}

// The settings under the details switch keep their values while hidden, and a pattern that uses
// them ticks the switch when it loads.
TEST_F(Win32WindowTest, TheDetailsSwitchKeepsItsValuesAndAPatternTicksIt) {
    choose_menu(dravik::form::details_item);
    pick(window->cmb_keytype[1], dravik::key_type_number);
    click(window->chk_case[0]);
    pick(window->cmb_encoding, dravik::encoding_utf8);
    choose_menu(dravik::form::details_item);
    const dravik::Fields fields = window->read_fields();
    EXPECT_EQ(fields.key_type[1], dravik::key_type_number);
    EXPECT_EQ(fields.key_fold[0], dravik::fold_case);
    EXPECT_EQ(fields.encoding, dravik::encoding_utf8);
    EXPECT_FALSE(GetWindowLongW(window->cmb_keytype[1], GWL_STYLE) & WS_VISIBLE);

    TempDir folder;
    dialog.answer = (folder.path() / "details.ptn").u16string();
    choose_menu(u"mnu_Select_FileWrite");
    window->write_fields(dravik::Fields{});
    choose_menu(u"mnu_Select_FileRead");
    EXPECT_TRUE(window->details_shown());
    EXPECT_TRUE(GetWindowLongW(window->cmb_keytype[1], GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(window->read_fields().key_type[1], dravik::key_type_number);
}

// The frames change their size with the switch: each is to be painted anew at its new size,
// from its edge to the caption, or the old edge stays on the screen.
TEST_F(Win32WindowTest, TheDetailsSwitchRepaintsTheFramesAtTheirNewSize) {
    show();
    for (const bool details : {true, false}) {
        SCOPED_TRACE(details ? "switched on" : "switched off");
        RedrawWindow(window->hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        choose_menu(dravik::form::details_item);
        for (HWND frame : {window->Frame2, window->Frame_sortkey}) {
            RECT client, update{};
            GetClientRect(frame, &client);
            EXPECT_EQ(client.right, dravik::form::place_of(dravik::form::control(
                                        frame == window->Frame2 ? u"Frame2" : u"Frame_sortkey"), details).width / 15);
            ASSERT_TRUE(GetUpdateRect(frame, &update, FALSE)) << "the frame waits to be painted";
            EXPECT_TRUE(EqualRect(&update, &client)) << "all of it";
        }
    }
}

// With the details switch on, the encoding's label shows every character beside its list, and
// the list ends with the file fields.
TEST_F(Win32WindowTest, TheEncodingFitsBesideTheHeaderBox) {
    choose_menu(dravik::form::details_item);
    const RECT label = client_rect_of(window->lbl_encoding, window->hwnd());
    const RECT list = client_rect_of(window->cmb_encoding, window->hwnd());
    const RECT box = client_rect_of(window->chk_hyoudai, window->hwnd());
    EXPECT_EQ(text_of(window->lbl_encoding), "文字コード");
    RECT overlap;
    EXPECT_FALSE(IntersectRect(&overlap, &label, &list)) << "the label ends at " << label.right << ", the list starts at "
                                                          << list.left;
    EXPECT_FALSE(IntersectRect(&overlap, &label, &box));
    EXPECT_LE(list.right, client_rect_of(window->txt_ReadFile, window->hwnd()).right);
    EXPECT_LE(list.right, client_rect_of(window->txt_WriteFile, window->hwnd()).right);
}

// The folds apply to text: the boxes of a row of numbers or dates are disabled.
TEST_F(Win32WindowTest, TheFoldBoxesFollowTheirRowsType) {
    choose_menu(dravik::form::details_item);
    const auto enabled = [this](std::size_t row) {
        return std::vector<bool>{IsWindowEnabled(window->chk_width[row]) != FALSE,
                                 IsWindowEnabled(window->chk_kana[row]) != FALSE,
                                 IsWindowEnabled(window->chk_case[row]) != FALSE};
    };
    const std::vector<bool> all(3, true), none(3, false);
    EXPECT_EQ(enabled(1), all);
    pick(window->cmb_keytype[1], dravik::key_type_number);
    EXPECT_EQ(enabled(1), none);
    EXPECT_EQ(enabled(0), all) << "the other rows keep theirs";
    pick(window->cmb_keytype[1], dravik::key_type_date);
    EXPECT_EQ(enabled(1), none);
    pick(window->cmb_keytype[1], dravik::key_type_text);
    EXPECT_EQ(enabled(1), all);

    dravik::Fields loaded = window->read_fields();
    loaded.key_type[2] = dravik::key_type_date;
    window->write_fields(loaded);
    EXPECT_EQ(enabled(2), none) << "also when a pattern sets the type";
    choose_menu(dravik::form::details_item);
    EXPECT_EQ(enabled(0), none) << "the switch off disables them all";
}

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
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(window->hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    EXPECT_NEAR(outer.left + outer.right, monitor.rcMonitor.left + monitor.rcMonitor.right, 1);
    EXPECT_NEAR(outer.top + outer.bottom, monitor.rcMonitor.top + monitor.rcMonitor.bottom, 1);

    // Hidden items are left out; the help is an item of the bar itself.
    const auto menu_texts = [](HMENU menu) {
        std::vector<std::string> texts;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[64]{};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            texts.push_back(utf8(reinterpret_cast<const char16_t*>(text)));
        }
        return texts;
    };
    HMENU bar = GetMenu(window->hwnd());
    EXPECT_EQ(menu_texts(bar), (std::vector<std::string>{"ファイル(&F)", "表示(&V)", "ヘルプ(&H)"}));
    EXPECT_EQ(menu_texts(GetSubMenu(bar, 1)), (std::vector<std::string>{"詳細設定(&D)", "プレビュー(&P)"}));
    EXPECT_EQ(GetMenuState(GetSubMenu(bar, 1), 0, MF_BYPOSITION) & MF_CHECKED, 0u);
    EXPECT_EQ(GetSubMenu(bar, 2), nullptr);
    EXPECT_EQ(GetMenuItemID(bar, 2), static_cast<UINT>(dravik::frm_dravik::menu_id(u"mnu_help")));
    EXPECT_EQ(menu_texts(GetSubMenu(bar, 0)),
              (std::vector<std::string>{"抽出パターン読込み", "抽出パターン保管", "", "バージョン", "終了"}));
    EXPECT_EQ(GetMenuItemID(GetSubMenu(bar, 0), 4), static_cast<UINT>(dravik::frm_dravik::menu_id(u"mnu_end")));
}

// Moved to a screen of 144 dpi, the window and its controls grow by half.
TEST_F(Win32WindowTest, ADpiChangeScalesTheLayout) {
    RECT suggested{10, 20, 800, 600};
    SendMessageW(window->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT client;
    GetClientRect(window->hwnd(), &client);
    EXPECT_EQ(client.right, 725);  // 7245 twips at 10 twips per pixel, rounded
    EXPECT_EQ(client.bottom, 483);
    const RECT input = client_rect_of(window->txt_ReadFile, window->hwnd());
    EXPECT_EQ(input.left, 176);  // (90 + 1665) / 10, rounded
    EXPECT_EQ(input.right - input.left, 515);
    const RECT list = client_rect_of(window->cmb_type, window->hwnd());
    EXPECT_EQ(list.bottom - list.top, 30);
    RECT outer;
    GetWindowRect(window->hwnd(), &outer);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
}

TEST_F(Win32WindowTest, FramesAndLabelsHaveTheirColours) {
    const auto colour_for = [this](HWND child) {
        HDC dc = GetDC(child);
        const auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(window->hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(child)));
        ReleaseDC(child, dc);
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
        const COLORREF pixel = GetPixel(dc, rect.right - 6, rect.bottom - 6);
        ReleaseDC(window->hwnd(), dc);
        return pixel;
    };
    EXPECT_EQ(pixel_in(window->Frame2), pale_yellow);
    EXPECT_EQ(pixel_in(window->Frame_sortkey), grey);
}

TEST_F(Win32WindowTest, TabVisitsTheChainInItsOrderPassingHiddenControls) {
    show();
    ASSERT_EQ(GetFocus(), window->txt_ReadFile) << "the window opens with the focus in the input field";
    for (const int type : {dravik::type_csv_index, dravik::type_text_index}) {
        SCOPED_TRACE(type);
        pick(window->cmb_type, type);
        SetFocus(window->txt_ReadFile);
        std::vector<HWND> expected;
        for (const Control* link : dravik::form::tab_chain()) {
            HWND control = window->control(link->name, link->index);
            if (IsWindowVisible(control) && IsWindowEnabled(control)) expected.push_back(control);
        }
        const bool lengths = type == dravik::type_text_index;
        EXPECT_EQ(expected.size(), lengths ? 13u : 10u);
        std::vector<HWND> visited{GetFocus()};
        for (std::size_t i = 1; i <= expected.size(); ++i) {
            press(VK_TAB);
            visited.push_back(GetFocus());
        }
        expected.push_back(expected.front());  // round to the start
        EXPECT_EQ(visited, expected);
    }
}

TEST_F(Win32WindowTest, TheHeaderBoxTogglesOnlyBetweenTickedAndNot) {
    dravik::Fields fields = window->read_fields();
    fields.header = 2;
    window->write_fields(fields);
    EXPECT_EQ(SendMessageW(window->chk_hyoudai, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
    std::vector<int> values;
    for (int i = 0; i < 3; ++i) {
        click(window->chk_hyoudai);
        values.push_back(window->read_fields().header);
    }
    EXPECT_EQ(values, (std::vector<int>{1, 0, 1}));
}

TEST_F(Win32WindowTest, TheTypeSwitchRearrangesTheRowsAndKeepsTheirValues) {
    pick(window->cmb_type, dravik::type_text_index);
    EXPECT_EQ(text_of(window->lbl_ichi), "開始位置");
    EXPECT_TRUE(GetWindowLongW(window->lbl_len, GWL_STYLE) & WS_VISIBLE);
    for (HWND length : window->txt_len) EXPECT_TRUE(GetWindowLongW(length, GWL_STYLE) & WS_VISIBLE);
    set_text(window->txt_len[1], u"4");

    pick(window->cmb_type, dravik::type_csv_index);
    EXPECT_EQ(text_of(window->lbl_ichi), "並替えする列");
    EXPECT_FALSE(GetWindowLongW(window->lbl_len, GWL_STYLE) & WS_VISIBLE);
    for (HWND length : window->txt_len) EXPECT_FALSE(GetWindowLongW(length, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(text_of(window->txt_len[1]), "4");
    for (HWND order : window->cmb_sort) EXPECT_FALSE(GetWindowLongW(order, GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongW(window->Label4, GWL_STYLE) & WS_VISIBLE);

    // A caption that grows also widens its label.
    const RECT csv = client_rect_of(window->lbl_ichi, window->hwnd());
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

    HWND closing = window->hwnd();
    choose_menu(u"mnu_end");
    EXPECT_FALSE(IsWindow(closing));
    EXPECT_EQ(window->hwnd(), nullptr);
    EXPECT_EQ(window->end_status(), 0);
}

TEST_F(Win32WindowTest, TheFileChoosersFillTheirFields) {
    dialog.answer = u"C:\\data\\in.txt";
    click(window->cmd_ReadFileOpen);
    EXPECT_EQ(text_of(window->txt_ReadFile), "C:\\data\\in.txt");
    EXPECT_EQ(selection(window->cmb_type), dravik::type_text_index);
    EXPECT_EQ(text_of(window->lbl_ichi), "開始位置") << "the type switch ran";

    dialog.answer = u"C:\\data\\out.csv";
    click(window->cmd_WriteFile);
    EXPECT_EQ(text_of(window->txt_WriteFile), "C:\\data\\out.csv");
    EXPECT_EQ(selection(window->cmb_type), dravik::type_text_index) << "the type stays";

    dialog.answer.reset();  // cancelled: nothing changes
    click(window->cmd_ReadFileOpen);
    click(window->cmd_WriteFile);
    EXPECT_EQ(text_of(window->txt_ReadFile), "C:\\data\\in.txt");
    EXPECT_EQ(text_of(window->txt_WriteFile), "C:\\data\\out.csv");
    ASSERT_EQ(dialog.shown.size(), 4u);
    EXPECT_EQ(dialog.shown[0].init_dir, program_dir);
}

TEST_F(Win32WindowTest, ThePatternCommandsSaveAndLoadTheFields) {
    TempDir folder;
    set_text(window->txt_ReadFile, u"C:\\data\\in.csv");
    set_text(window->txt_ichi[1], u"007");
    click(window->chk_hyoudai);
    const std::u16string pattern = (folder.path() / "saved.ptn").u16string();
    dialog.answer = pattern;
    choose_menu(u"mnu_Select_FileWrite");
    EXPECT_EQ(dravik::window_text(window->txt_pattern), pattern);
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "saved.ptn"));

    set_text(window->txt_ReadFile, u"C:\\data\\other.csv");
    set_text(window->txt_ichi[1], u"");
    click(window->chk_hyoudai);
    choose_menu(u"mnu_Select_FileRead");
    EXPECT_EQ(text_of(window->txt_ReadFile), "C:\\data\\in.csv");
    EXPECT_EQ(text_of(window->txt_ichi[1]), "7");
    EXPECT_EQ(SendMessageW(window->chk_hyoudai, BM_GETCHECK, 0, 0), BST_CHECKED);
    ASSERT_EQ(dialog.shown.size(), 2u);
    EXPECT_EQ(utf8(dialog.shown[0].title), "抽出パターン保管");
    EXPECT_EQ(utf8(dialog.shown[1].title), "抽出パターン読込み");
}

TEST_F(Win32WindowTest, TheSortButtonRunsTheJobWithTheWindowBusy) {
    set_text(window->txt_ReadFile, u"C:\\data\\in.txt");
    set_text(window->txt_WriteFile, u"C:\\data\\out.txt");
    pick(window->cmb_type, dravik::type_text_index);
    for (HWND start : window->txt_ichi) set_text(start, u"");
    set_text(window->txt_ichi[0], u"3");
    set_text(window->txt_len[0], u"2");
    set_text(window->lbl_ReadCount, u"読込件数:99");
    bool enabled_while_sorting = true;
    std::string count_while_sorting;
    while_sorting = [&](const dravik::EngineHooks&) {
        enabled_while_sorting = IsWindowEnabled(window->hwnd()) != FALSE;
        count_while_sorting = text_of(window->lbl_ReadCount);
    };
    click(window->cmd_select);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].input_file, u"C:\\data\\in.txt");
    EXPECT_EQ(jobs[0].output_file, u"C:\\data\\out.txt");
    EXPECT_EQ(jobs[0].type, dravik::FileType::text);
    EXPECT_FALSE(enabled_while_sorting);
    EXPECT_EQ(count_while_sorting, "読込件数:");
    EXPECT_EQ(services.busy_calls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(IsWindowEnabled(window->hwnd()));
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(Win32WindowTest, TheFocusReturnsAfterASort) {
    show();
    set_text(window->txt_ReadFile, u"C:\\data\\in.csv");
    set_text(window->txt_WriteFile, u"C:\\data\\out.csv");
    SetFocus(window->txt_ichi[1]);
    // The system takes the focus from a disabled window.
    while_sorting = [&](const dravik::EngineHooks&) { SetFocus(nullptr); };
    window->cmd_select_Click();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(GetFocus(), window->txt_ichi[1]);
}

// The close arrives as a message while the job runs; the window's own yield hands it over,
// and the job stops at the next yield.
TEST_F(Win32WindowTest, ACloseDuringTheSortCancelsItAndCloses) {
    dravik::Win32Services real_services(window->hwnd());
    window->set_services(real_services);
    set_text(window->txt_ReadFile, u"C:\\data\\in.csv");
    set_text(window->txt_WriteFile, u"C:\\data\\out.csv");
    bool stopped = false, open_when_stopped = false;
    while_sorting = [&](const dravik::EngineHooks& hooks) {
        PostMessageW(window->hwnd(), WM_CLOSE, 0, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        try {
            while (std::chrono::steady_clock::now() < end) hooks.yield();
        } catch (...) {
            stopped = true;
            open_when_stopped = IsWindow(window->hwnd()) != FALSE;
            throw;
        }
    };
    HWND closing = window->hwnd();
    window->cmd_select_Click();
    EXPECT_TRUE(stopped) << "a yield took the close in and stopped the job";
    EXPECT_TRUE(open_when_stopped) << "the window waits for the job to unwind";
    EXPECT_FALSE(IsWindow(closing)) << "closed once the job stopped";
    EXPECT_EQ(window->end_status(), 0);
}

TEST_F(Win32WindowTest, AMissingPatternEndsTheStartUnshown) {
    services.messages.clear();
    create_window(dravik::parse_command_line_text(u"C:\\nowhere\\missing.ptn /RUN"));
    EXPECT_EQ(services.texts(), std::vector<std::u16string>{std::u16string(dravik::pattern_missing_message)});
    EXPECT_EQ(window->end_status(), 1);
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
    while_sorting = [&](const dravik::EngineHooks&) { visible_while_sorting = IsWindowVisible(window->hwnd()); };
    create_window(dravik::parse_command_line_text(u"/run " + (folder.path() / "start.ptn").u16string()));
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].input_file, u"C:\\data\\in.csv");
    EXPECT_FALSE(visible_while_sorting);
    EXPECT_EQ(text_of(window->txt_ichi[0]), "2");
    EXPECT_FALSE(window->end_status().has_value());
}

}  // namespace
