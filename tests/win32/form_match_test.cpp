// The Win32 window checked through the Win32 API against the form description: every control,
// the details switch, the Tab chain.
#include <dravik/win32/frm_dravik.hpp>

#include "window_fixture.hpp"

#include <fakes.hpp>
#include <print_fields.hpp>
#include <test_support.hpp>

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dravik::form::Control;
using dravik::form::ControlKind;
using dravik::testing::TempDir;
using dravik::testing::utf8;
using dravik::testing::client_rect_of;
using dravik::testing::selection;
using dravik::testing::text_of;
using dravik::testing::Win32WindowTest;

// A buffer of 64 takes a class name of up to 63 characters and its NUL. The cast to char16_t works
// because wchar_t is 16 bits wide on Windows. As the buffer starts zeroed, a failed call gives an
// empty string.
std::string class_of(HWND window) {
    wchar_t name[64]{};
    GetClassNameW(window, name, 64);
    return utf8(reinterpret_cast<const char16_t*>(name));
}

std::vector<std::string> list_items(HWND list) {
    std::vector<std::string> items;
    const auto count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // CB_GETLBTEXTLEN counts without the NUL, but CB_GETLBTEXT writes one, so the buffer is
        // one unit longer. The resize to the returned length then cuts it off: an item of 3 units
        // is read into 4 and kept as 3.
        std::u16string item(static_cast<std::size_t>(SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, u'\0');
        item.resize(static_cast<std::size_t>(
            SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()))));
        items.push_back(utf8(item));
    }
    return items;
}

// Three kinds share "Button" and two share "Static", so the class alone does not tell them apart;
// expect_as_described also looks at the style bits for that.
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
    // A failed ASSERT leaves this function but not the test that called it, which goes on with its
    // next step.
    ASSERT_EQ(window.form.details_shown(), details);
    for (const Control& description : dravik::form::controls()) {
        const std::string name = utf8(description.name) + "(" + std::to_string(description.index) +
                                 ")" + (details ? " with details" : "");
        SCOPED_TRACE(name);
        HWND control = window.control(description.name, description.index);
        ASSERT_NE(control, nullptr);
        // The lookup by id has to lead back to the same window, so two controls sharing an id
        // would fail here.
        EXPECT_EQ(GetDlgItem(window.hwnd(), GetDlgCtrlID(control)), control);
        EXPECT_EQ(GetParent(control), window.hwnd());
        EXPECT_EQ(class_of(control), expected_class(description.kind));

        if (description.kind == ControlKind::drop_down_list) {
            std::vector<std::string> items;
            for (const auto item : description.items) items.push_back(utf8(item));
            EXPECT_EQ(list_items(control), items);
            EXPECT_EQ(selection(control), description.selected);
        } else if (description.name == u"lbl_ichi") {
            // This label's text follows the chosen type, so the text for CSV is expected in place
            // of the described caption.
            EXPECT_EQ(text_of(control), "並替えする列");
        } else {
            EXPECT_EQ(text_of(control), utf8(description.caption));
        }
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        // The button types are numbers in the low bits, not separate flags, so the whole masked
        // field is compared.
        if (description.kind == ControlKind::three_state_box) {
            EXPECT_EQ(style & BS_TYPEMASK, BS_3STATE);
        }
        if (description.kind == ControlKind::check_box) {
            EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
        }
        // These low bits mean something different in each window class: 2 is SS_RIGHT for a
        // Static, while the check boxes hold 3 or 5 there. Text boxes and lists are expected not
        // to hold 2, whatever their description says about alignment.
        EXPECT_EQ((style & SS_TYPEMASK) == SS_RIGHT,
                  description.right_aligned && description.kind != ControlKind::text_box &&
                      description.kind != ControlKind::drop_down_list);
        EXPECT_EQ((style & WS_BORDER) != 0, description.kind == ControlKind::count_label);

        const dravik::form::Twips place = dravik::form::place_of(description, details);
        // A described place is relative to its frame, yet every control is a direct child of the
        // main window, so the frame's own place is added.
        int left = place.left, top = place.top;
        if (!description.parent.empty()) {
            const Control& frame = dravik::form::control(description.parent);
            left += dravik::form::place_of(frame, details).left;
            top += dravik::form::place_of(frame, details).top;
        }
        const RECT rect = client_rect_of(control, window.hwnd());
        // At 96 dpi a pixel is 1440 / 96 = 15 twips. The frame's offset is added before dividing,
        // because rounding each part would drift: (100 + 100) / 15 is 13, but 6 + 6 is 12.
        EXPECT_EQ(rect.left, left / 15);
        EXPECT_EQ(rect.top, top / 15);
        // A width of 0 in the description leaves the size to the caption, so no exact size can be
        // expected.
        if (place.width > 0) {
            EXPECT_EQ(rect.right - rect.left, place.width / 15);
            EXPECT_EQ(rect.bottom - rect.top, place.height / 15);
        } else if (!text_of(control).empty()) {
            EXPECT_GT(rect.right - rect.left, 0) << "sized to its caption";
            EXPECT_GT(rect.bottom - rect.top, 0);
        }
        EXPECT_EQ(IsWindowVisible(control) != FALSE, dravik::form::is_shown(description, u"CSV", details));
        EXPECT_EQ(IsWindowEnabled(control) != FALSE, dravik::form::is_enabled(description, details, window.form.read_fields()));
        EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) != 0, description.tab_index >= 0);
    }
    // Throwing the switch must not change a value: the fields read as the defaults in both states.
    EXPECT_EQ(window.form.read_fields(), dravik::Fields{});
    RECT client;
    GetClientRect(window.hwnd(), &client);
    EXPECT_EQ(client.right, dravik::form::client_area_for(details).width / 15);
}

