// The form description holds together: what every front end builds from it is a usable window.

#include <dravik/window/fields.hpp>
#include <dravik/window/form.hpp>

#include <test_support.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace dravik::testing {
namespace {

using form::ControlKind;

TEST(Form, EveryControlOnceAndInsideItsFrame) {
    // Name and index together identify a control, so the rows of an array may share a name;
    // emplace reports false for a pair already seen.
    std::set<std::pair<std::u16string, int>> seen;
    for (const form::Control& c : form::controls())
        EXPECT_TRUE(seen.emplace(std::u16string(c.name), c.index).second) << utf8(c.name);
    // Both states of the details switch are walked because the client area and the places depend
    // on it. The type is TEXT, under which the length fields are visible as well.
    for (const bool details : {false, true}) {
        for (const form::Control& c : form::controls()) {
            if (!form::is_shown(c, u"TEXT", details)) continue;
            const form::Twips place = form::place_of(c, details);
            // A place is relative to the control's parent, so it is measured against the parent
            // frame's size, or against the client area when the parent name is empty.
            const form::Twips outer = c.parent.empty()
                                          ? form::client_area_for(details)
                                          : form::place_of(form::control(c.parent), details);
            if (!c.parent.empty()) {
                EXPECT_EQ(form::control(c.parent).kind, ControlKind::frame);
            }
            EXPECT_LE(place.left + place.width, outer.width) << utf8(c.name) << details;
            EXPECT_LE(place.top + place.height, outer.height) << utf8(c.name) << details;
        }
    }
    // The rows of an array run from 0 to 2; an index past them throws instead of returning some
    // other control.
    EXPECT_THROW(form::control(u"txt_ichi", 3), std::out_of_range);
}

// The Tab key visits the controls in the program's order, then those of the details switch,
// row by row; the controls never shown close the chain.
TEST(Form, TabOrder) {
    const std::vector<const form::Control*> chain = form::tab_chain();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // The position in the chain must equal the stored index, so the indexes run from 0 without
        // gaps or duplicates. A control inserted in the middle means renumbering those after it.
        EXPECT_EQ(chain[i]->tab_index, static_cast<int>(i)) << "Tab positions have gaps";
        // A negative index marks a control that is not part of an array, and its name is listed
        // without parentheses.
        names.push_back(utf8(chain[i]->name) +
                        (chain[i]->index >= 0 ? "(" + std::to_string(chain[i]->index) + ")" : ""));
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "txt_ReadFile", "cmb_type", "txt_WriteFile", "cmd_select", "txt_ichi(0)",
                         "txt_len(0)", "txt_ichi(1)", "txt_len(1)", "txt_ichi(2)", "txt_len(2)",
                         "cmd_WriteFile", "cmd_ReadFileOpen", "chk_hyoudai", "cmb_sort(0)",
                         "cmb_sort(1)", "cmb_sort(2)", "cmb_keytype(0)", "chk_width(0)",
                         "chk_kana(0)", "chk_case(0)", "cmb_keytype(1)", "chk_width(1)",
                         "chk_kana(1)", "chk_case(1)", "cmb_keytype(2)", "chk_width(2)",
                         "chk_kana(2)", "chk_case(2)", "cmb_encoding", "chk_stable", "chk_unique",
                         "txt_RecordLength", "txt_pattern"}));
    // Frames and labels cannot take the focus, so one of them in the chain would be a Tab stop
    // where nothing can be typed or chosen.
    for (const form::Control* c : chain) {
        const bool focusable = c->kind != ControlKind::frame && c->kind != ControlKind::label &&
                               c->kind != ControlKind::count_label;
        EXPECT_TRUE(focusable) << utf8(c->name);
    }
}

