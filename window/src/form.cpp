/*
 * Holds the main window's layout as constant tables of controls and menu items, and works out how
 * a control appears in a given state. The lookups hand out entries of the tables, while is_shown,
 * is_enabled and place_of combine an entry with the type, the details switch or the fields passed
 * in. No state is kept between calls, so the answers must be asked for again whenever one of those
 * inputs changes.
 */
#include <dravik/window/form.hpp>

#include <dravik/window/fields.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace dravik::form {
namespace {

using enum ControlKind;

// The controls name their frame through these two constants, so each must stay equal to the name
// of the frame's own entry in the table.
constexpr std::u16string_view files = u"Frame2";
constexpr std::u16string_view keys = u"Frame_sortkey";

// Frames before the controls they hold. The Tab positions run in the order the program's users
// know, then through the controls that only the details switch shows and those never shown, so
// that the chain holds every control that takes the focus once.
constexpr Control all_controls[] = {
    {u"Frame2", -1, frame, {}, u"並べ替え処理", {90, 135, 6945, 2355}, -1, true, true, pale_yellow,
     false, {}, -1, false, Twips{90, 135, 7380, 2355}},
    {u"cmd_ReadFileOpen", -1, button, files, u"読込みファイル", {180, 225, 1410, 330}, 11, true, true, {}},
    {u"txt_ReadFile", -1, text_box, files, {}, {1665, 225, 5145, 375}, 0, true, true, {}},
    {u"cmb_type", -1, drop_down_list, files, {}, {1665, 720, 1365, 300}, 1, true, true, {}, false,
     type_items, type_csv_index},
    // Shows its frame's colour through its background. With the details switch on it moves
    // up to the type list, making room for the encoding.
    {u"chk_hyoudai", -1, three_state_box, files, u"表題行有り", {3690, 720, 1275, 240}, 12, true, true, {},
     false, {}, -1, false, Twips{3150, 720, 1275, 240}},
    {u"lbl_RecordLength", -1, label, files, u"長さ：", {1710, 765, 0, 0}, -1, false, true, {}},
    {u"txt_RecordLength", -1, text_box, files, u"100", {2205, 720, 915, 285}, 31, false, true, {}},
    {u"lbl_ReadCount", -1, count_label, files, u"読込件数:", {5265, 720, 1545, 285}, -1, false, true,
     window_grey},
    // The list ends with the file fields above it.
    {u"lbl_encoding", -1, label, files, u"文字コード", {4500, 765, 0, 0}, -1, false, true, {}, false,
     {}, -1, true},
    {u"cmb_encoding", -1, drop_down_list, files, {}, {5550, 720, 1260, 300}, 28, false, false, {},
     false, encoding_items, 0, true},
    {u"cmd_WriteFile", -1, button, files, u"書出しファイル", {180, 1080, 1410, 330}, 10, true, true, {}},
    {u"txt_WriteFile", -1, text_box, files, {}, {1665, 1080, 5145, 375}, 2, true, true, {}},
    {u"lbl_WriteCount", -1, count_label, files, u"書出件数:", {5265, 1530, 1545, 285}, -1, false,
     true, window_grey},
    {u"cmd_select", -1, button, files, u"読込みファイルをソートキーで並べかえ、書出す",
     {180, 1665, 4965, 510}, 3, true, true, {}},

    // With the details switch on it grows to the right for the order, type and folding columns
    // and down for the two boxes of the job's settings below the rows.
    {u"Frame_sortkey", -1, frame, {}, u"ソートキー", {135, 2565, 5370, 2085}, -1, true, true,
     window_grey, false, {}, -1, false, Twips{135, 2565, 7290, 2445}},
    {u"lbl_ichi", -1, label, keys, {}, {540, 360, 0, 0}, -1, true, true, {}},
    {u"lbl_len", -1, label, keys, u"長さ", {1575, 360, 0, 0}, -1, true, true, {}},
    {u"Label4", -1, label, keys, u"並替え順", {2070, 360, 0, 0}, -1, false, true, {}, false, {}, -1,
     true},
    {u"lbl_keytype", -1, label, keys, u"種類", {3195, 360, 0, 0}, -1, false, true, {}, false, {}, -1,
     true},
    {u"lbl_selectNo", 0, label, keys, u"@1", {270, 720, 0, 0}, -1, true, true, {}, true},
    {u"txt_ichi", 0, text_box, keys, u"1", {495, 675, 780, 330}, 4, true, true, {}},
    {u"txt_len", 0, text_box, keys, {}, {1395, 675, 510, 330}, 5, true, true, {}},
    {u"cmb_sort", 0, drop_down_list, keys, {}, {2025, 720, 1050, 300}, 13, false, false, {}, false,
     order_items, 0, true},
    {u"cmb_keytype", 0, drop_down_list, keys, {}, {3150, 720, 1020, 300}, 16, false, false, {}, false,
     key_type_items, 0, true},
    {u"chk_width", 0, check_box, keys, u"全角/半角", {4245, 750, 1200, 240}, 17, false, false, {},
     false, {}, -1, true},
    {u"chk_kana", 0, check_box, keys, u"かな", {5520, 750, 750, 240}, 18, false, false, {}, false, {},
     -1, true},
    {u"chk_case", 0, check_box, keys, u"大/小", {6345, 750, 810, 240}, 19, false, false, {}, false,
     {}, -1, true},
    {u"lbl_selectNo", 1, label, keys, u"@2", {270, 1125, 0, 0}, -1, true, true, {}, true},
    {u"txt_ichi", 1, text_box, keys, u"2", {495, 1125, 780, 330}, 6, true, true, {}},
    {u"txt_len", 1, text_box, keys, {}, {1395, 1125, 510, 330}, 7, true, true, {}},
    {u"cmb_sort", 1, drop_down_list, keys, {}, {2025, 1170, 1050, 300}, 14, false, false, {}, false,
     order_items, 0, true},
    {u"cmb_keytype", 1, drop_down_list, keys, {}, {3150, 1170, 1020, 300}, 20, false, false, {},
     false, key_type_items, 0, true},
    {u"chk_width", 1, check_box, keys, u"全角/半角", {4245, 1200, 1200, 240}, 21, false, false, {},
     false, {}, -1, true},
    {u"chk_kana", 1, check_box, keys, u"かな", {5520, 1200, 750, 240}, 22, false, false, {}, false,
     {}, -1, true},
    {u"chk_case", 1, check_box, keys, u"大/小", {6345, 1200, 810, 240}, 23, false, false, {}, false,
     {}, -1, true},
    {u"lbl_selectNo", 2, label, keys, u"@3", {270, 1575, 0, 0}, -1, true, true, {}, true},
    {u"txt_ichi", 2, text_box, keys, u"3", {495, 1575, 780, 330}, 8, true, true, {}},
    {u"txt_len", 2, text_box, keys, {}, {1395, 1575, 510, 330}, 9, true, true, {}},
    {u"cmb_sort", 2, drop_down_list, keys, {}, {2025, 1620, 1050, 300}, 15, false, false, {}, false,
     order_items, 0, true},
    {u"cmb_keytype", 2, drop_down_list, keys, {}, {3150, 1620, 1020, 300}, 24, false, false, {},
     false, key_type_items, 0, true},
    {u"chk_width", 2, check_box, keys, u"全角/半角", {4245, 1650, 1200, 240}, 25, false, false, {},
     false, {}, -1, true},
    {u"chk_kana", 2, check_box, keys, u"かな", {5520, 1650, 750, 240}, 26, false, false, {}, false,
     {}, -1, true},
    {u"chk_case", 2, check_box, keys, u"大/小", {6345, 1650, 810, 240}, 27, false, false, {}, false,
     {}, -1, true},
    {u"chk_stable", -1, check_box, keys, u"同じキーは元の順", {495, 2100, 2100, 240}, 29, false, false,
     {}, false, {}, -1, true},
    {u"chk_unique", -1, check_box, keys, u"重複を除く", {2700, 2100, 1500, 240}, 30, false, false, {},
     false, {}, -1, true},

    {u"txt_pattern", -1, text_box, {}, {}, {3915, 675, 1500, 330}, 32, false, true, {}},
};

// The second value names the menu an item belongs to and is empty for an entry of the bar itself.
// mnu_file and mnu_view stand before the items that refer to them, so a menu can be built in one
// pass from top to bottom.
constexpr MenuItem menu_items[] = {
    {u"mnu_file", {}, u"ファイル(&F)", true},
    {u"mnu_ReadfileOpen", u"mnu_file", u"読込ファイルを選択く", false},
    {u"mnu_WriteFileOpen", u"mnu_file", u"書出ファイルを選択", false},
    {u"mnu_file_bar0", u"mnu_file", {}, false},
    {u"mnu_Select_FileRead", u"mnu_file", u"抽出パターン読込み", true},
    {u"mnu_Select_FileWrite", u"mnu_file", u"抽出パターン保管", true},
    {u"mnu_file_bar1", u"mnu_file", {}, true},
    {u"mnu_Version", u"mnu_file", u"バージョン", true},
    {u"mnu_end", u"mnu_file", u"終了", true},
    {u"mnu_view", {}, u"表示(&V)", true},
    {u"mnu_details", u"mnu_view", u"詳細設定(&D)", true, true},
    // Ticked while the preview window is shown.
    {u"mnu_preview", u"mnu_view", u"プレビュー(&P)", true, true, u"F5"},
    // An item of the bar itself: choosing it shows the help at once.
    {u"mnu_help", {}, u"ヘルプ(&H)", true},
    // Opens the users' guide that comes with the program.
    {guide_item, {}, u"使い方(&G)", true, false, u"F1"},
};

}  // namespace

