#pragma once
// The main window as data: every control with its name, kind, caption, place in twips, Tab
// position and visibility, the menu, and what the type switch changes. Every front end builds
// the same window from this description.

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
// The client area while the details switch is on: wide enough for the added columns.
inline constexpr Twips details_client_area{0, 0, 7380, 4830};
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

// Whether `control` is shown for the selected type's text and the details switch: the type
// switch hides the length column for "CSV", the details switch shows its own controls.
bool is_shown(const Control& control, std::u16string_view type_text, bool details);
bool is_enabled(const Control& control, bool details);
Twips place_of(const Control& control, bool details);
inline Twips client_area_for(bool details) { return details ? details_client_area : client_area; }

// What the type switch shows for the selected type's text.
struct TypeArrangement {
    std::u16string_view position_caption;  // of lbl_ichi
    bool lengths_visible;                  // lbl_len and txt_len(0..2)
};
TypeArrangement type_arrangement(std::u16string_view type_text);

}  // namespace dravik::form