TEST(Form, ListsStartAsTheProgramExpects) {
    const form::Control& type = form::control(u"cmb_type");
    // The size is asserted first because the next lines use the two type constants as positions in
    // this list; reordering the items without changing the constants would swap the types.
    ASSERT_EQ(type.items.size(), 2u);
    EXPECT_EQ(type.items[type_text_index], u"TEXT");
    EXPECT_EQ(type.items[type_csv_index], u"CSV");
    EXPECT_EQ(type.selected, type_csv_index);
    // The sort order lists start hidden and disabled but with their first item already selected,
    // so each row has a valid order before its list is ever shown.
    for (int row = 0; row < key_rows; ++row) {
        const form::Control& order = form::control(u"cmb_sort", row);
        EXPECT_EQ(order.selected, 0);
        EXPECT_FALSE(order.visible);
        EXPECT_FALSE(order.enabled);
        // Rows count from 0 and captions from 1: row 0 reads "@1".
        EXPECT_EQ(utf8(form::control(u"lbl_selectNo", row).caption), "@" + std::to_string(row + 1));
    }
}

TEST(Form, TypeSwitch) {
    struct Row {
        std::u16string_view type;
        const char* caption;
        bool lengths;
    };
    // Only the exact text "CSV" gives the column arrangement without lengths. An empty type and
    // the lower-case "csv" both fall to the text arrangement, so the comparison is case-sensitive,
    // unlike that of file name endings.
    for (const Row& row : {Row{u"CSV", "並替えする列", false}, Row{u"TEXT", "開始位置", true},
                           Row{u"", "開始位置", true}, Row{u"csv", "開始位置", true}}) {
        const form::TypeArrangement arrangement = form::type_arrangement(row.type);
        EXPECT_EQ(utf8(arrangement.position_caption), row.caption) << utf8(row.type);
        EXPECT_EQ(arrangement.lengths_visible, row.lengths) << utf8(row.type);
    }
}

// With the details switch on, the encoding's label and list fit between the header box and
// the end of the file fields: the label, five full-width characters of 12 pixels, ends before
// the list, and the list ends with the fields, inside its frame.
TEST(Form, TheEncodingFitsBesideTheHeaderBoxUpToTheFileFieldsEnd) {
    // Places are taken with the details switch on, the state in which the encoding controls have
    // to share the row with the header box.
    const auto place = [](std::u16string_view name) { return form::place_of(form::control(name), true); };
    const int fields_end = place(u"txt_ReadFile").left + place(u"txt_ReadFile").width;
    EXPECT_EQ(place(u"txt_WriteFile").left + place(u"txt_WriteFile").width, fields_end);
    EXPECT_EQ(place(u"cmb_encoding").left + place(u"cmb_encoding").width, fields_end);
    // The label's width is worked out from its text, 5 times 12 or 60 pixels, and turned into
    // twips, the unit of the places. A longer caption needs a new figure here.
    constexpr int label_width = 5 * 12 * form::twips_per_pixel;
    constexpr int gap = 4 * form::twips_per_pixel;
    EXPECT_GE(place(u"lbl_encoding").left, place(u"chk_hyoudai").left + place(u"chk_hyoudai").width);
    // At least 4 pixels must stay free between the end of the label's text and the list.
    EXPECT_LE(place(u"lbl_encoding").left + label_width + gap, place(u"cmb_encoding").left);
    EXPECT_GE(place(u"chk_hyoudai").left, place(u"cmb_type").left + place(u"cmb_type").width + gap);
    // Without the switch, the rows stay where they always were.
    EXPECT_EQ(form::place_of(form::control(u"chk_hyoudai"), false), (form::Twips{3690, 720, 1275, 240}));
}

// Every list is wide enough for its longest item beside its button: full-width characters of 12
// pixels, others of 6, and 28 pixels for the button and the list's frame.
TEST(Form, EveryListShowsItsLongestItemWhole) {
    for (const form::Control& c : form::controls()) {
        if (c.kind != ControlKind::drop_down_list) continue;
        int widest = 0;
        for (const std::u16string_view item : c.items) {
            int pixels = 0;
            // Code units from 0x2E80 up count as full-width. An item "TEXT" comes to 4 times 6, or
            // 24 pixels, so with the 28 for button and frame its list needs at least 52.
            for (const char16_t unit : item) pixels += unit >= 0x2E80 ? 12 : 6;
            widest = std::max(widest, pixels);
        }
        EXPECT_GE(c.place.width, (widest + 28) * form::twips_per_pixel) << utf8(c.name) << c.index;
    }
}