// The span covers the static table in its written order, frames first, so a caller that creates
// controls in this order has each frame before its contents. The entries last as long as the
// program.
std::span<const Control> controls() { return all_controls; }

// Name and index identify a control together: the key rows repeat a name with index 0 to 2, while
// a control that stands alone has -1. Asking for txt_ichi with -1 therefore finds nothing.
const Control& control(std::u16string_view name, int index) {
    for (const Control& c : all_controls)
        if (c.name == name && c.index == index) return c;
    // The result is a reference, so there is no empty value to return; a wrong name or index ends
    // in this exception.
    throw std::out_of_range("the form has no control of that name");
}

// Collects the entries with a Tab position of 0 or more, which leaves out the frames and labels at
// -1. Hidden and disabled controls are included, since the chain does not depend on the window's
// state. The pointers refer to the static table and stay valid.
std::vector<const Control*> tab_chain() {
    std::vector<const Control*> chain;
    for (const Control& c : all_controls)
        if (c.tab_index >= 0) chain.push_back(&c);
    // The positions must stay distinct: std::sort does not keep the order of equal ones. The table
    // is written by place in the window instead, so cmd_ReadFileOpen, near its top, comes late in
    // the chain with position 11.
    std::sort(chain.begin(), chain.end(),
              [](const Control* a, const Control* b) { return a->tab_index < b->tab_index; });
    return chain;
}