TEST_F(Win32WindowTest, EveryControlAsDescribed) {
    // IsWindowVisible is false for a child of a hidden window, so the window has to be on screen
    // for these checks.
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
    const dravik::Fields fields = window->form.read_fields();
    EXPECT_EQ(fields.key_type[1], dravik::key_type_number);
    EXPECT_EQ(fields.key_fold[0], dravik::fold_case);
    EXPECT_EQ(fields.encoding, dravik::encoding_utf8);
    // The control's own style bit is read because IsWindowVisible would also depend on the main
    // window being shown.
    EXPECT_FALSE(GetWindowLongW(window->cmb_keytype[1], GWL_STYLE) & WS_VISIBLE);

    TempDir folder;
    dialog.answer = (folder.path() / "details.ptn").u16string();
    choose_menu(u"mnu_Select_FileWrite");
    // The fields are reset between writing and reading, and the switch is off by now, so what is
    // found afterwards can only come from the pattern file.
    window->form.write_fields(dravik::Fields{});
    choose_menu(u"mnu_Select_FileRead");
    EXPECT_TRUE(window->form.details_shown());
    EXPECT_TRUE(GetWindowLongW(window->cmb_keytype[1], GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(window->form.read_fields().key_type[1], dravik::key_type_number);
}

TEST_F(Win32WindowTest, TabVisitsTheChainInItsOrderPassingHiddenControls) {
    show();
    ASSERT_EQ(GetFocus(), window->txt_ReadFile) << "the window opens with the focus in the input field";
    for (const int type : {dravik::type_csv_index, dravik::type_text_index}) {
        SCOPED_TRACE(type);
        pick(window->cmb_type, type);
        SetFocus(window->txt_ReadFile);
        std::vector<HWND> expected;
        // The expected stops come from the live state of each control, so the fixed counts below
        // guard against controls that are wrongly hidden or disabled. The text type has three
        // stops more than CSV.
        for (const Control* link : dravik::form::tab_chain()) {
            HWND control = window->control(link->name, link->index);
            if (IsWindowVisible(control) && IsWindowEnabled(control)) expected.push_back(control);
        }
        const bool lengths = type == dravik::type_text_index;
        EXPECT_EQ(expected.size(), lengths ? 13u : 10u);
        // The list starts with the field that has the focus, so 10 stops and 10 presses give 11
        // entries, the last being the first field again.
        std::vector<HWND> visited{GetFocus()};
        for (std::size_t i = 1; i <= expected.size(); ++i) {
            press(VK_TAB);
            visited.push_back(GetFocus());
        }
        expected.push_back(expected.front());  // round to the start
        EXPECT_EQ(visited, expected);
    }
}

}  // namespace