// The folds apply to text only: a row that compares numbers or dates offers none.
TEST(Form, FoldBoxesAreEnabledForTextRowsWithTheDetailsSwitchOn) {
    for (const bool details : {false, true}) {
        for (const std::int16_t type : {key_type_text, key_type_number, key_type_date, key_type_natural, key_type_kana}) {
            SCOPED_TRACE(::testing::Message() << "type " << type << (details ? ", details" : ""));
            Fields fields;
            // Only row 1 gets the type under test; row 0 keeps its default, so a rule that looked
            // at the wrong row would show.
            fields.key_type[1] = type;
            for (const std::u16string_view box : {u"chk_width", u"chk_kana", u"chk_case"}) {
                // Natural and kana keys count as text here and keep their fold boxes; number and
                // date keys lose them even with the details on.
                EXPECT_EQ(form::is_enabled(form::control(box, 1), details, fields),
                          details && type != key_type_number && type != key_type_date) << utf8(box);
                EXPECT_EQ(form::is_enabled(form::control(box, 0), details, fields), details) << "another row";
            }
            // The key type list depends on the switch alone. If it were disabled along with the
            // folds, a row set to numbers could not be set back to text.
            EXPECT_EQ(form::is_enabled(form::control(u"cmb_keytype", 1), details, fields), details);
            // The start position belongs to the basic window and can be edited in either state,
            // whatever the key type.
            EXPECT_TRUE(form::is_enabled(form::control(u"txt_ichi", 1), details, fields));
        }
    }
}

TEST(Form, ItemsOnAFunctionKey) {
    const struct {
        std::u16string_view name;
        const char* parent;
        const char* caption;
        const char* shortcut;
        bool checkable;
    } cases[] = {
        {form::preview_item, "mnu_view", "プレビュー(&P)", "F5", true},
        {form::guide_item, "", "使い方(&G)", "F1", false},
    };
    // The menu is fetched once so that the search and the check against its end use iterators of
    // the same object.
    const auto menu = form::menu();
    for (const auto& row : cases) {
        const auto item = std::find_if(menu.begin(), menu.end(),
                                       [&](const form::MenuItem& m) { return m.name == row.name; });
        ASSERT_NE(item, menu.end()) << utf8(row.name);
        // An empty parent means that the item sits on the menu bar itself, as the guide item does.
        EXPECT_EQ(utf8(item->parent), row.parent);
        EXPECT_EQ(utf8(item->caption), row.caption);
        EXPECT_EQ(utf8(item->shortcut), row.shortcut);
        EXPECT_EQ(item->checkable, row.checkable) << utf8(row.name);
        EXPECT_TRUE(item->visible) << utf8(row.name);
    }
}

TEST(Form, TheBarHoldsTheFileAndViewMenusThenTheHelpAndGuideItems) {
    // The names are collected in the order of the description, so this also fixes the order of the
    // bar from left to right.
    std::vector<std::string> bar;
    for (const form::MenuItem& item : form::menu())
        if (item.parent.empty()) bar.push_back(utf8(item.name));
    EXPECT_EQ(bar, (std::vector<std::string>{"mnu_file", "mnu_view", "mnu_help", "mnu_guide"}));
}

TEST(Form, MenuItemsBelongToAMenuOfTheBar) {
    for (const form::MenuItem& item : form::menu()) {
        if (item.parent.empty()) continue;
        // Iterators from separate menu() calls are compared here, which requires each call to give
        // access to the same sequence and not to a fresh copy.
        const auto parent = std::find_if(form::menu().begin(), form::menu().end(),
                                         [&](const auto& m) { return m.name == item.parent; });
        ASSERT_NE(parent, form::menu().end()) << utf8(item.name);
        // Menus are one level deep: an item's parent must itself be on the bar, so a submenu
        // inside a menu fails here.
        EXPECT_TRUE(parent->parent.empty()) << utf8(item.name);
    }
}

}  // namespace
}  // namespace dravik::testing
