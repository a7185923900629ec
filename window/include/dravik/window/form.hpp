#pragma once
// The main window as data: every control with its name, kind, caption, place in twips, Tab
// position and visibility, the menu, and what the type switch changes. Every front end builds
// the same window from this description.

#include <dravik/window/fields.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dravik::form {

// A three_state_box holds ticked, unticked or greyed, while a click only ticks or unticks it.
enum class ControlKind {
    frame, button, text_box, drop_down_list, check_box, three_state_box, label, count_label
};

// Left, top, width and height in twips, relative to the control's frame (or the client area).
// A label of width 0 sizes itself to its caption.
struct Twips {
    int left, top, width, height;
    friend bool operator==(const Twips&, const Twips&) = default;
};

inline constexpr int twips_per_pixel = 15;  // at 96 dots per inch

struct Colour {
    std::uint8_t red, green, blue;
    friend bool operator==(const Colour&, const Colour&) = default;
};

struct Control {
    std::u16string_view name;     // as the program's code knows it: "txt_ichi"
    int index;                    // the row of a control array; -1 for a single control
    ControlKind kind;
    std::u16string_view parent;   // the frame that holds it; empty for the client area
    std::u16string_view caption;  // a text box's initial text, a button's or label's caption
    Twips place;
    int tab_index;                // position in the Tab chain; -1 for frames and labels
    bool visible;                 // before the first type switch
    bool enabled;
    std::optional<Colour> background;
    bool right_aligned = false;
    std::span<const std::u16string_view> items = {};  // a list's items, in list order
    int selected = -1;                                 // a list's selection at start
    // Shown, and enabled, only while the details switch is on (then `visible` and `enabled`
    // describe the control with the switch off).
    bool with_details = false;
    // Where the control lies while the details switch is on, when that differs.
    std::optional<Twips> details_place = {};
};

struct MenuItem {
    std::u16string_view name;
    std::u16string_view parent;   // the menu that holds it; empty for an item of the bar
    std::u16string_view caption;  // "&" marks the access key; empty for a separator
    bool visible;
    bool checkable = false;       // a check item, unticked at start
    std::u16string_view shortcut = {};  // a key that chooses it from anywhere in the window
};

inline constexpr std::u16string_view window_caption = u"dravik";
inline constexpr Twips client_area{0, 0, 7245, 4830};
// The client area while the details switch is on: wide enough for the added columns, and tall
// enough for the boxes below the key rows.
inline constexpr Twips details_client_area{0, 0, 7560, 5190};
inline constexpr Colour window_grey{224, 224, 224};
inline constexpr Colour pale_yellow{255, 255, 192};

// Every control, frames before the controls they hold.
std::span<const Control> controls();
// The control of that name (and row); throws std::out_of_range for a name the form lacks.
const Control& control(std::u16string_view name, int index = -1);
// The controls that take part in the Tab chain, in chain order.
std::vector<const Control*> tab_chain();
// The menu bar's items and their items, in menu order.
std::span<const MenuItem> menu();

// The caption of key row `row`'s label: "@1", "@2", "@3".
std::u16string_view row_label(int row);

// The name of the details switch's menu item.
inline constexpr std::u16string_view details_item = u"mnu_details";
// The name of the item that shows and hides the preview window.
inline constexpr std::u16string_view preview_item = u"mnu_preview";
// The name of the item that opens the guide.
inline constexpr std::u16string_view guide_item = u"mnu_guide";

// Whether `control` is shown for the selected type's text and the details switch: the type
// switch hides the length column for "CSV", the details switch shows its own controls.
bool is_shown(const Control& control, std::u16string_view type_text, bool details);
// Whether `control` is enabled with the details switch and the window's `fields`: the details
// switch enables its own controls, and a row's fold boxes only while it compares text.
bool is_enabled(const Control& control, bool details, const Fields& fields);
Twips place_of(const Control& control, bool details);
inline Twips client_area_for(bool details) { return details ? details_client_area : client_area; }

// What the type switch shows for the selected type's text.
struct TypeArrangement {
    std::u16string_view position_caption;  // of lbl_ichi
    bool lengths_visible;                  // lbl_len and txt_len(0..2)
};
TypeArrangement type_arrangement(std::u16string_view type_text);

// Gives a front end's members that the program's code knows by name (`Frame2`, `txt_ichi[0]`,
// ...) their built controls: `find(member, name, index)` for each, the index -1 for a single
// control. One list for every front end, whatever its controls' type.
template <class Window, class Find>
void bind_named_controls(Window& window, Find&& find) {
    find(window.Frame2, u"Frame2", -1);
    find(window.cmd_ReadFileOpen, u"cmd_ReadFileOpen", -1);
    find(window.txt_ReadFile, u"txt_ReadFile", -1);
    find(window.cmb_type, u"cmb_type", -1);
    find(window.chk_hyoudai, u"chk_hyoudai", -1);
    find(window.lbl_RecordLength, u"lbl_RecordLength", -1);
    find(window.txt_RecordLength, u"txt_RecordLength", -1);
    find(window.lbl_ReadCount, u"lbl_ReadCount", -1);
    find(window.cmd_WriteFile, u"cmd_WriteFile", -1);
    find(window.txt_WriteFile, u"txt_WriteFile", -1);
    find(window.lbl_WriteCount, u"lbl_WriteCount", -1);
    find(window.cmd_select, u"cmd_select", -1);
    find(window.Frame_sortkey, u"Frame_sortkey", -1);
    find(window.lbl_ichi, u"lbl_ichi", -1);
    find(window.lbl_len, u"lbl_len", -1);
    find(window.Label4, u"Label4", -1);
    for (int row = 0; row < key_rows; ++row) {
        const auto r = static_cast<std::size_t>(row);
        find(window.lbl_selectNo[r], u"lbl_selectNo", row);
        find(window.txt_ichi[r], u"txt_ichi", row);
        find(window.txt_len[r], u"txt_len", row);
        find(window.cmb_sort[r], u"cmb_sort", row);
        find(window.cmb_keytype[r], u"cmb_keytype", row);
        find(window.chk_width[r], u"chk_width", row);
        find(window.chk_kana[r], u"chk_kana", row);
        find(window.chk_case[r], u"chk_case", row);
    }
    find(window.lbl_keytype, u"lbl_keytype", -1);
    find(window.lbl_encoding, u"lbl_encoding", -1);
    find(window.cmb_encoding, u"cmb_encoding", -1);
    find(window.chk_stable, u"chk_stable", -1);
    find(window.chk_unique, u"chk_unique", -1);
    find(window.txt_pattern, u"txt_pattern", -1);
}

}  // namespace dravik::form