std::span<const MenuItem> menu() { return menu_items; }

// For a control tied to the details switch the switch alone decides, and its visible value in the
// table is not looked at. The length label and boxes follow the type in the same way: "CSV" hides
// them, and another text, even an empty one, shows them. The rest keep the table's value.
bool is_shown(const Control& control, std::u16string_view type_text, bool details) {
    if (control.with_details) return details;
    if (control.name == u"lbl_len" || control.name == u"txt_len")
        return type_arrangement(type_text).lengths_visible;
    return control.visible;
}

// The fields matter only for the folding boxes. With the details switch on, a row set to numbers
// has its three folding boxes disabled while its order and type lists stay usable; with the switch
// off, every control tied to it is disabled.
bool is_enabled(const Control& control, bool details, const Fields& fields) {
    if (!control.with_details) return control.enabled;
    // Folds change how text compares: a row of numbers or dates has none.
    const bool fold_box = control.name == u"chk_width" || control.name == u"chk_kana" || control.name == u"chk_case";
    // The range check comes before the index is used on key_type, so an entry with index -1 cannot
    // read outside the array.
    if (fold_box && control.index >= 0 && control.index < key_rows) {
        const std::int16_t type = fields.key_type[static_cast<std::size_t>(control.index)];
        if (type == key_type_number || type == key_type_date) return false;
    }
    return details;
}

// A control without a second place stays where it is in both states. For chk_hyoudai the left edge
// goes from 3690 to 3150, so with its width of 1275 it ends at 4425, before the encoding label at
// 4500; at its usual place it would end at 4965 and overlap the label.
Twips place_of(const Control& control, bool details) {
    return details && control.details_place ? *control.details_place : control.place;
}

// A "CSV" key is a column, so its caption asks for one and lengths are hidden. Every other text,
// also the empty one for no selected type, gets the start position caption with lengths shown.
// is_shown takes the visibility of the length controls from here, so the two cannot disagree.
TypeArrangement type_arrangement(std::u16string_view type_text) {
    if (type_text == type_items[type_csv_index]) return {u"並替えする列", false};
    return {u"開始位置", true};
}

}  // namespace dravik::form
